#pragma once
// The platform's error kinds. A handler that fails throws one; the application
// object shows its text in the default error box.
#include <stdexcept>
#include <string>

namespace platform {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A file could not be opened; handlers that expect it name the file themselves.
class EFOpenError : public Exception {
public:
    using Exception::Exception;
};

// An operating-system I/O failure, carrying the Windows-style code.
class EInOutError : public Exception {
public:
    EInOutError(int code, const std::string& message) : Exception(message), ErrorCode(code) {}
    int ErrorCode;
};

// A text that should have been a number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// An operation on a control that its state does not allow (a gauge range, a control without parent).
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

// "'%s' is not a valid integer value"
std::string InvalidIntegerText(const std::string& text);

// Reads a whole number: optional blanks before, an optional sign, decimal digits,
// nothing after; outside 32 bits or malformed: EConvertError.
int StrToInt(const std::string& text);

// The I/O error for a Windows error code: 3 "Invalid filename", 5 "File access denied", else "I/O error %d".
EInOutError InOutErrorFor(int windowsCode);
// The Windows error code for a POSIX errno, where one is plainly equivalent (ENOENT -> 3, EACCES -> 5, EEXIST -> 183
// ...).
int WindowsCodeForErrno(int err);

} // namespace platform
