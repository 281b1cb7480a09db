#include "tests/unrar/unpack/CorpusEntries.h"

#include <fstream>
#include <sys/stat.h>

namespace unrartest {

std::vector<std::string> CorpusDirs()
{
    std::vector<std::string> out;
    for (const char *name : {"rar", "rar-more"}) {
        std::string dir = std::string(INSTALL_CORPUS_ROOT) + "/" + name;
        struct stat st;
        if (stat((dir + "/MANIFEST.md").c_str(), &st) == 0)
            out.push_back(dir);
    }
    return out;
}

std::vector<std::string> CorpusSets(const std::string &dir, const std::string &expect,
                                    const std::vector<std::string> &formats)
{
    // Table rows: | set | volumes | format | features | expect | ...
    std::vector<std::string> out;
    std::ifstream f(dir + "/MANIFEST.md");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("| ", 0) != 0)
            continue;
        std::vector<std::string> cells;
        size_t i = 1;
        for (;;) {
            size_t j = line.find('|', i);
            if (j == std::string::npos)
                break;
            std::string c = line.substr(i, j - i);
            while (!c.empty() && c.front() == ' ')
                c.erase(c.begin());
            while (!c.empty() && c.back() == ' ')
                c.pop_back();
            cells.push_back(c);
            i = j + 1;
        }
        if (cells.size() < 5 || cells[4] != expect || cells[0] == "set")
            continue;
        bool match = formats.empty();
        for (const std::string &f : formats)
            match = match || cells[2].find(f) != std::string::npos;
        if (match)
            out.push_back(dir + "/" + cells[0]);
    }
    return out;
}

int ForEachEntry(const std::string &firstVolume,
                 const std::function<void(unrar::Archive &, uint64_t, const unrar::Entry &)> &fn)
{
    unrar::Archive arc;
    if (int r = arc.Open(firstVolume))
        return r;
    for (uint64_t i = 0;; ++i) {
        int r = arc.Fetch(i);
        if (r == ERAR_END_ARCHIVE)
            return 0;
        if (r)
            return r;
        // A split entry's later parts are found as its data is read.
        fn(arc, i, arc.At(i));
        if (i > 0)
            arc.Drop(i);
    }
}

uint64_t Rar4Dictionary(const unrar::Entry &e) { return uint64_t(64 * 1024) << ((e.rar4Flags >> 5) & 7); }

} // namespace unrartest
