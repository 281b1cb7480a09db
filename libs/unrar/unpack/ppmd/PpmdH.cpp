#include "libs/unrar/unpack/ppmd/PpmdH.h"

namespace unrar {

// Not built in yet: every PPM block is refused as data this build cannot decode.
struct PpmdH::Model {};

PpmdH::PpmdH() = default;
PpmdH::~PpmdH() = default;
bool PpmdH::Reset(uint32_t, int) { return false; }
void PpmdH::StartDecoder(BitReader &) {}
int PpmdH::DecodeByte(BitReader &) { return -1; }
bool PpmdH::Ready() const { return false; }

} // namespace unrar
