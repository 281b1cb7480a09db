#include "platform/core/Errors.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform {

std::string InvalidIntegerText(const std::string& text) { return "'" + text + "' is not a valid integer value"; }

int StrToInt(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size())
        throw EConvertError(InvalidIntegerText(text));
    long long value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            throw EConvertError(InvalidIntegerText(text));
        value = value * 10 + (c - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            throw EConvertError(InvalidIntegerText(text));
    }
    if (negative)
        value = -value;
    if (value > INT_MAX || value < INT_MIN)
        throw EConvertError(InvalidIntegerText(text));
    return static_cast<int>(value);
}

EInOutError InOutErrorFor(int windowsCode)
{
    switch (windowsCode) {
    case 2: return EInOutError(windowsCode, "File not found");
    case 3: return EInOutError(windowsCode, "Invalid filename");
    case 5: return EInOutError(windowsCode, "File access denied");
    default: return EInOutError(windowsCode, "I/O error " + std::to_string(windowsCode));
    }
}

int WindowsCodeForErrno(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR: return 3; // a folder on the path does not exist
    case EACCES:
    case EPERM:
    case EROFS: return 5;    // access denied
    case EEXIST: return 183; // already exists
    case ENOSPC: return 112; // disk full
    case ENAMETOOLONG: return 206;
    case EINVAL: return 123; // a name the file system does not take
    default: return err;
    }
}

} // namespace platform
