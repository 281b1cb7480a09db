// Speed of the RAR 5 decoder on large generated streams (a symbol mix, text and binary-like data
// through the writer's compressor, filters none): the symbols on a second thread against everything on one thread,
// and against libarchive's reader of the same stream in a one-entry archive in memory, all in the
// same run, with the CRC32 of the output taken as a caller does.
//
//   unpack50_bench [--size MiB] [--rounds N]

#include <archive.h>
#include <archive_entry.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "libs/unrar/Blocks.h"
#include "libs/unrar/Bytes.h"
#include "libs/unrar/unpack/rar50/Unpack50.h"
#include "tests/libs/unrar/unpack/CorpusEntries.h"
#include "tests/libs/unrar/unpack/Rar5Stream.h"
#include "tools/rarwriter/Rar5Compressor.h"

namespace {

double CpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Run {
    double wall = 1e9, cpu = 1e9;
    bool ok = false;
};

Run Decode(const std::vector<uint8_t>& stream, uint64_t size, uint32_t crc, uint64_t dict, uint64_t threadFrom)
{
    Run r;
    auto u = unrar::MakeUnpack50(dict, false, threadFrom);
    unpacktest::MemorySource src(stream, 1 << 20);
    double c0 = CpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    unpacktest::Decoded d = unpacktest::DecodeEntry(*u, src, size, false);
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.cpu = CpuSeconds() - c0;
    r.ok = d.code == 0 && d.size == size && d.crc == crc;
    return r;
}

// The stream as the one compressed entry of a RAR 5 archive.
std::string Archive(const std::vector<uint8_t>& stream, uint64_t size, uint32_t crc, uint64_t dict)
{
    std::string a("Rar!\x1a\x07\x01\x00", 8), body;
    unrar::PutVint(body, 1); // main header
    unrar::PutVint(body, 0);
    unrar::PutVint(body, 0);
    a += unrar::Rar5Block(body);
    body.clear();
    unrar::PutVint(body, 2);      // file header
    unrar::PutVint(body, 0x0002); // with a data area
    unrar::PutVint(body, stream.size());
    unrar::PutVint(body, 0x0004); // CRC32 present
    unrar::PutVint(body, size);
    unrar::PutVint(body, 0644);
    unrar::Put32(body, crc);
    int dictBits = 0;
    while ((uint64_t(0x20000) << dictBits) < dict)
        ++dictBits;
    unrar::PutVint(body, 3u << 7 | uint32_t(dictBits) << 10); // version 0, method 3
    unrar::PutVint(body, 1);                                  // Unix
    unrar::PutVint(body, 8);
    body += "data.bin";
    a += unrar::Rar5Block(body);
    a.append(reinterpret_cast<const char*>(stream.data()), stream.size());
    body.clear();
    unrar::PutVint(body, 5); // end of archive
    unrar::PutVint(body, 0);
    unrar::PutVint(body, 0);
    a += unrar::Rar5Block(body);
    return a;
}

Run Libarchive(const std::string& arc, uint64_t size, uint32_t crc)
{
    Run r;
    double c0 = CpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    struct archive* a = archive_read_new();
    archive_read_support_format_rar5(a);
    uint32_t got = 0;
    uint64_t total = 0;
    struct archive_entry* e;
    if (archive_read_open_memory(a, arc.data(), arc.size()) == ARCHIVE_OK &&
        archive_read_next_header(a, &e) == ARCHIVE_OK) {
        const void* buf;
        size_t len;
        la_int64_t off;
        while (archive_read_data_block(a, &buf, &len, &off) == ARCHIVE_OK) {
            got = unrar::Crc32(got, buf, len);
            total += len;
        }
    }
    archive_read_free(a);
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.cpu = CpuSeconds() - c0;
    r.ok = total == size && got == crc;
    return r;
}

bool Compare(const char* name, const std::vector<uint8_t>& stream, uint64_t size, uint32_t crc, uint64_t dict,
             int rounds)
{
    printf("%s: %.1f MiB packed, %.1f MiB out, dictionary %llu MiB\n", name, double(stream.size()) / (1 << 20),
           double(size) / (1 << 20), (unsigned long long)(dict >> 20));
    std::string arc = Archive(stream, size, crc, dict);
    Run single, threaded, peer;
    for (int i = 0; i < rounds; ++i) {
        Run a = Decode(stream, size, crc, dict, UINT64_MAX);
        Run b = Decode(stream, size, crc, dict, 0);
        Run c = Libarchive(arc, size, crc);
        if (!a.ok || !b.ok) {
            fprintf(stderr, "decoding failed (single %d, threaded %d)\n", a.ok, b.ok);
            return false;
        }
        if (!c.ok)
            fprintf(stderr, "libarchive did not decode the stream right\n");
        peer.wall = std::min(peer.wall, c.wall);
        peer.cpu = std::min(peer.cpu, c.cpu);
        single.wall = std::min(single.wall, a.wall);
        single.cpu = std::min(single.cpu, a.cpu);
        threaded.wall = std::min(threaded.wall, b.wall);
        threaded.cpu = std::min(threaded.cpu, b.cpu);
    }
    printf("one thread:   %.3f s wall, %.3f s CPU, %.0f MiB/s\n", single.wall, single.cpu,
           double(size) / (1 << 20) / single.wall);
    printf("two threads:  %.3f s wall, %.3f s CPU, %.0f MiB/s\n", threaded.wall, threaded.cpu,
           double(size) / (1 << 20) / threaded.wall);
    printf("libarchive:   %.3f s wall, %.3f s CPU, %.0f MiB/s\n", peer.wall, peer.cpu,
           double(size) / (1 << 20) / peer.wall);
    printf("two threads / one thread: wall %.2f, CPU %.2f\n", threaded.wall / single.wall, threaded.cpu / single.cpu);
    printf("one thread / libarchive:  wall %.2f, CPU %.2f\n", single.wall / peer.wall, single.cpu / peer.cpu);
    printf("two threads / libarchive: wall %.2f, CPU %.2f\n", threaded.wall / peer.wall, threaded.cpu / peer.cpu);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    uint64_t mib = 256;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--size"))
            mib = strtoull(argv[i + 1], nullptr, 10);
        else if (!strcmp(argv[i], "--rounds"))
            rounds = atoi(argv[i + 1]);
    }
    const uint64_t target = mib << 20, dict = 32 << 20;

    // A text-like mix: short literal runs from a skewed alphabet, many short near matches, some
    // repeats of recent distances, a few far ones.
    std::mt19937 rng(1);
    auto skewed = [&] {
        return uint8_t(32 + std::min<uint32_t>(94, uint32_t(std::exponential_distribution<>(0.08)(rng))));
    };
    unpacktest::Rar5Stream s;
    for (int i = 0; i < 4096; ++i)
        s.Literal(skewed());
    for (uint64_t d = 1; d <= 4; ++d)
        s.Match(4, d * 100); // every repeat distance set
    uint64_t blockStart = 0;
    int blocks = 0;
    while (s.Window().size() < target) {
        uint64_t have = s.Window().size();
        uint32_t r = rng() % 100;
        if (r < 45) {
            for (uint32_t n = 1 + rng() % 6; n; --n)
                s.Literal(skewed());
        } else {
            uint32_t len = 3 + uint32_t(std::min(250.0, std::exponential_distribution<>(0.12)(rng)));
            uint32_t kind = rng() % 100;
            if (kind < 30) {
                s.Repeat(int(rng() % 4), len);
            } else {
                uint64_t far = kind < 55 ? 256 : kind < 90 ? 65536 : dict - 1;
                uint64_t dist = 1 + rng() % std::min<uint64_t>(far, have);
                s.Match(len + 3, dist);
            }
        }
        if (s.Window().size() - blockStart > (4 << 20)) {
            blockStart = s.Window().size();
            s.EndBlock(++blocks % 8 == 0);
        }
    }
    const std::vector<uint8_t>& out = s.Window();
    if (out.empty()) {
        fprintf(stderr, "the generated stream refers to bytes it does not hold\n");
        return 1;
    }
    uint64_t size = out.size();
    uint32_t crc = unrar::Crc32(0, out.data(), out.size());
    std::vector<uint8_t> stream = s.Finish();
    if (!Compare("symbol mix (fixed tables, random far matches)", stream, size, crc, dict, rounds))
        return 1;

    // Text through the fixture writer's compressor: tables from real frequencies.
    static const char* words[] = {"the ",     "window ",   "of ",      "a ",   "solid ",  "stream ",
                                  "keeps ",   "its ",      "tables\n", "and ", "repeat ", "distances ",
                                  "between ", "entries. ", "0x3f ",    "RAR "};
    std::string text;
    text.reserve(target);
    while (text.size() < target) {
        text += words[rng() % 16];
        if (rng() % 8 == 0)
            text += char('a' + rng() % 26);
    }
    text.resize(target);
    rarwriter::Rar5Compressor packer(dict, 3);
    std::string packed = packer.Compress(reinterpret_cast<const uint8_t*>(text.data()), text.size(), false);
    std::vector<uint8_t> textStream(packed.begin(), packed.end());
    if (!Compare("text (the writer's compressor)", textStream, text.size(), unrar::Crc32(0, text.data(), text.size()),
                 dict, rounds))
        return 1;

    // Structured records with noise, as unrar_bench makes them: short matches, many symbols.
    std::string binary(target, '\0');
    uint64_t x = 3;
    for (uint64_t i = 0; i < target; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        binary[i] = (x & 3) == 0 ? char(x >> 8) : i >= 48 ? binary[i - 48 + ((x >> 4) & 3)] : char(i);
    }
    rarwriter::Rar5Compressor binaryPacker(dict, 2);
    packed = binaryPacker.Compress(reinterpret_cast<const uint8_t*>(binary.data()), binary.size(), false);
    std::vector<uint8_t> binaryStream(packed.begin(), packed.end());
    if (!Compare("binary-like (the writer's compressor)", binaryStream, binary.size(),
                 unrar::Crc32(0, binary.data(), binary.size()), dict, rounds))
        return 1;
    return 0;
}
