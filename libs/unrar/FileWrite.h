#pragma once
// Writing a buffer whole to a file descriptor, through short writes and interrupted calls.

#include <cstddef>

namespace unrar {

// 0, or ERAR_EWRITE when the file takes no more (a full disk, a size limit, an I/O error).
int WriteAll(int fd, const void* data, size_t len);

} // namespace unrar
