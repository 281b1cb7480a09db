// Extraction of an encrypted RAR 5 set against the same set unencrypted, in the same run and into
// the same file system: what decryption (AES-256-CBC, the key derivation, the keyed checksums)
// costs. Prints the ratio of the best times; the target is 1.15 or less.
//
//   crypt_bench [--size MiB] [--dir FOLDER] [--rounds N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "libs/unrar/unrar.h"
#include "tools/rarwriter/RarWriter.h"

namespace {

void RemoveTree(const std::string& p)
{
    nftw(
        p.c_str(), [](const char* f, const struct stat*, int, struct FTW*) { return remove(f); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// Seconds to extract the whole set into a fresh `dest`, or a negative value when it failed.
double Extract(const std::string& first, const std::string& dest, const char* password)
{
    RemoveTree(dest);
    mkdir(dest.c_str(), 0755);
    auto t0 = std::chrono::steady_clock::now();
    std::string name = first;
    RAROpenArchiveData d = {};
    d.ArcName = name.data();
    d.OpenMode = RAR_OM_EXTRACT;
    HANDLE h = RAROpenArchive(&d);
    if (!h)
        return -1;
    if (password)
        RARSetPassword(h, const_cast<char*>(password));
    RARHeaderData hd = {};
    int r;
    bool ok = true;
    while ((r = RARReadHeader(h, &hd)) == 0)
        ok &= RARProcessFile(h, RAR_EXTRACT, const_cast<char*>(dest.c_str()), nullptr) == 0;
    RARCloseArchive(h);
    sync();
    auto t1 = std::chrono::steady_clock::now();
    return ok && r == ERAR_END_ARCHIVE ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    uint64_t mib = 256;
    int rounds = 3;
    const char* tmp = getenv("TMPDIR");
    std::string dir = tmp ? tmp : "/tmp";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--size"))
            mib = strtoull(argv[i + 1], nullptr, 10);
        else if (!strcmp(argv[i], "--dir"))
            dir = argv[i + 1];
        else if (!strcmp(argv[i], "--rounds"))
            rounds = atoi(argv[i + 1]);
    }
    std::string root = dir + "/crypt_bench.XXXXXX";
    if (!mkdtemp(root.data())) {
        perror("mkdtemp");
        return 1;
    }
    // Four files of incompressible bytes, in volumes of 50 MiB: stored, as releases are.
    const char* password = "bench password";
    std::vector<rarwriter::Item> items;
    std::mt19937_64 rng(1);
    for (int i = 0; i < 4; ++i) {
        rarwriter::Item it;
        it.name = "data/part" + std::to_string(i) + ".bin";
        it.data.resize(size_t(mib << 20) / 4);
        for (size_t k = 0; k + 8 <= it.data.size(); k += 8) {
            uint64_t v = rng();
            memcpy(&it.data[k], &v, 8);
        }
        items.push_back(std::move(it));
    }
    rarwriter::Options o;
    o.format = 5;
    o.volumeSize = 50u << 20;
    mkdir((root + "/plain").c_str(), 0755);
    mkdir((root + "/secret").c_str(), 0755);
    auto plain = rarwriter::Write(root + "/plain/set.rar", items, o);
    for (auto& it : items)
        it.encrypted = true;
    o.password = password;
    auto secret = rarwriter::Write(root + "/secret/set.rar", items, o);
    items.clear();

    double bestPlain = 1e9, bestSecret = 1e9;
    const std::string dest = root + "/out";
    for (int i = 0; i < rounds; ++i) {
        double p = Extract(plain.volumes[0], dest, nullptr);
        double s = Extract(secret.volumes[0], dest, password);
        if (p < 0 || s < 0) {
            fprintf(stderr, "crypt_bench: an extraction failed\n");
            RemoveTree(root);
            return 1;
        }
        bestPlain = std::min(bestPlain, p);
        bestSecret = std::min(bestSecret, s);
    }
    RemoveTree(root);
    printf("%llu MiB stored RAR 5 set, best of %d rounds\n", (unsigned long long)mib, rounds);
    printf("  unencrypted   %.3f s  (%.0f MiB/s)\n", bestPlain, double(mib) / bestPlain);
    printf("  encrypted     %.3f s  (%.0f MiB/s)\n", bestSecret, double(mib) / bestSecret);
    printf("  ratio encrypted / unencrypted: %.3f (target <= 1.15)\n", bestSecret / bestPlain);
    return 0;
}
