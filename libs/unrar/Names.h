#pragma once
// Entry names as the headers store them, turned into UTF-8 with '/' separators.

#include <cstdint>
#include <string>

namespace unrar {

bool IsUtf8(const std::string &s);
std::string FromCp437(const std::string &s);
std::string FromWindows1252(const std::string &s);
// A name stored as bytes of the packer's code page, by the host system that packed it.
std::string FromHostBytes(const std::string &s, uint32_t hostOS);
void AppendUtf8(std::string &out, uint32_t c);
// RAR 4 stores a wide name as a byte name, a zero, and a compact encoding relative to it.
std::string DecodeRar4Unicode(const std::string &raw, uint32_t hostOS);
std::string NormalizeName(std::string s);

} // namespace unrar
