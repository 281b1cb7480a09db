#pragma once
// Writes RAR 2.0 streams for the tests. Its tables give all symbols of a table one code length,
// so a symbol's code is its number in that many bits.

#include <cstdint>
#include <string>
#include <vector>

namespace unpacktest {

class Stream20 {
public:
    void Put(uint32_t v, int n);
    // LZ tables: main symbols in `mainBits` bits, distances in 6, repeat lengths in 5. With
    // `asChanges` the lengths go as changes to the last ones sent (the same kind of table).
    void LzTables(int mainBits, bool asChanges = false);
    // Multimedia tables for `channels` channels, every difference in 9 bits.
    void AudioTables(int channels, bool asChanges = false);
    // Codes main symbols in `bits` bits, as tables sent earlier in a solid stream said.
    void CodeWidth(int bits) { mainBits_ = bits; }
    int MainBits() const { return mainBits_; }
    void Main(uint32_t sym) { Put(sym, mainBits_); }
    void Literal(const std::string& s);
    // A match of length 3..10 at distance 1..4: the first length and distance slots.
    void Match(uint32_t len, uint32_t dist);
    void Audio(uint32_t delta) { Put(delta, 9); }
    const std::string& Bytes() const { return bytes_; }

private:
    void Lengths(const std::vector<uint8_t>& lengths, bool asChanges);
    std::string bytes_;
    int used_ = 8;
    int mainBits_ = 9;
    uint8_t sent_[257 * 4] = {};
};

// A valid stream with every kind of step: literals, new and repeated matches at every distance
// slot, multimedia blocks of 1 to 4 channels, tables sent whole or as changes. `size` is what
// it unpacks to (at least the size asked for).
struct RandomStream {
    std::string packed;
    uint64_t size = 0;
};
RandomStream RandomStream20(uint32_t seed, uint64_t atLeast);

} // namespace unpacktest
