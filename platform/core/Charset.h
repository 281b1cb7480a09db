#pragma once
// Conversions of the byte texts that settings and NFO files hold.
#include <string>

namespace platform {

bool IsValidUtf8(const std::string& bytes);
// Windows-1252 to UTF-8 (the ANSI code page of the settings files).
std::string AnsiToUtf8(const std::string& bytes);
// IBM PC code page 437 to UTF-8 (the OEM code page: box drawing and blocks).
std::string OemToUtf8(const std::string& bytes);
// How a label with the ANSI character set shows a setting: UTF-8 when valid, else Windows-1252.
std::string AnsiTextToUtf8(const std::string& bytes);
// The platform's short string: at most 255 bytes. A UTF-8 text is not cut inside a
// character, which would make the whole text show in the 8-bit code page.
std::string ShortString(const std::string& text);

} // namespace platform
