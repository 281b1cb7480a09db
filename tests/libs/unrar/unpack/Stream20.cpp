/*
 * Writes RAR 2.0 bit streams, and builds random valid ones that use many kinds of symbol.
 * Everything goes through Put into bytes_; the table writers come first, since they fix the code
 * widths that later symbols rely on, and sent_ remembers the last lengths so that new ones can go
 * out as differences. RandomStream20 drives a Stream20 while counting the unpacked bytes, which
 * keeps its distances within what has been produced.
 */
#include "tests/libs/unrar/unpack/Stream20.h"

#include <algorithm>
#include <random>

namespace unpacktest {

// Highest bit first. used_ starts at 8, so the first bit written adds the first byte.
void Stream20::Put(uint32_t v, int n)
{
    for (int i = n - 1; i >= 0; --i) {
        if (used_ == 8) {
            bytes_.push_back(0);
            used_ = 0;
        }
        bytes_.back() = char(bytes_.back() | (((v >> i) & 1) << (7 - used_)));
        ++used_;
    }
}

void Stream20::LzTables(int mainBits, bool asChanges)
{
    mainBits_ = mainBits;
    Put(0, 1); // not multimedia
    Put(asChanges, 1);
    std::vector<uint8_t> lengths(298, uint8_t(mainBits));
    // 48 distance and 28 repeat-length symbols follow the 298 main ones in a single list of 374
    // lengths.
    lengths.insert(lengths.end(), 48, 6);
    lengths.insert(lengths.end(), 28, 5);
    Lengths(lengths, asChanges);
}

void Stream20::AudioTables(int channels, bool asChanges)
{
    Put(1, 1);
    Put(asChanges, 1);
    Put(uint32_t(channels - 1), 2);
    Lengths(std::vector<uint8_t>(size_t(257 * channels), 9), asChanges);
}

void Stream20::Literal(const std::string& s)
{
    // The cast keeps bytes from 0x80 up from turning into huge symbol numbers where char is
    // signed.
    for (char c : s)
        Main(uint8_t(c));
}

void Stream20::Match(uint32_t len, uint32_t dist)
{
    // These first slots carry no extra bits, so Match(3, 4) is just main symbol 270 and distance
    // code 3.
    Main(270 + len - 3);
    Put(dist - 1, 6);
}

void Stream20::Lengths(const std::vector<uint8_t>& lengths, bool asChanges)
{
    for (int i = 0; i < 19; ++i)
        Put(5, 4); // the length code: every symbol in 5 bits
    for (size_t i = 0; i < lengths.size();) {
        // Now and then a run of the previous length (3 to 6 of them) in one symbol.
        size_t run = 0;
        while (i > 0 && run < 6 && i + run < lengths.size() && lengths[i + run] == lengths[i - 1])
            ++run;
        // Requiring a multiple of 7 mixes runs with single lengths. At i = 7 with six equal
        // lengths ahead, it writes 16 and then 3, and i moves to 13.
        if (run >= 3 && i % 7 == 0) {
            Put(16, 5);
            Put(uint32_t(run - 3), 2);
            i += run;
            continue;
        }
        // Changes are taken modulo 16: going from 9 to 10 sends 1, and from 10 to 9 sends 15.
        Put(asChanges ? uint32_t((lengths[i] - sent_[i]) & 15) : lengths[i], 5);
        ++i;
    }
    std::copy(lengths.begin(), lengths.end(), sent_);
}

namespace {

struct Slot {
    uint32_t base, bits;
};
// The base counts from 0, and callers add the smallest length or distance. For length slot 10 it
// is 8 + 2 + 2 = 12, with 1 extra bit.
Slot SlotOf(uint32_t i, uint32_t (*bitsOf)(uint32_t))
{
    uint32_t base = 0;
    for (uint32_t j = 0; j < i; ++j)
        base += 1u << bitsOf(j);
    return {base, bitsOf(i)};
}
uint32_t LengthBits(uint32_t i) { return i < 8 ? 0 : i / 4 - 1; }
// Capped at 16 bits from slot 34 on, which makes the 48 slots end at distance 1 MiB.
uint32_t DistBits(uint32_t i) { return i < 4 ? 0 : std::min(i / 2 - 1, 16u); }
uint32_t ShortBits(uint32_t i)
{
    static const uint32_t bits[8] = {2, 2, 3, 4, 5, 6, 6, 6};
    return bits[i];
}

} // namespace

RandomStream RandomStream20(uint32_t seed, uint64_t atLeast)
{
    std::mt19937 rng(seed);
    auto below = [&](uint32_t n) { return uint32_t(rng() % n); };
    Stream20 w;
    uint64_t made = 0;
    uint32_t old[4] = {}, at = 0, lastDist = 0, lastLen = 0;
    // Every kind of match must pass through here, repeats included, so that the ring of four
    // distances and the last match stay in step with the decoder's.
    auto match = [&](uint32_t len, uint32_t dist) {
        old[at++ & 3] = dist;
        lastDist = dist;
        lastLen = len;
        made += len;
    };
    bool audio = false;
    int channels = 1;
    auto tables = [&](bool toAudio, int ch) {
        // Differences only make sense against lengths of the same layout, so a change of kind or
        // channel count forces whole tables.
        bool same = toAudio == audio && ch == channels;
        audio = toAudio;
        channels = ch;
        if (audio)
            w.AudioTables(ch, same && below(2));
        else
            w.LzTables(9 + int(below(2)), same && below(2));
    };
    tables(below(2), 1 + int(below(4)));
    while (made < atLeast) {
        uint32_t r = below(1000);
        if (audio) {
            if (r < 3) {
                w.Audio(256);
                tables(below(2), 1 + int(below(4)));
                continue;
            }
            // Mostly small differences, so that the predictor has something to adapt to.
            w.Audio(r < 300 ? below(256) : r < 650 ? below(4) : 256 - 1 - below(3));
            ++made;
            continue;
        }
        if (r < 3) {
            w.Main(269);
            tables(below(3) == 0, 1 + int(below(4)));
            continue;
        }
        // The first two bytes are plain literals, because a match needs something to copy from.
        if (r < 450 || made < 2) {
            w.Main(below(256));
            ++made;
            continue;
        }
        if (r < 500 && lastLen > 0) {
            w.Main(256);
            match(lastLen, lastDist);
            continue;
        }
        // A zero in the ring means fewer than four matches so far, and then no repeat is tried.
        if (r < 600 && std::all_of(old, old + 4, [&](uint32_t d) { return d > 0 && d <= made; })) {
            // k = 0 picks the newest distance, k = 3 the oldest.
            uint32_t k = below(4), dist = old[(at - 1 - k) & 3], slot = below(28);
            Slot s = SlotOf(slot, LengthBits);
            uint32_t extra = s.bits ? below(1u << s.bits) : 0;
            w.Main(257 + k);
            w.Put(slot, 5); // the repeat-length code
            w.Put(extra, int(s.bits));
            // The additions for far distances are never written; the decoder makes them itself, so
            // they must be counted here or `made` would be wrong.
            match(s.base + extra + 2 + (dist >= 0x101) + (dist >= 0x2000) + (dist >= 0x40000), dist);
            continue;
        }
        if (r < 700) {
            uint32_t slot = below(8);
            Slot s = SlotOf(slot, ShortBits);
            uint32_t extra = below(1u << s.bits), dist = s.base + extra + 1;
            // Drawing again is fine here because nothing of this match has been written yet.
            if (dist > made)
                continue;
            w.Main(261 + slot);
            w.Put(extra, int(s.bits));
            match(2, dist);
            continue;
        }
        uint32_t lslot = below(28), dslot = 0;
        // Finds the last slot whose smallest distance is within reach. With 10 bytes made that is
        // slot 6, distances 9 to 12; a draw of 11 or 12 is dropped below.
        while (dslot + 1 < 48 && SlotOf(dslot + 1, DistBits).base + 1 <= made)
            ++dslot;
        dslot = below(dslot + 1);
        Slot l = SlotOf(lslot, LengthBits), d = SlotOf(dslot, DistBits);
        uint32_t lextra = l.bits ? below(1u << l.bits) : 0, dextra = d.bits ? below(1u << d.bits) : 0;
        uint32_t dist = d.base + dextra + 1;
        if (dist > made)
            continue;
        w.Main(270 + lslot);
        w.Put(lextra, int(l.bits));
        w.Put(dslot, 6);
        w.Put(dextra, int(d.bits));
        match(l.base + lextra + 3 + (dist >= 0x2000) + (dist >= 0x40000), dist);
    }
    w.Put(0, 16);
    // The last match is written whole, so `made` can exceed `atLeast`.
    return {w.Bytes(), made};
}

} // namespace unpacktest
