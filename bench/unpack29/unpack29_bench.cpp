// Decoding speed of the RAR 2.9 decoder against libarchive's on the same sets, in one run: both
// decode every compressed entry to memory (nothing is written) and check its CRC, taking turns.
//
//   unpack29_bench [--rounds N] [SET...]     (default: the corpus's larger RAR 2.9 sets)

#include <archive.h>
#include <archive_entry.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/Turns.h"
#include "libs/unrar/Bytes.h"
#include "libs/unrar/unpack/Unpacker.h"
#include "tests/libs/unrar/unpack/CorpusEntries.h"

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The library keeps its decoder from one entry and one archive to the next, window and model
// memory mapped and touched (up to a 4 MiB dictionary, the largest RAR 2.9 has); so does this
// bench. Otherwise each pass of a small set would time the first touch of a new window and PPMd
// heap rather than the decoding.
class KeptDecoder : public unrar::Unpacker {
public:
    explicit KeptDecoder(unrar::Unpacker& u) : u_(u) {}
    int Begin(unrar::Source* src, uint64_t unpSize, bool solid) override { return u_.Begin(src, unpSize, solid); }
    int Next(const uint8_t*& data, size_t& len, bool& end) override { return u_.Next(data, len, end); }

private:
    unrar::Unpacker& u_;
};

std::unique_ptr<unrar::Unpacker> KeepDecoder(unrar::Algorithm algo, uint64_t dictSize)
{
    static std::unique_ptr<unrar::Unpacker> kept;
    static unrar::Algorithm keptAlgo;
    static uint64_t keptDict = 0;
    if (!kept || keptAlgo != algo || keptDict < dictSize) {
        kept.reset();
        kept = unpacktest::DefaultMaker(algo, dictSize);
        keptAlgo = algo;
        keptDict = dictSize;
    }
    return kept ? std::make_unique<KeptDecoder>(*kept) : nullptr;
}

// 0 when every RAR 2.9 entry decoded to its checksum, -1 otherwise.
int64_t Ours(const std::string& set)
{
    unpacktest::SetOutcome out = unpacktest::DecodeSet(
        set, [](unrar::Algorithm a) { return a == unrar::Algorithm::V29; }, KeepDecoder);
    bool bad = out.walkError != 0 || out.entries.empty();
    for (const unpacktest::EntryOutcome& o : out.entries)
        if (o.code || !o.reached) {
            fprintf(stderr, "%s: %s: %s\n", set.c_str(), o.name.c_str(), o.reached ? "fails" : "not reached");
            bad = true;
        }
    return bad ? -1 : 0;
}

// Bytes decoded; libarchive decodes some of these sets wrongly and says so at their end, which
// does not change how long it took.
bool gPeerError = false;
int64_t Libarchive(const std::string& set)
{
    archive* a = archive_read_new();
    archive_read_support_format_rar(a);
    int64_t total = 0;
    bool bad = archive_read_open_filename(a, set.c_str(), 1 << 20) != ARCHIVE_OK;
    static std::vector<char> buf(1 << 20);
    archive_entry* e;
    while (!bad && archive_read_next_header(a, &e) == ARCHIVE_OK)
        for (;;) {
            la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
            if (n < 0)
                gPeerError = true;
            if (n <= 0)
                break;
            total += n;
        }
    archive_read_free(a);
    return bad ? -1 : total;
}

// The time of one pass, from enough passes to last a tenth of a second: a set of some KiB decodes
// in milliseconds, where one busy moment of the machine would be most of a lone pass.
void BestPass(const std::string& set, int rounds, double& ours, double& peer, int64_t& oursBytes, int64_t& peerBytes)
{
    const double t0 = Now();
    peerBytes = Libarchive(set);
    const int passes = std::max(1, int(0.1 / std::max(Now() - t0, 1e-6)));
    auto repeat = [&](int64_t (*fn)(const std::string&), int64_t& bytes) {
        return [&, fn] {
            for (int p = 0; p < passes && bytes >= 0; ++p)
                bytes = fn(set);
        };
    };
    bench::BestOfTurns(rounds, repeat(Ours, oursBytes), repeat(Libarchive, peerBytes), ours, peer);
    ours /= passes;
    peer /= passes;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    std::vector<std::string> sets;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = atoi(argv[++i]);
        else
            sets.push_back(argv[i]);
    }
    if (sets.empty()) {
        std::vector<std::string> dirs = unpacktest::CorpusDirs();
        if (dirs.empty()) {
            fprintf(stderr, "unpack29_bench: the reference corpus is not beside the project; name the sets\n");
            return 1;
        }
        for (const char* name : {"test_read_format_rar_multi_lzss_blocks.rar", "test_read_format_rar_binary_data.rar",
                                 "test_read_format_rar_filter.rar", "test_read_format_rar_ppmd_lzss_conversion.rar",
                                 "test_read_format_rar_compress_best.rar"})
            sets.push_back(dirs[0] + "/" + name);
    }
    printf("%-50s %10s %10s %10s %8s\n", "set", "MiB", "ours s", "libarch s", "ratio");
    for (const std::string& set : sets) {
        int64_t ours = 0, peer = 0;
        gPeerError = false;
        double to = 0, tp = 0;
        BestPass(set, rounds, to, tp, ours, peer);
        std::string name = set.substr(set.rfind('/') + 1);
        if (ours < 0 || peer < 0) {
            printf("%-50s %10s %10s %10s %8s\n", name.c_str(), "-", ours < 0 ? "fails" : "", peer < 0 ? "fails" : "",
                   "-");
            continue;
        }
        // The compressed goal, where libarchive's bytes are right: at most 0.8 of its time.
        const double ratio = to / tp;
        printf("%-50s %10.1f %10.4f %10.4f %8.2f  %s\n", name.c_str(), double(peer) / 1048576, to, tp, ratio,
               gPeerError     ? "(libarchive: wrong bytes; no goal)"
               : ratio <= 0.8 ? "(goal <= 0.80: met)"
                              : "(goal <= 0.80: NOT met)");
    }
    return 0;
}
