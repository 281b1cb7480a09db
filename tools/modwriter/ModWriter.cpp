#include "tools/modwriter/ModWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace modwriter {

namespace {

// Amiga periods at finetune 0, C-1 .. B-3.
const int kPeriods[kNotes] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
    302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};

constexpr double kPi = 3.14159265358979323846;
// Playback rate of a sample at C-2 and at C-3 on a PAL machine.
constexpr double kRateC2 = 3546895.0 / 428.0;
constexpr double kRateC3 = 3546895.0 / 214.0;

void Put16(std::vector<uint8_t>& out, size_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void PutText(std::vector<uint8_t>& out, const std::string& s, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out.push_back(i < s.size() ? uint8_t(s[i]) : 0);
}

std::vector<int8_t> Quantize(const std::vector<float>& x)
{
    float peak = 1e-9f;
    for (float v : x)
        peak = std::max(peak, std::fabs(v));
    std::vector<int8_t> out(x.size() + (x.size() & 1));
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = int8_t(std::lround(std::clamp(x[i] / peak * 120.0f, -127.0f, 127.0f)));
    return out;
}

// A tone built cycle by cycle from harmonics, so that a loop over whole cycles is
// seamless; `shape(cycle, harmonic)` gives each harmonic's amplitude.
template <typename Shape>
Sample Tone(const char* name, int cycleLength, int cycles, int loopCycles, int harmonics, Shape shape)
{
    std::vector<float> x;
    x.reserve(size_t(cycleLength) * cycles);
    for (int c = 0; c < cycles; ++c) {
        for (int k = 0; k < cycleLength; ++k) {
            const double phase = 2.0 * kPi * k / cycleLength;
            double v = 0;
            for (int h = 1; h <= harmonics; ++h)
                v += shape(c, h) * std::sin(h * phase);
            x.push_back(float(v));
        }
    }
    Sample s;
    s.name = name;
    s.data = Quantize(x);
    if (loopCycles > 0) {
        s.loopLength = size_t(cycleLength) * loopCycles;
        s.loopStart = s.data.size() - s.loopLength;
    }
    return s;
}

struct Noise {
    uint32_t state = 0x2545F491u;
    float operator()()
    {
        state = state * 1664525u + 1013904223u;
        return float(int32_t(state) >> 8) / float(1 << 23);
    }
};

template <typename Fn>
Sample Drum(const char* name, double rate, double seconds, Fn fn)
{
    std::vector<float> x(size_t(rate * seconds));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = fn(double(i) / rate);
    x[0] = 0;
    Sample s;
    s.name = name;
    s.data = Quantize(x);
    return s;
}

std::vector<Sample> Instruments()
{
    std::vector<Sample> s;
    // 1: lead, 32-sample cycle (C-2 sounds as middle C): soft, hollow, settles after its attack.
    s.push_back(Tone("lead", 32, 48, 2, 7, [](int c, int h) {
        const double t = std::min(c, 46) / 46.0;
        const double env = 0.62 + 0.38 * std::exp(-6.0 * t) - (c < 2 ? 0.5 * (2 - c) / 2.0 : 0.0);
        const double bright = 1.4 - 0.6 * t;
        const double odd = (h % 2) ? 1.0 : 0.35;
        return env * odd * std::exp(-(h - 1) / bright) / h;
    }));
    s.back().volume = 40;
    // 2: bass, 128-sample cycle: a rounded saw whose brightness falls away.
    s.push_back(Tone("bass", 128, 40, 1, 14, [](int c, int h) {
        const double t = std::min(c, 38) / 38.0;
        const double env = 0.55 + 0.45 * std::exp(-5.0 * t);
        const double cutoff = 7.0 - 4.5 * t;
        return env * std::exp(-h / cutoff) / h;
    }));
    s.back().volume = 50;
    // 3: pluck for the broken chords, 64-sample cycle, dies away on its own.
    s.push_back(Tone("pluck", 64, 110, 0, 9, [](int c, int h) {
        const double env = std::exp(-c / 26.0) * (c == 0 ? 0.5 : 1.0);
        const double damp = 0.35 + c / 40.0;
        return env * std::exp(-(h - 1) * damp) / h;
    }));
    s.back().volume = 30;
    // 4: kick, played at C-2: a falling sine.
    s.push_back(Drum("kick", kRateC2, 0.30, [](double t) {
        const double f0 = 44.0, f1 = 120.0, tau = 0.028;
        const double phase = 2.0 * kPi * (f0 * t + f1 * tau * (1.0 - std::exp(-t / tau)));
        return float(std::sin(phase) * std::exp(-t / 0.11));
    }));
    s.back().volume = 60;
    // 5: snare, played at C-3: softened noise over a short tone.
    {
        Noise noise;
        float lp = 0;
        s.push_back(Drum("snare", kRateC3, 0.22, [&](double t) {
            lp += 0.45f * (noise() - lp);
            const double tone = std::sin(2.0 * kPi * 185.0 * t) * std::exp(-t / 0.035);
            return float(lp * std::exp(-t / 0.055) + 0.55 * tone);
        }));
    }
    s.back().volume = 42;
    // 6: closed hat, played at C-3: bright noise, very short.
    {
        Noise noise;
        float last = 0;
        s.push_back(Drum("hat", kRateC3, 0.06, [&](double t) {
            const float n = noise();
            const float hp = n - last;
            last = n;
            return float(hp * std::exp(-t / 0.014));
        }));
    }
    s.back().volume = 22;
    return s;
}

enum Instrument { iLead = 1, iBass, iPluck, iKick, iSnare, iHat };
enum Chord { Am, F, C, G, Em, E };

// Root (bass register) and chord tones (pluck register) of each chord.
struct ChordNotes {
    const char* root;
    const char* tones[5];
};
const ChordNotes kChords[] = {
    {"A-1", {"A-2", "C-3", "E-3", "A-3", "C-3"}}, {"F-1", {"F-2", "A-2", "C-3", "F-3", "A-2"}},
    {"C-2", {"C-2", "E-2", "G-2", "C-3", "E-3"}}, {"G-1", {"G-2", "B-2", "D-3", "G-3", "B-2"}},
    {"E-1", {"E-2", "G-2", "B-2", "E-3", "G-3"}}, {"E-1", {"E-2", "G#2", "B-2", "E-3", "G#2"}},
};

// One voice of the melody: a note, from a row, for a number of rows.
struct Tone16 {
    int row;
    const char* note;
    int rows;
};
using Phrase = std::vector<Tone16>;

const Phrase kPhrase1 = {
    {0, "A-2", 4},  {4, "C-3", 2},  {6, "B-2", 2},  {8, "A-2", 4},  {12, "E-2", 4}, {16, "F-2", 4},
    {20, "A-2", 2}, {22, "C-3", 6}, {28, "A-2", 4}, {32, "G-2", 4}, {36, "E-2", 2}, {38, "G-2", 2},
    {40, "C-3", 6}, {46, "D-3", 2}, {48, "B-2", 6}, {54, "A-2", 2}, {56, "G-2", 4}, {60, "D-2", 3},
};
const Phrase kPhrase2 = {
    {0, "E-3", 4},  {4, "D-3", 2},  {6, "C-3", 2},  {8, "B-2", 2},  {10, "C-3", 2}, {12, "A-2", 4}, {16, "A-2", 4},
    {20, "G-2", 2}, {22, "F-2", 2}, {24, "A-2", 4}, {28, "C-3", 4}, {32, "E-3", 6}, {38, "D-3", 2}, {40, "C-3", 4},
    {44, "G-2", 4}, {48, "B-2", 4}, {52, "D-3", 4}, {56, "B-2", 2}, {58, "A-2", 2}, {60, "G-2", 3},
};
const Phrase kPhrase3 = {
    {0, "C-3", 6},  {6, "A-2", 2},  {8, "F-2", 4},  {12, "A-2", 2}, {14, "C-3", 2}, {16, "D-3", 6},
    {22, "B-2", 2}, {24, "G-2", 4}, {28, "B-2", 2}, {30, "D-3", 2}, {32, "E-3", 4}, {36, "G-3", 4},
    {40, "E-3", 2}, {42, "D-3", 2}, {44, "B-2", 4}, {48, "C-3", 4}, {52, "B-2", 2}, {54, "A-2", 9},
};
const Phrase kPhrase4 = {
    {0, "A-2", 2},  {2, "C-3", 2},   {4, "F-3", 4},  {8, "E-3", 2},  {10, "D-3", 2}, {12, "C-3", 4}, {16, "B-2", 2},
    {18, "D-3", 2}, {20, "G-3", 4},  {24, "F-3", 2}, {26, "E-3", 2}, {28, "D-3", 4}, {32, "E-3", 8}, {40, "G#2", 4},
    {44, "B-2", 4}, {48, "E-3", 10}, {58, "D-3", 2}, {60, "B-2", 2}, {62, "G#2", 2},
};

constexpr int kChLead = 0, kChBass = 1, kChDrums = 2, kChPluck = 3;

void Set(Cell& cell, int sample, const char* note, int effect = 0, int param = 0)
{
    cell.sample = sample;
    cell.note = Note(note);
    cell.effect = effect;
    cell.param = param;
}

void WriteBacking(Song& song, int p, const Chord (&bars)[4], bool full)
{
    // Bass: root with an octave and fifth lift, eighth-note pulse.
    static const int kBassRows[] = {0, 3, 6, 8, 11, 12, 14};
    static const int kBassLift[] = {0, 0, 12, 0, 0, 7, 12};
    // Pluck: broken chord in eighths.
    static const int kPluckTone[] = {0, 2, 1, 3, 4, 2, 1, 2};
    for (int bar = 0; bar < 4; ++bar) {
        const ChordNotes& ch = kChords[bars[bar]];
        const int base = bar * 16;
        for (int i = 0; i < 7; ++i) {
            Cell& c = song.At(p, base + kBassRows[i], kChBass);
            c.sample = iBass;
            c.note = std::min(Note(ch.root) + kBassLift[i], kNotes - 1);
        }
        for (int i = 0; i < 8; ++i)
            Set(song.At(p, base + i * 2, kChPluck), iPluck, ch.tones[kPluckTone[i]]);
        // Drums: a light groove in the intro, the full one after.
        for (int r = 0; r < 16; ++r) {
            Cell& c = song.At(p, base + r, kChDrums);
            if (r == 0 || (full && (r == 8 || r == 10)))
                Set(c, iKick, "C-2");
            else if (full && (r == 4 || r == 12))
                Set(c, iSnare, "C-3");
            else if (r % 2 == 0 || (full && r == 15))
                Set(c, iHat, "C-3", 0xC, (r % 4 == 2) ? 26 : 16);
        }
    }
}

void WriteMelody(Song& song, int p, const Phrase& phrase)
{
    for (size_t i = 0; i < phrase.size(); ++i) {
        const Tone16& t = phrase[i];
        Set(song.At(p, t.row, kChLead), iLead, t.note);
        // A gentle vibrato lets the long notes breathe.
        for (int r = t.row + 3; r < t.row + t.rows && r < kRows; ++r) {
            Cell& c = song.At(p, r, kChLead);
            c.effect = 4;
            c.param = (r == t.row + 3) ? 0x43 : 0;
        }
        const int end = t.row + t.rows;
        const bool joined = i + 1 < phrase.size() && phrase[i + 1].row == end;
        if (!joined && end < kRows) {
            Cell& c = song.At(p, end, kChLead);
            c.effect = 0xA; // release: fade rather than cut
            c.param = 0x08;
        }
    }
}

} // namespace

int Song::AddPattern()
{
    patterns.emplace_back(size_t(kRows) * channels);
    return int(patterns.size()) - 1;
}

Cell& Song::At(int pattern, int row, int channel)
{
    return patterns.at(size_t(pattern))[size_t(row) * channels + channel];
}

int Note(const char* name)
{
    static const char* kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    if (name && std::strlen(name) == 3 && name[2] >= '1' && name[2] <= '3') {
        for (int i = 0; i < 12; ++i)
            if (std::strncmp(name, kNames[i], 2) == 0)
                return (name[2] - '1') * 12 + i;
    }
    throw std::invalid_argument(std::string("bad note name: ") + (name ? name : "(null)"));
}

std::vector<uint8_t> Serialize(const Song& song)
{
    if (song.channels < 4 || song.channels > 32 || song.channels % 2)
        throw std::invalid_argument("a MOD has 4 to 32 channels, an even number");
    if (song.samples.size() > 31 || song.orders.empty() || song.orders.size() > 128 || song.patterns.size() > 64)
        throw std::invalid_argument("too many samples, orders or patterns for a MOD");
    std::vector<uint8_t> out;
    PutText(out, song.title, 20);
    for (size_t i = 0; i < 31; ++i) {
        const Sample empty;
        const Sample& s = i < song.samples.size() ? song.samples[i] : empty;
        if (s.data.size() > 131070 || s.data.size() % 2 || s.loopStart % 2 || s.loopLength % 2 ||
            s.loopStart + s.loopLength > s.data.size())
            throw std::invalid_argument("sample " + s.name + " does not fit a MOD");
        PutText(out, s.name, 22);
        Put16(out, s.data.size() / 2);
        out.push_back(0); // finetune
        out.push_back(uint8_t(std::clamp(s.volume, 0, 64)));
        Put16(out, s.loopLength ? s.loopStart / 2 : 0);
        Put16(out, s.loopLength ? s.loopLength / 2 : 1);
    }
    out.push_back(uint8_t(song.orders.size()));
    out.push_back(0); // restart at the first order: the song loops from its start
    for (size_t i = 0; i < 128; ++i)
        out.push_back(i < song.orders.size() ? song.orders[i] : 0);
    std::string tag = song.channels == 4   ? "M.K."
                      : song.channels < 10 ? std::to_string(song.channels) + "CHN"
                                           : std::to_string(song.channels) + "CH";
    PutText(out, tag, 4);
    for (const auto& pattern : song.patterns) {
        if (pattern.size() != size_t(kRows) * song.channels)
            throw std::invalid_argument("pattern of the wrong size");
        for (const Cell& c : pattern) {
            const int period = c.note >= 0 && c.note < kNotes ? kPeriods[c.note] : 0;
            out.push_back(uint8_t((c.sample & 0xF0) | (period >> 8)));
            out.push_back(uint8_t(period & 0xFF));
            out.push_back(uint8_t(((c.sample & 0x0F) << 4) | (c.effect & 0x0F)));
            out.push_back(uint8_t(c.param));
        }
    }
    for (const Sample& s : song.samples)
        out.insert(out.end(), reinterpret_cast<const uint8_t*>(s.data.data()),
                   reinterpret_cast<const uint8_t*>(s.data.data()) + s.data.size());
    return out;
}

Song DemoSong(const DemoOptions& options)
{
    Song song;
    song.title = "Unpacking at Dusk";
    song.channels = 4;
    song.samples = Instruments();

    static const Chord kVerse[4] = {Am, F, C, G};
    static const Chord kBridge[4] = {F, G, Em, Am};
    static const Chord kTurn[4] = {F, G, E, E};

    const int intro = song.AddPattern();
    WriteBacking(song, intro, kVerse, false);
    const int verse1 = song.AddPattern();
    WriteBacking(song, verse1, kVerse, true);
    WriteMelody(song, verse1, kPhrase1);
    const int verse2 = song.AddPattern();
    WriteBacking(song, verse2, kVerse, true);
    WriteMelody(song, verse2, kPhrase2);
    const int bridge = song.AddPattern();
    WriteBacking(song, bridge, kBridge, true);
    WriteMelody(song, bridge, kPhrase3);
    const int turn = song.AddPattern();
    WriteBacking(song, turn, kTurn, true);
    WriteMelody(song, turn, kPhrase4);

    // 6 ticks a row at 110 BPM; row 0 of the first pattern sets them on each pass.
    song.At(intro, 0, kChBass).effect = 0xF;
    song.At(intro, 0, kChBass).param = 6;
    song.At(intro, 0, kChLead).effect = 0xF;
    song.At(intro, 0, kChLead).param = 110;

    song.orders = {uint8_t(intro), uint8_t(verse1), uint8_t(verse2), uint8_t(bridge),
                   uint8_t(turn),  uint8_t(verse1), uint8_t(verse2)};

    // The benchmark's heavier variants: more channels double the parts, more repeats copy
    // the patterns so that there are more of them to read.
    if (options.channels != 4 || options.repeats > 1) {
        const int channels = options.channels;
        if (channels < 4 || channels > 32 || channels % 2)
            throw std::invalid_argument("channels must be an even number from 4 to 32");
        const int repeats = std::clamp(options.repeats, 1, 12);
        Song wide = song;
        wide.channels = channels;
        wide.patterns.clear();
        wide.orders.clear();
        for (int r = 0; r < repeats; ++r) {
            const int first = int(wide.patterns.size());
            for (size_t p = 0; p < song.patterns.size(); ++p) {
                const int q = wide.AddPattern();
                for (int row = 0; row < kRows; ++row)
                    for (int ch = 0; ch < channels; ++ch)
                        wide.At(q, row, ch) = song.At(int(p), row, ch % 4);
            }
            for (uint8_t o : song.orders)
                wide.orders.push_back(uint8_t(first + o));
        }
        song = std::move(wide);
    }
    return song;
}

} // namespace modwriter
