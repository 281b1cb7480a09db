#include "libs/unrar/unpack/rar50/SymbolDecoder50.h"

#include <algorithm>

#include "libs/unrar/unrar.h"

namespace unrar::rar50 {

namespace {
constexpr uint32_t kLengthCodeSymbols = 20;
constexpr uint64_t kSpareSymbols = 64;
} // namespace

SymbolDecoder::SymbolDecoder(uint64_t dictSize, bool v70) : dictSize_(dictSize), distSymbols_(v70 ? 80 : 64) {}

void SymbolDecoder::Begin(Source* src, uint64_t unpSize, bool solid)
{
    in_.Reset(src);
    if (!solid) {
        tablesRead_ = false;
        for (uint64_t& d : oldDist_)
            d = 0;
        lastLength_ = 0;
        pos_ = 0;
    }
    unknownSize_ = unpSize == kUnknownSize;
    entryEnd_ = unpSize > UINT64_MAX - pos_ ? UINT64_MAX : pos_ + unpSize;
    lastFilterEnd_ = pos_;
    blockEnd_ = 0;
    lastBlock_ = false;
    started_ = false;
    ended_ = false;
}

int SymbolDecoder::Damaged() const { return in_.Error() ? in_.Error() : ERAR_BAD_DATA; }

int SymbolDecoder::ReadBlockHeader(bool& emptyStream)
{
    emptyStream = false;
    uint32_t flags = in_.Get(8);
    if (!started_ && in_.Overrun()) {
        emptyStream = true;
        return in_.Error();
    }
    uint32_t check = in_.Get(8);
    uint32_t sizeBytes = ((flags >> 3) & 3) + 1;
    if (sizeBytes == 4)
        return Damaged();
    uint32_t size = 0;
    for (uint32_t i = 0; i < sizeBytes; ++i)
        size |= in_.Get(8) << (8 * i);
    if (in_.Overrun() || check != ((0x5a ^ flags ^ size ^ (size >> 8) ^ (size >> 16)) & 0xff))
        return Damaged();
    uint64_t start = in_.Position();
    // The last byte of the block holds only the bits its flags say.
    blockEnd_ = size == 0 ? start : start + uint64_t(size - 1) * 8 + (flags & 7) + 1;
    lastBlock_ = flags & 0x40;
    if (flags & 0x80) {
        if (int r = ReadTables())
            return r;
    } else if (!tablesRead_) {
        return Damaged(); // a stream must send its tables before the first symbol
    }
    if (in_.Overrun() || in_.Position() > blockEnd_)
        return Damaged();
    return 0;
}

int SymbolDecoder::ReadTables()
{
    uint8_t codeLengths[kLengthCodeSymbols];
    for (uint32_t i = 0; i < kLengthCodeSymbols;) {
        uint32_t length = in_.Get(4);
        if (length == 15) {
            // 15 followed by a count n > 0 stands for n + 2 unused symbols.
            uint32_t zeros = in_.Get(4);
            if (zeros) {
                for (uint32_t k = 0; k < zeros + 2 && i < kLengthCodeSymbols; ++k)
                    codeLengths[i++] = 0;
                continue;
            }
        }
        codeLengths[i++] = uint8_t(length);
    }
    if (!lengthCode_.Build(codeLengths, kLengthCodeSymbols))
        return Damaged();

    uint8_t lengths[kMainSymbols + 80 + kAlignSymbols + kLengthSymbols];
    const uint32_t total = kMainSymbols + distSymbols_ + kAlignSymbols + kLengthSymbols;
    for (uint32_t i = 0; i < total;) {
        uint32_t sym = lengthCode_.Decode(in_);
        if (sym < 16) {
            lengths[i++] = uint8_t(sym);
        } else if (sym < 20) {
            // 16/17 repeat the previous length, 18/19 write zeros; short and long counts.
            uint32_t count = (sym & 1) ? in_.Get(7) + 11 : in_.Get(3) + 3;
            uint8_t value = 0;
            if (sym < 18) {
                if (i == 0)
                    return Damaged();
                value = lengths[i - 1];
            }
            for (uint32_t k = 0; k < count && i < total; ++k)
                lengths[i++] = value;
        } else {
            return Damaged();
        }
    }
    const uint8_t* at = lengths;
    if (!main_.Build(at, kMainSymbols) || !dist_.Build(at += kMainSymbols, distSymbols_) ||
        !align_.Build(at += distSymbols_, kAlignSymbols) || !len_.Build(at += kAlignSymbols, kLengthSymbols))
        return Damaged();
    tablesRead_ = true;
    return 0;
}

int SymbolDecoder::NextBlock(bool& ended)
{
    ended = false;
    if (started_) {
        if (in_.Position() > blockEnd_ || in_.Overrun())
            return Damaged(); // the last symbol ran past its block, or past the packed bytes
        if (lastBlock_ || pos_ >= entryEnd_) {
            if (pos_ < entryEnd_ && !unknownSize_)
                return Damaged(); // the stream ends before the entry's size
            ended_ = ended = true;
            return 0;
        }
        in_.AlignByte();
    }
    bool empty = false;
    int r = ReadBlockHeader(empty);
    if (r)
        return r;
    if (empty) {
        // No packed bytes at all: right only for an entry with nothing in it.
        if (unknownSize_ || pos_ != entryEnd_)
            return Damaged();
        ended_ = ended = true;
        return 0;
    }
    started_ = true;
    return 0;
}

int SymbolDecoder::ReadFilter(TokenBatch& batch)
{
    auto number = [this] {
        uint32_t bytes = in_.Get(2) + 1, v = 0;
        for (uint32_t i = 0; i < bytes; ++i)
            v |= in_.Get(8) << (8 * i);
        return v;
    };
    uint64_t start = number();
    uint32_t length = number();
    uint32_t type = in_.Get(3);
    uint32_t channels = type == uint32_t(FilterType::Delta) ? in_.Get(5) + 1 : 0;
    if (type > uint32_t(FilterType::Arm) || length > kMaxFilterLength)
        return Damaged();
    if (length == 0)
        return 0;
    start += pos_;
    if (start < lastFilterEnd_ || start + length > entryEnd_)
        return Damaged(); // overlaps the filter before it, or reaches past the entry
    lastFilterEnd_ = start + length;
    Filter f;
    f.start = start;
    f.length = length;
    f.type = FilterType(type);
    f.channels = uint8_t(channels);
    batch.words[batch.wordCount++] = uint32_t(batch.filters.size() << 2) | kFilter;
    batch.filters.push_back(f);
    return 0;
}

void SymbolDecoder::Decode(TokenBatch& batch, uint64_t budget)
{
    if (ended_) {
        batch.last = true;
        return;
    }
    // An entry needs no more symbols than it has bytes, but for the few that make none (filter
    // records, a repeat of nothing); should more of those come, the batch only ends sooner.
    const uint64_t bytes = std::min(budget, entryEnd_ > pos_ ? entryEnd_ - pos_ : 0);
    if (!batch.Reserve(size_t(std::min<uint64_t>(kMaxSymbolsPerBatch, bytes + kSpareSymbols)))) {
        batch.error = ERAR_NO_MEMORY;
        return;
    }
    const size_t limit = batch.capacity;
    const uint64_t stop = pos_ + budget;
    size_t symbols = 0;
    for (;;) {
        if (in_.Position() >= blockEnd_) {
            bool ended = false;
            if (int r = NextBlock(ended)) {
                batch.error = r;
                return;
            }
            if (ended) {
                batch.last = true;
                return;
            }
            continue;
        }
        if (pos_ >= entryEnd_) {
            if (in_.Overrun())
                batch.error = Damaged();
            ended_ = batch.last = true;
            return;
        }
        if (pos_ >= stop || symbols >= limit) {
            // Past the end of the packed bytes only zeros come: stop at the latest here.
            if (in_.Overrun())
                batch.error = Damaged();
            return;
        }
        switch (Symbols(batch, std::min(stop, entryEnd_), limit, symbols)) {
        case Halt::Limit: break;
        case Halt::Filter:
            if (int r = ReadFilter(batch)) {
                batch.error = r;
                return;
            }
            break;
        case Halt::Damaged: batch.error = Damaged(); return;
        }
    }
}

namespace {
// Match lengths above 9 come as a slot and extra bits.
inline uint32_t LengthFromSlot(BitCursor& in, uint32_t slot)
{
    if (slot < 8)
        return 2 + slot;
    int bits = int(slot / 4 - 1);
    return 2 + ((4 | (slot & 3)) << bits) + in.Get(bits);
}
} // namespace

SymbolDecoder::Halt SymbolDecoder::Symbols(TokenBatch& batch, uint64_t until, size_t limit, size_t& symbols)
{
    // Everything the loop changes lives in locals: the batch's arrays are written through
    // pointers, which would otherwise make the compiler reload the decoder's state after every
    // literal.
    BitCursor in(in_);
    uint32_t* const words = batch.words.get();
    uint8_t* const literals = batch.literals.get();
    size_t wordCount = batch.wordCount, literalCount = batch.literalCount;
    uint64_t pos = pos_;
    uint64_t oldDist[4] = {oldDist_[0], oldDist_[1], oldDist_[2], oldDist_[3]};
    uint32_t lastLength = lastLength_;
    const uint64_t blockEnd = blockEnd_, dictSize = dictSize_;
    const uint32_t distSymbols = distSymbols_;
    size_t count = symbols;
    size_t runAt = 0; // the word of the literal run being built
    uint32_t run = 0; // its length so far, 0 when none is open
    Halt halt = Halt::Limit;

    while (pos < until && count < limit && in.Position() < blockEnd) {
        ++count;
        const uint32_t sym = main_.Decode(in);
        if (sym < 256) {
            if (run == kMaxLiteralRun) {
                words[runAt] = run << 2 | kLiterals;
                run = 0;
            }
            if (run == 0)
                runAt = wordCount++;
            ++run;
            literals[literalCount++] = uint8_t(sym);
            ++pos;
            continue;
        }
        if (run) {
            words[runAt] = run << 2 | kLiterals;
            run = 0;
        }

        uint32_t length;
        uint64_t dist;
        if (sym >= 262) {
            if (sym >= kMainSymbols) {
                halt = Halt::Damaged;
                break;
            }
            length = LengthFromSlot(in, sym - 262);
            const uint32_t slot = dist_.Decode(in);
            if (slot >= distSymbols) {
                halt = Halt::Damaged;
                break;
            }
            if (slot < 4) {
                dist = slot + 1;
            } else {
                const int bits = int(slot / 2 - 1);
                dist = 1 + (uint64_t(2 | (slot & 1)) << bits);
                if (bits >= 4) {
                    // The lowest four bits come through their own code.
                    if (bits > 36)
                        dist += uint64_t(in.Get(bits - 36)) << 36 | uint64_t(in.Get(32)) << 4;
                    else if (bits > 4)
                        dist += uint64_t(in.Get(bits - 4)) << 4;
                    const uint32_t low = align_.Decode(in);
                    if (low >= kAlignSymbols) {
                        halt = Halt::Damaged;
                        break;
                    }
                    dist += low;
                } else {
                    dist += in.Get(bits);
                }
            }
            // Far matches are worth having only when longer, so their lengths start higher.
            length += uint32_t(dist > 0x100) + uint32_t(dist > 0x2000) + uint32_t(dist > 0x40000);
            oldDist[3] = oldDist[2];
            oldDist[2] = oldDist[1];
            oldDist[1] = oldDist[0];
            oldDist[0] = dist;
            lastLength = length;
        } else if (sym >= 258) {
            uint32_t i = sym - 258;
            dist = oldDist[i];
            for (; i > 0; --i)
                oldDist[i] = oldDist[i - 1];
            oldDist[0] = dist;
            const uint32_t slot = len_.Decode(in);
            if (slot >= kLengthSymbols) {
                halt = Halt::Damaged;
                break;
            }
            length = LengthFromSlot(in, slot);
            lastLength = length;
        } else if (sym == 257) {
            if (lastLength == 0)
                continue;
            length = lastLength;
            dist = oldDist[0];
        } else {
            halt = Halt::Filter;
            break;
        }
        if (dist == 0 || dist > pos || dist > dictSize) {
            halt = Halt::Damaged; // reaches before the stream's start or beyond the window
            break;
        }
        uint32_t* w = words + wordCount;
        if (dist >> 32) {
            w[0] = length << 2 | kFarMatch;
            w[1] = uint32_t(dist);
            w[2] = uint32_t(dist >> 32);
            wordCount += 3;
        } else {
            w[0] = length << 2 | kMatch;
            w[1] = uint32_t(dist);
            wordCount += 2;
        }
        pos += length;
    }
    if (run)
        words[runAt] = run << 2 | kLiterals;

    in.Store();
    batch.wordCount = wordCount;
    batch.literalCount = literalCount;
    pos_ = pos;
    for (int i = 0; i < 4; ++i)
        oldDist_[i] = oldDist[i];
    lastLength_ = lastLength;
    symbols = count;
    return halt;
}

} // namespace unrar::rar50
