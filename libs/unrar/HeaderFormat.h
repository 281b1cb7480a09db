#pragma once
// Signatures, block types and flag bits of the RAR 1.4, RAR 4 and RAR 5 header formats.

#include <cstddef>
#include <cstdint>

namespace unrar {

inline constexpr uint8_t kSig4[7] = {'R', 'a', 'r', '!', 0x1a, 0x07, 0x00};
inline constexpr uint8_t kSig14[4] = {'R', 'E', '~', '^'};
inline constexpr uint8_t kSig5[8] = {'R', 'a', 'r', '!', 0x1a, 0x07, 0x01, 0x00};
// How far into a self-extracting program the signature is looked for.
inline constexpr uint64_t kSfxSearch = 16u << 20;
inline constexpr uint64_t kMaxHeader5 = 2u << 20;

// RAR 4 block types and flags.
enum : uint8_t { kMain4 = 0x73, kFile4 = 0x74, kOldComment4 = 0x75, kNewSub4 = 0x7a, kEnd4 = 0x7b };
enum : uint16_t {
    kMhdVolume = 0x0001, kMhdComment = 0x0002, kMhdSolid = 0x0008, kMhdNewNumbering = 0x0010,
    kMhdPassword = 0x0080, kMhdFirstVolume = 0x0100,
    kLhdSplitBefore = 0x0001, kLhdSplitAfter = 0x0002, kLhdPassword = 0x0004, kLhdComment = 0x0008,
    kLhdSolid = 0x0010,
    kLhdDirMask = 0x00e0, kLhdLarge = 0x0100, kLhdUnicode = 0x0200, kLhdSalt = 0x0400,
    kLhdExtTime = 0x1000, kLongBlock = 0x8000,
};
// RAR 1.4 main header and file header flags, and the fixed sizes of both headers.
enum : uint8_t {
    kMhd14Volume = 0x01, kMhd14Comment = 0x02, kMhd14Solid = 0x08, kMhd14PackedComment = 0x10,
    kLhd14SplitBefore = 0x01, kLhd14SplitAfter = 0x02, kLhd14Password = 0x04,
};
inline constexpr size_t kMain14Size = 7, kFile14Size = 21;
// RAR 5 header types and flags.
enum : uint64_t {
    kMain5 = 1, kFile5 = 2, kService5 = 3, kCrypt5 = 4, kEnd5 = 5,
    kHfExtra = 0x01, kHfData = 0x02, kHfSplitBefore = 0x08, kHfSplitAfter = 0x10,
};
// RAR 5 main header (archive) flags, end-of-archive flags, file header flags.
enum : uint64_t { kAfVolume = 0x0001, kAfVolumeNumber = 0x0002, kAfSolid = 0x0004 };
enum : uint64_t { kEfMoreVolumes = 0x0001 };
enum : uint64_t { kFfDirectory = 0x0001, kFfUnixTime = 0x0002, kFfCrc = 0x0004, kFfUnknownSize = 0x0008 };
// RAR 5 file extra records, hash kinds and time flags.
enum : uint64_t {
    kXEncryption = 0x01, kXHash = 0x02, kXTime = 0x03, kXVersion = 0x04, kXRedirection = 0x05,
    kXOwner = 0x06,
};
enum : uint64_t { kHashBlake2 = 0 };
enum : uint64_t { kTfUnixTime = 0x01, kTfMtime = 0x02, kTfCtime = 0x04, kTfAtime = 0x08, kTfNanoseconds = 0x10 };
// RAR 5 compression information: version, solid, method and dictionary bits.
inline constexpr uint64_t kCiVersionMask = 0x3f, kCiSolid = 0x40;
inline constexpr int kCiMethodShift = 7, kCiDictShift = 10;

// A header parser's answer for "this volume is done, go on in the next one".
inline constexpr int kDeferred = -2;

} // namespace unrar
