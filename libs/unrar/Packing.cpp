#include "libs/unrar/Packing.h"

#include <cstdio>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "libs/unrar/HeaderFormat.h"
#include "libs/unrar/unrar.h"

namespace unrar {

namespace {

constexpr uint64_t kDefaultLimit = 4ull << 30;

} // namespace

Packing PackingOf(Format format, const Entry& e)
{
    Packing p;
    p.format = format;
    p.unpVer = e.unpVer;
    p.method = e.method;
    p.rar4Flags = e.rar4Flags;
    p.compInfo = e.compInfo;
    return p;
}

int PlanDecoding(const Packing& p, Plan& plan)
{
    if (p.format == Format::Rar5) {
        const uint64_t version = p.compInfo & kCiVersionMask;
        if (version > 1 || (p.method & 0x0f) > 5)
            return ERAR_UNKNOWN_FORMAT;
        const unsigned exponent = unsigned(p.compInfo >> kCiDictShift) & (version == 0 ? 0x0f : 0x1f);
        uint64_t dict = uint64_t(128 * 1024) << exponent;
        if (version == 1) {
            // Version 1 refines the window in steps of a 32nd between the powers of two.
            dict += dict / 32 * ((p.compInfo >> 15) & 0x1f);
        }
        plan.algo = version == 0 ? Algorithm::V50 : Algorithm::V70;
        plan.dictSize = dict;
        return 0;
    }
    switch (p.unpVer) {
    case 13:
    case 14:
    case 15: plan.algo = Algorithm::V15; break;
    case 20:
    case 26: plan.algo = Algorithm::V20; break;
    case 29:
    case 36: plan.algo = Algorithm::V29; break;
    default: return ERAR_UNKNOWN_FORMAT;
    }
    const unsigned bits = (p.rar4Flags & kLhdDirMask) >> 5;
    plan.dictSize = plan.algo == Algorithm::V15 ? 64 * 1024 : uint64_t(64 * 1024) << (bits == 7 ? 0 : bits);
    return 0;
}

uint64_t DictionaryLimit()
{
    long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return kDefaultLimit;
    // Free memory as the kernel counts it leaves out the page cache, which it gives back on demand.
    uint64_t avail = 0;
    if (FILE* f = fopen("/proc/meminfo", "r")) {
        char line[128];
        unsigned long long kb;
        while (fgets(line, sizeof line, f))
            if (sscanf(line, "MemAvailable: %llu kB", &kb) == 1)
                avail = uint64_t(kb) * 1024;
        fclose(f);
    }
    if (avail == 0)
        avail = uint64_t(pages) * uint64_t(pageSize);
    return avail < kDefaultLimit ? avail : kDefaultLimit;
}

bool DictionaryAllowed(uint64_t size, uint64_t& limit)
{
    if (size > kDefaultLimit) {
        limit = kDefaultLimit;
        return false;
    }
    // Memory free outright answers most windows in one call; only a larger one needs the kernel's
    // count of what it can reclaim, which is read from a file it composes for each reader.
    struct sysinfo si;
    if (sysinfo(&si) == 0 && size <= uint64_t(si.freeram) * si.mem_unit)
        return true;
    limit = DictionaryLimit();
    return size <= limit;
}

bool HaveDecoder(Algorithm algo)
{
    int error = 0;
    return MakeUnpacker(algo, 256 * 1024, error) != nullptr;
}

std::string SizeText(uint64_t bytes)
{
    static const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    int u = 0;
    double v = double(bytes);
    while (v >= 1024 && u < 4) {
        v /= 1024;
        ++u;
    }
    char buf[32];
    if (u == 0 || v == double(uint64_t(v)))
        snprintf(buf, sizeof buf, "%llu %s", (unsigned long long)v, units[u]);
    else
        snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
    return buf;
}

} // namespace unrar
