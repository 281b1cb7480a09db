#include "platform/core/FileSystem.h"

#include "platform/core/Errors.h"

#include <cerrno>
#include <fcntl.h>
#include <climits>
#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

bool FileExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void CreateDir(const std::string& path)
{
    if (mkdir(path.c_str(), 0777) != 0)
        throw InOutErrorFor(WindowsCodeForErrno(errno));
}

std::string GetCurrentDir()
{
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf))
        return {};
    return buf;
}

void SetCurrentDir(const std::string& path)
{
    if (chdir(path.c_str()) != 0)
        throw InOutErrorFor(WindowsCodeForErrno(errno));
}

bool GetDiskFreeSpaceEx(const std::string& path, uint64_t& freeBytesAvailable)
{
    struct statvfs vfs;
    if (statvfs(path.c_str(), &vfs) != 0)
        return false;
    freeBytesAvailable = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return true;
}

bool ShellOpen(const std::string& path)
{
    // Double fork: the opener may run as long as it likes without blocking us or leaving a zombie.
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(path.c_str()), nullptr};
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return false;
    pid_t child = fork();
    if (child < 0) {
        close(ready[0]);
        close(ready[1]);
        return false;
    }
    if (child == 0) {
        if (fork() == 0) {
            int devnull = open("/dev/null", O_RDONLY);
            if (devnull >= 0)
                dup2(devnull, STDIN_FILENO);
            execvp(argv[0], argv);
            char failed = 1;
            (void)!write(ready[1], &failed, 1); // exec failed: tell the parent
            _exit(127);
        }
        _exit(0);
    }
    close(ready[1]);
    int status = 0;
    waitpid(child, &status, 0);
    char failed = 0;
    bool execFailed = read(ready[0], &failed, 1) == 1;
    close(ready[0]);
    return !execFailed;
}

} // namespace platform
