#include "platform/core/ReadFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

class FileHandle {
public:
    explicit FileHandle(int fd) : FFd(fd) {}
    ~FileHandle()
    {
        if (FFd >= 0)
            close(FFd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Fd() const { return FFd; }

private:
    int FFd;
};

[[noreturn]] void ThrowOpenError(const std::string& path, int err)
{
    throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(err));
}

} // namespace

std::string ReadWholeFile(const std::string& path, size_t maxBytes)
{
    // Non-blocking, so that a FIFO named by mistake cannot hang the caller before it is refused.
    FileHandle file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.Fd() < 0)
        ThrowOpenError(path, errno);
    struct stat st;
    if (fstat(file.Fd(), &st) != 0)
        ThrowOpenError(path, errno);
    if (!S_ISREG(st.st_mode))
        ThrowOpenError(path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    int flags = fcntl(file.Fd(), F_GETFL);
    if (flags >= 0)
        fcntl(file.Fd(), F_SETFL, flags & ~O_NONBLOCK);

    if (static_cast<unsigned long long>(st.st_size) > maxBytes)
        throw EFileTooLarge("File too large");
    std::string bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    // The size may change while we read: read to the end, never past the limit.
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = read(file.Fd(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EReadError("Stream read error");
        }
        if (n == 0)
            break;
        if (bytes.size() + static_cast<size_t>(n) > maxBytes)
            throw EFileTooLarge("File too large");
        bytes.append(buf, static_cast<size_t>(n));
    }
    return bytes;
}

} // namespace platform
