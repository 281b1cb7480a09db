#include "platform/core/ExeDir.h"

#include <climits>
#include <unistd.h>

namespace platform {

namespace {
std::string& Override()
{
    static std::string value;
    return value;
}
} // namespace

void SetExeDirOverride(const std::string& dir) { Override() = dir; }

std::string ExeDir()
{
    if (!Override().empty())
        return Override();
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "./";
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

} // namespace platform
