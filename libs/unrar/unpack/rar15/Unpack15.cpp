#include "libs/unrar/unpack/Unpacker.h"

namespace unrar {

// Not built in yet: callers fall back to the older decoding path.
std::unique_ptr<Unpacker> MakeUnpack15(uint64_t) { return nullptr; }

} // namespace unrar
