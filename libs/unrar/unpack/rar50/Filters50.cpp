#include "libs/unrar/unpack/rar50/Filters50.h"

#include <cstring>

namespace unrar::rar50 {

namespace {

// Samples of each channel are stored one channel after the other, as differences.
const uint8_t* UndoDelta(const uint8_t* data, uint32_t length, uint32_t channels, std::vector<uint8_t>& scratch)
{
    if (scratch.size() < length)
        scratch.resize(length);
    // Plain pointers: a byte store through the vector would make the compiler reload its start.
    uint8_t* const out = scratch.data();
    const uint8_t* in = data;
    for (uint32_t ch = 0; ch < channels; ++ch) {
        uint8_t prev = 0;
        for (uint32_t at = ch; at < length; at += channels) {
            prev = uint8_t(prev - *in++);
            out[at] = prev;
        }
    }
    return out;
}

// CALL (and with `jumps` also JMP) operands were made absolute within a 16 MiB address space.
void UndoX86(uint8_t* data, uint32_t length, uint64_t fileOffset, bool jumps)
{
    constexpr uint32_t kSpace = 0x1000000;
    for (uint32_t at = 0; at + 4 < length;) {
        uint8_t op = data[at++];
        if (op != 0xe8 && !(jumps && op == 0xe9))
            continue;
        uint32_t here = uint32_t((fileOffset + at) % kSpace);
        uint8_t* p = data + at;
        uint32_t addr = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        uint32_t value = addr;
        bool change = false;
        if (addr & 0x80000000u) {
            // Below zero: it was in range only if adding back the position makes it positive.
            if (((addr + here) & 0x80000000u) == 0) {
                value = addr + kSpace;
                change = true;
            }
        } else if (addr < kSpace) {
            value = addr - here;
            change = true;
        }
        if (change) {
            p[0] = uint8_t(value);
            p[1] = uint8_t(value >> 8);
            p[2] = uint8_t(value >> 16);
            p[3] = uint8_t(value >> 24);
        }
        at += 4;
    }
}

// BL instructions (condition "always") got absolute word targets in their 24-bit field.
void UndoArm(uint8_t* data, uint32_t length, uint64_t fileOffset)
{
    for (uint32_t at = 0; at + 3 < length; at += 4) {
        uint8_t* p = data + at;
        if (p[3] != 0xeb)
            continue;
        uint32_t target = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        target -= uint32_t(fileOffset + at) / 4; // the format counts positions in 32 bits
        p[0] = uint8_t(target);
        p[1] = uint8_t(target >> 8);
        p[2] = uint8_t(target >> 16);
    }
}

} // namespace

const uint8_t* UndoFilter(const Filter& f, uint8_t* data, std::vector<uint8_t>& scratch, uint64_t fileOffset)
{
    switch (f.type) {
    case FilterType::Delta: return UndoDelta(data, f.length, f.channels, scratch);
    case FilterType::E8: UndoX86(data, f.length, fileOffset, false); break;
    case FilterType::E8E9: UndoX86(data, f.length, fileOffset, true); break;
    case FilterType::Arm: UndoArm(data, f.length, fileOffset); break;
    }
    return data;
}

const uint8_t* UndoFilterCopy(const Filter& f, const uint8_t* data, std::vector<uint8_t>& out, uint64_t fileOffset)
{
    if (f.type == FilterType::Delta)
        return UndoDelta(data, f.length, f.channels, out); // reads one place, writes another anyway
    if (out.size() < f.length)
        out.resize(f.length);
    memcpy(out.data(), data, f.length);
    return UndoFilter(f, out.data(), out, fileOffset);
}

} // namespace unrar::rar50
