#pragma once
// The RAR 5 decoder, with its choice of a second thread left to the caller: entries of at least
// `threadFrom` bytes (or of unknown size) decode their symbols on another thread than the one that
// fills the window. MakeUnpack50(dictSize, v70) picks the threshold itself; tests and benchmarks
// use this one to run both ways on the same data.

#include <cstdint>
#include <memory>

#include "libs/unrar/unpack/Unpacker.h"

namespace unrar {

std::unique_ptr<Unpacker> MakeUnpack50(uint64_t dictSize, bool v70, uint64_t threadFrom);

} // namespace unrar
