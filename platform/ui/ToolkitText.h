#pragma once
// Byte texts handed to the toolkit, one function per meaning of the bytes.
#include <QString>

#include <string>

namespace platform {

// Names from the file system and texts the program builds: UTF-8 already.
QString Utf8ToQString(const std::string& utf8);
// Texts from settings and archives, shown as an ANSI label shows them: UTF-8 when valid,
// else Windows-1252.
QString AnsiTextToQString(const std::string& bytes);
// Texts drawn in the OEM font: code page 437's glyphs.
QString OemTextToQString(const std::string& bytes);

} // namespace platform
