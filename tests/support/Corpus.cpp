/*
 * Parses a corpus folder's MANIFEST.md into sets and their expected entries in one forward pass.
 * ReadManifest takes it line by line, and the last section heading, the table flag and the current
 * set decide how a line is read, so a set's table row must come before the heading that lists its
 * entries. Digests also go into a multimap keyed by bare file name, which both entry lines and
 * notes feed. ListSets then drops the sets whose first file is not on disk.
 */
#include "tests/support/Corpus.h"

#include <cctype>
#include <fstream>
#include <sys/stat.h>

namespace testsupport {

namespace {

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> Split(const std::string& s, const std::string& sep)
{
    std::vector<std::string> out;
    size_t i = 0;
    for (;;) {
        size_t j = s.find(sep, i);
        // The last piece is pushed even when it is empty, so the result has at least one element
        // and callers may use [0] unchecked: "a|b|" gives "a", "b" and "".
        out.push_back(s.substr(i, j == std::string::npos ? std::string::npos : j - i));
        if (j == std::string::npos)
            return out;
        i = j + sep.size();
    }
}

std::string Trim(std::string s)
{
    while (!s.empty() && isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    size_t i = 0;
    while (i < s.size() && isspace(static_cast<unsigned char>(s[i])))
        ++i;
    return s.substr(i);
}

std::string Between(const std::string& s, const std::string& open, const std::string& close)
{
    size_t a = s.find(open);
    if (a == std::string::npos)
        return "";
    a += open.size();
    size_t b = s.find(close, a);
    return b == std::string::npos ? "" : s.substr(a, b - a);
}

const std::string kDash = " \xe2\x80\x94 ";

// An expected entry's line without its "- "; false for a line that names none.
bool ParseEntry(const std::string& body, ManifestEntry& e)
{
    auto parts = Split(body, kDash);
    if (parts.size() >= 3) {
        e.path = parts[0];
        // The digest is the first 64 characters, the length of a SHA-256 in hex, and the flags are
        // searched for in the same piece after it. The size in parts[1] is not kept.
        e.digest = parts[2].substr(0, 64);
        e.optional = parts[2].find("(optional") != std::string::npos;
        e.encrypted = parts[2].find("(encrypted") != std::string::npos;
        e.password = Between(parts[2], "(encrypted, password `", "`");
    } else if (body.find(" (symlink)") != std::string::npos) {
        // Cutting at " (symlink)" before splitting keeps that mark out of the target: "a -> b
        // (symlink)" gives path "a" and target "b".
        auto arrow = Split(body.substr(0, body.find(" (symlink)")), " -> ");
        e.kind = ManifestEntry::Link;
        e.path = arrow[0];
        e.target = arrow.size() > 1 ? arrow[1] : "";
    } else if (body.find("/ (dir") != std::string::npos) {
        e.kind = ManifestEntry::Dir;
        e.path = body.substr(0, body.find("/ (dir"));
    } else {
        return false;
    }
    return true;
}

} // namespace

std::string CorpusRoot() { return INSTALL_SHARED_CORPUS; }

std::vector<std::string> CorpusDirs()
{
    std::vector<std::string> out;
    for (const char* name : {"rar", "rar-more"}) {
        std::string dir = CorpusRoot() + "/" + name;
        if (Exists(dir + "/MANIFEST.md"))
            out.push_back(dir);
    }
    return out;
}

Manifest ReadManifest(const std::string& dir)
{
    Manifest m;
    std::ifstream f(dir + "/MANIFEST.md");
    std::string line, section;
    std::map<std::string, size_t> index;
    CorpusSet* cur = nullptr;
    bool inTable = false;
    while (std::getline(f, line)) {
        if (line.rfind("## ", 0) == 0) {
            section = line;
            cur = nullptr;
        }
        // Every row below the table's header row names a set:
        // "| set | volumes | format | features | expect | ...".
        if (line.rfind("| set |", 0) == 0) {
            inTable = true;
            continue;
        }
        if (inTable && line.rfind("|---", 0) == 0)
            continue;
        // The first line that does not start with "| " ends the table and falls through, so it can
        // still be read as a heading or an entry.
        inTable = inTable && line.rfind("| ", 0) == 0;
        if (inTable) {
            auto cols = Split(line, "|");
            // A row starts with "|", so cols[0] is empty and the table's first column is cols[1].
            // Reaching the expect column at cols[5] takes at least six pieces.
            if (cols.size() < 6)
                continue;
            CorpusSet s;
            s.dir = dir;
            s.name = Trim(cols[1]);
            s.format = Trim(cols[3]);
            s.expect = Trim(cols[5]);
            // Positions are stored, not pointers, because push_back may move the sets. A repeated
            // name keeps both sets, but its heading then finds the later one.
            index[s.name] = m.sets.size();
            m.sets.push_back(s);
            continue;
        }
        if (line.rfind("### ", 0) == 0) {
            auto it = index.find(Trim(line.substr(4)));
            cur = it == index.end() ? nullptr : &m.sets[it->second];
            continue;
        }
        if (cur && line.find("obtained with password `") != std::string::npos)
            cur->headerPassword = Between(line, "obtained with password `", "`");
        if (line.rfind("- ", 0) != 0)
            continue;
        std::string body = line.substr(2);
        if (section.find("Notes") != std::string::npos) {
            // "- set: ...: name — size — digest"
            auto parts = Split(body, kDash);
            if (parts.size() == 3) {
                size_t colon = parts[0].rfind(": ");
                m.known.insert({parts[0].substr(colon + 2), parts[2].substr(0, 64)});
            }
            continue;
        }
        ManifestEntry e;
        if (!cur || !ParseEntry(body, e))
            continue;
        // For a name without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path
        // is the key.
        if (e.kind == ManifestEntry::File)
            m.known.insert({e.path.substr(e.path.rfind('/') + 1), e.digest});
        cur->entries.push_back(e);
    }
    return m;
}

std::vector<CorpusSet> ListSets(const std::string& dir)
{
    std::vector<CorpusSet> out;
    for (CorpusSet& s : ReadManifest(dir).sets)
        if (Exists(s.Path()))
            out.push_back(std::move(s));
    return out;
}

} // namespace testsupport
