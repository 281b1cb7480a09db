#pragma once
// Writes RAR 4 and RAR 5 archives of stored entries, single or split into volumes. Used for test
// fixtures (including deliberately broken and hostile ones) and for the demo release's set.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace rarwriter {

enum class Type { File, Dir, Symlink, Hardlink };

struct Item {
    std::string name; // stored exactly as given, hostile names included
    Type type = Type::File;
    std::string data; // contents, unless `source` names a file to read them from
    std::string source;
    std::string target;         // link target
    uint32_t mode = 0644;       // POSIX permissions
    int64_t mtime = 1700000000; // seconds since 1970
    bool windows = false;       // store Windows attributes instead of a POSIX mode
    uint32_t winAttr = 0x20;
    bool badCrc = false;    // store a checksum that does not match the data
    bool encrypted = false; // encrypted with Options::password; without one only marked (data plain)
    bool rawName = false;   // RAR 4: keep the name's slashes instead of the format's backslashes
    bool byteName = false;  // RAR 4: store a non-ASCII name as plain bytes, without the wide-name flag
    uint64_t compInfo = 0;  // RAR 5: compression information to store instead of "stored" (the
                            // data stays as given: for tests of what the header alone decides)
};

struct Options {
    int format = 5;          // 4 or 5
    uint64_t volumeSize = 0; // 0: one file
    bool oldNaming = false;  // name.rar, name.r00 ... instead of name.partN.rar
    int digits = 0;          // width of N in name.partN.rar; 0: as many as the count needs
    bool dotNumbers = false; // name.000.rar, name.001.rar ... (digits wide, 3 by default)
    std::string comment;
    int method = 0;                 // 0: stored; 1..5: RAR 5 compression (format 5 only)
    uint64_t dictionary = 4u << 20; // for compression: a power of two from 128 KiB
    bool solid = false;             // compressed entries continue each other's window
    bool commentInEveryVolume = true;
    bool oldComment = false; // RAR 4: the comment inside the main header, in the old form
    // RAR 5: encrypts the entries marked `encrypted` (AES-256, a password check value, keyed
    // checksums) and, with encryptHeaders, every header after the archive encryption header.
    std::string password;
    bool encryptHeaders = false;
    unsigned kdfLog2 = 15; // PBKDF2 runs 2^kdfLog2 rounds
    // Told the count of file bytes each time a block of them has been written.
    std::function<void(uint64_t bytes)> progress;
};

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where each part of each file's stored data lies: for tests that damage bytes.
struct DataSpan {
    std::string volume;
    uint64_t offset, size;
    std::string name;
};

struct Written {
    std::vector<std::string> volumes; // first volume first
    std::vector<DataSpan> spans;
};

// Writes the archive; `out` is the name for a single file ("dir/name.rar"), from which the volume
// names are made. Throws Error.
Written Write(const std::string& out, const std::vector<Item>& items, const Options& opts);

// A byte count as the tools take it on their command lines: digits with an optional k, m or g
// (binary multiples). False for anything else.
bool ParseSize(const char* text, uint64_t& out);

// Items for every file, folder and link under `dir`, with paths relative to it, sorted.
std::vector<Item> ItemsFromFolder(const std::string& dir);

} // namespace rarwriter
