// Arbitrary bytes as install.dat: loaded, described, played a moment, stopped and freed.
#include "libs/qvz/midasdll.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
std::string gPath;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    MIDASstartup();
    if (!MIDASinit() || !MIDASstartBackgroundPlay(0)) {
        std::fprintf(stderr, "qvz_fuzz: %s\n", MIDASgetErrorMessage(MIDASgetLastError()));
        std::abort();
    }
    gPath = "/tmp/qvz_fuzz_" + std::to_string(getpid()) + ".dat";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(gPath.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    if (MIDASmodule m = MIDASloadModule(gPath.c_str())) {
        MIDASmoduleInfo info;
        MIDASgetModuleInfo(m, &info);
        if (MIDASmodulePlayHandle h = MIDASplayModule(m, 1))
            MIDASstopModule(h);
        MIDASfreeModule(m);
    } else if (!MIDASgetErrorMessage(MIDASgetLastError())) {
        __builtin_trap(); // a failure always has a text
    }
    return 0;
}
