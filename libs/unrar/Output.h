#pragma once
// Writing entries under the destination folder, and only there. Every path is walked one folder
// at a time from the destination with links refused, so nothing the archive holds (or made
// earlier) can lead a write outside. Files are written without a name (or under a temporary one
// where the file system cannot) and named only when they are complete and verified; small ones
// are verified in memory first, and where many come in a row their files are made ahead with
// that same content.

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "libs/unrar/SpareFiles.h"

namespace unrar {

// The components of a stored name, or false when the name would leave the destination or
// names the destination itself.
bool SplitSafe(const std::string& name, std::vector<std::string>& parts);
// Whether a symbolic link at `parts` (its own path) pointing at `target` stays inside.
bool SafeLinkTarget(const std::vector<std::string>& parts, const std::string& target);

struct Times {
    bool set = false;
    int64_t sec = 0;
    uint32_t nsec = 0;
};

class Destination {
public:
    ~Destination();
    // Opens the destination (null or empty: the working directory). 0 or ERAR_ECREATE.
    int Open(const char* path);
    // Opens the folder that holds the last of `parts`, making missing folders on the way. The
    // handle stays the Destination's: valid until its next call, never to be closed.
    int OpenParent(const std::vector<std::string>& parts, bool create, int& fd);
    int MakeDir(const std::vector<std::string>& parts);
    // Folder times and permissions are set at the end, once nothing more is written inside.
    void DeferDir(const std::vector<std::string>& parts, int mode, Times t);
    void Finish();
    int MakeSymlink(const std::vector<std::string>& parts, const std::string& target);
    int MakeHardlink(const std::vector<std::string>& parts, const std::vector<std::string>& target, bool copy);
    const std::string& Path() const { return path_; }
    // An unnamed file open for writing in `dir`, a folder handle OpenParent gave, or -1.
    int MakeUnnamed(int dir, mode_t mode);
    // The same made ahead, or -1 when none is ready.
    int TakeSpare(int dir, mode_t mode);
    // Has the file of the small entry that comes next made and written on another core, when it
    // goes to folder `dir` too and files are being made ahead there; `mode` as for FileWriter.
    void Prepare(int dir, int mode, Times t, const unsigned char* data, size_t len);
    // That file, complete, when one was prepared with this content; -1 otherwise.
    int TakePrepared(mode_t made, Times t, const unsigned char* data, size_t len);

private:
    void Forget(size_t from);
    // The identity its walk checked of `dir`, a handle of this Destination's.
    bool Identity(int dir, dev_t& dev, ino_t& ino) const;
    int root_ = -1;
    dev_t rootDev_ = 0;
    ino_t rootIno_ = 0;
    std::string path_;
    // The folders of the last path walked, kept open for the entries after it. Each is used again
    // only while its name in the folder before it is still that same folder and no link.
    struct Walked {
        std::string name;
        int fd;
        dev_t dev;
        ino_t ino;
    };
    std::vector<Walked> walked_;
    struct DirAttr {
        std::vector<std::string> parts;
        int mode;
        Times t;
    };
    std::vector<DirAttr> dirs_;
    SpareFiles spares_;
};

class FileWriter {
public:
    ~FileWriter();
    // `mode`, when known, is the one Commit will give: the file is made with it when the umask
    // leaves it whole, which saves setting it again. A file of a known `size` up to a small limit
    // is held in memory and made only at Commit, once verified: then it can take a file that was
    // made and written ahead.
    int Begin(Destination& dest, const std::vector<std::string>& parts, int mode = -1, int64_t size = -1);
    int Write(const void* data, size_t len);
    // The file (made now if it was held), for copies that write it themselves at its current end.
    int Descriptor(int& fd);
    // Gives the file its mode and time and puts it under its name.
    int Commit(int mode, Times t);
    void Abort();
    // The folder the file goes to, a handle of the Destination's; -1 before Begin.
    int Folder() const { return dir_; }

private:
    int Make();
    int WriteHeld();
    int CommitHeld(int mode, Times t);
    int NameAndClose();
    // The mode a file is made with: the final one when the umask leaves it whole.
    mode_t MadeMode() const { return mode_t(madeWith_ >= 0 ? madeWith_ : 0600); }
    int Name();
    Destination* dest_ = nullptr;
    int dir_ = -1, fd_ = -1; // dir_ is the Destination's
    bool unnamed_ = false;   // made with O_TMPFILE: it vanishes unless linked
    bool held_ = false;      // no file yet: the data is in hold_
    std::vector<unsigned char> hold_;
    int madeWith_ = -1;
    std::string name_, temp_;
};

// The permissions to give an entry, from its attributes and host system.
int ModeFor(bool unixMode, uint32_t attr, bool directory);

} // namespace unrar
