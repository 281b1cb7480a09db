/*
 * Packs symbols into RAR 5 blocks bit by bit while modelling the window they unpack to. The symbol
 * methods append to block_, and literals and matches also grow model_ by the bytes they stand for.
 * Flush puts the header, and the code tables if blockTables_ is set, in front of that data and
 * moves it to out_, which Finish hands over. The model, the old distances and the last length
 * outlive Finish, so a following solid entry can refer back to them.
 */
#include "tests/libs/unrar/unpack/Rar5Stream.h"

#include <algorithm>
#include <stdexcept>

namespace unpacktest {

// Takes the low `n` bits of `v`, highest first, and fills each byte from its top bit: Put(5, 3) on
// an empty buffer gives 0xa0.
void Rar5Stream::Bits::Put(uint64_t v, int n)
{
    while (n > 0) {
        int used = int(count % 8);
        if (used == 0)
            bytes.push_back(0);
        int take = std::min(8 - used, n);
        uint32_t part = uint32_t(v >> (n - take)) & ((1u << take) - 1);
        bytes.back() |= uint8_t(part << (8 - used - take));
        count += uint64_t(take);
        n -= take;
    }
}

void Rar5Stream::Bits::Append(const Bits& other)
{
    uint64_t whole = other.count / 8;
    for (uint64_t i = 0; i < whole; ++i)
        Put(other.bytes[i], 8);
    // The leftover bits sit at the top of their byte, so they are shifted down to where Put takes
    // them from.
    if (other.count % 8)
        Put(other.bytes[whole] >> (8 - other.count % 8), int(other.count % 8));
}

Rar5Stream::Code Rar5Stream::MakeCode(std::vector<uint8_t> lengths)
{
    // Canonical: by length, then by symbol.
    Code c;
    c.lengths = lengths;
    c.codes.resize(lengths.size());
    uint32_t count[17] = {}, next[17] = {};
    for (uint8_t l : lengths)
        ++count[l];
    // Length 0 means the symbol has no code; counting those would push up the first real code.
    count[0] = 0;
    uint32_t code = 0;
    for (int l = 1; l <= 16; ++l) {
        // With twelve 4-bit and eight 5-bit lengths, the short codes are 0 to 11 and the long ones
        // start at (0 + 12) << 1 = 24, ending at 31.
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s])
            c.codes[s] = next[lengths[s]]++;
    return c;
}

namespace {
std::vector<uint8_t> Lengths(std::initializer_list<std::pair<int, uint8_t>> runs)
{
    std::vector<uint8_t> v;
    for (auto [n, l] : runs)
        v.insert(v.end(), size_t(n), l);
    return v;
}
} // namespace

Rar5Stream::Rar5Stream(bool v70) : v70_(v70)
{
    // Complete codes of fixed lengths for every alphabet.
    bitLengths_ = MakeCode(Lengths({{12, 4}, {8, 5}}));
    // 206/256 + 100/512 is exactly 1; changing one run means rebalancing the other to keep the
    // code complete.
    main_ = MakeCode(Lengths({{206, 8}, {100, 9}}));
    dist_ = MakeCode(v70 ? Lengths({{48, 6}, {32, 7}}) : Lengths({{64, 6}}));
    align_ = MakeCode(Lengths({{16, 4}}));
    len_ = MakeCode(Lengths({{20, 5}, {24, 6}}));
}

void Rar5Stream::Literal(uint8_t b)
{
    Put(main_, b);
    if (!modelBad_)
        model_.push_back(b);
}

void Rar5Stream::Literals(const std::vector<uint8_t>& bytes)
{
    for (uint8_t b : bytes)
        Literal(b);
}

// Slots 0 to 7 are the lengths 2 to 9; after that every four slots gain one extra bit. Length 13
// lands in slot 9, which starts at 2 + (5 << 1) = 12, with an extra bit of 1. Lengths outside 2 to
// 4097 throw.
void Rar5Stream::PutLength(const Code& c, uint32_t symBase, uint32_t length)
{
    for (uint32_t slot = 0; slot < 44; ++slot) {
        uint32_t bits = slot < 8 ? 0 : slot / 4 - 1;
        uint32_t start = slot < 8 ? 2 + slot : 2 + ((4 | (slot & 3)) << bits);
        if (length >= start && length - start < (1u << bits)) {
            Put(c, symBase + slot);
            block_.Put(length - start, int(bits));
            return;
        }
    }
    throw std::invalid_argument("length out of range");
}

void Rar5Stream::Copy(uint64_t dist, uint32_t length)
{
    // The model stays bad for good, yet the symbols are still written, so a damaged stream can be
    // built on purpose.
    if (modelBad_ || dist == 0 || dist > model_.size()) {
        modelBad_ = true;
        model_.clear();
        return;
    }
    // Goes byte by byte because a distance shorter than the length reads bytes this same copy has
    // just added.
    for (uint32_t i = 0; i < length; ++i)
        model_.push_back(model_[model_.size() - dist]);
}

void Rar5Stream::Match(uint32_t length, uint64_t dist)
{
    uint32_t bonus = (dist > 0x100) + (dist > 0x2000) + (dist > 0x40000);
    // The decoder adds the bonus back from the distance, so it is left out of the coded length.
    PutLength(main_, 262, length - bonus);
    uint32_t slots = v70_ ? 80 : 64;
    for (uint32_t slot = 0; slot < slots; ++slot) {
        int bits = slot < 4 ? 0 : int(slot / 2 - 1);
        uint64_t start = slot < 4 ? slot + 1 : 1 + (uint64_t(2 | (slot & 1)) << bits);
        if (dist < start || dist - start >= (uint64_t(1) << bits))
            continue;
        uint64_t extra = dist - start;
        Put(dist_, slot);
        // Distance 100 is slot 13, which starts at 97 with 5 extra bits: the extra 3 goes out as
        // one plain bit 0, then as align symbol 3.
        if (bits >= 4) {
            if (bits > 4)
                block_.Put(extra >> 4, bits - 4);
            Put(align_, uint32_t(extra & 15));
        } else {
            block_.Put(extra, bits);
        }
        oldDist_[3] = oldDist_[2];
        oldDist_[2] = oldDist_[1];
        oldDist_[1] = oldDist_[0];
        oldDist_[0] = dist;
        lastLength_ = length;
        Copy(dist, length);
        return;
    }
    throw std::invalid_argument("distance out of range");
}

void Rar5Stream::Repeat(int index, uint32_t length)
{
    Put(main_, 258 + uint32_t(index));
    // Unlike in Match, the length is coded as given, with no bonus taken off.
    PutLength(len_, 0, length);
    uint64_t dist = oldDist_[index];
    // The reused distance moves to the front: index 2 turns a, b, c, d into c, a, b, d.
    for (int i = index; i > 0; --i)
        oldDist_[i] = oldDist_[i - 1];
    oldDist_[0] = dist;
    lastLength_ = length;
    Copy(dist, length);
}

void Rar5Stream::Again()
{
    Put(main_, 257);
    if (lastLength_)
        Copy(oldDist_[0], lastLength_);
}

void Rar5Stream::Filter(uint32_t ahead, uint32_t length, int type, int channels)
{
    Put(main_, 256);
    for (uint32_t v : {ahead, length}) {
        // Each value takes as few bytes as it can, low byte first: 300 is sent as 0x2c, 0x01.
        int bytes = v < 0x100 ? 1 : v < 0x10000 ? 2 : v < 0x1000000 ? 3 : 4;
        block_.Put(uint32_t(bytes - 1), 2);
        for (int i = 0; i < bytes; ++i)
            block_.Put((v >> (8 * i)) & 0xff, 8);
    }
    block_.Put(uint32_t(type), 3);
    if (type == 0)
        block_.Put(uint32_t(channels - 1), 5);
}

void Rar5Stream::Flush(bool last)
{
    Bits data;
    if (blockTables_) {
        for (uint8_t l : bitLengths_.lengths)
            data.Put(l, 4);
        for (const Code* c : {&main_, &dist_, &align_, &len_})
            for (uint8_t l : c->lengths)
                data.Put(bitLengths_.codes[l], bitLengths_.lengths[l]);
    }
    data.Append(block_);
    uint32_t size = uint32_t(data.bytes.size());
    uint32_t sizeBytes = size < 0x100 ? 1 : size < 0x10000 ? 2 : 3;
    // A full last byte counts as 8 used bits, not 0, since the header stores this number less one.
    uint32_t lastBits = data.count % 8 ? uint32_t(data.count % 8) : 8;
    uint32_t flags = (lastBits - 1) | (sizeBytes - 1) << 3 | (last ? 0x40 : 0) | (blockTables_ ? 0x80 : 0);
    // Ten bits of data in a last block without tables give size 2, flags 0x41 and check 0x5a ^
    // 0x41 ^ 2 = 0x19.
    uint32_t check = (0x5a ^ flags ^ size ^ (size >> 8) ^ (size >> 16)) & 0xff;
    out_.bytes.push_back(uint8_t(flags));
    out_.bytes.push_back(uint8_t(check));
    for (uint32_t i = 0; i < sizeBytes; ++i)
        out_.bytes.push_back(uint8_t(size >> (8 * i)));
    out_.bytes.insert(out_.bytes.end(), data.bytes.begin(), data.bytes.end());
    out_.count = out_.bytes.size() * 8;
    block_ = Bits();
}

void Rar5Stream::EndBlock(bool tables)
{
    Flush(false);
    // Set after Flush, which still needs the old value for the block being closed.
    blockTables_ = tables;
}

std::vector<uint8_t> Rar5Stream::Finish(bool nextTables)
{
    Flush(true);
    std::vector<uint8_t> entry = std::move(out_.bytes);
    out_ = Bits();
    blockTables_ = nextTables;
    return entry;
}

} // namespace unpacktest
