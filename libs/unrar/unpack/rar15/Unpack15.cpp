// RAR 1.5 (also RAR 1.3 and 1.4 archives): an adaptive LZ coder without transmitted tables.
// A flags byte, itself coded adaptively, says for each step whether a literal, a short match or a
// long match follows. Literals, distances and flags are coded as positions in lists that are
// kept sorted by how often each value was used, and running averages pick which of several fixed
// codes reads those positions. After enough literals in a row the coder switches to a mode where
// every step is a literal unless an escape code says otherwise.

#include <cstring>
#include <string>

#include "libs/unrar/unpack/Huffman.h"
#include "libs/unrar/unpack/WindowUnpacker.h"
#include "libs/unrar/unrar.h"

namespace unrar {

namespace {

// The fixed codes, as the number of codes of each length (1..12); the last length given takes
// whatever code space is left, so every code is complete. A decoded value may be one past the
// last list position (256): literals and short-match distances fold it back to 0.
constexpr uint16_t R = 0xffff; // the rest of the code space
struct FixedCode {
    uint16_t perLength[13];
};
constexpr FixedCode kLengthCodeA = {{0, 0, 2, 1, 2, 2, 4, 5, 4, 4, 8, 0, R}};
constexpr FixedCode kLengthCodeB = {{0, 0, 0, 5, 2, 2, 4, 5, 4, 4, 8, 2, R}};
// Positions, from the code for a flat distribution (0) to the one for a skewed one (4).
constexpr FixedCode kPlaceCode[5] = {
    {{0, 0, 0, 0, 8, 8, 8, 9, 0, 0, 0, 0, R}},     {{0, 0, 0, 0, 0, 4, 40, 16, 16, 4, 0, 47, R}},
    {{0, 0, 0, 0, 0, 2, 5, 46, 64, 116, R, 0, 0}}, {{0, 0, 0, 0, 0, 0, 2, 14, 202, 33, R, 0, 0}},
    {{0, 0, 0, 0, 0, 0, 0, 0, 255, R, 0, 0, 0}},
};

// The short-match length codes, as bit strings by length index; index 1 of the first set and
// index 3 of the second are one bit longer ("1010" instead of "101") while the coder runs in
// its second buffer mode. The first matching string wins.
const char* const kShortCodesA[15] = {"0",        "101",  "1101", "1110",  "11110",  "111110", "1111110", "11111110",
                                      "11111111", "1100", "1000", "10010", "100110", "100111", "1011"};
const char* const kShortCodesB[15] = {"00",     "010",  "011",  "101",   "1101",   "1110",   "11110", "111110",
                                      "111111", "1100", "1000", "10010", "100110", "100111", "1011"};

// A canonical code built once from a FixedCode.
class FixedTable {
public:
    explicit FixedTable(const FixedCode& c)
    {
        uint8_t lengths[512];
        uint32_t n = 0, space = 1 << 12; // in units of 12-bit codes
        for (int l = 1; l <= 12; ++l) {
            uint32_t unit = 1u << (12 - l);
            uint32_t count = c.perLength[l];
            if (count == R) {
                count = space / unit;
                for (uint32_t i = 0; i < count; ++i)
                    lengths[n++] = uint8_t(l);
                break;
            }
            for (uint32_t i = 0; i < count; ++i)
                lengths[n++] = uint8_t(l);
            space -= count * unit;
        }
        table.Build(lengths, n);
    }
    HuffmanTable table;
};

// What the first eight bits of a short-match code say: the index and how many bits it took.
struct ShortCode {
    uint8_t index, bits;
};
struct ShortTable {
    ShortCode entry[256];
};

ShortTable MakeShortTable(const char* const codes[15], int longIndex, bool longMode)
{
    ShortTable t;
    for (uint32_t v = 0; v < 256; ++v) {
        t.entry[v] = {14, 8};
        for (uint8_t i = 0; i < 15; ++i) {
            std::string code = codes[i];
            if (i == longIndex && longMode)
                code += "0";
            bool match = true;
            for (size_t b = 0; b < code.size() && match; ++b)
                match = (((v >> (7 - b)) & 1) != 0) == (code[b] == '1');
            if (match) {
                t.entry[v] = {i, uint8_t(code.size())};
                break;
            }
        }
    }
    return t;
}

struct Codes {
    FixedTable lengthA{kLengthCodeA}, lengthB{kLengthCodeB};
    FixedTable place[5]{FixedTable(kPlaceCode[0]), FixedTable(kPlaceCode[1]), FixedTable(kPlaceCode[2]),
                        FixedTable(kPlaceCode[3]), FixedTable(kPlaceCode[4])};
    // [set][buffer mode]
    ShortTable shortCodes[2][2]{{MakeShortTable(kShortCodesA, 1, false), MakeShortTable(kShortCodesA, 1, true)},
                                {MakeShortTable(kShortCodesB, 3, false), MakeShortTable(kShortCodesB, 3, true)}};
};

const Codes& TheCodes()
{
    static const Codes codes;
    return codes;
}

// A list of 256 values kept in order of use: each entry is value << 8 | use count, and
// firstOf[c] is where the run of entries used c times begins (more used ones come first).
struct RankedList {
    uint32_t entry[256];
    uint32_t firstOf[256];

    // Spreads the entries over eight counts again, keeping their order.
    void Rebalance()
    {
        for (uint32_t i = 0; i < 256; ++i)
            entry[i] = (entry[i] & ~0xffu) | (7 - i / 32);
        memset(firstOf, 0, sizeof firstOf);
        for (uint32_t c = 0; c < 7; ++c)
            firstOf[c] = (7 - c) * 32;
    }
    // Counts one more use of the entry at `place` and moves it to the front of its new run;
    // the count is rebalanced first when it would pass `limit`. Returns the entry as it was.
    uint32_t Use(uint32_t place, uint32_t limit)
    {
        place &= 0xff;
        for (;;) {
            uint32_t e = entry[place];
            uint32_t to = firstOf[e & 0xff]++ & 0xff;
            uint32_t used = e + 1;
            if ((used & 0xff) != 0 && (used & 0xff) <= limit) {
                entry[place] = entry[to];
                entry[to] = used;
                return e;
            }
            Rebalance();
        }
    }
};

class Unpack15 : public WindowUnpacker {
public:
    explicit Unpack15(uint64_t dictSize) : WindowUnpacker(dictSize), codes_(TheCodes()) {}

protected:
    void ResetModel() override;
    void StartEntry() override;
    int Decode(uint64_t until) override;

private:
    uint32_t Read(const FixedTable& t) { return t.table.Decode(in_); }
    bool NextFlag();
    void ReadFlags();
    void ShortMatch();
    void LongMatch();
    void Literal();
    void Match(uint32_t dist, uint32_t len);

    const Codes& codes_;
    RankedList literals_, distances_, flags_;
    uint32_t shortPlaces_[256]; // values of short-match distances, by simple move-up

    uint32_t oldDist_[4] = {};
    uint32_t oldDistAt_ = 0;
    uint32_t lastDist_ = 0, lastLength_ = 0;

    // Running averages and counters that pick codes and modes.
    uint32_t avgPlace_ = 0, avgPlaceLong_ = 0;
    uint32_t avgShortLen_ = 0, avgLongLen_ = 0, avgLongLen3_ = 0;
    uint32_t literalWeight_ = 0, matchWeight_ = 0;
    uint32_t literalRun_ = 0;
    uint32_t maxDist3_ = 0;
    uint32_t buffer60_ = 0; // the buffer mode switch
    bool literalMode_ = false;
    uint32_t repeatCount_ = 0;

    uint32_t flagBits_ = 0;
    int flagsLeft_ = 0;
    bool damaged_ = false;
};

void Unpack15::ResetModel()
{
    for (uint32_t i = 0; i < 256; ++i) {
        literals_.entry[i] = distances_.entry[i] = i << 8;
        shortPlaces_[i] = i;
        flags_.entry[i] = ((0x100 - i) & 0xff) << 8;
    }
    memset(literals_.firstOf, 0, sizeof literals_.firstOf);
    memset(flags_.firstOf, 0, sizeof flags_.firstOf);
    distances_.Rebalance();

    memset(oldDist_, 0, sizeof oldDist_);
    oldDistAt_ = 0;
    lastDist_ = lastLength_ = 0;
    avgPlaceLong_ = avgShortLen_ = avgLongLen_ = avgLongLen3_ = 0;
    literalRun_ = 0;
    buffer60_ = 0;
    avgPlace_ = 0x3500;
    maxDist3_ = 0x2001;
    literalWeight_ = matchWeight_ = 0x80;
}

void Unpack15::StartEntry()
{
    damaged_ = false;
    flagBits_ = 0;
    flagsLeft_ = 0;
    literalMode_ = false;
    repeatCount_ = 0;
}

void Unpack15::ReadFlags()
{
    // The code has one value past the list, which only the short-match distance folds back;
    // here it points nowhere, so no packer sends it.
    uint32_t place = Read(codes_.place[2]);
    damaged_ = damaged_ || place > 0xff;
    uint32_t e = flags_.Use(place, 0xff);
    flagBits_ = e >> 8;
    flagsLeft_ = 8;
}

bool Unpack15::NextFlag()
{
    if (flagsLeft_ == 0)
        ReadFlags();
    --flagsLeft_;
    bool bit = flagBits_ & 0x80;
    flagBits_ = (flagBits_ << 1) & 0xff;
    return bit;
}

void Unpack15::Match(uint32_t dist, uint32_t len)
{
    oldDist_[oldDistAt_++ & 3] = dist;
    lastDist_ = dist;
    lastLength_ = len;
    Copy(dist, len);
}

int Unpack15::Decode(uint64_t until)
{
    while (Pos() < until) {
        if (literalMode_) {
            Literal();
        } else if (NextFlag()) {
            if (matchWeight_ > literalWeight_)
                LongMatch();
            else
                Literal();
        } else if (NextFlag()) {
            if (matchWeight_ > literalWeight_)
                Literal();
            else
                LongMatch();
        } else {
            ShortMatch();
        }
        if (Overrun() || damaged_)
            return ERAR_BAD_DATA;
    }
    return 0;
}

void Unpack15::ShortMatch()
{
    literalRun_ = 0;
    if (repeatCount_ == 2) {
        if (Bits(1)) {
            Copy(lastDist_, lastLength_);
            return;
        }
        repeatCount_ = 0;
    }
    const ShortCode& c = codes_.shortCodes[avgShortLen_ < 37 ? 0 : 1][buffer60_].entry[in_.Peek(8)];
    in_.Skip(c.bits);
    uint32_t index = c.index;

    if (index == 9) { // the last match again
        ++repeatCount_;
        Copy(lastDist_, lastLength_);
        return;
    }
    repeatCount_ = 0;
    if (index == 14) { // a far match, not remembered among the old distances
        uint32_t len = Read(codes_.lengthB) + 5;
        uint32_t dist = Bits(15) | 0x8000;
        lastLength_ = len;
        lastDist_ = dist;
        Copy(dist, len);
        return;
    }
    if (index > 9) { // one of the last four distances
        uint32_t dist = oldDist_[(oldDistAt_ - (index - 9)) & 3];
        uint32_t len = Read(codes_.lengthA) + 2;
        if (len == 0x101 && index == 10) {
            buffer60_ ^= 1;
            return;
        }
        if (dist > 256)
            ++len;
        if (dist >= maxDist3_)
            ++len;
        Match(dist, len);
        return;
    }

    avgShortLen_ += index;
    avgShortLen_ -= avgShortLen_ >> 4;
    uint32_t place = Read(codes_.place[2]) & 0xff;
    uint32_t dist = shortPlaces_[place];
    if (place > 0) {
        shortPlaces_[place] = shortPlaces_[place - 1];
        shortPlaces_[place - 1] = dist;
    }
    Match(dist + 1, index + 2);
}

void Unpack15::LongMatch()
{
    literalRun_ = 0;
    matchWeight_ += 16;
    if (matchWeight_ > 0xff) {
        matchWeight_ = 0x90;
        literalWeight_ >>= 1;
    }
    uint32_t oldAvgLen = avgLongLen_;

    uint32_t len;
    if (avgLongLen_ >= 122) {
        len = Read(codes_.lengthB);
    } else if (avgLongLen_ >= 64) {
        len = Read(codes_.lengthA);
    } else {
        uint32_t bits = in_.Peek(16);
        if (bits < 0x100) {
            len = bits;
            in_.Skip(16);
        } else {
            len = 0;
            while (!((bits << len) & 0x8000))
                ++len;
            in_.Skip(int(len) + 1);
        }
    }
    avgLongLen_ += len;
    avgLongLen_ -= avgLongLen_ >> 5;

    const FixedTable& code = avgPlaceLong_ > 0x28ff  ? codes_.place[2]
                             : avgPlaceLong_ > 0x6ff ? codes_.place[1]
                                                     : codes_.place[0];
    uint32_t place = Read(code);
    damaged_ = damaged_ || place > 0xff;
    avgPlaceLong_ += place;
    avgPlaceLong_ -= avgPlaceLong_ >> 8;
    uint32_t high = distances_.Use(place, 0xff) & 0xff00;
    uint32_t dist = (high | in_.Peek(8)) >> 1;
    in_.Skip(7);

    uint32_t oldAvgLen3 = avgLongLen3_;
    if (len != 1 && len != 4) {
        if (len == 0 && dist <= maxDist3_) {
            ++avgLongLen3_;
            avgLongLen3_ -= avgLongLen3_ >> 8;
        } else if (avgLongLen3_ > 0) {
            --avgLongLen3_;
        }
    }
    len += 3;
    if (dist >= maxDist3_)
        ++len;
    if (dist <= 256)
        len += 8;
    maxDist3_ = oldAvgLen3 > 0xb0 || (avgPlace_ >= 0x2a00 && oldAvgLen < 0x40) ? 0x7f00 : 0x2001;
    Match(dist, len);
}

void Unpack15::Literal()
{
    uint32_t bits = in_.Peek(16);
    const FixedTable& code = avgPlace_ > 0x75ff   ? codes_.place[4]
                             : avgPlace_ > 0x5dff ? codes_.place[3]
                             : avgPlace_ > 0x35ff ? codes_.place[2]
                             : avgPlace_ > 0x0dff ? codes_.place[1]
                                                  : codes_.place[0];
    uint32_t symbol = Read(code);
    uint32_t place;
    if (literalMode_) {
        if (symbol == 0 && bits <= 0xfff) { // the escape out of literal mode
            if (Bits(1)) {
                literalRun_ = 0;
                literalMode_ = false;
                return;
            }
            uint32_t len = Bits(1) ? 4 : 3;
            uint32_t dist = Read(codes_.place[2]);
            dist = (dist << 5) | Bits(5);
            Copy(dist, len);
            return;
        }
        place = (symbol - 1) & 0xff;
    } else {
        place = symbol & 0xff;
        if (literalRun_++ >= 16 && flagsLeft_ == 0)
            literalMode_ = true;
    }
    avgPlace_ += place;
    avgPlace_ -= avgPlace_ >> 8;
    literalWeight_ += 16;
    if (literalWeight_ > 0xff) {
        literalWeight_ = 0x90;
        matchWeight_ >>= 1;
    }
    Put(uint8_t(literals_.entry[place] >> 8));
    literals_.Use(place, 0xa1);
}

} // namespace

std::unique_ptr<Unpacker> MakeUnpack15(uint64_t dictSize) { return std::make_unique<Unpack15>(dictSize); }

} // namespace unrar
