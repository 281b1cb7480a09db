#pragma once
// Writes RAR 5 compressed streams symbol by symbol, with fixed code tables, so that a test can
// build exactly the stream it needs (filters across the window's wrap, far distances, block edges,
// deliberate damage) and knows what the window must hold afterwards.

#include <cstdint>
#include <vector>

namespace unpacktest {

class Rar5Stream {
public:
    explicit Rar5Stream(bool v70 = false);

    void Literal(uint8_t b);
    void Literals(const std::vector<uint8_t>& bytes);
    // A match with a new distance; `length` is what gets copied (the format's bonus included).
    void Match(uint32_t length, uint64_t dist);
    // A match with the `index`th (0..3) most recent distance.
    void Repeat(int index, uint32_t length);
    // The last match again: its length and the most recent distance.
    void Again();
    // A filter over `length` bytes starting `ahead` bytes after the current position.
    void Filter(uint32_t ahead, uint32_t length, int type, int channels = 1);
    // Closes the current block; the next symbols start a new one, with tables or without.
    void EndBlock(bool tables);
    // The entry's stream, its last block marked last. Symbols after it belong to the next entry
    // of a solid stream, whose first block comes with tables or without.
    std::vector<uint8_t> Finish(bool nextTables = true);

    // What the window holds after the symbols so far (before any filter), as the decoder must
    // build it; empty once a symbol referred to bytes that are not there.
    const std::vector<uint8_t>& Window() const { return model_; }

private:
    struct Code {
        std::vector<uint8_t> lengths;
        std::vector<uint32_t> codes;
    };
    struct Bits {
        std::vector<uint8_t> bytes;
        uint64_t count = 0;
        void Put(uint64_t v, int n);
        void Append(const Bits& other);
    };
    static Code MakeCode(std::vector<uint8_t> lengths);
    void Put(const Code& c, uint32_t sym) { block_.Put(c.codes[sym], c.lengths[sym]); }
    void PutLength(const Code& c, uint32_t symBase, uint32_t length);
    void Copy(uint64_t dist, uint32_t length);
    void Flush(bool last);

    bool v70_;
    Code bitLengths_, main_, dist_, align_, len_;
    Bits out_, block_;
    bool blockTables_ = true;
    uint64_t oldDist_[4] = {};
    uint32_t lastLength_ = 0;
    std::vector<uint8_t> model_;
    bool modelBad_ = false;
};

} // namespace unpacktest
