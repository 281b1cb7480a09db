#include "tests/unrar/unpack/CorpusEntries.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "libs/unrar/Bytes.h"
#include "libs/unrar/unrar.h"

namespace unrartest {

namespace {

std::string Trim(const std::string &s)
{
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

} // namespace

std::vector<CorpusSet> CorpusSets()
{
    std::vector<CorpusSet> sets;
    for (const char *dir : {INSTALL_RAR_CORPUS, INSTALL_RAR_CORPUS "-more"}) {
        std::ifstream manifest(std::string(dir) + "/MANIFEST.md");
        std::string line;
        while (std::getline(manifest, line)) {
            // Table rows: | set | volumes | format | features | expect | ...
            if (line.rfind("| ", 0) != 0)
                continue;
            std::vector<std::string> cells;
            std::stringstream row(line.substr(1));
            std::string cell;
            while (std::getline(row, cell, '|'))
                cells.push_back(Trim(cell));
            if (cells.size() < 5 || cells[0] == "set" || cells[0].rfind("---", 0) == 0)
                continue;
            sets.push_back({dir, cells[0], cells[4]});
        }
    }
    return sets;
}

int ForEachEntry(const std::string &path, const std::function<bool(unrar::Archive &, uint64_t)> &fn)
{
    unrar::Archive arc;
    if (int r = arc.Open(path))
        return r;
    for (uint64_t i = 0;; ++i) {
        if (int r = arc.Fetch(i))
            return r;
        if (!fn(arc, i))
            return 0;
        arc.Drop(i);
    }
}

std::string PackedBytes(unrar::Archive &arc, uint64_t index, int &error)
{
    unrar::PieceReader reader(arc, index);
    std::string out;
    char buf[65536];
    for (;;) {
        size_t got = 0;
        error = reader.Read(buf, sizeof buf, got);
        if (error)
            return {};
        if (got == 0)
            return out;
        out.append(buf, got);
    }
}

int MemorySource::Read(void *buf, size_t len, size_t &got)
{
    got = std::min({len, chunk_, bytes_.size() - at_});
    memcpy(buf, bytes_.data() + at_, got);
    at_ += got;
    return 0;
}

Unpacked Unpack(unrar::Unpacker &u, unrar::Source &src, uint64_t size, bool solid, bool keepBytes)
{
    Unpacked r;
    r.code = u.Begin(&src, size, solid);
    while (r.code == 0) {
        const uint8_t *data = nullptr;
        size_t len = 0;
        bool end = false;
        r.code = u.Next(data, len, end);
        if (r.code || end)
            break;
        r.crc = unrar::Crc32(r.crc, data, len);
        r.size += len;
        ++r.blocks;
        r.largestBlock = std::max(r.largestBlock, len);
        if (keepBytes)
            r.bytes.append(reinterpret_cast<const char *>(data), len);
    }
    return r;
}

} // namespace unrartest
