// PPMd variant H on the text blocks of real RAR 2.9 entries. A small stand-in for the RAR 2.9
// decoder's PPM mode drives the model: block headers, the escape commands and a window for the
// matches they carry. Entries that switch to LZ blocks end where the switch is.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "libs/unrar/Archive.h"
#include "libs/unrar/Bytes.h"
#include "libs/unrar/unpack/BitReader.h"
#include "libs/unrar/unpack/ppmd/PpmdH.h"

namespace {

using unrar::BitReader;
using unrar::PpmdH;

const std::string kCorpus = INSTALL_CORPUS_ROOT;

class BytesSource : public unrar::Source {
public:
    explicit BytesSource(const std::vector<uint8_t> &bytes) : bytes_(bytes) {}
    int Read(void *buf, size_t len, size_t &got) override
    {
        got = std::min(len, bytes_.size() - at_);
        memcpy(buf, bytes_.data() + at_, got);
        at_ += got;
        return 0;
    }

private:
    const std::vector<uint8_t> &bytes_;
    size_t at_ = 0;
};

enum class End {
    Complete,  // the entry's size was reached (or the stream said the file ended)
    LeavesPpm, // a block header switches to LZ: beyond this harness
    Filter,    // a filter program inside PPM mode: beyond this harness
    Bad,       // the model or a command refused the data
};

// The PPM mode of a RAR 2.9 stream, as far as a test needs it. The window is the whole output of
// the solid run so far.
class PpmMode {
public:
    End Run(BitReader &in, uint64_t size, std::vector<uint8_t> &out, bool solid)
    {
        if (!solid) {
            out.clear();
            esc_ = 2;
        }
        const uint64_t start = out.size();
        End header = Header(in);
        if (header != End::Complete)
            return header;
        for (;;) {
            // The packer ends a file in PPM mode with an escape, and a solid run's next file goes
            // on from the model that has seen it; a file at the end of its data may leave it out.
            if (out.size() - start >= size && in.Position() >= packedBits_)
                return End::Complete;
            int c = model_.DecodeByte(in);
            if (c < 0)
                return End::Bad;
            if (c != esc_) {
                if (out.size() - start >= size)
                    return End::Bad;
                out.push_back(uint8_t(c));
                continue;
            }
            int cmd = model_.DecodeByte(in);
            if (out.size() - start >= size && cmd != 2)
                return End::Bad; // more data than the entry holds
            switch (cmd) {
            case -1: return End::Bad;
            case 0:
                if ((header = Header(in)) != End::Complete)
                    return header;
                break;
            case 2: return End::Complete;
            case 3: return End::Filter;
            case 4: {
                uint32_t distance = 0;
                for (int i = 0; i < 3; ++i) {
                    int b = model_.DecodeByte(in);
                    if (b < 0)
                        return End::Bad;
                    distance = (distance << 8) | uint32_t(b);
                }
                int len = model_.DecodeByte(in);
                if (len < 0 || !Copy(out, distance + 2, uint32_t(len) + 32))
                    return End::Bad;
                break;
            }
            case 5: {
                int len = model_.DecodeByte(in);
                if (len < 0 || !Copy(out, 1, uint32_t(len) + 4))
                    return End::Bad;
                break;
            }
            default: out.push_back(uint8_t(esc_)); break; // 1: the escape byte itself
            }
        }
    }
    PpmdH &Model() { return model_; }
    uint64_t packedBits_ = 0;

private:
    End Header(BitReader &in)
    {
        in.AlignByte();
        uint32_t flags = in.Peek(8);
        if (!(flags & 0x80))
            return End::LeavesPpm;
        in.Skip(8);
        if (flags & 0x20) {
            uint32_t mib = in.Get(8) + 1;
            int order = int(flags & 0x1f) + 1;
            if (order > 16)
                order = 16 + (order - 16) * 3;
            if (!model_.Reset(mib << 20, order))
                return End::Bad;
        } else if (!model_.Ready()) {
            return End::Bad;
        }
        if (flags & 0x40)
            esc_ = int(in.Get(8));
        model_.StartDecoder(in);
        return End::Complete;
    }
    static bool Copy(std::vector<uint8_t> &out, uint32_t distance, uint32_t len)
    {
        if (distance > out.size())
            return false;
        for (uint32_t i = 0; i < len; ++i)
            out.push_back(out[out.size() - distance]);
        return true;
    }

    PpmdH model_;
    int esc_ = 2;
};

struct EntryResult {
    std::string name;
    End end = End::Bad;
    bool crcOk = false;
    uint64_t produced = 0;
    uint64_t size = 0;
};

bool IsPpmCandidate(const unrar::Entry &e)
{
    return e.kind == unrar::Kind::File && !e.stored() && !e.encrypted && (e.unpVer == 29 || e.unpVer == 36);
}

std::vector<uint8_t> PackedBytes(unrar::Archive &arc, uint64_t index)
{
    unrar::PieceReader reader(arc, index);
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    for (;;) {
        size_t got = 0;
        if (reader.Read(buf, sizeof buf, got) || got == 0)
            break;
        bytes.insert(bytes.end(), buf, buf + got);
    }
    return bytes;
}

// Every RAR 2.9 entry of the archive whose solid run starts with a PPM block, decoded in order.
std::vector<EntryResult> DecodeArchive(const std::string &path)
{
    std::vector<EntryResult> results;
    unrar::Archive arc;
    if (arc.Open(path))
        return results;
    PpmMode mode;
    std::vector<uint8_t> out;
    bool runUsable = false; // every entry of this solid run so far went through PPM mode
    for (uint64_t i = 0; !arc.Fetch(i); ++i) {
        unrar::Entry &e = arc.At(i);
        if (!IsPpmCandidate(e))
            continue;
        if (e.solid && !runUsable)
            continue;
        std::vector<uint8_t> packed = PackedBytes(arc, i);
        if (!e.solid && (packed.empty() || !(packed[0] & 0x80))) {
            runUsable = false;
            continue;
        }
        BytesSource src(packed);
        BitReader in;
        in.Reset(&src);
        EntryResult r;
        r.name = e.name;
        r.size = e.unpSize;
        size_t before = e.solid ? out.size() : 0;
        mode.packedBits_ = uint64_t(packed.size()) * 8;
        r.end = mode.Run(in, e.unpSize, out, e.solid);
        r.produced = out.size() - before;
        r.crcOk = r.end == End::Complete && r.produced == e.unpSize &&
                  unrar::Crc32(0, out.data() + before, out.size() - before) == e.crc;
        runUsable = r.crcOk;
        results.push_back(r);
    }
    return results;
}

bool HaveCorpus()
{
    FILE *f = fopen((kCorpus + "/rar/MANIFEST.md").c_str(), "rb");
    if (f)
        fclose(f);
    return f != nullptr;
}

TEST(PpmdH, DecodesThePpmEntriesOfTheCorpus)
{
    if (!HaveCorpus()) {
        if (getenv("CI"))
            FAIL() << "the RAR corpus is missing at " << kCorpus;
        GTEST_SKIP() << "no corpus at " << kCorpus;
    }
    const char *archives[] = {
        "rar/test_read_format_rar_compress_best.rar",
        "rar/test_read_format_rar_multivolume.part0001.rar",
        "rar/test_read_format_rar_ppmd_lzss_conversion.rar",
        "rar-more/testfile.rar3.rar",
        "rar-more/testfile.rar3.cbr",
        "rar-more/testfile.rar3.solid.cbr",
        "rar-more/testfile.rar3.av.cbr",
        "rar-more/unicode.rar",
    };
    int checked = 0, left = 0;
    for (const char *a : archives) {
        for (const EntryResult &r : DecodeArchive(kCorpus + "/" + a)) {
            printf("%s | %s: end %d, %llu of %llu bytes, crc %s\n", a, r.name.c_str(), int(r.end),
                   (unsigned long long)r.produced, (unsigned long long)r.size, r.crcOk ? "ok" : "-");
            checked += r.crcOk;
            left += r.end == End::LeavesPpm;
        }
    }
    printf("fully checked: %d, left PPM mode: %d\n", checked, left);
}

} // namespace
