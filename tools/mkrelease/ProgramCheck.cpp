// The program and its libraries beside the release.
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/mkrelease/Checks.h"

namespace mkrelease {

namespace {

bool SameBytes(const std::string& a, const std::string& b)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb)
        return false;
    return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>());
}

} // namespace

void CheckProgram(const std::string& dir, const std::string& kitDir, Report& report)
{
    for (const char* name : {"Install", "libQvz.so", "libunrar.so"}) {
        const std::string path = dir + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            report.Error(name, std::string("missing: without it the installer does not start; copy it from the kit (") +
                                   kitDir + ")");
            continue;
        }
        if (std::string(name) == "Install" && access(path.c_str(), X_OK) != 0) {
            report.Error(name, "not executable: chmod +x it");
            continue;
        }
        // The three are built together; a program from one build and a library from another
        // may not start, or misbehave.
        const std::string kit = kitDir + name;
        if (stat(kit.c_str(), &st) == 0 && kit != path && !SameBytes(kit, path))
            report.Warning(name, std::string("differs from this kit's build in ") + kitDir +
                                     ": ship the program and both libraries from one build");
        else
            report.Ok(name, "present, the same build as this kit");
    }
}

} // namespace mkrelease
