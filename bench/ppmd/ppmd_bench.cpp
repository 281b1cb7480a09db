// PPMd variant H decoding speed against libarchive's PPMd decoder, on the same streams in the
// same run: a RAR 2.9 PPM entry of the corpus (short, so mostly a young model), and a long 7z
// PPMd stream that fills the model's memory several times.
//
//   ppmd_bench [--rounds N] [--megabytes M]

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/Turns.h"
#include "libs/unrar/Archive.h"
#include "libs/unrar/unpack/ppmd/ModelH.h"
#include "tests/libs/unrar/unpack/ppmd/PpmdSupport.h"

namespace {

using namespace ppmdtest;

constexpr int kRuns = 7; // of each, taking turns

// The bytes of the first entry of `archive` through libarchive, from memory.
uint64_t LibarchiveRead(const std::vector<uint8_t>& file, bool rar)
{
    archive* a = archive_read_new();
    if (rar)
        archive_read_support_format_rar(a);
    else
        archive_read_support_format_7zip(a);
    uint64_t total = 0;
    if (archive_read_open_memory(a, file.data(), file.size()) == ARCHIVE_OK) {
        archive_entry* e;
        if (archive_read_next_header(a, &e) == ARCHIVE_OK) {
            static char buf[1 << 16];
            la_ssize_t n;
            while ((n = archive_read_data(a, buf, sizeof buf)) > 0)
                total += uint64_t(n);
        }
    }
    archive_read_free(a);
    return total;
}

std::vector<uint8_t> ReadWhole(const std::string& path)
{
    std::vector<uint8_t> data;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            data.insert(data.end(), buf, buf + n);
        fclose(f);
    }
    return data;
}

// The compressed goal: at most 0.8 of libarchive's time.
constexpr double kGoal = 0.8;

void Report(const char* what, uint64_t bytes, double ours, double peer)
{
    const double ratio = ours / peer;
    printf("%-44s ours %6.1f MB/s   libarchive %6.1f MB/s   time ratio %.2f (goal <= %.2f: %s)\n", what,
           bytes / ours / 1e6, bytes / peer / 1e6, ratio, kGoal, ratio <= kGoal ? "met" : "NOT met");
}

// A RAR 2.9 entry that stays in PPM mode: HTML packed with the best method.
bool BenchRar(int rounds)
{
    const std::string path = std::string(INSTALL_RAR_CORPUS) + "/test_read_format_rar_compress_best.rar";
    std::vector<uint8_t> file = ReadWhole(path);
    unrar::Archive arc;
    if (file.empty() || arc.Open(path) || arc.Fetch(0)) {
        fprintf(stderr, "ppmd_bench: cannot read %s\n", path.c_str());
        return false;
    }
    const unrar::Entry entry = arc.At(0);
    std::vector<uint8_t> packed;
    {
        unrar::PieceReader reader(arc, 0);
        uint8_t buf[65536];
        size_t got = 0;
        while (!reader.Read(buf, sizeof buf, got) && got)
            packed.insert(packed.end(), buf, buf + got);
    }
    PpmMode mode;
    std::vector<uint8_t> window;
    uint64_t ourBytes = 0, peerBytes = 0;
    double ours, peer;
    bench::BestOfTurns(
        kRuns,
        [&] {
            ourBytes = 0;
            for (int r = 0; r < rounds; ++r) {
                BytesSource src(packed);
                unrar::BitReader in;
                in.Reset(&src);
                mode.packedBits = packed.size() * 8;
                if (mode.Run(in, entry.unpSize, window, false) == End::Complete)
                    ourBytes += window.size();
            }
        },
        [&] {
            peerBytes = 0;
            for (int r = 0; r < rounds; ++r)
                peerBytes += LibarchiveRead(file, true);
        },
        ours, peer);
    if (ourBytes != peerBytes || ourBytes != entry.unpSize * uint64_t(rounds)) {
        fprintf(stderr, "ppmd_bench: the RAR entry decoded to %llu bytes here, %llu in libarchive\n",
                (unsigned long long)ourBytes, (unsigned long long)peerBytes);
        return false;
    }
    char what[128];
    snprintf(what, sizeof what, "RAR PPM entry, %llu bytes x %d:", (unsigned long long)entry.unpSize, rounds);
    Report(what, ourBytes, ours, peer);
    return true;
}

// A long text in a 7z PPMd stream: the model runs full and starts over.
bool BenchLong(int megabytes)
{
    std::string text = MakeText(size_t(megabytes) << 20);
    Packed7z p = Pack7z(text);
    if (!p.order) {
        fprintf(stderr, "ppmd_bench: libarchive could not pack the text\n");
        return false;
    }
    unrar::ppmd::ModelH model;
    std::vector<uint8_t> out(text.size());
    bool same = true;
    uint64_t peerBytes = 0;
    double ours, peer;
    bench::BestOfTurns(
        kRuns,
        [&] {
            unrar::ppmd::SevenZipRangeDecoder coder;
            size_t produced = 0;
            same = coder.Start(p.archive.data() + p.streamAt, p.archive.size() - p.streamAt) &&
                   model.Reset(p.memory, p.order) &&
                   model.DecodeRun(coder, out.data(), out.size(), -1, produced) == model.kRoomFilled &&
                   memcmp(out.data(), text.data(), out.size()) == 0;
        },
        [&] { peerBytes = LibarchiveRead(p.archive, false); }, ours, peer);
    if (!same || peerBytes != text.size()) {
        fprintf(stderr, "ppmd_bench: the 7z stream did not decode to its text\n");
        return false;
    }
    char what[128];
    snprintf(what, sizeof what, "7z PPMd, %d MiB, order %d, %u MiB (%u restarts):", megabytes, p.order, p.memory >> 20,
             model.Restarts());
    Report(what, text.size(), ours, peer);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 300, megabytes = 16;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--rounds"))
            rounds = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--megabytes"))
            megabytes = atoi(argv[i + 1]);
    }
    bool ok = BenchRar(rounds);
    ok = BenchLong(megabytes) && ok;
    return ok ? 0 : 1;
}
