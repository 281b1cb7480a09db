#pragma once
#include <string>

// The exit for every failed call into the music library: a box with the
// library's own message under the given caption, then the library is closed
// and the program ends with exit code 0. Never returns.
[[noreturn]] void MidasFatalError(const std::string& caption);
