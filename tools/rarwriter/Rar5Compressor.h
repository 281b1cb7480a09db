#pragma once
// RAR 5 compression (LZ matches and Huffman tables, no filters) for test fixtures and benchmark
// sets: correct and reasonably quick, not tuned for ratio.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rarwriter {

class Rar5Compressor {
public:
    // `dictionary`: a power of two from 128 KiB; matches never reach further back. `level` 1..5
    // trades speed for ratio.
    Rar5Compressor(uint64_t dictionary, int level);

    // The packed data of the next entry. With `solid`, matches, repeat distances and the window
    // carry on from the entries compressed before, as a solid archive's decoder keeps them.
    std::string Compress(const uint8_t* data, size_t len, bool solid);

    // The compression information field of the file header (version 0, method, dictionary).
    uint64_t CompInfo(bool solid) const;

private:
    struct Token {
        uint32_t length; // 0: a literal
        uint32_t value;  // the literal byte, or the distance
    };
    void FindMatches(const uint8_t* win, size_t start, size_t end, std::vector<Token>& out);
    void EncodeBlock(const std::vector<Token>& tokens, size_t from, size_t to, bool last, std::string& out);

    uint64_t dictionary_;
    int level_;
    int chain_;
    std::vector<uint8_t> history_; // the last `dictionary_` bytes of earlier entries (solid)
    uint64_t oldDist_[4] = {};
    int validDists_ = 0; // how many of oldDist_ hold a distance this encoder set
};

} // namespace rarwriter
