// libFuzzer target: arbitrary bytes as a volume set, opened and extracted through the API into a
// temporary folder. The first byte picks how many volumes the rest is cut into (bits 0-1), how
// they are named (bits 2-3: name.partN.rar, name.rar/.r00/.r01, name.part01.rar, name.000.rar)
// and whether a password is set (bit 7).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "libs/unrar/unrar.h"

namespace {

std::string gWork;

int CALLBACK Volume(char*, int mode) { return mode == RAR_VOL_ASK ? 0 : 1; }
int CALLBACK Data(unsigned char*, int) { return 1; }

// Volume `i` (0 based) of a set named in one of the ways real sets are.
std::string VolumeName(int scheme, int i)
{
    char buf[32];
    switch (scheme) {
    case 0: snprintf(buf, sizeof buf, "f.part%d.rar", i + 1); break;
    case 1:
        if (i == 0)
            snprintf(buf, sizeof buf, "f.rar");
        else
            snprintf(buf, sizeof buf, "f.r%02d", i - 1);
        break;
    case 2: snprintf(buf, sizeof buf, "f.part%02d.rar", i + 1); break;
    default: snprintf(buf, sizeof buf, "f.%03d.rar", i); break;
    }
    return buf;
}

void Clear(const std::string& p)
{
    nftw(
        p.c_str(),
        [](const char* f, const struct stat* st, int type, struct FTW*) {
            if (type == FTW_D)
                chmod(f, st->st_mode | 0700);
            return 0;
        },
        16, FTW_PHYS);
    nftw(
        p.c_str(), [](const char* f, const struct stat*, int, struct FTW*) { return remove(f); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (gWork.empty()) {
        std::string t = "/tmp/unrar-fuzz-XXXXXX";
        if (!mkdtemp(t.data()))
            abort();
        gWork = t;
    }
    if (size < 1)
        return 0;
    std::string arc = gWork + "/arc", dest = gWork + "/dest";
    Clear(arc);
    Clear(dest);
    mkdir(arc.c_str(), 0755);
    mkdir(dest.c_str(), 0755);
    int volumes = 1 + (data[0] & 3) % 3;
    int scheme = (data[0] >> 2) & 3;
    size_t rest = size - 1, chunk = rest / size_t(volumes);
    for (int i = 0; i < volumes; ++i) {
        std::string name = arc + "/" + VolumeName(scheme, i);
        FILE* f = fopen(name.c_str(), "wb");
        size_t n = i + 1 == volumes ? rest - chunk * size_t(i) : chunk;
        fwrite(data + 1 + chunk * size_t(i), 1, n, f);
        fclose(f);
    }
    std::string first = arc + "/" + VolumeName(scheme, 0);
    char cmt[1024];
    RAROpenArchiveData d = {};
    d.ArcName = first.data();
    d.OpenMode = RAR_OM_EXTRACT;
    d.CmtBuf = cmt;
    d.CmtBufSize = sizeof cmt;
    HANDLE h = RAROpenArchive(&d);
    if (!h)
        return 0;
    RARSetChangeVolProc(h, Volume);
    RARSetProcessDataProc(h, Data);
    // Half the inputs with the corpus's usual password, so that decryption is reached too.
    if (data[0] & 0x80)
        RARSetPassword(h, const_cast<char*>("password"));
    RARHeaderData hd = {};
    for (int guard = 0; guard < 1000 && RARReadHeader(h, &hd) == 0; ++guard)
        RARProcessFile(h, guard % 5 == 4 ? RAR_TEST : RAR_EXTRACT, dest.data(), nullptr);
    RARCloseArchive(h);
    // Nothing may appear beside the two folders.
    int entries = 0;
    if (DIR* dir = opendir(gWork.c_str())) {
        while (struct dirent* e = readdir(dir))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                ++entries;
        closedir(dir);
    }
    if (entries != 2)
        abort();
    return 0;
}
