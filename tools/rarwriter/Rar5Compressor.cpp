#include "tools/rarwriter/Rar5Compressor.h"

#include <algorithm>
#include <cstring>
#include <queue>
#include <stdexcept>

namespace rarwriter {

namespace {

constexpr int kMainSymbols = 306, kDistSymbols = 64, kAlignSymbols = 16, kLengthSymbols = 44;
constexpr int kTableSymbols = kMainSymbols + kDistSymbols + kAlignSymbols + kLengthSymbols;
constexpr int kMaxCodeLength = 15;
constexpr uint32_t kMinMatch = 4;
constexpr uint32_t kMaxMatch = 0x1001; // the longest length the length slots express
constexpr size_t kBlockTokens = 1 << 17;
constexpr int kHashBits = 17;
constexpr uint32_t kNone = UINT32_MAX;
constexpr uint64_t kFarDistance = 1u << 16;

class BitWriter {
public:
    void Put(uint32_t value, int bits)
    {
        if (bits == 0)
            return;
        acc_ = (acc_ << bits) | (uint64_t(value) & ((uint64_t(1) << bits) - 1));
        count_ += bits;
        while (count_ >= 8) {
            count_ -= 8;
            out_.push_back(char(uint8_t(acc_ >> count_)));
        }
    }
    // Pads the last byte; returns how many bits of it are used (1..8).
    int Finish()
    {
        int used = count_ ? count_ : 8;
        if (count_)
            Put(0, 8 - count_);
        return used;
    }
    std::string& Bytes() { return out_; }

private:
    std::string out_;
    uint64_t acc_ = 0;
    int count_ = 0;
};

// Code lengths for `freq`, none longer than `limit`: Huffman's, with the frequencies halved until
// the longest code fits.
std::vector<uint8_t> CodeLengths(std::vector<uint64_t> freq, int limit)
{
    const size_t n = freq.size();
    std::vector<uint8_t> len(n, 0);
    for (;;) {
        std::vector<size_t> used;
        for (size_t i = 0; i < n; ++i)
            if (freq[i])
                used.push_back(i);
        std::fill(len.begin(), len.end(), 0);
        // A complete code even for a table with one symbol or none: some decoders refuse an
        // incomplete one.
        if (used.size() < 2) {
            const size_t a = used.empty() ? 0 : used[0];
            len[a] = 1;
            len[a == 0 ? 1 : 0] = 1;
            return len;
        }
        // Nodes: leaves first, then inner nodes; parent links give each leaf's depth.
        std::vector<int> parent(2 * used.size(), -1);
        using Node = std::pair<uint64_t, int>;
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> heap;
        for (size_t k = 0; k < used.size(); ++k)
            heap.push({freq[used[k]], int(k)});
        int next = int(used.size());
        while (heap.size() > 1) {
            Node a = heap.top();
            heap.pop();
            Node b = heap.top();
            heap.pop();
            parent[size_t(a.second)] = next;
            parent[size_t(b.second)] = next;
            heap.push({a.first + b.first, next++});
        }
        int longest = 0;
        for (size_t k = 0; k < used.size(); ++k) {
            int depth = 0;
            for (int p = int(k); parent[size_t(p)] >= 0; p = parent[size_t(p)])
                ++depth;
            len[used[k]] = uint8_t(depth);
            longest = std::max(longest, depth);
        }
        if (longest <= limit)
            return len;
        for (uint64_t& f : freq)
            if (f)
                f = (f + 1) / 2;
    }
}

// Canonical codes: by length, then by symbol, as the decoder assigns them.
std::vector<uint32_t> Codes(const std::vector<uint8_t>& len)
{
    std::vector<uint32_t> code(len.size(), 0);
    uint32_t next = 0;
    for (int l = 1; l <= kMaxCodeLength; ++l) {
        for (size_t i = 0; i < len.size(); ++i)
            if (len[i] == l)
                code[i] = next++;
        next <<= 1;
    }
    return code;
}

int LengthSlot(uint32_t length, uint32_t& extra, int& bits)
{
    uint32_t l = length - 2;
    if (l < 8) {
        bits = 0;
        extra = 0;
        return int(l);
    }
    int top = 31 - __builtin_clz(l);
    bits = top - 2;
    extra = l & ((1u << bits) - 1);
    return 4 * (bits + 1) + int((l >> bits) & 3);
}

int DistanceSlot(uint64_t distance, uint64_t& extra, int& bits)
{
    uint64_t d = distance - 1;
    if (d < 4) {
        bits = 0;
        extra = 0;
        return int(d);
    }
    int top = 63 - __builtin_clzll(d);
    bits = top - 1;
    extra = d & ((uint64_t(1) << bits) - 1);
    return 2 * top + int((d >> (top - 1)) & 1);
}

// The decoder counts a long match at a far distance as longer than its code says.
uint32_t DistanceBonus(uint64_t distance) { return (distance > 0x100) + (distance > 0x2000) + (distance > 0x40000); }

} // namespace

Rar5Compressor::Rar5Compressor(uint64_t dictionary, int level) : dictionary_(dictionary), level_(level)
{
    if (dictionary < (128u << 10) || (dictionary & (dictionary - 1)) || dictionary > (1u << 31))
        throw std::invalid_argument("the dictionary must be a power of two from 128 KiB to 2 GiB");
    static const int chains[] = {1, 2, 4, 8, 16, 32};
    chain_ = chains[std::clamp(level, 1, 5)];
}

uint64_t Rar5Compressor::CompInfo(bool solid) const
{
    uint64_t n = uint64_t(63 - __builtin_clzll(dictionary_ >> 17));
    return (uint64_t(std::clamp(level_, 1, 5)) << 7) | (n << 10) | (solid ? 0x40 : 0);
}

void Rar5Compressor::FindMatches(const uint8_t* win, size_t start, size_t end, std::vector<Token>& out)
{
    // Positions are 32-bit and the chain table a power of two: it is the cache misses in it that
    // cost the time.
    std::vector<uint32_t> head(size_t(1) << kHashBits, kNone);
    size_t chainSize = 1;
    while (chainSize < std::min<size_t>(size_t(dictionary_), std::max<size_t>(end, 1)))
        chainSize <<= 1;
    std::vector<uint32_t> prev(chainSize, kNone);
    const size_t prevMask = chainSize - 1;
    auto slot = [&](size_t pos) { return pos & prevMask; };
    auto hash = [&](size_t pos) {
        uint32_t v;
        memcpy(&v, win + pos, 4);
        return (v * 2654435761u) >> (32 - kHashBits);
    };
    auto insert = [&](size_t pos) {
        if (pos + 4 > end)
            return;
        uint32_t h = hash(pos);
        prev[slot(pos)] = head[h];
        head[h] = uint32_t(pos);
    };
    for (size_t p = start > dictionary_ ? start - size_t(dictionary_) : 0; p < start; ++p)
        insert(p);

    size_t pos = start;
    while (pos < end) {
        uint32_t bestLen = 0;
        uint64_t bestDist = 0;
        const uint32_t room = uint32_t(std::min<size_t>(end - pos, kMaxMatch));
        // Repeat distances first: they cost far fewer bits.
        for (int i = 0; i < validDists_ && room >= 2; ++i) {
            uint64_t d = oldDist_[i];
            if (d > pos)
                continue;
            uint32_t l = 0;
            while (l < room && win[pos + l] == win[pos - d + l])
                ++l;
            if (l >= 3 && l > bestLen + 1) {
                bestLen = l;
                bestDist = d;
            }
        }
        const bool haveRep = bestLen > 0;
        if (room >= kMinMatch) {
            uint32_t cand = head[hash(pos)];
            for (int depth = 0; cand != kNone && depth < chain_; ++depth) {
                const uint64_t d = pos - size_t(cand);
                if (d > dictionary_ || d == 0)
                    break;
                // A short match far back saves little; the walk to find a better one costs more.
                if (d > kFarDistance && bestLen >= kMinMatch + 2)
                    break;
                if (win[size_t(cand) + bestLen] == win[pos + bestLen]) {
                    uint32_t l = 0;
                    while (l < room && win[size_t(cand) + l] == win[pos + l])
                        ++l;
                    if (l > bestLen && l >= kMinMatch + DistanceBonus(d) && (!haveRep || l > bestLen + 2)) {
                        bestLen = l;
                        bestDist = d;
                        if (l == room)
                            break;
                    }
                }
                const uint32_t next = prev[slot(size_t(cand))];
                if (next == kNone || next >= cand)
                    break;
                cand = next;
            }
        }
        if (bestLen == 0) {
            out.push_back({0, win[pos]});
            insert(pos);
            ++pos;
            continue;
        }
        out.push_back({bestLen, uint32_t(bestDist)});
        // The decoder's distance list, mirrored: a repeat moves to the front, a new one pushes in.
        int rep = -1;
        for (int i = 0; i < validDists_; ++i)
            if (oldDist_[i] == bestDist) {
                rep = i;
                break;
            }
        for (int j = rep >= 0 ? rep : 3; j > 0; --j)
            oldDist_[j] = oldDist_[j - 1];
        oldDist_[0] = bestDist;
        if (rep < 0)
            validDists_ = std::min(validDists_ + 1, 4);
        for (uint32_t k = 0; k < bestLen; ++k)
            insert(pos + k);
        pos += bestLen;
    }
}

void Rar5Compressor::EncodeBlock(const std::vector<Token>& tokens, size_t from, size_t to, bool last, std::string& out)
{
    struct Sym {
        uint16_t main;
        int16_t dist = -1, len = -1;
        uint8_t lenBits = 0, distBits = 0;
        uint32_t lenExtra = 0;
        uint64_t distExtra = 0;
    };
    std::vector<Sym> syms;
    syms.reserve(to - from);
    std::vector<uint64_t> freq(kTableSymbols, 0);
    uint64_t *fMain = freq.data(), *fDist = fMain + kMainSymbols, *fAlign = fDist + kDistSymbols,
             *fLen = fAlign + kAlignSymbols;
    for (size_t t = from; t < to; ++t) {
        const Token& tok = tokens[t];
        Sym s;
        if (tok.length == 0) {
            s.main = uint16_t(tok.value);
        } else {
            const uint64_t d = tok.value;
            int rep = -1;
            for (int i = 0; i < validDists_; ++i)
                if (oldDist_[i] == d) {
                    rep = i;
                    break;
                }
            int bits;
            if (rep >= 0) {
                s.main = uint16_t(258 + rep);
                s.len = int16_t(LengthSlot(tok.length, s.lenExtra, bits));
                s.lenBits = uint8_t(bits);
                for (int j = rep; j > 0; --j)
                    oldDist_[j] = oldDist_[j - 1];
                oldDist_[0] = d;
            } else {
                s.main = uint16_t(262 + LengthSlot(tok.length - DistanceBonus(d), s.lenExtra, bits));
                s.lenBits = uint8_t(bits);
                s.dist = int16_t(DistanceSlot(d, s.distExtra, bits));
                s.distBits = uint8_t(bits);
                for (int j = 3; j > 0; --j)
                    oldDist_[j] = oldDist_[j - 1];
                oldDist_[0] = d;
                validDists_ = std::min(validDists_ + 1, 4);
            }
        }
        ++fMain[s.main];
        if (s.len >= 0)
            ++fLen[s.len];
        if (s.dist >= 0) {
            ++fDist[s.dist];
            if (s.distBits >= 4)
                ++fAlign[s.distExtra & 15];
        }
        syms.push_back(s);
    }

    std::vector<uint8_t> lengths;
    size_t offsets[] = {0, kMainSymbols, kMainSymbols + kDistSymbols, kMainSymbols + kDistSymbols + kAlignSymbols,
                        kTableSymbols};
    for (int t = 0; t < 4; ++t) {
        std::vector<uint64_t> f(freq.begin() + long(offsets[t]), freq.begin() + long(offsets[t + 1]));
        std::vector<uint8_t> l = CodeLengths(f, kMaxCodeLength);
        lengths.insert(lengths.end(), l.begin(), l.end());
    }
    // The lengths themselves, in the bit-length code: literal lengths and runs of zeros.
    struct LenSym {
        uint8_t sym, extraBits;
        uint32_t extra;
    };
    std::vector<LenSym> lenSyms;
    std::vector<uint64_t> bcFreq(20, 0);
    for (size_t i = 0; i < lengths.size();) {
        size_t run = 0;
        while (i + run < lengths.size() && lengths[i + run] == 0 && run < 138)
            ++run;
        if (run >= 11) {
            lenSyms.push_back({19, 7, uint32_t(run - 11)});
            i += run;
        } else if (run >= 3) {
            lenSyms.push_back({18, 3, uint32_t(run - 3)});
            i += run;
        } else {
            lenSyms.push_back({lengths[i], 0, 0});
            ++i;
        }
        ++bcFreq[lenSyms.back().sym];
    }
    const std::vector<uint8_t> bcLen = CodeLengths(bcFreq, kMaxCodeLength);
    const std::vector<uint32_t> bcCode = Codes(bcLen);

    BitWriter w;
    for (uint8_t l : bcLen) {
        w.Put(l, 4);
        if (l == 15)
            w.Put(0, 4); // a 15 is followed by a zero count; 0 means "the length 15 itself"
    }
    for (const LenSym& s : lenSyms) {
        w.Put(bcCode[s.sym], bcLen[s.sym]);
        w.Put(s.extra, s.extraBits);
    }
    std::vector<uint8_t> lMain(lengths.begin(), lengths.begin() + kMainSymbols);
    std::vector<uint8_t> lDist(lengths.begin() + long(offsets[1]), lengths.begin() + long(offsets[2]));
    std::vector<uint8_t> lAlign(lengths.begin() + long(offsets[2]), lengths.begin() + long(offsets[3]));
    std::vector<uint8_t> lLen(lengths.begin() + long(offsets[3]), lengths.end());
    const std::vector<uint32_t> cMain = Codes(lMain), cDist = Codes(lDist), cAlign = Codes(lAlign), cLen = Codes(lLen);
    for (const Sym& s : syms) {
        w.Put(cMain[s.main], lMain[s.main]);
        if (s.main >= 262) {
            w.Put(s.lenExtra, s.lenBits);
            w.Put(cDist[size_t(s.dist)], lDist[size_t(s.dist)]);
            if (s.distBits >= 4) {
                if (s.distBits > 4)
                    w.Put(uint32_t(s.distExtra >> 4), s.distBits - 4);
                w.Put(cAlign[s.distExtra & 15], lAlign[s.distExtra & 15]);
            } else {
                w.Put(uint32_t(s.distExtra), s.distBits);
            }
        } else if (s.main >= 258) {
            w.Put(cLen[size_t(s.len)], lLen[size_t(s.len)]);
            w.Put(s.lenExtra, s.lenBits);
        }
    }
    const int lastBits = w.Finish();
    const std::string& data = w.Bytes();
    const size_t size = data.size();
    const int sizeBytes = size < 0x100 ? 1 : size < 0x10000 ? 2 : 3;
    if (size >= 0x1000000)
        throw std::runtime_error("a compressed block outgrew its size field");
    const uint8_t flags = uint8_t(0x80 | (last ? 0x40 : 0) | ((sizeBytes - 1) << 3) | ((lastBits - 1) & 7));
    uint8_t check = 0x5a ^ flags;
    std::string header;
    header.push_back(char(flags));
    header.push_back(0);
    for (int i = 0; i < sizeBytes; ++i) {
        const uint8_t b = uint8_t(size >> (8 * i));
        header.push_back(char(b));
        check ^= b;
    }
    header[1] = char(check);
    out += header;
    out += data;
}

std::string Rar5Compressor::Compress(const uint8_t* data, size_t len, bool solid)
{
    if (!solid) {
        history_.clear();
        validDists_ = 0;
        memset(oldDist_, 0, sizeof oldDist_);
    }
    // The window the matcher sees: what the decoder still holds of earlier entries, then this one.
    std::vector<uint8_t> win;
    win.reserve(history_.size() + len + 8);
    win.insert(win.end(), history_.begin(), history_.end());
    win.insert(win.end(), data, data + len);
    const size_t start = history_.size();
    if (win.size() >= kNone)
        throw std::length_error("an entry of 4 GiB or more is beyond this compressor");
    win.resize(win.size() + 8, 0); // hashing reads four bytes ahead

    std::vector<Token> tokens;
    tokens.reserve(len / 3 + 16);
    // The distance list as the matcher assumes it is mirrored from the one the encoder keeps.
    uint64_t savedDist[4];
    memcpy(savedDist, oldDist_, sizeof savedDist);
    const int savedValid = validDists_;
    FindMatches(win.data(), start, start + len, tokens);
    memcpy(oldDist_, savedDist, sizeof savedDist);
    validDists_ = savedValid;

    std::string out;
    for (size_t from = 0; from < tokens.size(); from += kBlockTokens)
        EncodeBlock(tokens, from, std::min(tokens.size(), from + kBlockTokens), from + kBlockTokens >= tokens.size(),
                    out);

    win.resize(start + len);
    const size_t keep = std::min<size_t>(win.size(), size_t(dictionary_));
    history_.assign(win.end() - long(keep), win.end());
    return out;
}

} // namespace rarwriter
