#pragma once
// The bit level of the RAR 5 algorithm: compressed block headers, the code tables, and the
// symbols, turned into tokens for the window. It holds what a solid stream carries from one entry
// to the next (tables, repeat distances, the stream position) and needs no window of its own, so
// that it can run ahead of the copying on another thread.

#include <cstdint>

#include "libs/unrar/unpack/BitReader.h"
#include "libs/unrar/unpack/Huffman.h"
#include "libs/unrar/unpack/Unpacker.h"
#include "libs/unrar/unpack/rar50/Tokens50.h"

namespace unrar::rar50 {

class SymbolDecoder {
public:
    // `dictSize` bounds the distances; `v70` selects the larger distance alphabet of RAR 7.
    SymbolDecoder(uint64_t dictSize, bool v70);

    // Starts an entry's packed stream. Without `solid` the tables, repeat distances and stream
    // position start over; with it they carry on from the entry before.
    void Begin(Source* src, uint64_t unpSize, bool solid);
    // Fills the empty `batch` with the tokens of about `budget` more bytes of output; marks it last
    // when the entry's stream ends, or sets its error when the stream is damaged or unreadable.
    void Decode(TokenBatch& batch, uint64_t budget);

    // Stream position of the next token.
    uint64_t Position() const { return pos_; }

private:
    // Why the inner loop stopped: a limit (block end, budget, symbol count), a filter record to
    // read, or damaged data.
    enum class Halt { Limit, Filter, Damaged };

    int NextBlock(bool& ended);
    int ReadBlockHeader(bool& emptyStream);
    int ReadTables();
    int ReadFilter(TokenBatch& batch);
    // The symbols of the current block into `batch` until `until`, the block's end or `limit`
    // symbols in all; counts them in `symbols`.
    Halt Symbols(TokenBatch& batch, uint64_t until, size_t limit, size_t& symbols);
    int Damaged() const;

    static constexpr uint32_t kMainSymbols = 306;
    static constexpr uint32_t kAlignSymbols = 16;
    static constexpr uint32_t kLengthSymbols = 44;

    const uint64_t dictSize_;
    const uint32_t distSymbols_;

    BitReader in_;
    HuffmanTable lengthCode_, main_, dist_, align_, len_;
    bool tablesRead_ = false;
    uint64_t oldDist_[4] = {};
    uint32_t lastLength_ = 0;

    uint64_t pos_ = 0;           // stream bytes decoded since the window started
    uint64_t entryEnd_ = 0;      // UINT64_MAX when the size is unknown
    uint64_t lastFilterEnd_ = 0; // filters of an entry come in order and do not overlap

    uint64_t blockEnd_ = 0; // bit position where the current block's data ends
    bool lastBlock_ = false;
    bool started_ = false; // the entry's first block header has been read
    bool unknownSize_ = false;
    bool ended_ = false;
};

} // namespace unrar::rar50
