#pragma once
// The corpora of real RAR archives beside the project, as their MANIFEST.md files describe them:
// one table row per set, then under a heading per set the entries it must extract to, then notes
// that name bytes known to be right for sets that must fail.

#include <map>
#include <string>
#include <vector>

namespace testsupport {

// One line of a set's expected entries: "- path — size — sha256 [(optional…|(encrypted…)]",
// "- path/ (dir)" or "- path -> target (symlink)".
struct ManifestEntry {
    enum Kind { File, Dir, Link } kind = File;
    std::string path, digest, target;
    bool optional = false, encrypted = false;
    std::string password; // "(encrypted, password `…`)"; empty when the line names none
};

struct CorpusSet {
    std::string dir, name;      // the corpus folder and the set's first file
    std::string format;         // the table's column: "RAR5 (unpack 5.0)", "RAR4 (unpack 2.9)", ...
    std::string expect;         // the table's column: "ok", "must-fail", "encrypted:...", ...
    std::string headerPassword; // the password its encrypted file list was read with, if any
    std::vector<ManifestEntry> entries;
    std::string Path() const { return dir + "/" + name; }
};

struct Manifest {
    std::vector<CorpusSet> sets;                   // in the table's order
    std::multimap<std::string, std::string> known; // a file's name -> a digest known to be right
};

// The folder that holds the corpora (rar, rar-more), whether or not they are there.
std::string CorpusRoot();
// The corpus folders under it that are there, each with its manifest.
std::vector<std::string> CorpusDirs();
// The manifest of a corpus folder; empty when it has none.
Manifest ReadManifest(const std::string& dir);
// The sets of the folder's manifest whose first file is there, in its order.
std::vector<CorpusSet> ListSets(const std::string& dir);

} // namespace testsupport
