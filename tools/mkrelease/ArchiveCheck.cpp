// The archive set, read through the installer's own RAR library.
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <map>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/Settings.h"
#include "libs/unrar/Output.h"
#include "libs/unrar/unrar.h"
#include "tools/mkrelease/Checks.h"

namespace mkrelease {

namespace {

const char* const kKey = "FILERAR....";

// The library's volume callback has no user data; the check runs one archive at a time.
struct VolumeWatch {
    std::vector<std::string> opened;
    std::string missing;
} gWatch;

int CALLBACK OnVolume(char* name, int mode)
{
    std::string base = name;
    base = base.substr(base.find_last_of('/') + 1);
    if (mode == RAR_VOL_NOTIFY) {
        gWatch.opened.push_back(base);
        return 1;
    }
    gWatch.missing = base;
    return 0; // a missing volume stays missing: the installer would stop there too
}

std::string Mib(uint64_t bytes)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%.1f MiB", double(bytes) / (1 << 20));
    return buf;
}

std::string MethodName(const RARHeaderData& h)
{
    std::string m = h.Method == 0x30 ? "stored" : "m" + std::to_string(int(h.Method) - 0x30);
    return m + ", unpack " + std::to_string(h.UnpVer / 10) + "." + std::to_string(h.UnpVer % 10) +
           ((h.Flags & RHDF_ENCRYPTED) ? ", encrypted" : "");
}

bool IsLink(const RARHeaderData& h)
{
    if (h.HostOS == RAR_HOST_UNIX)
        return (h.FileAttr & 0170000) == 0120000;
    return (h.FileAttr & 0x400) != 0; // a Windows reparse point
}

std::string EntryName(const RARHeaderData& h)
{
    return std::string(h.FileName, strnlen(h.FileName, sizeof h.FileName));
}

void RemoveTree(const std::string& path)
{
    nftw(
        path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

} // namespace

// The volume number a set's naming gives the file, or 0 when the name follows no scheme we can
// be sure of: name.partN.rar, and name.rar followed by name.r00, name.r01 ...
int VolumeNumberFromName(const std::string& name, std::string& first)
{
    static const std::regex part(R"((.*)\.part([0-9]+)\.rar)", std::regex::icase);
    static const std::regex old(R"((.*)\.r([0-9][0-9]))", std::regex::icase);
    std::smatch m;
    if (std::regex_match(name, m, part)) {
        const std::string digits = m[2].str();
        first = m[1].str() + ".part" + std::string(digits.size() - 1, '0') + "1.rar";
        return std::stoi(digits);
    }
    if (std::regex_match(name, m, old)) {
        first = m[1].str() + ".rar";
        return 2 + std::stoi(m[2].str());
    }
    return 0;
}

ArchiveFacts CheckArchive(const std::string& dir, Report& report)
{
    ArchiveFacts facts;
    if (report.HasError(kKey))
        return facts;
    if (IniFileRar.empty()) {
        report.Error(kKey, "empty: name the first volume of the archive set, e.g. name.part1.rar");
        return facts;
    }
    const std::string path = dir + IniFileRar;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        report.Error(kKey,
                     "\"" + IniFileRar + "\" is not a file in the release folder: copy the set beside the installer");
        return facts;
    }

    std::string firstName;
    if (VolumeNumberFromName(IniFileRar, firstName) > 1) {
        struct stat fst;
        const bool there = stat((dir + firstName).c_str(), &fst) == 0;
        report.Error(
            kKey, "\"" + IniFileRar + "\" is not the first volume of its set: name the first volume" +
                      (there ? ", \"" + firstName + "\"" : std::string(" (\"") + firstName + "\", which is missing)"));
        return facts;
    }

    gWatch = {};
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    RAROpenArchiveData open = {};
    open.ArcName = name.data();
    open.OpenMode = RAR_OM_EXTRACT;
    HANDLE h = RAROpenArchive(&open);
    if (!h || open.OpenResult) {
        report.Error(kKey, "\"" + IniFileRar + "\" cannot be opened: " + RARErrorText(int(open.OpenResult)));
        if (h)
            RARCloseArchive(h);
        return facts;
    }
    RARSetChangeVolProc(h, OnVolume);

    // Links are extracted for real into a scratch folder, so the library's own refusal of a link
    // that leads outside the destination is what the check sees; everything else is only tested.
    char scratch[] = "/tmp/mkrelease-XXXXXX";
    const bool haveScratch = mkdtemp(scratch) != nullptr;

    int entries = 0, failures = 0;
    bool first = true;
    std::map<std::string, int> methods;
    RARHeaderData hd;
    for (;;) {
        memset(&hd, 0, sizeof hd);
        int r = RARReadHeader(h, &hd);
        if (r == ERAR_END_ARCHIVE)
            break;
        if (r) {
            std::string where = gWatch.missing.empty() ? "" : ": volume \"" + gWatch.missing + "\" is missing";
            report.Error(kKey, std::string("the set's headers cannot be read after ") + std::to_string(entries) +
                                   " entries: " + RARErrorText(r) + where);
            break;
        }
        const std::string entry = EntryName(hd);
        if (first && (hd.Flags & RHDF_SPLITBEFORE)) {
            report.Error(kKey, "\"" + IniFileRar + "\" is not the first volume of its set: \"" + entry +
                                   "\" begins in an earlier one; name the first volume");
            break;
        }
        first = false;
        ++entries;
        std::vector<std::string> parts;
        const bool safe = unrar::SplitSafe(entry, parts);
        if (!safe) {
            report.Error(
                entry,
                "an unsafe name that would leave the install folder; the installer refuses it: repack without it");
            ++failures;
        }
        const bool link = IsLink(hd);
        const int op = link && haveScratch && safe ? RAR_EXTRACT : RAR_TEST;
        r = RARProcessFile(h, op, op == RAR_EXTRACT ? scratch : nullptr, nullptr);
        if (r) {
            std::string where = gWatch.missing.empty() ? "" : " (volume \"" + gWatch.missing + "\" is missing)";
            std::string what =
                link && r == ERAR_ECREATE ? "a link that leads outside the install folder" : RARErrorText(r);
            report.Error(entry, "fails: " + what + where + " [" + MethodName(hd) + ", in \"" +
                                    std::string(hd.ArcName).substr(std::string(hd.ArcName).find_last_of('/') + 1) +
                                    "\"]");
            ++failures;
            if (!gWatch.missing.empty())
                break;
            continue;
        }
        if (!(hd.Flags & RHDF_DIRECTORY))
            facts.unpackedBytes += (uint64_t(hd.UnpSizeHigh) << 32) | hd.UnpSize;
        ++methods[MethodName(hd)];
    }
    RARCloseArchive(h);
    if (haveScratch)
        RemoveTree(scratch);

    if (!gWatch.missing.empty() && !report.HasError(kKey))
        report.Error(kKey,
                     "volume \"" + gWatch.missing + "\" of the set is missing: copy every volume beside the installer");
    if (failures && !report.HasError(kKey))
        report.Error(kKey, std::to_string(failures) + " of " + std::to_string(entries) +
                               " entries fail: the install would stop with a warning");
    if (report.HasError(kKey))
        return facts; // neither the size nor the volume count can be compared
    facts.volumes = 1 + int(gWatch.opened.size());
    std::string kinds;
    for (const auto& [m, n] : methods)
        kinds += (kinds.empty() ? "" : "; ") + std::to_string(n) + " " + m;
    report.Ok(kKey, std::to_string(entries) + " entries in " + std::to_string(facts.volumes) + " volumes, " +
                        Mib(facts.unpackedBytes) + " unpacked, every checksum right (" +
                        (kinds.empty() ? "empty" : kinds) + ")");
    facts.read = true;
    return facts;
}

} // namespace mkrelease
