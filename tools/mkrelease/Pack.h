#pragma once
// Making a release folder: the content packed into a volume set, install.ini written with the
// values computed from it, the program, its libraries, the NFO and the music copied beside it.

#include <cstdint>
#include <string>

namespace mkrelease {

struct PackOptions {
    std::string content; // folder whose tree the install recreates
    std::string outDir;
    std::string name;        // APPZ
    std::string archiveName; // volumes are ARCHIVENAME.partN.rar; default from the name
    std::string dirName;     // DIR; default from the name
    uint64_t volumeSize = 50ull << 20;
    std::string nfo;   // file to copy; the installer shows it
    std::string music; // module to copy as install.dat; none: silence
    std::string info, scroller;
    std::string reg = "NONE"; // NONE or a file to copy beside the installer and open after
    std::string kitDir;       // where the program and its libraries are taken from
    bool force = false;
    bool progress = true;
};

struct PackError : std::exception {
    explicit PackError(std::string m) : message(std::move(m)) {}
    const char* what() const noexcept override { return message.c_str(); }
    std::string message;
};

// Throws PackError with what went wrong and what to do.
void Pack(const PackOptions& options);

// A name made only of letters (any script), digits, '-' and '.', for files and folders made from the release name.
std::string FileNameFrom(const std::string& name);

} // namespace mkrelease
