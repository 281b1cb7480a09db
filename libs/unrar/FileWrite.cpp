#include "libs/unrar/FileWrite.h"

#include <cerrno>
#include <unistd.h>

#include "libs/unrar/unrar.h"

namespace unrar {

int WriteAll(int fd, const void* data, size_t len)
{
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        const ssize_t w = ::write(fd, p, len);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return ERAR_EWRITE;
        p += w;
        len -= size_t(w);
    }
    return 0;
}

} // namespace unrar
