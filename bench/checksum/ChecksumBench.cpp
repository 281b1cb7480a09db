// Wall and CPU time of the entry checksums over one buffer: our single-threaded BLAKE2sp against
// libb2's (OpenMP) BLAKE2sp, and CRC32 for scale. The goal: our BLAKE2sp costs no more CPU than
// libb2's, since extraction runs at the disk's speed and other cores have other work.
//
//   checksum_bench [--size MiB] [--rounds N]

#include <blake2.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <vector>

#include "libs/unrar/Bytes.h"
#include "libs/unrar/Checksum.h"

namespace {

struct Cost {
    double wall = 1e9, cpu = 1e9;
};

double CpuSeconds()
{
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

Cost Best(int rounds, const std::function<void()>& fn)
{
    Cost best;
    for (int i = 0; i < rounds; ++i) {
        double c0 = CpuSeconds();
        auto t0 = std::chrono::steady_clock::now();
        fn();
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double cpu = CpuSeconds() - c0;
        best.wall = std::min(best.wall, wall);
        best.cpu = std::min(best.cpu, cpu);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    size_t mib = 256;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--size"))
            mib = size_t(atoi(argv[i + 1]));
        else if (!strcmp(argv[i], "--rounds"))
            rounds = atoi(argv[i + 1]);
    }
    std::vector<uint8_t> data(mib << 20);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 2654435761u >> 13);
    constexpr size_t kChunk = 1 << 20; // as the extraction hands blocks over
    uint8_t a[32], b[32];
    Cost ours = Best(rounds, [&] {
        unrar::Blake2sp h;
        for (size_t at = 0; at < data.size(); at += kChunk)
            h.Update(data.data() + at, std::min(kChunk, data.size() - at));
        h.Final(a);
    });
    Cost lib = Best(rounds, [&] {
        blake2sp_state s;
        blake2sp_init(&s, 32);
        for (size_t at = 0; at < data.size(); at += kChunk)
            blake2sp_update(&s, data.data() + at, std::min(kChunk, data.size() - at));
        blake2sp_final(&s, b, 32);
    });
    uint32_t crc = 0;
    Cost crcCost = Best(rounds, [&] { crc = unrar::Crc32(0, data.data(), data.size()); });
    const double mb = double(mib);
    printf("BLAKE2sp over %zu MiB, best of %d\n", mib, rounds);
    printf("  ours (own threads) %7.0f MiB/s wall  %6.3f s CPU\n", mb / ours.wall, ours.cpu);
    printf("  libb2 (OpenMP)      %7.0f MiB/s wall  %6.3f s CPU\n", mb / lib.wall, lib.cpu);
    printf("  CRC32 (libdeflate)  %7.0f MiB/s wall  %6.3f s CPU\n", mb / crcCost.wall, crcCost.cpu);
    printf("ratio ours/libb2: CPU %.2fx (goal <= 1.00), wall %.2fx; digests %s\n", ours.cpu / lib.cpu,
           ours.wall / lib.wall, memcmp(a, b, 32) ? "DIFFER" : "agree");
    return memcmp(a, b, 32) ? 1 : 0;
}
