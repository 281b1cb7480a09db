// RAR 2.0 (unpack versions 20 and 26): LZ with prefix codes sent as code lengths, which are
// themselves coded with a 19-symbol code and may be sent as changes to the previous lengths.
// A block may instead be multimedia data of 1 to 4 interleaved channels: each byte is coded as
// the difference from a prediction made by a small adaptive filter per channel.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "libs/unrar/unpack/Huffman.h"
#include "libs/unrar/unpack/WindowUnpacker.h"
#include "libs/unrar/unrar.h"

namespace unrar {

namespace {

constexpr uint32_t kMainSymbols = 298; // 256 literals, repeats, short matches, new tables, lengths
constexpr uint32_t kDistSymbols = 48;
constexpr uint32_t kRepSymbols = 28;    // lengths of matches at an old distance
constexpr uint32_t kAudioSymbols = 257; // 256 differences and new tables
constexpr uint32_t kLengthSymbols = 19; // the code that sends the other codes' lengths
constexpr uint32_t kMaxChannels = 4;
constexpr uint32_t kLzLengths = kMainSymbols + kDistSymbols + kRepSymbols;
constexpr uint32_t kMaxLengths = kAudioSymbols * kMaxChannels;

constexpr uint32_t kNewTables = 269;
constexpr uint32_t kAudioNewTables = 256;

// Base values and extra bits of the length, distance and short-distance slots: each slot's
// range begins where the previous one's ends.
struct Slots {
    uint32_t base[kDistSymbols];
    uint8_t bits[kDistSymbols];
};

Slots MakeSlots(uint32_t count, uint32_t (*bitsOf)(uint32_t))
{
    Slots s = {};
    uint32_t base = 0;
    for (uint32_t i = 0; i < count; ++i) {
        s.base[i] = base;
        s.bits[i] = uint8_t(bitsOf(i));
        base += 1u << s.bits[i];
    }
    return s;
}

const Slots& LengthSlots()
{
    static const Slots s = MakeSlots(kRepSymbols, [](uint32_t i) { return i < 8 ? 0u : i / 4 - 1; });
    return s;
}
const Slots& DistSlots()
{
    static const Slots s = MakeSlots(kDistSymbols, [](uint32_t i) { return i < 4 ? 0u : std::min(i / 2 - 1, 16u); });
    return s;
}
const Slots& ShortDistSlots()
{
    static const Slots s = MakeSlots(8, [](uint32_t i) {
        static const uint8_t bits[8] = {2, 2, 3, 4, 5, 6, 6, 6};
        return uint32_t(bits[i]);
    });
    return s;
}

// A far match pays for its distance only when long, so its length is sent less that much.
uint32_t FarBonus(uint32_t dist) { return uint32_t(dist >= 0x2000) + uint32_t(dist >= 0x40000); }

// One channel's predictor: the next byte is guessed from the last one and its last four
// differences (and the other channel's last difference), with weights that move every 32 bytes
// towards whichever single term would have predicted best.
struct Channel {
    int weight[5] = {};
    int delta[4] = {}; // the last difference, then the changes between older ones
    int lastDelta = 0;
    uint32_t error[11] = {};
    uint32_t count = 0;
    uint8_t last = 0;

    uint8_t Decode(uint32_t code, int& crossDelta)
    {
        ++count;
        delta[3] = delta[2];
        delta[2] = delta[1];
        delta[1] = lastDelta - delta[0];
        delta[0] = lastDelta;
        int guess = 8 * last + weight[4] * crossDelta;
        for (int i = 0; i < 4; ++i)
            guess += weight[i] * delta[i];
        uint8_t value = uint8_t((guess >> 3) - int(code));

        int d = int(int8_t(uint8_t(code))) * 8;
        error[0] += uint32_t(std::abs(d));
        for (int i = 0; i < 4; ++i) {
            error[1 + 2 * i] += uint32_t(std::abs(d - delta[i]));
            error[2 + 2 * i] += uint32_t(std::abs(d + delta[i]));
        }
        error[9] += uint32_t(std::abs(d - crossDelta));
        error[10] += uint32_t(std::abs(d + crossDelta));

        crossDelta = lastDelta = int8_t(uint8_t(value - last));
        last = value;

        if ((count & 31) == 0) {
            uint32_t best = 0;
            for (uint32_t i = 1; i < 11; ++i)
                if (error[i] < error[best])
                    best = i;
            memset(error, 0, sizeof error);
            if (best > 0) {
                int& w = weight[(best - 1) / 2];
                if (best & 1) {
                    if (w >= -16)
                        --w;
                } else if (w < 16) {
                    ++w;
                }
            }
        }
        return value;
    }
};

class Unpack20 : public WindowUnpacker {
public:
    explicit Unpack20(uint64_t dictSize) : WindowUnpacker(dictSize) {}

protected:
    void ResetModel() override;
    void StartEntry() override {}
    int Decode(uint64_t until) override;
    void EndEntry() override;

private:
    int ReadTables();
    int Step();
    void Match(uint32_t dist, uint32_t len);
    uint32_t SlotValue(const Slots& s, uint32_t slot) { return s.base[slot] + Bits(s.bits[slot]); }

    HuffmanTable main_, dist_, rep_;
    HuffmanTable audio_[kMaxChannels];
    uint8_t lengths_[kMaxLengths] = {}; // as last sent, for tables sent as changes
    bool tablesRead_ = false;

    bool audioMode_ = false;
    uint32_t channels_ = 1, channel_ = 0;
    Channel channel[kMaxChannels];
    int crossDelta_ = 0;

    uint32_t oldDist_[4] = {};
    uint32_t oldDistAt_ = 0;
    uint32_t lastDist_ = 0, lastLength_ = 0;
};

void Unpack20::ResetModel()
{
    memset(lengths_, 0, sizeof lengths_);
    tablesRead_ = false;
    audioMode_ = false;
    channels_ = 1;
    channel_ = 0;
    for (Channel& c : channel)
        c = Channel();
    crossDelta_ = 0;
    memset(oldDist_, 0, sizeof oldDist_);
    oldDistAt_ = 0;
    lastDist_ = lastLength_ = 0;
}

int Unpack20::ReadTables()
{
    audioMode_ = Bits(1);
    if (!Bits(1))
        memset(lengths_, 0, sizeof lengths_);
    uint32_t count = kLzLengths;
    if (audioMode_) {
        channels_ = Bits(2) + 1;
        if (channel_ >= channels_)
            channel_ = 0;
        count = kAudioSymbols * channels_;
    }

    uint8_t codeLengths[kLengthSymbols];
    for (uint8_t& l : codeLengths)
        l = uint8_t(Bits(4));
    HuffmanTable lengthCode;
    if (!lengthCode.Build(codeLengths, kLengthSymbols))
        return ERAR_BAD_DATA;

    uint8_t lengths[kMaxLengths];
    for (uint32_t i = 0; i < count;) {
        if (Overrun())
            return ERAR_BAD_DATA;
        uint32_t sym = lengthCode.Decode(in_);
        if (sym < 16) {
            lengths[i] = uint8_t((sym + lengths_[i]) & 15);
            ++i;
        } else if (sym == 16) { // the previous length again
            uint32_t n = Bits(2) + 3;
            if (i == 0)
                continue;
            for (; n > 0 && i < count; --n, ++i)
                lengths[i] = lengths[i - 1];
        } else if (sym < kLengthSymbols) { // zeros
            uint32_t n = sym == 17 ? Bits(3) + 3 : Bits(7) + 11;
            for (; n > 0 && i < count; --n)
                lengths[i++] = 0;
        } else {
            return ERAR_BAD_DATA;
        }
    }
    if (Overrun())
        return ERAR_BAD_DATA;

    bool ok = true;
    if (audioMode_) {
        for (uint32_t c = 0; c < channels_; ++c)
            ok = ok && audio_[c].Build(lengths + c * kAudioSymbols, kAudioSymbols);
    } else {
        ok = main_.Build(lengths, kMainSymbols) && dist_.Build(lengths + kMainSymbols, kDistSymbols) &&
             rep_.Build(lengths + kMainSymbols + kDistSymbols, kRepSymbols);
    }
    if (!ok)
        return ERAR_BAD_DATA;
    memcpy(lengths_, lengths, count);
    tablesRead_ = true;
    return 0;
}

void Unpack20::Match(uint32_t dist, uint32_t len)
{
    oldDist_[oldDistAt_++ & 3] = dist;
    lastDist_ = dist;
    lastLength_ = len;
    Copy(dist, len);
}

int Unpack20::Decode(uint64_t until)
{
    if (!tablesRead_)
        if (int r = ReadTables())
            return r;
    while (Pos() < until) {
        if (int r = Step())
            return r;
        if (Overrun())
            return ERAR_BAD_DATA;
    }
    return 0;
}

int Unpack20::Step()
{
    if (audioMode_) {
        uint32_t sym = audio_[channel_].Decode(in_);
        if (sym == kAudioNewTables)
            return ReadTables();
        if (sym > kAudioNewTables)
            return ERAR_BAD_DATA;
        Put(channel[channel_].Decode(sym, crossDelta_));
        if (++channel_ == channels_)
            channel_ = 0;
        return 0;
    }

    uint32_t sym = main_.Decode(in_);
    if (sym < 256) {
        Put(uint8_t(sym));
        return 0;
    }
    if (sym >= kMainSymbols)
        return ERAR_BAD_DATA;
    if (sym > kNewTables) { // a length slot, then a distance
        uint32_t len = SlotValue(LengthSlots(), sym - 270) + 3;
        uint32_t dslot = dist_.Decode(in_);
        if (dslot >= kDistSymbols)
            return ERAR_BAD_DATA;
        uint32_t dist = SlotValue(DistSlots(), dslot) + 1;
        Match(dist, len + FarBonus(dist));
        return 0;
    }
    if (sym == kNewTables)
        return ReadTables();
    if (sym == 256) { // the last match again
        Match(lastDist_, lastLength_);
        return 0;
    }
    if (sym < 261) { // one of the last four distances, with a new length
        uint32_t dist = oldDist_[(oldDistAt_ - (sym - 256)) & 3];
        uint32_t lslot = rep_.Decode(in_);
        if (lslot >= kRepSymbols)
            return ERAR_BAD_DATA;
        uint32_t len = SlotValue(LengthSlots(), lslot) + 2;
        Match(dist, len + (dist >= 0x101) + FarBonus(dist));
        return 0;
    }
    // A two-byte match at a short distance.
    Match(SlotValue(ShortDistSlots(), sym - 261) + 1, 2);
    return 0;
}

void Unpack20::EndEntry()
{
    // An empty entry that starts a stream may still bring the stream's first tables.
    if (!tablesRead_ && (!InputLeft(1) || ReadTables() != 0)) {
        tablesRead_ = false;
        return;
    }
    // New tables for the next entry of a solid stream may follow the last byte of this one.
    if (!InputLeft(5))
        return;
    uint32_t sym = audioMode_ ? audio_[channel_].Decode(in_) : main_.Decode(in_);
    if (sym == (audioMode_ ? kAudioNewTables : kNewTables) && ReadTables() != 0)
        tablesRead_ = false; // nothing half-built is left for the next entry to decode with
}

} // namespace

std::unique_ptr<Unpacker> MakeUnpack20(uint64_t dictSize) { return std::make_unique<Unpack20>(dictSize); }

} // namespace unrar
