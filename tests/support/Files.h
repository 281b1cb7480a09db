#pragma once
// Temporary folders, what lies in them, and digests: the file fixtures every test shares.

#include <map>
#include <string>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

// Every path under `root` (relative, links not followed), with "/" after folders and
// " -> target" after links.
std::map<std::string, std::string> Tree(const std::string& root);
// Every regular file under `root` (or link to one), by relative path, with its contents; empty when
// `root` is not there.
std::map<std::string, std::string> FilesUnder(const std::string& root);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
std::string Sha256(const std::string& path);
bool Exists(const std::string& path);
// How many entries `folder` lists; of /proc/self/fd, the handles this process has open (that
// nothing a test ran left one open), of /proc/self/task its threads.
int EntriesIn(const std::string& folder);
int OpenDescriptors();

} // namespace testsupport
