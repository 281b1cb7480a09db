// The music library: modules through libopenmpt, sound through SDL2.
//
// Every API call comes from the user-interface thread; SDL's audio thread renders.
// The two share only the Player below, and only under the device lock, which the
// API takes for a few pointer moves: the audio thread never waits for work of the
// user-interface thread, so a busy extraction cannot starve the output.

#include "libs/qvz/midasdll.h"
#include "libs/qvz/QvzOutput.h"

#include <SDL.h>
#include <libopenmpt/libopenmpt.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qvz;

enum ErrorCode : int {
    errOK = 0,
    errNotInitialized,
    errAlreadyInitialized,
    errNoAudio,
    errNotRunning,
    errInvalidModule,
    errNotPlaying,
    errFileOpen,
    errFileRead,
    errBadModule,
    errInvalidArgument,
    errOutOfMemory,
    errCount
};

const char *const kMessages[errCount] = {
    "OK",
    "The music library has not been initialized",
    "The music library is already initialized",
    "The sound output could not be opened",
    "Background playing is not running",
    "Invalid module handle",
    "That module is not playing",
    "The module file could not be opened",
    "The module file could not be read",
    "The file is not a module that can be played",
    "Invalid argument",
    "Out of memory",
};

// A larger file is not a module anyone ships as background music.
constexpr long long kMaxModuleBytes = 1LL << 30;

struct LoadedModule {
    openmpt_module *mod = nullptr;
    MIDASmoduleInfo info{};
    std::vector<char> data; // to start afresh: rewinding keeps the voices that were sounding
    bool played = false;
};

// Shared with the audio thread; written only under the device lock.
struct Player {
    int rate = kSampleRate;
    openmpt_module *mod = nullptr;
    float tail[kStopFadeFrames * kChannels] = {};
    int tailFrames = 0;
    int tailPos = 0;
};

struct Library {
    bool initialized = false;
    bool running = false;
    SDL_AudioDeviceID device = 0;
    Player player;
    std::map<MIDASmodule, LoadedModule> modules;
    MIDASmodule nextModule = 1;
    MIDASmodulePlayHandle nextPlay = 1;
    MIDASmodule playingModule = 0;
    MIDASmodulePlayHandle playHandle = 0;
    int lastError = errOK;
    std::string lastMessage;
};

Library g;

MIDASbool Fail(int code, std::string detail = {})
{
    g.lastError = code;
    g.lastMessage = detail.empty() ? kMessages[code] : std::move(detail);
    return 0;
}

void SDLCALL Mix(void *userdata, Uint8 *stream, int len)
{
    auto *p = static_cast<Player *>(userdata);
    auto *out = reinterpret_cast<float *>(stream);
    const size_t frames = size_t(len) / (sizeof(float) * kChannels);
    size_t done = 0;
    if (p->mod)
        done = openmpt_module_read_interleaved_float_stereo(p->mod, p->rate, frames, out);
    std::fill(out + done * kChannels, out + frames * kChannels, 0.0f);
    if (p->tailPos < p->tailFrames) {
        const size_t n = std::min(frames, size_t(p->tailFrames - p->tailPos));
        const float *src = p->tail + size_t(p->tailPos) * kChannels;
        for (size_t i = 0; i < n * kChannels; ++i)
            out[i] = std::clamp(out[i] + src[i], -1.0f, 1.0f);
        p->tailPos += int(n);
    }
}

SDL_AudioDeviceID OpenDevice()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return 0;
    SDL_AudioSpec want{}, have{};
    want.freq = kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = kChannels;
    want.samples = kBufferFrames;
    want.callback = Mix;
    want.userdata = &g.player;
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (dev == 0) {
        std::string err = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_SetError("%s", err.c_str());
        return 0;
    }
    g.player.rate = std::clamp(have.freq, 8000, 192000);
    return dev;
}

// Detaches whatever plays; when the output runs, the next 10 ms of it are handed
// to the audio thread as a fade-out so that the stop does not click.
void StopCurrent()
{
    if (!g.playHandle)
        return;
    SDL_LockAudioDevice(g.device);
    openmpt_module *mod = g.player.mod;
    g.player.mod = nullptr;
    SDL_UnlockAudioDevice(g.device);
    g.playHandle = 0;
    g.playingModule = 0;
    if (!mod || !g.running)
        return;
    float tail[kStopFadeFrames * kChannels];
    const size_t n = openmpt_module_read_interleaved_float_stereo(mod, g.player.rate, kStopFadeFrames, tail);
    for (size_t i = 0; i < n; ++i) {
        const float gain = 1.0f - float(i + 1) / float(n);
        tail[i * 2] *= gain;
        tail[i * 2 + 1] *= gain;
    }
    SDL_LockAudioDevice(g.device);
    std::copy(tail, tail + n * kChannels, g.player.tail);
    g.player.tailFrames = int(n);
    g.player.tailPos = 0;
    SDL_UnlockAudioDevice(g.device);
}

std::string Quoted(const char *name)
{
    return std::string("\"") + name + "\"";
}

bool ReadWholeFile(const char *name, std::vector<char> &data)
{
    FILE *f = std::fopen(name, "rb");
    if (!f)
        return Fail(errFileOpen, "Can't open module file " + Quoted(name) + ": " + std::strerror(errno));
    struct stat st{};
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return Fail(errFileOpen, "Can't open module file " + Quoted(name) + ": not a regular file");
    }
    if (st.st_size > kMaxModuleBytes) {
        std::fclose(f);
        return Fail(errBadModule, "Can't load module file " + Quoted(name) + ": the file is too large");
    }
    try {
        data.resize(size_t(st.st_size));
    } catch (const std::bad_alloc &) {
        std::fclose(f);
        return Fail(errOutOfMemory);
    }
    const size_t got = data.empty() ? 0 : std::fread(data.data(), 1, data.size(), f);
    const bool bad = std::ferror(f);
    const int err = errno;
    std::fclose(f);
    if (bad)
        return Fail(errFileRead, "Can't read module file " + Quoted(name) + ": " + std::strerror(err));
    data.resize(got);  // the file may have shrunk since fstat
    return true;
}

openmpt_module *CreateModule(const std::vector<char> &data, std::string &why)
{
    int error = 0;
    const char *message = nullptr;
    openmpt_module *mod = openmpt_module_create_from_memory2(
        data.data(), data.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_store, nullptr,
        &error, &message, nullptr);
    if (!mod && message)
        why = message;
    openmpt_free_string(message);
    return mod;
}

void FillInfo(openmpt_module *mod, MIDASmoduleInfo &info)
{
    info = MIDASmoduleInfo{};
    if (const char *title = openmpt_module_get_metadata(mod, "title")) {
        size_t n = std::min(std::strlen(title), sizeof info.songName - 1);
        while (n > 0 && (static_cast<unsigned char>(title[n]) & 0xC0) == 0x80)
            --n;  // never cut a UTF-8 character in two
        std::memcpy(info.songName, title, n);
        openmpt_free_string(title);
    }
    info.songLength = uint32_t(std::max(0, openmpt_module_get_num_orders(mod)));
    info.numPatterns = uint32_t(std::max(0, openmpt_module_get_num_patterns(mod)));
    const int instruments = openmpt_module_get_num_instruments(mod);
    info.numInstruments = uint32_t(std::max(0, instruments > 0 ? instruments : openmpt_module_get_num_samples(mod)));
    info.numChannels = uint32_t(std::max(0, openmpt_module_get_num_channels(mod)));
}

LoadedModule *Find(MIDASmodule module)
{
    auto it = g.modules.find(module);
    return it == g.modules.end() ? nullptr : &it->second;
}

template <typename Handle>
Handle NextHandle(Handle &counter)
{
    Handle h = counter++;
    if (counter == 0)
        counter = 1;
    return h;
}

} // namespace

extern "C" {

MIDASbool MIDAS_CALL MIDASstartup(void)
{
    return 1;
}

MIDASbool MIDAS_CALL MIDASinit(void)
{
    if (g.initialized)
        return Fail(errAlreadyInitialized);
    // Signals are the host program's to handle: SDL would otherwise take SIGINT and SIGTERM
    // and turn them into a quit event that the program never reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const char *named = SDL_GetHint(SDL_HINT_AUDIODRIVER);
    const bool driverNamed = named && *named;
    const std::string driver = driverNamed ? named : "";
    SDL_AudioDeviceID dev = OpenDevice();
    std::string error = dev ? "" : SDL_GetError();
    if (!dev && !driverNamed) {
        // No sound hardware: install in silence rather than not at all.
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
        dev = OpenDevice();
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    }
    if (!dev) {
        std::string text = "Can't open the sound output";
        if (driverNamed)
            text += " \"" + driver + "\" (SDL_AUDIODRIVER)";
        return Fail(errNoAudio, text + (error.empty() ? "" : ": " + error));
    }
    g.device = dev;
    g.initialized = true;
    g.running = false;
    return 1;
}

MIDASbool MIDAS_CALL MIDASstartBackgroundPlay(uint32_t /*pollRate: SDL sets the pace*/)
{
    if (!g.initialized)
        return Fail(errNotInitialized);
    SDL_PauseAudioDevice(g.device, 0);
    g.running = true;
    return 1;
}

MIDASbool MIDAS_CALL MIDASstopBackgroundPlay(void)
{
    if (!g.initialized)
        return Fail(errNotInitialized);
    if (!g.running)
        return Fail(errNotRunning);
    SDL_PauseAudioDevice(g.device, 1);
    g.running = false;
    return 1;
}

MIDASbool MIDAS_CALL MIDASclose(void)
{
    if (!g.initialized)
        return 1;
    // Closing joins the audio thread; after it nothing else touches the modules.
    SDL_CloseAudioDevice(g.device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    for (auto &[handle, m] : g.modules)
        openmpt_module_destroy(m.mod);
    g.modules.clear();
    g.player = Player{};
    g.device = 0;
    g.playHandle = 0;
    g.playingModule = 0;
    g.initialized = false;
    g.running = false;
    return 1;
}

int MIDAS_CALL MIDASgetLastError(void)
{
    return g.lastError;
}

const char *MIDAS_CALL MIDASgetErrorMessage(int errorCode)
{
    if (errorCode == g.lastError && !g.lastMessage.empty())
        return g.lastMessage.c_str();
    if (errorCode < 0 || errorCode >= errCount)
        return "Unknown error";
    return kMessages[errorCode];
}

MIDASmodule MIDAS_CALL MIDASloadModule(const char *fileName)
{
    if (!g.initialized)
        return Fail(errNotInitialized);
    if (!fileName || !*fileName)
        return Fail(errFileOpen, "Can't open module file: no file name given");
    std::vector<char> data;
    if (!ReadWholeFile(fileName, data))
        return 0;
    std::string why;
    openmpt_module *mod = CreateModule(data, why);
    if (!mod)
        return Fail(errBadModule, "Can't load module file " + Quoted(fileName) +
                                      ": not a module that can be played or damaged" +
                                      (why.empty() ? "" : " (" + why + ")"));
    openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT, kStereoSeparation);
    const MIDASmodule handle = NextHandle(g.nextModule);
    LoadedModule &m = g.modules[handle];
    m.mod = mod;
    m.data = std::move(data);
    FillInfo(mod, m.info);
    return handle;
}

MIDASbool MIDAS_CALL MIDASgetModuleInfo(MIDASmodule module, MIDASmoduleInfo *info)
{
    if (!g.initialized)
        return Fail(errNotInitialized);
    const LoadedModule *m = Find(module);
    if (!m)
        return Fail(errInvalidModule);
    if (!info)
        return Fail(errInvalidArgument, "No module information record given");
    *info = m->info;
    return 1;
}

MIDASmodulePlayHandle MIDAS_CALL MIDASplayModule(MIDASmodule module, MIDASbool loopSong)
{
    if (!g.initialized)
        return Fail(errNotInitialized);
    LoadedModule *m = Find(module);
    if (!m)
        return Fail(errInvalidModule);
    // One song at a time: a new one replaces the old, and the same one starts over.
    StopCurrent();
    if (m->played) {
        // The audio thread let go of it in StopCurrent, so it can be replaced: a fresh
        // copy starts exactly as the first playing did, with no voice left sounding.
        std::string why;
        openmpt_module *fresh = CreateModule(m->data, why);
        if (!fresh)
            return Fail(errOutOfMemory);
        openmpt_module_set_render_param(fresh, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT, kStereoSeparation);
        openmpt_module_destroy(m->mod);
        m->mod = fresh;
    }
    m->played = true;
    // Repeating inside libopenmpt carries the mix over the wrap with no gap.
    openmpt_module_set_repeat_count(m->mod, loopSong ? -1 : 0);
    const MIDASmodulePlayHandle handle = NextHandle(g.nextPlay);
    SDL_LockAudioDevice(g.device);
    g.player.mod = m->mod;
    SDL_UnlockAudioDevice(g.device);
    g.playHandle = handle;
    g.playingModule = module;
    return handle;
}

MIDASbool MIDAS_CALL MIDASstopModule(MIDASmodulePlayHandle playHandle)
{
    if (!g.initialized)
        return Fail(errNotInitialized);
    if (playHandle == 0 || playHandle != g.playHandle)
        return Fail(errNotPlaying);
    StopCurrent();
    return 1;
}

MIDASbool MIDAS_CALL MIDASfreeModule(MIDASmodule module)
{
    if (!g.initialized)
        return Fail(errNotInitialized);
    LoadedModule *m = Find(module);
    if (!m)
        return Fail(errInvalidModule);
    if (g.playingModule == module)
        StopCurrent();
    openmpt_module_destroy(m->mod);
    g.modules.erase(module);
    return 1;
}

} // extern "C"
