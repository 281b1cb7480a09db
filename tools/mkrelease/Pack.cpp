#include "tools/mkrelease/Pack.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/mkrelease/Checks.h"
#include "tools/rarwriter/RarWriter.h"

namespace mkrelease {

namespace {

bool IsEmptyOrMissingDir(const std::string& path, bool& exists)
{
    DIR* d = opendir(path.c_str());
    exists = d != nullptr;
    if (!d)
        return errno == ENOENT;
    bool empty = true;
    while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            empty = false;
    closedir(d);
    return empty;
}

void CopyFile(const std::string& from, const std::string& to, mode_t mode)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw PackError("cannot read " + from + ": " + strerror(errno));
    ::unlink(to.c_str());
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (out < 0) {
        ::close(in);
        throw PackError("cannot write " + to + ": " + strerror(errno));
    }
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 || (n > 0 && ::write(out, buf, size_t(n)) != n)) {
            ::close(in);
            ::close(out);
            throw PackError("cannot copy " + from + " to " + to + ": " + strerror(errno));
        }
        if (n == 0)
            break;
    }
    ::close(in);
    if (::close(out) != 0)
        throw PackError("cannot write " + to + ": " + strerror(errno));
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// A value on one line, as the settings reader takes it back: no line breaks, and quotes that
// would be taken off are kept by quoting once more.
std::string IniValue(const std::string& v)
{
    std::string s = v;
    for (char& c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
        return "\"" + s + "\"";
    if (!s.empty() && (s.front() == ' ' || s.back() == ' '))
        return "\"" + s + "\"";
    return s;
}

void WriteIni(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0)
        throw PackError("cannot write " + path + ": " + strerror(errno));
}

} // namespace

std::string FileNameFrom(const std::string& name)
{
    std::string out;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (isalnum(u) || u >= 0x80 || c == '-' || c == '.' || c == '_')
            out += c;
        else if (!out.empty() && out.back() != '-')
            out += '-';
    }
    while (!out.empty() && (out.back() == '-' || out.back() == '.'))
        out.pop_back();
    return out.empty() ? "release" : out;
}

void Pack(const PackOptions& o)
{
    struct stat st;
    if (stat(o.content.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw PackError("the content folder " + o.content + " does not exist");
    bool exists = false;
    if (!IsEmptyOrMissingDir(o.outDir, exists) && !o.force)
        throw PackError(o.outDir + " is not empty: choose an empty folder, or pass --force to write into it");
    if (!exists && ::mkdir(o.outDir.c_str(), 0755) != 0)
        throw PackError("cannot make " + o.outDir + ": " + strerror(errno));
    const std::string out = o.outDir.back() == '/' ? o.outDir : o.outDir + "/";
    if (o.reg != "NONE" && (stat(o.reg.c_str(), &st) != 0 || !S_ISREG(st.st_mode)))
        throw PackError("the follow-up file " + o.reg + " does not exist: give a file or NONE");

    const std::string archive = o.archiveName.empty() ? FileNameFrom(o.name) : o.archiveName;
    rarwriter::Options w;
    w.format = 5;
    w.volumeSize = o.volumeSize;
    std::vector<rarwriter::Item> items;
    uint64_t total = 0, done = 0;
    try {
        items = rarwriter::ItemsFromFolder(o.content);
    } catch (const rarwriter::Error& e) {
        throw PackError(e.what());
    }
    for (const rarwriter::Item& it : items)
        if (!it.source.empty() && stat(it.source.c_str(), &st) == 0)
            total += uint64_t(st.st_size);
    if (o.progress)
        w.progress = [&](uint64_t bytes) {
            done += bytes;
            fprintf(stderr, "\rpacking: %3d%%  %llu of %llu MiB", total ? int(done * 100 / total) : 100,
                    (unsigned long long)(done >> 20), (unsigned long long)(total >> 20));
        };
    // Volumes of an earlier pack with more parts would be taken for part of this set.
    if (DIR* d = opendir(out.c_str())) {
        std::vector<std::string> stale;
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.rfind(archive + ".part", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".rar") == 0)
                stale.push_back(out + n);
        }
        closedir(d);
        for (const std::string& s : stale)
            ::unlink(s.c_str());
    }
    rarwriter::Written written;
    try {
        written = rarwriter::Write(out + archive + ".rar", items, w);
    } catch (const rarwriter::Error& e) {
        throw PackError(std::string("packing failed: ") + e.what());
    }
    if (o.progress)
        fprintf(stderr, "\rpacking: done, %zu volumes%20s\n", written.volumes.size(), "");

    std::string nfoName = o.nfo.empty() ? "" : BaseName(o.nfo);
    if (!o.nfo.empty())
        CopyFile(o.nfo, out + nfoName, 0644);
    if (!o.music.empty())
        CopyFile(o.music, out + "install.dat", 0644);
    std::string regName = o.reg == "NONE" ? "NONE" : BaseName(o.reg);
    if (o.reg != "NONE")
        CopyFile(o.reg, out + regName, 0644);
    for (const char* f : {"Install", "libQvz.so", "libunrar.so"})
        CopyFile(o.kitDir + f, out + f, std::string(f) == "Install" ? 0755 : 0644);

    std::string ini = "[QVZ]\n";
    ini += "APPZ.......=" + IniValue(o.name) + "\n";
    ini += "SIZE.......=" + std::to_string(std::max<uint64_t>(1, MegabytesNeeded(total))) + "\n";
    ini += "DIR........=" + IniValue(o.dirName.empty() ? FileNameFrom(o.name) : o.dirName) + "\n";
    ini += "FILERAR....=" + BaseName(written.volumes.front()) + "\n";
    ini += "NFO........=" + nfoName + "\n";
    ini += "REG........=" + regName + "\n";
    ini += "SCRTXT.....=" + IniValue(o.scroller) + "\n";
    ini += "INFO.......=" + IniValue(o.info) + "\n";
    ini += "TOTALFILES.=" + std::to_string(written.volumes.size()) + "\n";
    WriteIni(out + "install.ini", ini);
}

} // namespace mkrelease
