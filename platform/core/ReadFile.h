#pragma once
// Reading a whole file the way the text controls load one: opened for reading only.
// POSIX has no share modes, so a program writing the file does not stop the read.
#include "platform/core/Errors.h"

#include <cstddef>
#include <string>

namespace platform {

// The most bytes a multi-line text box holds.
constexpr size_t MemoCapacity = 4 * 1024 * 1024;

// The file holds more bytes than the caller can take.
class EFileTooLarge : public Exception {
public:
    using Exception::Exception;
};

// Reading an opened file failed part-way.
class EReadError : public Exception {
public:
    using Exception::Exception;
};

// The whole content of the file at path.
// Cannot be opened, or is a folder or anything else but a regular file: EFOpenError.
// More than maxBytes: EFileTooLarge. A failed read: EReadError.
std::string ReadWholeFile(const std::string& path, size_t maxBytes);

} // namespace platform
