#pragma once
// How a byte text looks in the OEM fixed-pitch font that shows NFO art: the
// IBM PC code page 437, glyphs for the control bytes included, unless the text
// is plainly UTF-8 (a byte-order mark, or valid UTF-8 with non-ASCII characters).
#include <string>

namespace platform {

bool IsUtf8Text(const std::string& bytes);
// UTF-8 of what the OEM font shows. Tab, CR and LF stay as they are.
std::string OemTextToUtf8(const std::string& bytes);

} // namespace platform
