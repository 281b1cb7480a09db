#include "libs/unrar/unpack/rar29/Filters29.h"

#include <cstdlib>
#include <cstring>

#include "libs/unrar/Bytes.h"
#include "libs/unrar/unrar.h"

namespace unrar::rar29 {

namespace {

constexpr size_t kMaxDefinitions = 1024;
constexpr size_t kMaxPending = 8192;
constexpr uint32_t kGlobalArea = 0x2000 - 0x40; // user global data the machine accepts

// The standard programs, known by their size and checksum.
struct Known {
    uint32_t size, crc;
    FilterType type;
};
constexpr Known kKnown[] = {
    {53, 0xad576887, FilterType::E8},     {57, 0x3cd7e57e, FilterType::E8E9},
    {120, 0x3769893f, FilterType::Itanium}, {29, 0x0e06077d, FilterType::Delta},
    {149, 0x1c2c5dc8, FilterType::Rgb},   {216, 0xbc85e701, FilterType::Audio},
};

// Bits of a filter record, most significant first, zeros past its end.
class RecordBits {
public:
    RecordBits(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    uint32_t Peek16() const
    {
        uint32_t v = 0;
        for (size_t i = 0; i < 3; ++i) {
            size_t at = size_t(pos_ / 8) + i;
            v = (v << 8) | (at < n_ ? p_[at] : 0);
        }
        return (v >> (8 - (pos_ & 7))) & 0xffff;
    }
    void Skip(int n) { pos_ += uint64_t(n); }
    uint32_t Get(int n)
    {
        uint32_t v = Peek16() >> (16 - n);
        Skip(n);
        return v;
    }
    bool Overrun() const { return pos_ > uint64_t(n_) * 8; }

    // The machine's variable-length numbers: 4, 8, 16 or 32 bits behind a 2-bit tag.
    uint32_t Number()
    {
        uint32_t v = Peek16();
        switch (v & 0xc000) {
        case 0:
            Skip(6);
            return (v >> 10) & 0x0f;
        case 0x4000:
            if ((v & 0x3c00) == 0) {
                Skip(14);
                return 0xffffff00 | ((v >> 2) & 0xff);
            }
            Skip(10);
            return (v >> 6) & 0xff;
        case 0x8000:
            Skip(2);
            return Get(16);
        default: {
            Skip(2);
            uint32_t hi = Get(16);
            return (hi << 16) | Get(16);
        }
        }
    }

private:
    const uint8_t *p_;
    size_t n_;
    uint64_t pos_ = 0;
};

void E8(uint8_t *data, uint32_t size, uint32_t fileOffset, bool e9)
{
    constexpr uint32_t kFileSize = 0x1000000;
    if (size < 5)
        return;
    for (uint32_t pos = 0; pos < size - 4;) {
        uint8_t b = data[pos++];
        if (b != 0xe8 && !(e9 && b == 0xe9))
            continue;
        uint32_t offset = pos + fileOffset;
        uint32_t addr = Le32(data + pos);
        uint32_t out = addr;
        bool write = false;
        if (addr & 0x80000000) {
            if (((addr + offset) & 0x80000000) == 0) {
                out = addr + kFileSize;
                write = true;
            }
        } else if ((addr - kFileSize) & 0x80000000) {
            out = addr - offset;
            write = true;
        }
        if (write) {
            data[pos] = uint8_t(out);
            data[pos + 1] = uint8_t(out >> 8);
            data[pos + 2] = uint8_t(out >> 16);
            data[pos + 3] = uint8_t(out >> 24);
        }
        pos += 4;
    }
}

uint32_t BundleBits(const uint8_t *d, uint32_t bitPos, int count)
{
    uint32_t v = Le32(d + bitPos / 8) >> (bitPos & 7);
    return v & (0xffffffffu >> (32 - count));
}

void SetBundleBits(uint8_t *d, uint32_t value, uint32_t bitPos, int count)
{
    d += bitPos / 8;
    int shift = int(bitPos & 7);
    uint32_t keep = ~((0xffffffffu >> (32 - count)) << shift);
    value <<= shift;
    for (int i = 0; i < 4; ++i) {
        d[i] = uint8_t((d[i] & keep) | value);
        keep = (keep >> 8) | 0xff000000u;
        value >>= 8;
    }
}

// IA-64 bundles: relative branch targets in the slots the template marks become absolute.
void Itanium(uint8_t *data, uint32_t size, uint32_t fileOffset)
{
    static const uint8_t kSlotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
    if (size < 22)
        return;
    fileOffset >>= 4;
    for (uint32_t pos = 0; pos < size - 21; pos += 16, ++fileOffset) {
        uint8_t *b = data + pos;
        int tmpl = (b[0] & 0x1f) - 0x10;
        if (tmpl < 0)
            continue;
        uint8_t mask = kSlotMasks[tmpl];
        for (int slot = 0; slot < 3; ++slot) {
            if (!(mask & (1 << slot)))
                continue;
            uint32_t at = uint32_t(slot) * 41 + 5;
            if (BundleBits(b, at + 37, 4) != 5)
                continue;
            uint32_t target = BundleBits(b, at + 13, 20);
            SetBundleBits(b, (target - fileOffset) & 0xfffff, at + 13, 20);
        }
    }
}

bool Delta(uint8_t *mem, uint32_t size, uint32_t channels)
{
    if (size > kVmMemory / 2 || channels == 0 || channels > 1024)
        return false;
    const uint8_t *src = mem;
    uint8_t *dst = mem + size;
    for (uint32_t c = 0; c < channels; ++c) {
        uint8_t prev = 0;
        for (uint32_t i = c; i < size; i += channels)
            dst[i] = prev = uint8_t(prev - *src++);
    }
    return true;
}

bool Rgb(uint8_t *mem, uint32_t size, uint32_t widthReg, uint32_t posR)
{
    uint32_t width = widthReg - 3;
    if (size > kVmMemory / 2 || size < 3 || width > size || posR > 2)
        return false;
    const uint8_t *src = mem;
    uint8_t *dst = mem + size;
    for (uint32_t c = 0; c < 3; ++c) {
        uint32_t prev = 0;
        for (uint32_t i = c; i < size; i += 3) {
            uint32_t predicted = prev;
            if (i >= width + 3) {
                uint32_t up = dst[i - width], upLeft = dst[i - width - 3];
                predicted = prev + up - upLeft;
                int pa = abs(int(predicted - prev)), pb = abs(int(predicted - up)),
                    pc = abs(int(predicted - upLeft));
                if (pa <= pb && pa <= pc)
                    predicted = prev;
                else if (pb <= pc)
                    predicted = up;
                else
                    predicted = upLeft;
            }
            dst[i] = uint8_t(predicted - *src++);
            prev = dst[i];
        }
    }
    for (uint32_t i = posR; i + 2 < size; i += 3) {
        uint8_t g = dst[i + 1];
        dst[i] = uint8_t(dst[i] + g);
        dst[i + 2] = uint8_t(dst[i + 2] + g);
    }
    return true;
}

// Sound: each channel predicted from its last deltas with weights that adapt every 32 samples.
bool Audio(uint8_t *mem, uint32_t size, uint32_t channels)
{
    if (size > kVmMemory / 2 || channels == 0 || channels > 128)
        return false;
    const uint8_t *src = mem;
    uint8_t *dst = mem + size;
    for (uint32_t c = 0; c < channels; ++c) {
        uint32_t prevByte = 0, prevDelta = 0, dif[7] = {};
        int d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
        for (uint32_t i = c, count = 0; i < size; i += channels, ++count) {
            d3 = d2;
            d2 = int(prevDelta) - d1;
            d1 = int(prevDelta);
            uint32_t predicted = 8 * prevByte + uint32_t(k1 * d1 + k2 * d2 + k3 * d3);
            predicted = (predicted >> 3) & 0xff;
            uint32_t cur = *src++;
            predicted -= cur;
            dst[i] = uint8_t(predicted);
            prevDelta = uint32_t(int8_t(uint8_t(predicted - prevByte)));
            prevByte = predicted; // not cut to a byte: the next prediction sees the borrow
            int d = int(int8_t(uint8_t(cur))) * 8;
            dif[0] += uint32_t(abs(d));
            dif[1] += uint32_t(abs(d - d1));
            dif[2] += uint32_t(abs(d + d1));
            dif[3] += uint32_t(abs(d - d2));
            dif[4] += uint32_t(abs(d + d2));
            dif[5] += uint32_t(abs(d - d3));
            dif[6] += uint32_t(abs(d + d3));
            if ((count & 0x1f) == 0) {
                uint32_t minDif = dif[0], best = 0;
                dif[0] = 0;
                for (uint32_t j = 1; j < 7; ++j) {
                    if (dif[j] < minDif) {
                        minDif = dif[j];
                        best = j;
                    }
                    dif[j] = 0;
                }
                switch (best) {
                case 1: if (k1 >= -16) --k1; break;
                case 2: if (k1 < 16) ++k1; break;
                case 3: if (k2 >= -16) --k2; break;
                case 4: if (k2 < 16) ++k2; break;
                case 5: if (k3 >= -16) --k3; break;
                case 6: if (k3 < 16) ++k3; break;
                default: break;
                }
            }
        }
    }
    return true;
}

} // namespace

void FilterSet::Reset()
{
    defs_.clear();
    pending_.clear();
    last_ = 0;
}

int FilterSet::Add(uint8_t first, const uint8_t *code, size_t size, uint64_t pos)
{
    RecordBits in(code, size);
    size_t index = last_;
    if (first & 0x80) {
        uint32_t n = in.Number();
        if (n == 0)
            Reset(); // the packer starts its filter numbering over
        else
            index = n - 1;
    }
    if (index > defs_.size())
        return ERAR_BAD_DATA;
    last_ = index;
    bool fresh = index == defs_.size();
    if (fresh && defs_.size() >= kMaxDefinitions)
        return ERAR_BAD_DATA;
    if (pending_.size() >= kMaxPending)
        return ERAR_BAD_DATA;

    PendingFilter f;
    uint32_t blockStart = in.Number();
    if (first & 0x40)
        blockStart += 258;
    f.start = pos + blockStart;
    uint32_t length = 0;
    bool newLength = (first & 0x20) != 0;
    if (newLength)
        length = in.Number();
    else if (!fresh)
        length = defs_[index].lastLength;
    f.length = length;
    f.r[4] = length;
    if (first & 0x10) {
        uint32_t mask = in.Get(7);
        for (int i = 0; i < 7; ++i)
            if (mask & (1u << i))
                f.r[i] = in.Number();
    }
    // Our filters take the block length from the record, not from a register set apart from it.
    if (f.r[4] != length)
        return ERAR_BAD_DATA;

    if (fresh) {
        uint32_t codeSize = in.Number();
        if (codeSize == 0 || codeSize >= 0x10000 || codeSize > size)
            return ERAR_BAD_DATA;
        std::vector<uint8_t> prog(codeSize);
        for (uint32_t i = 0; i < codeSize; ++i)
            prog[i] = uint8_t(in.Get(8));
        if (in.Overrun())
            return ERAR_BAD_DATA;
        uint32_t crc = Crc32(0, prog.data(), prog.size());
        const Known *k = nullptr;
        for (const Known &c : kKnown)
            if (c.size == codeSize && c.crc == crc)
                k = &c;
        if (!k)
            return ERAR_UNKNOWN_FORMAT; // a program of its own: only the machine could run it
        defs_.push_back({k->type, 0});
    }
    if (newLength)
        defs_[index].lastLength = length;
    f.type = defs_[index].type;

    if (first & 0x08) {
        // Global data for the program; the standard filters do not read it.
        uint32_t n = in.Number();
        if (n > kGlobalArea)
            return ERAR_BAD_DATA;
        in.Skip(int(n) * 8);
    }
    if (in.Overrun())
        return ERAR_BAD_DATA;
    if (f.length > kVmMemory)
        return ERAR_BAD_DATA;
    pending_.push_back(f);
    return 0;
}

uint8_t *RunFilter(const PendingFilter &f, uint8_t *mem, uint64_t fileOffset)
{
    uint32_t size = f.length;
    uint32_t offset = uint32_t(fileOffset);
    switch (f.type) {
    case FilterType::E8: E8(mem, size, offset, false); return mem;
    case FilterType::E8E9: E8(mem, size, offset, true); return mem;
    case FilterType::Itanium: Itanium(mem, size, offset); return mem;
    // A filter refused by its own checks leaves the block as it was, as the machine does.
    case FilterType::Delta: return Delta(mem, size, f.r[0]) ? mem + size : mem;
    case FilterType::Rgb: return Rgb(mem, size, f.r[0], f.r[1]) ? mem + size : mem;
    case FilterType::Audio: return Audio(mem, size, f.r[0]) ? mem + size : mem;
    }
    return mem;
}

} // namespace unrar::rar29
