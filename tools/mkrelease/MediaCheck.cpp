// The NFO text and the music module, read as the viewer and the music library read them.
#include <algorithm>
#include <cstdlib>
#include <libopenmpt/libopenmpt.h>
#include <sys/stat.h>
#include <vector>

#include "app/Settings.h"
#include "libs/qvz/midasdll.h"
#include "platform/core/OemText.h"
#include "platform/core/ReadFile.h"
#include "tools/mkrelease/Checks.h"

namespace mkrelease {

namespace {

// The viewer's text box is about this many cells wide; longer lines wrap.
constexpr size_t kViewerColumns = 80;
constexpr int kSilenceScanSeconds = 60;

size_t Columns(const std::string& line, bool utf8)
{
    if (!utf8)
        return line.size();
    return size_t(std::count_if(line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

std::string Duration(double seconds)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%d:%02d", int(seconds) / 60, int(seconds) % 60);
    return buf;
}

// A module can load and still never sound: the installer then plays silence.
bool MakesSound(openmpt_module* mod)
{
    constexpr int kRate = 8000;
    float buf[1024];
    openmpt_module_set_repeat_count(mod, 0);
    for (double t = 0; t < kSilenceScanSeconds; t += 1024.0 / kRate) {
        const size_t n = openmpt_module_read_float_mono(mod, kRate, 1024, buf);
        if (n == 0)
            return false;
        if (std::any_of(buf, buf + n, [](float s) { return s > 1e-5f || s < -1e-5f; }))
            return true;
    }
    return false;
}

} // namespace

void CheckNfo(const std::string& dir, Report& report)
{
    const char* key = "NFO........";
    if (report.HasError(key))
        return;
    if (IniNfo.empty()) {
        report.Error(key, "empty: the viewer would show \"Can't load file \"; name the NFO file");
        return;
    }
    std::string text;
    try {
        text = platform::ReadWholeFile(dir + IniNfo, platform::MemoCapacity);
    } catch (const platform::EFileTooLarge&) {
        report.Error(key, "\"" + IniNfo + "\" is larger than the viewer holds (" + std::to_string(platform::MemoCapacity >> 20) +
                              " MiB): the viewer would report \"Text exceeds memo capacity\"");
        return;
    } catch (const platform::Exception&) {
        report.Error(key, "\"" + IniNfo + "\" is not a readable file in the release folder: the viewer would show \"Can't load file " + IniNfo + "\"");
        return;
    }
    const bool utf8 = platform::IsUtf8Text(text);
    size_t lines = 0, wide = 0, start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        ++lines;
        if (Columns(line, utf8) > kViewerColumns)
            ++wide;
        if (end == std::string::npos)
            break;
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    const std::string shown = std::string("\"") + IniNfo + "\", " + std::to_string(text.size()) + " bytes, " +
                              std::to_string(lines) + " lines, shown as " + (utf8 ? "UTF-8" : "code page 437 art");
    if (wide)
        report.Warning(key, shown + "; " + std::to_string(wide) + " lines are wider than the viewer's " +
                                std::to_string(kViewerColumns) + " columns and wrap");
    else
        report.Ok(key, shown);
}

void CheckMusic(const std::string& dir, Report& report)
{
    const char* file = "install.dat";
    const std::string path = dir + file;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        report.Ok(file, "absent: the installer runs in silence");
        return;
    }
    // The music library is the installer's own; no sound device is needed for loading.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (!MIDASstartup() || !MIDASinit()) {
        report.Warning(file, std::string("not checked: the music library does not start here: ") + MIDASgetErrorMessage(MIDASgetLastError()));
        return;
    }
    const MIDASmodule module = MIDASloadModule(path.c_str());
    if (!module) {
        report.Error(file, std::string(MIDASgetErrorMessage(MIDASgetLastError())) +
                               ": the installer would stop at start; replace it or leave it out for silence");
        MIDASclose();
        return;
    }
    MIDASmoduleInfo info = {};
    MIDASgetModuleInfo(module, &info);
    MIDASfreeModule(module);
    MIDASclose();

    std::vector<char> data;
    try {
        std::string bytes = platform::ReadWholeFile(path, size_t(64) << 20);
        data.assign(bytes.begin(), bytes.end());
    } catch (const platform::Exception&) {
    }
    openmpt_module* mod = openmpt_module_create_from_memory2(data.data(), data.size(), openmpt_log_func_silent, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!mod) {
        report.Ok(file, "loads (" + std::to_string(info.numChannels) + " channels)");
        return;
    }
    const char* type = openmpt_module_get_metadata(mod, "type_long");
    std::string what = std::string(type ? type : "module") + ", " + Duration(openmpt_module_get_duration_seconds(mod)) +
                       ", " + std::to_string(info.numChannels) + " channels";
    openmpt_free_string(type);
    const bool sound = MakesSound(mod);
    openmpt_module_destroy(mod);
    if (!sound)
        report.Warning(file, what + "; it makes no sound in its first " + std::to_string(kSilenceScanSeconds) +
                                 " seconds: users will hear silence");
    else
        report.Ok(file, what);
}

} // namespace mkrelease
