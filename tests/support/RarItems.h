#pragma once
// The entries of the RAR sets tests write with the RAR writer: files, folders, links, and data
// that does not compress.

#include <string>

#include "tools/rarwriter/RarWriter.h"

namespace testsupport {

// `n` bytes of a fixed pseudo-random sequence: the same for the same seed on every machine.
std::string Random(size_t n, unsigned seed);

rarwriter::Item File(const std::string& name, const std::string& data, bool encrypted = false);
rarwriter::Item Dir(const std::string& name);
rarwriter::Item Link(const std::string& name, const std::string& target,
                     rarwriter::Type type = rarwriter::Type::Symlink);

} // namespace testsupport
