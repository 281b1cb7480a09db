#pragma once

// Writes ProTracker-style MOD files: the demo release's music, and fixtures for
// the music library's tests and benchmark.

#include <cstdint>
#include <string>
#include <vector>

namespace modwriter {

struct Sample {
    std::string name;
    std::vector<int8_t> data; // at most 131070 bytes, even length
    int volume = 64;          // 0..64
    size_t loopStart = 0;     // bytes, even
    size_t loopLength = 0;    // bytes, even; 0: no loop
};

struct Cell {
    int sample = 0; // 1..31, 0: none
    int note = -1;  // 0 = C-1 .. 35 = B-3, -1: none
    int effect = 0;
    int param = 0;
};

constexpr int kRows = 64;
constexpr int kNotes = 36;

struct Song {
    std::string title;
    int channels = 4;                        // 4..32, even
    std::vector<Sample> samples;             // up to 31
    std::vector<std::vector<Cell>> patterns; // kRows * channels cells each
    std::vector<uint8_t> orders;             // 1..128 entries

    int AddPattern();
    Cell& At(int pattern, int row, int channel);
};

// Note number from "C-1" .. "B-3" ("C#2" for sharps); throws on a bad name.
int Note(const char* name);

std::vector<uint8_t> Serialize(const Song& song);

struct DemoOptions {
    int channels = 4; // more channels double the four parts
    int repeats = 1;  // more repeats copy the song into further patterns
};

// The demo tune: about a minute in A minor that flows back into its beginning.
Song DemoSong(const DemoOptions& options = {});

} // namespace modwriter
