// modwriter: writes the demo release's music module.
//   modwriter [--channels N] [--repeats N] OUT.mod
#include "tools/modwriter/ModWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: modwriter [--channels 4..32] [--repeats 1..12] OUT.mod\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    modwriter::DemoOptions options;
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--channels") == 0 && hasValue)
            options.channels = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--repeats") == 0 && hasValue)
            options.repeats = std::atoi(argv[++i]);
        else if (argv[i][0] == '-' || out)
            return Usage();
        else
            out = argv[i];
    }
    if (!out)
        return Usage();
    try {
        const auto bytes = modwriter::Serialize(modwriter::DemoSong(options));
        // Written beside the target and renamed, so a failed run never leaves half a module.
        const std::string tmp = std::string(out) + ".tmp";
        FILE* f = std::fopen(tmp.c_str(), "wb");
        if (!f) {
            std::perror(tmp.c_str());
            return 1;
        }
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), out) != 0) {
            std::perror(out);
            std::remove(tmp.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "modwriter: %s\n", e.what());
        return 1;
    }
    return 0;
}
