// The RAR 2.9 algorithm (RAR 2.9 to 4.x): LZ blocks with four prefix-code tables, PPMd blocks
// with escape commands, and filters on blocks of the output. Positions are absolute counts of
// decoded bytes, so a filter or the write position never needs a window's wrap to be told apart.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "libs/unrar/unpack/BitReader.h"
#include "libs/unrar/unpack/Huffman.h"
#include "libs/unrar/unpack/Unpacker.h"
#include "libs/unrar/unpack/ppmd/PpmdH.h"
#include "libs/unrar/unpack/rar29/Filters29.h"
#include "libs/unrar/unrar.h"

namespace unrar {

namespace {

using rar29::FilterSet;
using rar29::kVmMemory;
using rar29::PendingFilter;

constexpr uint32_t kMainSize = 299, kDistSize = 60, kLowDistSize = 17, kRepSize = 28;
constexpr uint32_t kLevelSize = 20;
constexpr uint32_t kTablesSize = kMainSize + kDistSize + kLowDistSize + kRepSize;
constexpr uint32_t kLowDistRepeats = 16;
// Literals with codes up to this long are decoded several at a time from one look at the input.
constexpr int kLiteralBits = 11;

// The largest dictionary a RAR 2.9 header can name, and as far back as its distances reach; a
// smaller entry dictionary gets the same window, so that large blocks fit in it.
constexpr uint64_t kWindow = 4u << 20;
// How far the decoder runs ahead of the bytes handed out.
constexpr uint64_t kChunk = 1u << 20;

constexpr uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                     24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                     2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

struct DistanceSlots {
    uint32_t base[kDistSize];
    uint8_t bits[kDistSize];
    constexpr DistanceSlots() : base(), bits()
    {
        // Slots per extra-bit count: 4 without, two each for 1..15 bits, 14 of 16, 12 of 18.
        constexpr uint8_t perBits[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
        uint32_t dist = 0, slot = 0;
        for (uint32_t b = 0; b < 19; ++b)
            for (uint32_t j = 0; j < perBits[b]; ++j, ++slot) {
                base[slot] = dist;
                bits[slot] = uint8_t(b);
                dist += 1u << b;
            }
    }
};
constexpr DistanceSlots kDist;

// Counts the bytes its Source hands out, so that an empty stream can be told from zero bits.
class CountingSource : public Source {
public:
    Source* inner = nullptr;
    uint64_t total = 0;
    int Read(void* buf, size_t len, size_t& got) override
    {
        int r = inner->Read(buf, len, got);
        total += got;
        return r;
    }
};

class Unpack29 final : public Unpacker {
public:
    Unpack29();
    int Begin(Source* src, uint64_t unpSize, bool solid) override;
    int Next(const uint8_t*& data, size_t& len, bool& end) override;

private:
    enum class Stop { Limit, EndOfFile, Error };

    void ResetState();
    int Decode();
    // `w` is the window; restrict tells the compiler its stores leave the bit reader's state alone.
    Stop DecodeLz(uint64_t limit, uint8_t* __restrict w);
    Stop DecodePpm(uint64_t limit);
    int ReadTables();
    int ReadLzTables();
    void BuildLiterals(const uint8_t* lengths);
    int StartPpm();
    int ReadFilterLz();
    int ReadFilterPpm();
    int PpmByte();
    int EndOfInput();
    bool Emit(const uint8_t*& data, size_t& len);
    int RunFilters(size_t index, const uint8_t*& data, size_t& len);
    void Copy(uint8_t* __restrict w, uint64_t& pos, uint32_t length, uint64_t distance);
    void CopyFromBeforeStart(uint8_t* __restrict w, uint64_t& pos, uint32_t length, uint64_t distance);

    // Window and positions. Nothing is read from the window that this stream did not write
    // (a match from before its start reads zeros), so the window is never cleared, and memory
    // the allocator recycles costs nothing.
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> window_;
    uint64_t windowSize_;
    uint64_t mask_;
    uint64_t unpPos_ = 0; // decoded so far, across a solid stream
    uint64_t wrPos_ = 0;  // handed out (or dropped past the entry's end) so far
    uint64_t fileStart_ = 0;
    uint64_t unpSize_ = kUnknownSize;
    uint64_t fileEnd_ = UINT64_MAX; // fileStart_ + unpSize_
    uint64_t emitted_ = 0;

    // Input.
    CountingSource src_;
    BitReader in_;

    // LZ state that carries over in a solid stream.
    HuffmanTable main_, dist_, lowDist_, rep_;
    uint16_t literals_[1 << kLiteralBits] = {}; // code length << 12 | byte, 0 for other codes
    uint8_t oldLengths_[kTablesSize] = {};
    uint32_t oldDist_[4] = {};
    uint32_t lastLength_ = 0;
    uint32_t prevLowDist_ = 0;
    uint32_t lowDistRepeat_ = 0;
    bool tablesRead_ = false;
    bool ppmMode_ = false;
    int ppmEscape_ = 2;
    PpmdH ppm_;
    bool ppmBroken_ = false; // the model met data it cannot decode: only a reset revives it

    FilterSet filters_;
    std::vector<uint8_t> vm_;

    bool started_ = false;
    bool finished_ = false; // the entry's stream has ended
    bool everBegun_ = false;
    int error_ = 0;
};

Unpack29::Unpack29()
{
    window_.reset(static_cast<uint8_t*>(std::malloc(kWindow)));
    if (!window_)
        throw std::bad_alloc();
    windowSize_ = kWindow;
    mask_ = kWindow - 1;
}

void Unpack29::ResetState()
{
    unpPos_ = wrPos_ = 0;
    memset(oldLengths_, 0, sizeof oldLengths_);
    memset(oldDist_, 0, sizeof oldDist_);
    lastLength_ = prevLowDist_ = lowDistRepeat_ = 0;
    tablesRead_ = false;
    ppmMode_ = false;
    ppmEscape_ = 2;
    filters_.Reset();
}

int Unpack29::Begin(Source* src, uint64_t unpSize, bool solid)
{
    if (!solid || !everBegun_)
        ResetState();
    everBegun_ = true;
    src_.inner = src;
    src_.total = 0;
    in_.Reset(&src_);
    // Whatever the entry before left undecoded or unsent is not part of this one.
    wrPos_ = unpPos_;
    fileStart_ = unpPos_;
    unpSize_ = unpSize;
    fileEnd_ = unpSize == kUnknownSize ? UINT64_MAX : fileStart_ + unpSize;
    emitted_ = 0;
    filters_.ClearPending();
    started_ = finished_ = false;
    error_ = 0;
    return 0;
}

int Unpack29::Next(const uint8_t*& data, size_t& len, bool& end)
{
    data = nullptr;
    len = 0;
    end = false;
    if (error_)
        return error_;
    for (;;) {
        if (Emit(data, len))
            return 0;
        if (error_)
            return error_;
        if (finished_) {
            if (unpSize_ != kUnknownSize && emitted_ < unpSize_)
                return error_ = ERAR_BAD_DATA; // the stream ended before the entry did
            end = true;
            return 0;
        }
        if (int r = Decode())
            return error_ = r;
    }
}

// Hands out the next decoded bytes: a filtered block, or plain bytes up to the next filter, the
// window's wrap or the entry's end.
bool Unpack29::Emit(const uint8_t*& data, size_t& len)
{
    for (;;) {
        if (unpSize_ != kUnknownSize && emitted_ >= unpSize_)
            wrPos_ = unpPos_; // the entry is complete; the rest is not its own
        if (wrPos_ >= unpPos_)
            return false;
        std::vector<PendingFilter>& pending = filters_.Pending();
        uint64_t limit = unpPos_;
        size_t next = SIZE_MAX;
        for (size_t i = 0; i < pending.size();) {
            if (pending[i].start < wrPos_) { // overlaps what is out already: damaged data
                pending.erase(pending.begin() + ptrdiff_t(i));
                continue;
            }
            if (pending[i].start < limit) {
                limit = pending[i].start;
                next = i;
            }
            ++i;
        }
        if (next != SIZE_MAX && limit == wrPos_) {
            const PendingFilter& f = pending[next];
            if (f.start + f.length > unpPos_) {
                if (!finished_)
                    return false; // wait for the rest of its block
                error_ = ERAR_BAD_DATA;
                return false;
            }
            if (int r = RunFilters(next, data, len)) {
                error_ = r;
                return false;
            }
        } else {
            uint64_t at = wrPos_ & mask_;
            uint64_t n = std::min({limit - wrPos_, windowSize_ - at, kChunk});
            data = window_.get() + at;
            len = size_t(n);
            wrPos_ += n;
        }
        // Only the entry's own bytes go out; anything decoded past its size is dropped.
        if (unpSize_ != kUnknownSize) {
            uint64_t left = unpSize_ - emitted_;
            if (len > left)
                len = size_t(left);
        }
        emitted_ += len;
        if (len)
            return true;
    }
}

// Runs the filter at `index` and those queued right after it on the same block, the output of
// one being the input of the next.
int Unpack29::RunFilters(size_t index, const uint8_t*& data, size_t& len)
{
    std::vector<PendingFilter>& pending = filters_.Pending();
    PendingFilter f = pending[index];
    pending.erase(pending.begin() + ptrdiff_t(index));
    if (vm_.empty())
        vm_.assign(kVmMemory + 64, 0); // only streams with filters need the machine's memory
    uint8_t* mem = vm_.data();
    uint64_t at = f.start & mask_;
    uint64_t first = std::min<uint64_t>(f.length, windowSize_ - at);
    memcpy(mem, window_.get() + at, size_t(first));
    memcpy(mem + first, window_.get(), size_t(f.length - first));
    uint64_t offset = f.start - fileStart_;
    uint8_t* out = rar29::RunFilter(f, mem, offset);
    while (index < pending.size() && pending[index].start == f.start && pending[index].length == f.length) {
        PendingFilter g = pending[index];
        pending.erase(pending.begin() + ptrdiff_t(index));
        if (out != mem)
            memmove(mem, out, f.length);
        out = rar29::RunFilter(g, mem, offset);
    }
    data = out;
    len = f.length;
    wrPos_ = f.start + f.length;
    return 0;
}

int Unpack29::EndOfInput()
{
    if (int r = in_.Error())
        return r;
    finished_ = true;
    return 0;
}

int Unpack29::Decode()
{
    if (!started_) {
        started_ = true;
        in_.Peek(8);
        if (src_.total == 0 && in_.SourceDone()) {
            // Nothing packed: an empty entry that leaves the solid state as it was.
            if (int r = in_.Error())
                return r;
            finished_ = true;
            return 0;
        }
        if (!tablesRead_)
            if (int r = ReadTables())
                return r;
    }
    // Stop a little past the entry's end so that its end-of-file code is still read.
    uint64_t limit = wrPos_ + kChunk;
    if (fileEnd_ != UINT64_MAX)
        limit = std::min(limit, fileEnd_ + 1);
    if (unpPos_ >= limit)
        return ERAR_BAD_DATA; // a waiting filter's block is longer than the decoder may run ahead
    while (unpPos_ < limit && !finished_) {
        if (in_.Overrun())
            return EndOfInput();
        Stop s = ppmMode_ ? DecodePpm(limit) : DecodeLz(limit, window_.get());
        if (s == Stop::Error)
            return error_ ? error_ : ERAR_BAD_DATA;
        if (s == Stop::EndOfFile)
            finished_ = true;
    }
    if (fileEnd_ != UINT64_MAX && unpPos_ > fileEnd_)
        finished_ = true; // more bytes than the entry holds: nothing more to read from it
    if (in_.Error())
        return in_.Error();
    if (finished_) {
        // Anything past the entry's end stays in the window for the next solid entry; the
        // filters still waiting apply to bytes nobody will see.
        if (in_.Overrun() && unpPos_ < fileEnd_ && fileEnd_ != UINT64_MAX)
            return ERAR_BAD_DATA;
    }
    return 0;
}

inline void Unpack29::Copy(uint8_t* __restrict w, uint64_t& pos, uint32_t length, uint64_t distance)
{
    if (distance - 1 >= pos) [[unlikely]] { // from before the start, or a distance of 0
        CopyFromBeforeStart(w, pos, length, distance);
        return;
    }
    uint64_t mask = mask_;
    uint64_t d = pos & mask, s = (pos - distance) & mask;
    if (d + length + 8 <= windowSize_ && s + length + 8 <= windowSize_) {
        // Eight bytes at a time where no eight overlap (a source ahead of the target is the
        // window's oldest data). The few written past the match land on history that a match
        // from nearly the window's size back still reads: they are put back.
        uint64_t gap = d > s ? d - s : s - d;
        if (gap >= 8) {
            uint8_t after[8];
            memcpy(after, w + d + length, 8);
            for (uint32_t i = 0; i < length; i += 8)
                memcpy(w + d + i, w + s + i, 8);
            memcpy(w + d + length, after, 8);
        } else {
            for (uint32_t i = 0; i < length; ++i)
                w[d + i] = w[s + i];
        }
    } else {
        for (uint32_t i = 0; i < length; ++i)
            w[(pos + i) & mask] = w[(pos - distance + i) & mask];
    }
    pos += length;
}

// A match that reaches back past the start of the stream (damaged data, or a packer that took
// the window for empty) reads zeros there, never what an earlier stream left in the window; so
// does a repeat of a distance never sent (0).
void Unpack29::CopyFromBeforeStart(uint8_t* __restrict w, uint64_t& pos, uint32_t length, uint64_t distance)
{
    for (uint32_t i = 0; i < length; ++i, ++pos)
        w[pos & mask_] = distance == 0 || pos < distance ? 0 : w[(pos - distance) & mask_];
}

Unpack29::Stop Unpack29::DecodeLz(uint64_t limit, uint8_t* __restrict w)
{
    const uint64_t mask = mask_;
    uint64_t pos = unpPos_;
    Stop result = Stop::Limit;
    BitReader& in = in_;
    uint64_t symbolStart = pos;
    while (pos < limit) {
        if (in.Overrun())
            break;
        symbolStart = pos;
        // A run of short literals from one look at the input, while every bit in view is real.
        uint64_t view = uint64_t(in.Peek(32)) << 32;
        if (!in.SourceDone()) {
            int used = 0;
            while (used <= 32 - kLiteralBits && pos < limit) {
                uint16_t e = literals_[view >> (64 - kLiteralBits)];
                if (!e)
                    break;
                w[pos & mask] = uint8_t(e);
                ++pos;
                view <<= e >> 12;
                used += e >> 12;
            }
            if (used) {
                in.Skip(used);
                continue;
            }
        }
        uint32_t sym = main_.Decode(in);
        if (sym < 256) {
            w[pos & mask] = uint8_t(sym);
            ++pos;
            continue;
        }
        if (sym >= 271) {
            if (sym >= kMainSize) {
                result = Stop::Error;
                break;
            }
            sym -= 271;
            uint32_t length = kLengthBase[sym] + 3u;
            if (int b = kLengthBits[sym])
                length += in.Get(b);
            uint32_t slot = dist_.Decode(in);
            if (slot >= kDistSize) {
                result = Stop::Error;
                break;
            }
            uint32_t distance = kDist.base[slot] + 1;
            int b = kDist.bits[slot];
            if (slot > 9) {
                if (b > 4)
                    distance += in.Get(b - 4) << 4;
                if (lowDistRepeat_ > 0) {
                    --lowDistRepeat_;
                    distance += prevLowDist_;
                } else {
                    uint32_t low = lowDist_.Decode(in);
                    if (low == 16) {
                        lowDistRepeat_ = kLowDistRepeats - 1;
                        distance += prevLowDist_;
                    } else if (low < 16) {
                        distance += low;
                        prevLowDist_ = low;
                    } else {
                        result = Stop::Error;
                        break;
                    }
                }
            } else if (b) {
                distance += in.Get(b);
            }
            if (distance >= 0x2000) {
                ++length;
                if (distance >= 0x40000)
                    ++length;
            }
            oldDist_[3] = oldDist_[2];
            oldDist_[2] = oldDist_[1];
            oldDist_[1] = oldDist_[0];
            oldDist_[0] = distance;
            lastLength_ = length;
            Copy(w, pos, length, distance);
            continue;
        }
        if (sym == 256) {
            // End of block: a new table follows, or this entry's stream ends.
            unpPos_ = pos;
            bool newFile = !in.Bit();
            bool newTable = newFile ? in.Bit() : true;
            tablesRead_ = !newTable;
            if (newFile)
                return Stop::EndOfFile;
            if (int r = ReadTables()) {
                error_ = r;
                return Stop::Error;
            }
            return Stop::Limit;
        }
        if (sym == 257) {
            unpPos_ = pos;
            if (int r = ReadFilterLz()) {
                error_ = r;
                return Stop::Error;
            }
            continue;
        }
        if (sym == 258) {
            if (lastLength_)
                Copy(w, pos, lastLength_, oldDist_[0]);
            continue;
        }
        if (sym < 263) {
            uint32_t n = sym - 259;
            uint32_t distance = oldDist_[n];
            for (; n > 0; --n)
                oldDist_[n] = oldDist_[n - 1];
            oldDist_[0] = distance;
            uint32_t ls = rep_.Decode(in);
            if (ls >= kRepSize) {
                result = Stop::Error;
                break;
            }
            uint32_t length = kLengthBase[ls] + 2u;
            if (int b = kLengthBits[ls])
                length += in.Get(b);
            lastLength_ = length;
            Copy(w, pos, length, distance);
            continue;
        }
        // 263..270: short distances with a length of two.
        uint32_t n = sym - 263;
        uint32_t distance = kShortBase[n] + 1u;
        if (int b = kShortBits[n])
            distance += in.Get(b);
        oldDist_[3] = oldDist_[2];
        oldDist_[2] = oldDist_[1];
        oldDist_[1] = oldDist_[0];
        oldDist_[0] = distance;
        lastLength_ = 2;
        Copy(w, pos, 2, distance);
    }
    if (in.Overrun())
        pos = symbolStart; // the last symbol came from past the stream's end: it is not data
    unpPos_ = pos;
    return result;
}

int Unpack29::PpmByte()
{
    int c = ppm_.DecodeByte(in_);
    // Past the stream's end only the end-of-file command may still come, after the entry's bytes.
    if (c < 0 || (in_.Overrun() && unpPos_ < fileEnd_)) {
        ppmBroken_ = true;
        return -1;
    }
    return c;
}

Unpack29::Stop Unpack29::DecodePpm(uint64_t limit)
{
    uint8_t* w = window_.get();
    const uint64_t mask = mask_;
    while (unpPos_ < limit) {
        if (in_.Overrun())
            return Stop::Limit; // the caller sees the overrun
        // Plain bytes straight into the window, up to its wrap or the limit.
        size_t produced = 0;
        const size_t room = size_t(std::min(limit - unpPos_, windowSize_ - (unpPos_ & mask)));
        int c = ppm_.DecodeRun(in_, w + (unpPos_ & mask), room, ppmEscape_, produced);
        unpPos_ += produced;
        if (c == PpmdH::kRoomFilled)
            continue;
        if (c < 0) {
            ppmBroken_ = true;
            return Stop::Error;
        }
        if (c == ppmEscape_) {
            int cmd = PpmByte();
            if (cmd < 0)
                return Stop::Error;
            switch (cmd) {
            case 0: // a new block, LZ or PPM
                if (int r = ReadTables()) {
                    error_ = r;
                    return Stop::Error;
                }
                return Stop::Limit;
            case 2: return Stop::EndOfFile;
            case 3:
                if (int r = ReadFilterPpm()) {
                    error_ = r;
                    return Stop::Error;
                }
                continue;
            case 4: { // a match: three bytes of distance, one of length
                uint32_t distance = 0;
                for (int i = 0; i < 3; ++i) {
                    int b = PpmByte();
                    if (b < 0)
                        return Stop::Error;
                    distance = (distance << 8) | uint32_t(b);
                }
                int l = PpmByte();
                if (l < 0)
                    return Stop::Error;
                Copy(w, unpPos_, uint32_t(l) + 32, uint64_t(distance) + 2);
                continue;
            }
            case 5: { // a run of the byte before
                int l = PpmByte();
                if (l < 0)
                    return Stop::Error;
                Copy(w, unpPos_, uint32_t(l) + 4, 1);
                continue;
            }
            default: // the escape byte itself
                break;
            }
        }
        w[unpPos_ & mask] = uint8_t(c);
        ++unpPos_;
    }
    return Stop::Limit;
}

int Unpack29::ReadTables()
{
    in_.AlignByte();
    if (in_.Peek(1))
        return StartPpm();
    ppmMode_ = false;
    return ReadLzTables();
}

int Unpack29::StartPpm()
{
    uint32_t flags = in_.Get(8);
    bool reset = (flags & 0x20) != 0;
    uint32_t memMb = reset ? in_.Get(8) : 0;
    if (flags & 0x40)
        ppmEscape_ = int(in_.Get(8));
    if (in_.Overrun())
        return ERAR_BAD_DATA;
    if (reset) {
        int order = int(flags & 0x1f) + 1;
        if (order > 16)
            order = 16 + (order - 16) * 3;
        if (order == 1)
            return ERAR_BAD_DATA;
        // The model is the one piece that cannot work without its own memory or build.
        if (!ppm_.Reset((memMb + 1) << 20, order))
            return ERAR_UNKNOWN_FORMAT;
        ppmBroken_ = false;
    } else if (!ppm_.Ready() || ppmBroken_) {
        return ERAR_BAD_DATA; // continues a model that was never started, or that broke
    }
    ppm_.StartDecoder(in_);
    if (in_.Overrun())
        return ERAR_BAD_DATA;
    ppmMode_ = true;
    return 0;
}

int Unpack29::ReadLzTables()
{
    prevLowDist_ = 0;
    lowDistRepeat_ = 0;
    in_.Skip(1);
    if (!in_.Bit())
        memset(oldLengths_, 0, sizeof oldLengths_);

    uint8_t levels[kLevelSize];
    for (uint32_t i = 0; i < kLevelSize;) {
        uint32_t l = in_.Get(4);
        if (l == 15) {
            uint32_t zeros = in_.Get(4);
            if (zeros == 0) {
                levels[i++] = 15;
            } else {
                for (zeros += 2; zeros > 0 && i < kLevelSize; --zeros)
                    levels[i++] = 0;
            }
        } else {
            levels[i++] = uint8_t(l);
        }
    }
    HuffmanTable level;
    if (!level.Build(levels, kLevelSize))
        return ERAR_BAD_DATA;

    uint8_t lengths[kTablesSize];
    for (uint32_t i = 0; i < kTablesSize;) {
        if (in_.Overrun())
            return ERAR_BAD_DATA;
        uint32_t sym = level.Decode(in_);
        if (sym < 16) {
            lengths[i] = uint8_t((sym + oldLengths_[i]) & 0x0f);
            ++i;
        } else if (sym < 18) {
            uint32_t n = sym == 16 ? in_.Get(3) + 3 : in_.Get(7) + 11;
            if (i == 0)
                return ERAR_BAD_DATA; // nothing to repeat
            for (; n > 0 && i < kTablesSize; --n, ++i)
                lengths[i] = lengths[i - 1];
        } else if (sym < kLevelSize) {
            uint32_t n = sym == 18 ? in_.Get(3) + 3 : in_.Get(7) + 11;
            for (; n > 0 && i < kTablesSize; --n)
                lengths[i++] = 0;
        } else {
            return ERAR_BAD_DATA;
        }
    }
    if (in_.Overrun())
        return ERAR_BAD_DATA;
    // A table that failed to build must never be used, not even by the next solid entry.
    tablesRead_ = false;
    if (!main_.Build(lengths, kMainSize) || !dist_.Build(lengths + kMainSize, kDistSize) ||
        !lowDist_.Build(lengths + kMainSize + kDistSize, kLowDistSize) ||
        !rep_.Build(lengths + kMainSize + kDistSize + kLowDistSize, kRepSize))
        return ERAR_BAD_DATA;
    tablesRead_ = true;
    memcpy(oldLengths_, lengths, sizeof oldLengths_);
    BuildLiterals(lengths);
    return 0;
}

// The short literal codes of the main table, by their first kLiteralBits bits. Codes go in order
// of length, then of symbol, as the table itself assigns them.
void Unpack29::BuildLiterals(const uint8_t* lengths)
{
    memset(literals_, 0, sizeof literals_);
    uint32_t perLength[HuffmanTable::kMaxLength + 1] = {};
    for (uint32_t i = 0; i < kMainSize; ++i)
        ++perLength[lengths[i]];
    perLength[0] = 0;
    uint32_t next[HuffmanTable::kMaxLength + 1] = {};
    for (int l = 1; l <= HuffmanTable::kMaxLength; ++l)
        next[l] = (next[l - 1] + perLength[l - 1]) << 1;
    for (uint32_t sym = 0; sym < kMainSize; ++sym) {
        int l = lengths[sym];
        if (l == 0)
            continue;
        uint32_t code = next[l]++;
        if (sym >= 256 || l > kLiteralBits)
            continue;
        uint32_t first = code << (kLiteralBits - l), count = 1u << (kLiteralBits - l);
        for (uint32_t j = 0; j < count; ++j)
            literals_[first + j] = uint16_t((l << 12) | sym);
    }
}

int Unpack29::ReadFilterLz()
{
    uint32_t first = in_.Get(8);
    uint32_t length = (first & 7) + 1;
    if (length == 7)
        length = in_.Get(8) + 7;
    else if (length == 8)
        length = in_.Get(16);
    if (length == 0)
        return ERAR_BAD_DATA;
    std::vector<uint8_t> code(length);
    for (uint32_t i = 0; i < length; ++i)
        code[i] = uint8_t(in_.Get(8));
    if (in_.Overrun())
        return ERAR_BAD_DATA;
    return filters_.Add(uint8_t(first), code.data(), code.size(), unpPos_);
}

int Unpack29::ReadFilterPpm()
{
    int first = PpmByte();
    if (first < 0)
        return ERAR_BAD_DATA;
    uint32_t length = uint32_t(first & 7) + 1;
    if (length == 7) {
        int b = PpmByte();
        if (b < 0)
            return ERAR_BAD_DATA;
        length = uint32_t(b) + 7;
    } else if (length == 8) {
        int hi = PpmByte();
        int lo = hi < 0 ? -1 : PpmByte();
        if (lo < 0)
            return ERAR_BAD_DATA;
        length = uint32_t(hi) << 8 | uint32_t(lo);
    }
    if (length == 0)
        return ERAR_BAD_DATA;
    std::vector<uint8_t> code(length);
    for (uint32_t i = 0; i < length; ++i) {
        int b = PpmByte();
        if (b < 0)
            return ERAR_BAD_DATA;
        code[i] = uint8_t(b);
    }
    return filters_.Add(uint8_t(first), code.data(), code.size(), unpPos_);
}

} // namespace

// Every RAR 2.9 dictionary fits the one window size.
std::unique_ptr<Unpacker> MakeUnpack29(uint64_t) { return std::make_unique<Unpack29>(); }

} // namespace unrar
