#include "libs/unrar/DosTime.h"

#include <ctime>

namespace unrar {

int64_t DosToUnix(uint32_t dos)
{
    struct tm t = {};
    t.tm_sec = (dos & 0x1f) * 2;
    t.tm_min = (dos >> 5) & 0x3f;
    t.tm_hour = (dos >> 11) & 0x1f;
    t.tm_mday = (dos >> 16) & 0x1f;
    t.tm_mon = int((dos >> 21) & 0x0f) - 1;
    t.tm_year = int((dos >> 25) & 0x7f) + 80;
    t.tm_isdst = -1;
    return int64_t(mktime(&t));
}

uint32_t UnixToDos(int64_t secs)
{
    time_t tt = time_t(secs);
    struct tm t;
    if (!localtime_r(&tt, &t) || t.tm_year < 80)
        return (1u << 21) | (1u << 16);
    return uint32_t((t.tm_year - 80) << 25) | uint32_t((t.tm_mon + 1) << 21) | uint32_t(t.tm_mday << 16) |
           uint32_t(t.tm_hour << 11) | uint32_t(t.tm_min << 5) | uint32_t(t.tm_sec / 2);
}

} // namespace unrar
