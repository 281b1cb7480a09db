#pragma once
// Entry names as the headers store them, turned into UTF-8 with '/' separators.

#include <string>

namespace unrar {

bool IsUtf8(const std::string &s);
std::string FromCp437(const std::string &s);
void AppendUtf8(std::string &out, uint32_t c);
// RAR 4 stores a wide name as a byte name, a zero, and a compact encoding relative to it.
std::string DecodeRar4Unicode(const std::string &raw);
std::string NormalizeName(std::string s);

} // namespace unrar
