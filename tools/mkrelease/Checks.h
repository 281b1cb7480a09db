#pragma once
// The checks of a release folder, each reading it the way the installer will.

#include <cstdint>
#include <string>

#include "tools/mkrelease/Report.h"

namespace mkrelease {

// The whole check of `dir`: every finding goes into `report`.
void CheckRelease(const std::string& dir, Report& report);

// install.ini: present, its section, the nine keys spelled right; fills the installer's settings.
// False when there is nothing further to check against.
bool CheckSettingsFile(const std::string& dir, Report& report);
// The texts, the folder name, the follow-up file and the size key's form.
void CheckTexts(Report& report);
void CheckDirName(Report& report);
void CheckRegFile(const std::string& dir, Report& report);

struct ArchiveFacts {
    bool read = false; // every entry was tested
    uint64_t unpackedBytes = 0;
    int volumes = 0;
};
// The archive set named by FILERAR: first volume, every volume, every entry tested.
ArchiveFacts CheckArchive(const std::string& dir, Report& report);
// SIZE against what the set unpacks to, TOTALFILES against its volumes.
void CheckSize(const ArchiveFacts& facts, Report& report);
void CheckTotalFiles(const ArchiveFacts& facts, Report& report);

void CheckNfo(const std::string& dir, Report& report);
void CheckMusic(const std::string& dir, Report& report);
// The program and its two libraries beside the release, the same build as this kit's.
void CheckProgram(const std::string& dir, const std::string& kitDir, Report& report);

// Megabytes as the destination dialog counts them: MiB, rounded up.
uint64_t MegabytesNeeded(uint64_t bytes);

} // namespace mkrelease
