// What the music library costs: a minute of music rendered through it (SDL's disk
// driver, no pacing) against libopenmpt rendering the same into memory, and what
// the user-interface thread pays while music plays.
//   qvz_bench [seconds]

#include "libs/qvz/midasdll.h"
#include "libs/qvz/QvzOutput.h"
#include "tools/modwriter/ModWriter.h"

#include <libopenmpt/libopenmpt.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

double Cpu(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double Wall()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

size_t Frames(const fs::path &file)
{
    std::error_code ec;
    const auto n = fs::file_size(file, ec);
    return ec ? 0 : size_t(n) / (sizeof(float) * qvz::kChannels);
}

bool Fail(const char *what)
{
    std::fprintf(stderr, "%s: %s\n", what, MIDASgetErrorMessage(MIDASgetLastError()));
    return false;
}

// CPU seconds libopenmpt alone needs for `seconds` of the module into memory.
double PeerCost(const std::vector<uint8_t> &bytes, double seconds)
{
    openmpt_module *mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent,
                                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT, qvz::kStereoSeparation);
    openmpt_module_set_repeat_count(mod, -1);
    std::vector<float> buf(size_t(qvz::kBufferFrames) * 2);
    const size_t total = size_t(seconds * qvz::kSampleRate);
    const double t0 = Cpu(CLOCK_THREAD_CPUTIME_ID);
    for (size_t done = 0; done < total; done += qvz::kBufferFrames)
        openmpt_module_read_interleaved_float_stereo(mod, qvz::kSampleRate, qvz::kBufferFrames, buf.data());
    const double cost = Cpu(CLOCK_THREAD_CPUTIME_ID) - t0;
    openmpt_module_destroy(mod);
    return cost;
}

struct Session {
    fs::path capture;
    MIDASmodule module = 0;

    bool Open(const fs::path &dir, const fs::path &song, const char *delay, bool play = true)
    {
        capture = dir / "out.raw";
        fs::remove(capture);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
        if (delay)
            setenv("SDL_DISKAUDIODELAY", delay, 1);
        else
            unsetenv("SDL_DISKAUDIODELAY");
        MIDASstartup();
        if (!MIDASinit())
            return Fail("MIDASinit");
        if (!play)
            return true;
        module = MIDASloadModule(song.c_str());
        if (!module)
            return Fail("MIDASloadModule");
        if (!MIDASplayModule(module, 1))
            return Fail("MIDASplayModule");
        return true;
    }
};

// CPU seconds of the library's audio thread (the process less this thread) for
// `seconds` of the module, written as fast as the disk driver takes it.
double LibraryCost(const fs::path &dir, const fs::path &song, double seconds, bool play = true)
{
    Session s;
    if (!s.Open(dir, song, "0", play))
        return -1;
    // A paused device still writes silence; count from the unpause on.
    const size_t want = size_t(seconds * qvz::kSampleRate);
    const double p0 = Cpu(CLOCK_PROCESS_CPUTIME_ID), m0 = Cpu(CLOCK_THREAD_CPUTIME_ID);
    const size_t from = Frames(s.capture);
    MIDASstartBackgroundPlay(0);
    while (Frames(s.capture) < from + want)
        std::this_thread::sleep_for(1ms);
    MIDASstopBackgroundPlay();
    const double p1 = Cpu(CLOCK_PROCESS_CPUTIME_ID), m1 = Cpu(CLOCK_THREAD_CPUTIME_ID);
    const size_t got = Frames(s.capture) - from;
    MIDASclose();
    // Scale to exactly `seconds`: the output overshoots by the last buffers.
    return ((p1 - p0) - (m1 - m0)) * double(want) / double(got);
}

void Compare(const char *label, const fs::path &dir, const std::vector<uint8_t> &bytes, double seconds)
{
    const fs::path song = dir / (std::string(label) + ".mod");
    std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    const double peer = PeerCost(bytes, seconds);
    const double lib = LibraryCost(dir, song, seconds);
    // The disk driver's own writing, measured with nothing playing, is SDL's and not the library's.
    const double driver = LibraryCost(dir, song, seconds, false);
    std::printf("%-34s libopenmpt %6.1f ms  library %6.1f ms (ratio %.2f)  less the disk driver's %5.1f ms: ratio %.2f\n",
                label, peer * 1e3, lib * 1e3, lib / peer, driver * 1e3, (lib - driver) / peer);
}

// The user-interface thread while music plays in real time: idle, then busy.
void UiThread(const fs::path &dir, const std::vector<uint8_t> &bytes)
{
    const fs::path song = dir / "ui.mod";
    std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    Session s;
    if (!s.Open(dir, song, nullptr))
        return;
    MIDASstartBackgroundPlay(0);
    std::this_thread::sleep_for(300ms);  // past the start-up

    const double w0 = Wall(), p0 = Cpu(CLOCK_PROCESS_CPUTIME_ID), m0 = Cpu(CLOCK_THREAD_CPUTIME_ID);
    std::this_thread::sleep_for(2s);
    const double w1 = Wall(), p1 = Cpu(CLOCK_PROCESS_CPUTIME_ID), m1 = Cpu(CLOCK_THREAD_CPUTIME_ID);
    const double ui = (m1 - m0) / (w1 - w0), audio = ((p1 - p0) - (m1 - m0)) / (w1 - w0);
    std::printf("user-interface thread while music plays: %.3f ms CPU per second (audio thread %.2f ms per second)\n",
                ui * 1e3, audio * 1e3);

    // A busy user-interface thread (an extraction) must not hold the music up.
    const size_t f0 = Frames(s.capture);
    const double b0 = Wall();
    volatile double sink = 0;
    while (Wall() - b0 < 2.0)
        for (int i = 0; i < 100000; ++i)
            sink = sink + i * 0.5;
    const double busy = Wall() - b0;
    const size_t f1 = Frames(s.capture);
    std::printf("music delivered while the user-interface thread spun for %.2f s: %.2f s (ratio %.2f)\n", busy,
                double(f1 - f0) / qvz::kSampleRate, double(f1 - f0) / qvz::kSampleRate / busy);
    MIDASclose();
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const fs::path dir = fs::path(fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().c_str()) /
                         ("qvz-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::printf("%.0f s of music at %d Hz, float stereo; ratio = library / libopenmpt alone\n", seconds,
                qvz::kSampleRate);
    const auto demo = modwriter::Serialize(modwriter::DemoSong());
    Compare("demo (4 channels)", dir, demo, seconds);
    modwriter::DemoOptions big;
    big.channels = 16;
    big.repeats = 4;
    Compare("larger (16 channels, 20 patterns)", dir, modwriter::Serialize(modwriter::DemoSong(big)), seconds);
    UiThread(dir, demo);
    fs::remove_all(dir);
    return 0;
}
