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
// The first `max` characters of a text: code points when it is UTF-8, bytes when it is
// in an 8-bit code page. Never cuts inside a UTF-8 character, which would make the whole
// text show in the code page.
std::string CutToCharacters(const std::string& text, size_t max);
// The platform's short string: at most 255 characters.
std::string ShortString(const std::string& text);

} // namespace platform
