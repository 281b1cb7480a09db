// Seeds for the decoder fuzz targets from real archives: each compressed entry's packed bytes,
// behind the option bytes its target reads (see each target's source), one file per entry in
// OUT/<target>/. Encrypted entries are left out: their packed bytes are noise to a decoder.
//
//   make_seeds OUT first-volume...

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "libs/unrar/Archive.h"
#include "libs/unrar/unrar.h"

namespace {

int Log2Above(uint64_t v, uint64_t base)
{
    int n = 0;
    while ((base << n) < v)
        ++n;
    return n;
}

void Write(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes)
{
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/" + name;
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

std::string Flat(const std::string& s)
{
    std::string out;
    for (char c : s)
        out += (isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
    return out;
}

// The seeds of one entry: its packed bytes, at most `cap` of them, behind each target's header.
void Seeds(const std::string& out, const std::string& tag, const unrar::Entry& e, unrar::Format format,
           const std::vector<uint8_t>& packed)
{
    auto with = [&](std::vector<uint8_t> head) {
        head.insert(head.end(), packed.begin(), packed.end());
        return head;
    };
    uint64_t size = e.unpSizeUnknown ? 0 : e.unpSize;
    if (format == unrar::Format::Rar5) {
        bool v70 = (e.compInfo & 0x3f) == 1;
        uint64_t dict = uint64_t(0x20000) << ((e.compInfo >> 10) & 0x0f);
        uint8_t opts = uint8_t((v70 ? 1 : 0) | (std::min(Log2Above(dict, 0x20000), 3) << 6));
        uint64_t q = std::min<uint64_t>((size + 3) / 4, 0xffffff);
        Write(out + "/unpack50_fuzz", tag, with({opts, uint8_t(q), uint8_t(q >> 8), uint8_t(q >> 16)}));
        return;
    }
    if (e.unpVer >= 29)
        Write(out + "/unpack29_fuzz", tag, with({0})); // mode 0: one entry of unknown size
    const char* target = e.unpVer < 20 ? "unpack15_fuzz" : e.unpVer < 29 ? "unpack20_fuzz" : nullptr;
    uint64_t dict = e.unpVer < 20 ? 0x10000 : uint64_t(0x10000) << ((e.rar4Flags >> 5) & 7);
    uint8_t opts = uint8_t(std::min(Log2Above(dict, 0x10000), 7) << 4);
    uint32_t s = uint32_t(std::min<uint64_t>(size, (4u << 20) - 1));
    if (target)
        Write(out + "/" + target, tag, with({opts, uint8_t(s), uint8_t(s >> 8), uint8_t(s >> 16), uint8_t(s >> 24)}));
    // A RAR 2.9 entry that starts in PPM mode: its range coder's bytes for the PPMd target,
    // after the block's flags (and the memory and escape bytes they announce).
    if (e.unpVer >= 29 && !packed.empty() && (packed[0] & 0x80)) {
        uint8_t flags = packed[0];
        size_t at = 1 + ((flags & 0x20) ? 1 : 0) + ((flags & 0x40) ? 1 : 0);
        if (at < packed.size()) {
            int order = (flags & 0x1f) + 1;
            if (order > 16)
                order = 16 + (order - 16) * 3;
            std::vector<uint8_t> head = {uint8_t(order - 2), 11, 0};
            head.insert(head.end(), packed.begin() + long(at), packed.end());
            Write(out + "/ppmd_fuzz", tag, head);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: make_seeds OUT first-volume...\n");
        return 2;
    }
    std::string out = argv[1];
    mkdir(out.c_str(), 0755);
    const size_t cap = 64 * 1024; // longer seeds only slow the fuzzer down
    for (int a = 2; a < argc; ++a) {
        unrar::Archive arc;
        if (arc.Open(argv[a]) != 0)
            continue;
        std::string base = argv[a];
        base = Flat(base.substr(base.rfind('/') + 1));
        for (uint64_t i = 0; i < 10000 && arc.Fetch(i) == 0; ++i) {
            const unrar::Entry& e = arc.At(i);
            if (e.kind != unrar::Kind::File || e.stored() || e.encrypted)
                continue;
            unrar::PieceReader reader(arc, i);
            std::vector<uint8_t> packed(cap);
            size_t have = 0, got = 0;
            while (have < cap && reader.Read(packed.data() + have, cap - have, got) == 0 && got)
                have += got;
            packed.resize(have);
            if (!packed.empty())
                Seeds(out, base + "." + std::to_string(i), arc.At(i), arc.format, packed);
        }
    }
    return 0;
}
