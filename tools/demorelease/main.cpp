// Writes the demo release's track files: deterministic data, so every build
// packs the same archive set.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: demorelease TRACKS-DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int track = 1; track <= 12; ++track) {
        char name[64];
        std::snprintf(name, sizeof name, "/track%02d.trk", track);
        FILE* f = std::fopen((dir + name).c_str(), "wb");
        if (!f) {
            std::perror((dir + name).c_str());
            return 1;
        }
        // A small header, then height-map noise of a size that differs from track to track.
        std::fprintf(f, "GLACIER-TRACK v1 #%02d\n", track);
        std::vector<unsigned char> block(4096);
        const int blocks = 80 + track * 7;
        for (int b = 0; b < blocks; ++b) {
            for (auto& byte : block) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                byte = static_cast<unsigned char>(state >> 24);
            }
            std::fwrite(block.data(), 1, block.size(), f);
        }
        if (std::fclose(f) != 0) {
            std::perror((dir + name).c_str());
            return 1;
        }
    }
    return 0;
}
