#pragma once
// The transforms a RAR 5 packer may run over stretches of an entry before compressing them, and
// their inverses here: delta for interleaved samples, and the branch targets of x86 and ARM code
// turned back from absolute into relative addresses.

#include <cstdint>
#include <vector>

#include "libs/unrar/unpack/rar50/Tokens50.h"

namespace unrar::rar50 {

// Undoes `f` over `data` (f.length bytes as the window holds them). `fileOffset` is where the
// stretch starts in the entry. Returns the result: `data` itself, changed in place, or `scratch`.
const uint8_t* UndoFilter(const Filter& f, uint8_t* data, std::vector<uint8_t>& scratch, uint64_t fileOffset);
// The same, leaving `data` as it is: the result is in `out`.
const uint8_t* UndoFilterCopy(const Filter& f, const uint8_t* data, std::vector<uint8_t>& out, uint64_t fileOffset);

} // namespace unrar::rar50
