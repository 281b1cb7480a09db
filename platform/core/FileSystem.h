#pragma once
// File-system and shell services as the windows use them. Paths are the
// platform's own (POSIX here); failures carry Windows-style codes.
#include <cstdint>
#include <string>

namespace platform {

bool FileExists(const std::string& path);      // a file, not a folder
bool DirectoryExists(const std::string& path); // a folder (a link to one counts)

// Creates one folder with default rights; a relative path is taken from the working directory.
// Failure: the platform's I/O error for the code (InOutErrorFor).
void CreateDir(const std::string& path);

std::string GetCurrentDir();
// Failure: the platform's I/O error.
void SetCurrentDir(const std::string& path);

// Free bytes on the volume that holds path, available to the calling user; false when the query fails.
bool GetDiskFreeSpaceEx(const std::string& path, uint64_t& freeBytesAvailable);

// Opens a file or folder with the desktop's opener ("open" verb); false when it could not be started.
// The path is passed as one argument, never through a shell.
bool ShellOpen(const std::string& path);

} // namespace platform
