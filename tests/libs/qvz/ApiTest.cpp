// The music library as the program drives it, with SDL's disk driver capturing
// the output to a file that the tests read back as float stereo frames.

#include "libs/qvz/midasdll.h"
#include "libs/qvz/QvzOutput.h"
#include "tools/modwriter/ModWriter.h"

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Plays modules through the MIDAS calls and judges them by the sound that reaches a capture file.
// The fixture Qvz prepares a directory and the SDL settings; Start then opens the library and the
// output, and Load writes a module and loads it. The audio thread runs by itself, so the tests
// wait for a number of captured frames instead of a time and note the capture's length around a
// call. The recording is then searched for silence or compared with Reference, which renders the
// same bytes directly. The assertion here pins the size of the info structure.
static_assert(sizeof(MIDASmoduleInfo) == 48);

namespace {

// Bytes in one captured frame, a float for each channel. File sizes and seek positions are
// converted with it.
constexpr size_t kFrame = sizeof(float) * qvz::kChannels;
constexpr size_t kRate = qvz::kSampleRate;
// Frames the capture may lag behind what the audio thread has already mixed:
// the buffer in flight, the one being written, stdio's buffer, and the stop fade.
constexpr size_t kSlack = 3 * qvz::kBufferFrames + qvz::kStopFadeFrames;

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a test loads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A short song that sounds all the time: one sustained tone, retriggered at the
// start of each of its eight rows-long passes, so the wrap comes every half second.
std::vector<uint8_t> ToneModule()
{
    modwriter::Song song;
    song.title = "tone";
    modwriter::Sample s;
    s.name = "sine";
    // One period takes 32 values, so 256 hold eight whole periods and the loop joins without a
    // jump. The peak of 100 stays within a signed byte.
    for (int i = 0; i < 256; ++i)
        s.data.push_back(int8_t(std::lround(100.0 * std::sin(2.0 * M_PI * i / 32.0))));
    s.loopLength = s.data.size();
    song.samples.push_back(s);
    const int p = song.AddPattern();
    // Effect F with 3 sets three ticks a row. At the default tempo of 125 a tick lasts 20 ms, so
    // eight rows take 8 * 3 * 20 = 480 ms, the half second that the tests count on.
    song.At(p, 0, 0) = {1, modwriter::Note("C-2"), 0xF, 3};
    song.At(p, 7, 0).effect = 0xD; // break to the next order, which ends the song
    song.orders = {uint8_t(p)};
    return modwriter::Serialize(song);
}

// What libopenmpt plays, without SDL in between, in the library's own settings.
std::vector<float> Reference(const std::vector<uint8_t>& bytes, size_t frames)
{
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent,
                                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // A failure is reported here, and the caller gets zeros of the requested length instead of a
    // short buffer.
    EXPECT_NE(mod, nullptr);
    std::vector<float> out(frames * 2);
    if (!mod)
        return out;
    openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT, qvz::kStereoSeparation);
    // -1 repeats without end, so the reference can run over as many wraps as the recording does.
    openmpt_module_set_repeat_count(mod, -1);
    openmpt_module_read_interleaved_float_stereo(mod, int(kRate), frames, out.data());
    openmpt_module_destroy(mod);
    return out;
}

size_t FirstSound(const std::vector<float>& s, size_t fromFrame)
{
    // Works on single values, two to a frame: a sound in either channel counts, and i / 2 turns
    // the position back into a frame. Silence means exact zeros. A start beyond the end gives
    // npos.
    for (size_t i = fromFrame * 2; i < s.size(); ++i)
        if (s[i] != 0.0f)
            return i / 2;
    return std::string::npos;
}

class Qvz : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep parallel runs apart; leftovers under the same
        // name are removed before use.
        dir = fs::temp_directory_path() / ("qvz-test-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        capture = dir / "out.raw";
        // SDL takes these settings from the environment when its audio is opened, so they must be
        // set before MIDASinit. Setting them for each test also undoes what another test changed.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "3", 1); // about ten times faster than real time
    }

    void TearDown() override
    {
        // Closes before the directory goes, since the library may still be writing there. This
        // also covers tests that stopped at a failed assertion; closing twice is allowed.
        MIDASclose();
        fs::remove_all(dir);
    }

    void Start()
    {
        MIDASstartup();
        // A failed ASSERT leaves only this helper. The test goes on and then fails at its own
        // checks.
        ASSERT_TRUE(MIDASinit()) << MIDASgetErrorMessage(MIDASgetLastError());
        ASSERT_TRUE(MIDASstartBackgroundPlay(0)) << MIDASgetErrorMessage(MIDASgetLastError());
    }

    MIDASmodule Load(const std::vector<uint8_t>& bytes, const char* name = "song.mod")
    {
        const fs::path path = dir / name;
        WriteFile(path, bytes);
        const MIDASmodule m = MIDASloadModule(path.c_str());
        // Only reports the failure; the zero is still returned, and the test decides whether it
        // can go on.
        EXPECT_NE(m, 0u) << MIDASgetErrorMessage(MIDASgetLastError());
        return m;
    }

    size_t CapturedFrames() const
    {
        std::error_code ec;
        const auto size = fs::file_size(capture, ec);
        // A capture not yet created counts as zero frames. The division drops a frame that is only
        // partly written.
        return ec ? 0 : size_t(size) / kFrame;
    }

    // Waits until the capture holds `frames` frames and returns how many it holds.
    size_t WaitFor(size_t frames) const
    {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        size_t have = 0;
        // The file's length serves as the clock, so a slow machine merely waits longer. The 30
        // seconds limit only an output that has stopped, and use a steady clock that ignores
        // changes of the system time.
        while ((have = CapturedFrames()) < frames && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        EXPECT_GE(have, frames) << "the output stalled";
        return have;
    }

    // Waits until the song has sounded for `frames` frames from its first sound at or after frame
    // `from`, and returns that first frame: a slow start of the song does not shorten the wait.
    size_t WaitForSong(size_t frames, size_t from = 0) const
    {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // scanned marks how far the file has been searched, so each round reads only what has been
        // added since the last one.
        size_t first = std::string::npos, scanned = from;
        while (std::chrono::steady_clock::now() < deadline) {
            const size_t have = CapturedFrames();
            if (first == std::string::npos && have > scanned) {
                first = FirstSoundOnDisk(scanned, have);
                scanned = have;
            }
            // Counted from the first sound, not from the call: with the first sound at frame 1000
            // and 500 wanted, it returns 1000 once 1500 frames are captured.
            if (first != std::string::npos && have >= first + frames)
                return first;
            std::this_thread::sleep_for(2ms);
        }
        ADD_FAILURE() << (first == std::string::npos ? "no sound from frame " + std::to_string(from)
                                                     : "the song stalled before " + std::to_string(frames) + " frames");
        // npos if nothing sounded, so callers check the result before they calculate with it.
        return first;
    }

    // The first frame in [from, to) of the capture that is not silent, or npos.
    size_t FirstSoundOnDisk(size_t from, size_t to) const
    {
        std::ifstream in(capture, std::ios::binary);
        in.seekg(std::streamoff(from * kFrame));
        std::vector<float> s((to - from) * qvz::kChannels);
        in.read(reinterpret_cast<char*>(s.data()), std::streamsize(s.size() * sizeof(float)));
        // Trims the buffer to what was really read, as a read may end early.
        s.resize(size_t(in.gcount()) / sizeof(float));
        const size_t at = FirstSound(s, 0);
        // The search is relative to the part that was read, so its start is added back, but not to
        // npos, which would turn into a false position.
        return at == std::string::npos ? at : from + at;
    }

    std::vector<float> Captured() const
    {
        std::ifstream in(capture, std::ios::binary);
        std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A tail shorter than one float is dropped. memcpy fills the floats without relying on how
        // the byte buffer is aligned.
        std::vector<float> s(raw.size() / sizeof(float));
        std::memcpy(s.data(), raw.data(), s.size() * sizeof(float));
        return s;
    }

    static void ExpectSilent(const std::vector<float>& s, size_t from, size_t to, const char* what)
    {
        size_t loud = 0;
        // The range is cut to what was recorded, so a range past the end passes. Callers therefore
        // wait until the capture reaches the end they give here.
        for (size_t i = from * 2; i < std::min(to * 2, s.size()); ++i)
            loud += s[i] != 0.0f;
        EXPECT_EQ(loud, 0u) << what << ": frames " << from << " to " << to;
    }

    fs::path dir;
    fs::path capture;
};

// Silence before the song, then exactly what libopenmpt plays, through several
// wraps with no gap, then silence after the stop.
TEST_F(Qvz, PlaysSilenceThenTheSongLoopedThenSilence)
{
    const auto bytes = ToneModule();
    Start();
    const MIDASmodule m = Load(bytes);
    // Half a second without a song is captured first, so there is silence to check before the
    // start.
    const size_t beforePlay = WaitFor(kRate / 2);
    const MIDASmodulePlayHandle h = MIDASplayModule(m, 1);
    // The output runs on while this thread waits for the processor: bound each call by what
    // was captured just before and just after it, so a busy machine cannot fail the test.
    const size_t afterPlay = CapturedFrames();
    ASSERT_NE(h, 0u) << MIDASgetErrorMessage(MIDASgetLastError());
    // The song lasts half a second: three seconds are six passes.
    const size_t songStart = WaitForSong(3 * kRate, beforePlay);
    ASSERT_NE(songStart, std::string::npos);
    // A lower bound for the stop: WaitForSong returned only after that many frames were captured.
    // afterStop is the upper bound, read once the call has returned.
    const size_t atStop = songStart + 3 * kRate;
    ASSERT_TRUE(MIDASstopModule(h));
    const size_t afterStop = CapturedFrames();
    // Goes past the slack and a further second, so the check at the end has real frames to look
    // at.
    const size_t end = WaitFor(afterStop + kSlack + kRate);
    ASSERT_TRUE(MIDASstopBackgroundPlay());
    // Closed before the capture is read, so the file is complete.
    MIDASclose();

    const auto out = Captured();
    ExpectSilent(out, 0, beforePlay, "before the song");
    const size_t first = FirstSound(out, beforePlay);
    ASSERT_NE(first, std::string::npos) << "no sound after MIDASplayModule";
    EXPECT_LT(first, afterPlay + kSlack) << "the song started late";

    // Usually 3 * kRate - kSlack, as first and songStart are the same frame. The slack keeps the
    // fade of the stop out of the comparison.
    const size_t compared = atStop - first - kSlack;
    ASSERT_GT(compared, 2 * kRate);
    // The extra second covers silence at the start of the reference, which is skipped below, so
    // the comparison stays inside the buffer.
    const auto ref = Reference(bytes, compared + kRate);
    const size_t refFirst = FirstSound(ref, 0);
    size_t mismatches = 0, firstMismatch = 0;
    for (size_t i = 0; i < compared * 2; ++i) {
        // Both sides are aligned at their first sound. The counter is raised only when the values
        // differ, so the test for zero holds once and firstMismatch keeps the earliest frame.
        if (std::fabs(out[first * 2 + i] - ref[refFirst * 2 + i]) > 1e-6f && mismatches++ == 0)
            firstMismatch = i / 2;
    }
    EXPECT_EQ(mismatches, 0u) << "output differs from libopenmpt's from frame " << firstMismatch << " ("
                              << double(firstMismatch) / kRate << " s into the song)";

    size_t run = 0, longest = 0;
    for (size_t i = first; i < first + compared; ++i) {
        // A frame is silent only if both channels are zero. The sine itself passes through zero,
        // so single silent frames are normal and just a long run counts as a gap.
        run = (out[i * 2] == 0.0f && out[i * 2 + 1] == 0.0f) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LT(longest, 48u) << "a gap of " << longest << " silent frames while looping";

    ExpectSilent(out, afterStop + kSlack, end, "after the stop");
}

TEST_F(Qvz, PlayingAgainStartsFromTheBeginning)
{
    // The tone sounds alike on every pass and could hide a song that went on where it had stopped.
    // The demo song has seven orders over five patterns.
    const auto bytes = modwriter::Serialize(modwriter::DemoSong());
    Start();
    const MIDASmodule m = Load(bytes);
    MIDASmodulePlayHandle h = MIDASplayModule(m, 1);
    ASSERT_NE(h, 0u);
    WaitForSong(kRate);
    ASSERT_TRUE(MIDASstopModule(h));
    // Waits until the tail of the first playing has passed, so that a sound found from here on
    // belongs to the second.
    const size_t silent = WaitFor(CapturedFrames() + kSlack + kRate / 4);
    h = MIDASplayModule(m, 1);
    ASSERT_NE(h, 0u);
    const size_t playedFrom = WaitForSong(kSlack + kRate, silent);
    ASSERT_NE(playedFrom, std::string::npos);
    const size_t played = playedFrom + kSlack + kRate;
    MIDASclose();

    const auto out = Captured();
    const size_t again = FirstSound(out, silent);
    ASSERT_NE(again, std::string::npos);
    // Ensures that the half second compared below was recorded, and with it that the index stays
    // in range.
    ASSERT_LT(again + kRate / 2, played);
    const auto ref = Reference(bytes, kRate);
    const size_t refFirst = FirstSound(ref, 0);
    size_t mismatches = 0;
    for (size_t i = 0; i < kRate; ++i) // half a second of stereo
        mismatches += std::fabs(out[again * 2 + i] - ref[refFirst * 2 + i]) > 1e-6f;
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(Qvz, FreeingAPlayingModuleStopsIt)
{
    Start();
    const MIDASmodule m = Load(ToneModule());
    const MIDASmodulePlayHandle h = MIDASplayModule(m, 1);
    ASSERT_NE(h, 0u);
    WaitForSong(kRate / 2);
    ASSERT_TRUE(MIDASfreeModule(m));
    const size_t afterFree = CapturedFrames();
    const size_t end = WaitFor(afterFree + kSlack + kRate / 2);
    // Freeing must end the playing as well: its handle is dead, and the module cannot be started
    // again.
    EXPECT_FALSE(MIDASstopModule(h)) << "the handle of a freed module still plays";
    EXPECT_FALSE(MIDASplayModule(m, 1));
    MIDASclose();
    const auto out = Captured();
    EXPECT_NE(FirstSound(out, 0), std::string::npos);
    // Sound must have been found somewhere first; otherwise a song that did not play at all would
    // pass the silence check.
    ExpectSilent(out, afterFree + kSlack, end, "after the free");
}

TEST_F(Qvz, CloseReleasesAModuleStillPlaying)
{
    Start();
    const MIDASmodule m = Load(ToneModule());
    ASSERT_NE(MIDASplayModule(m, 1), 0u);
    WaitFor(kRate / 4);
    // The module is neither stopped nor freed beforehand. The second close must succeed too,
    // though there is nothing left to close.
    EXPECT_TRUE(MIDASclose());
    EXPECT_TRUE(MIDASclose());
    EXPECT_FALSE(MIDASfreeModule(m)) << "a module outlived MIDASclose";
    // The library comes up again and plays after a close.
    fs::remove(capture);
    // The first capture has just been removed, so the sound found below can come only from this
    // second run.
    Start();
    const MIDASmodule again = Load(ToneModule(), "again.mod");
    ASSERT_NE(MIDASplayModule(again, 1), 0u);
    WaitForSong(kRate / 2);
    MIDASclose();
    EXPECT_NE(FirstSound(Captured(), 0), std::string::npos);
}

TEST_F(Qvz, ModuleInfoDescribesTheSong)
{
    Start();
    const MIDASmodule m = Load(modwriter::Serialize(modwriter::DemoSong()));
    MIDASmoduleInfo info;
    // Filled with a pattern that is not zero, so a field the call leaves unwritten does not pass
    // for a correct one, and the name must bring its own terminator.
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_TRUE(MIDASgetModuleInfo(m, &info));
    EXPECT_STREQ(info.songName, "Unpacking at Dusk");
    EXPECT_EQ(info.songLength, 7u);
    EXPECT_EQ(info.numPatterns, 5u);
    EXPECT_EQ(info.numChannels, 4u);
    // Only a lower bound, because a MOD header has a fixed number of sample slots whether a song
    // uses them or not.
    EXPECT_GE(info.numInstruments, 6u);
    EXPECT_FALSE(MIDASgetModuleInfo(m, nullptr));
}

// What stands at the path before a load. isDir is looked at first and write only without it; with
// neither, the path stays absent. mentions is the reason the error text must contain.
struct BadFile {
    const char* what;
    std::vector<uint8_t> bytes; // empty with isDir false: the file is not written
    bool isDir;
    bool write;
    const char* mentions;
};

// One empty pattern and no samples: a valid file that has nothing to sound.
std::vector<uint8_t> SilentModule()
{
    modwriter::Song song;
    song.title = "nothing";
    song.AddPattern();
    song.orders = {0};
    return modwriter::Serialize(song);
}

TEST_F(Qvz, LoadRefusesWhatItCannotPlay)
{
    const auto good = modwriter::Serialize(modwriter::DemoSong());
    // The bytes come from a formula, so a failure can be repeated: they begin 13, 252, 235 and
    // fall by 17 modulo 256.
    std::vector<uint8_t> garbage(4000);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = uint8_t(i * 7919 + 13);
    // The 600 bytes of the last case end inside the 1084-byte header of a MOD file, before its
    // pattern data.
    const BadFile cases[] = {
        {"missing", {}, false, false, "No such file"},
        {"directory", {}, true, false, "not a regular file"},
        {"empty", {}, false, true, "not a module"},
        {"garbage", garbage, false, true, "not a module"},
        {"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 600), false, true, "not a module"},
    };
    Start();
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = dir / "install.dat";
        // The cases share one path, so the file or directory of the previous case must go first.
        fs::remove_all(path);
        if (c.isDir)
            fs::create_directory(path);
        else if (c.write)
            WriteFile(path, c.bytes);
        EXPECT_EQ(MIDASloadModule(path.c_str()), 0u);
        // The code is taken right after the failed load, before another call could replace it. Its
        // text has to name both the path and the reason.
        const int code = MIDASgetLastError();
        EXPECT_NE(code, 0);
        const std::string text = MIDASgetErrorMessage(code);
        EXPECT_NE(text.find(path.string()), std::string::npos) << text;
        EXPECT_NE(text.find(c.mentions), std::string::npos) << text;
    }
    // A null and an empty path are refused like a bad file and still leave a readable error.
    EXPECT_EQ(MIDASloadModule(nullptr), 0u);
    EXPECT_EQ(MIDASloadModule(""), 0u);
    EXPECT_STRNE(MIDASgetErrorMessage(MIDASgetLastError()), "");
}

// A song whose samples are silent is still a song: it loads, plays and is heard as silence.
TEST_F(Qvz, SilentModulePlaysSilence)
{
    Start();
    const MIDASmodule m = Load(SilentModule());
    ASSERT_NE(m, 0u);
    MIDASmoduleInfo info;
    EXPECT_TRUE(MIDASgetModuleInfo(m, &info));
    EXPECT_STREQ(info.songName, "nothing");
    const MIDASmodulePlayHandle h = MIDASplayModule(m, 1);
    ASSERT_NE(h, 0u) << MIDASgetErrorMessage(MIDASgetLastError());
    // Waits for frames of output; WaitForSong would look for a sound that does not come and give
    // up after 30 seconds.
    const size_t played = WaitFor(CapturedFrames() + kRate / 2);
    EXPECT_TRUE(MIDASstopModule(h));
    MIDASclose();
    ExpectSilent(Captured(), 0, played, "the silent song");
}

TEST_F(Qvz, UnreadableFileIsRefused)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    Start();
    const fs::path path = dir / "locked.mod";
    WriteFile(path, ToneModule());
    // Takes away the owner's right to read as well. TearDown can still delete the file, since that
    // depends on the directory's permissions.
    chmod(path.c_str(), 0);
    EXPECT_EQ(MIDASloadModule(path.c_str()), 0u);
    EXPECT_NE(std::string(MIDASgetErrorMessage(MIDASgetLastError())).find("Permission denied"), std::string::npos);
}

TEST_F(Qvz, InitFailsReadablyForADriverThatCannotOpen)
{
    // Replaces the driver set by the fixture; a working one is put back below to show that init
    // can be tried again.
    setenv("SDL_AUDIODRIVER", "nonexistent", 1);
    EXPECT_FALSE(MIDASinit());
    const std::string text = MIDASgetErrorMessage(MIDASgetLastError());
    EXPECT_NE(text.find("nonexistent"), std::string::npos) << text;
    // After a failed init the output must not start either.
    EXPECT_FALSE(MIDASstartBackgroundPlay(0));
    setenv("SDL_AUDIODRIVER", "disk", 1);
    EXPECT_TRUE(MIDASinit()) << "a failed init left the library half open";
}

// With no driver named, a machine without sound hardware still gets an output.
TEST_F(Qvz, InitFindsAnOutputWithoutADriverNamed)
{
    unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(MIDASinit()) << MIDASgetErrorMessage(MIDASgetLastError());
    EXPECT_TRUE(MIDASstartBackgroundPlay(0));
    EXPECT_TRUE(MIDASstopBackgroundPlay());
}

TEST_F(Qvz, CallsOutOfOrderFailReadably)
{
    MIDASmoduleInfo info;
    // Lambdas without captures convert to plain function pointers, so calls of different types fit
    // one table. Their arguments name nothing that exists.
    const std::pair<const char*, MIDASbool (*)()> early[] = {
        {"startBackgroundPlay", [] { return MIDASstartBackgroundPlay(0); }},
        {"stopBackgroundPlay", [] { return MIDASstopBackgroundPlay(); }},
        {"loadModule", [] { return MIDASbool(MIDASloadModule("/nonexistent.mod")); }},
        {"playModule", [] { return MIDASbool(MIDASplayModule(1, 1)); }},
        {"stopModule", [] { return MIDASstopModule(1); }},
        {"freeModule", [] { return MIDASfreeModule(1); }},
    };
    EXPECT_TRUE(MIDASclose()) << "closing a library never opened";
    EXPECT_TRUE(MIDASstartup());
    for (const auto& [name, call] : early) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(call());
        // All give the same reason, so the check for an open library comes before that of the
        // arguments: loadModule complains about this and not about the missing file.
        EXPECT_NE(std::string(MIDASgetErrorMessage(MIDASgetLastError())).find("not been initialized"),
                  std::string::npos);
    }
    // Kept out of the table because it needs info, which a lambda without captures cannot reach.
    EXPECT_FALSE(MIDASgetModuleInfo(1, &info));

    ASSERT_TRUE(MIDASinit());
    EXPECT_FALSE(MIDASinit()) << "a second init";
    EXPECT_FALSE(MIDASstopBackgroundPlay()) << "stopping what never started";
    EXPECT_TRUE(MIDASstartBackgroundPlay(0));
    // With the library open, the refusal now has to come from the unknown handle itself.
    EXPECT_FALSE(MIDASplayModule(12345, 1));
    EXPECT_FALSE(MIDASfreeModule(12345));
    EXPECT_FALSE(MIDASgetModuleInfo(12345, &info));
    // Zero is what a failed play returns, so it must not be taken for a handle.
    EXPECT_FALSE(MIDASstopModule(0));
    const MIDASmodule m = Load(ToneModule());
    const MIDASmodulePlayHandle h = MIDASplayModule(m, 1);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(MIDASstopModule(h));
    // A stop uses up the handle but leaves the module loaded, which is why the free after it
    // succeeds once.
    EXPECT_FALSE(MIDASstopModule(h)) << "stopping twice";
    EXPECT_TRUE(MIDASfreeModule(m));
    EXPECT_FALSE(MIDASfreeModule(m)) << "freeing twice";
    EXPECT_TRUE(MIDASstopBackgroundPlay());
    EXPECT_TRUE(MIDASclose());
    EXPECT_TRUE(MIDASclose());
}

} // namespace
