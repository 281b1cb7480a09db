#pragma once
// The release's settings, read once from install.ini beside the program and
// never written. Values are bytes, at most 250 of them each.
#include "platform/core/IniFile.h"

#include <memory>
#include <string>

extern std::string IniAppz;       // release name
extern std::string IniSize;       // megabytes the install needs
extern std::string IniDir;        // suggested directory name
extern std::string IniFileRar;    // first volume of the archive set
extern std::string IniNfo;        // NFO text file
extern std::string IniReg;        // file to open after the install, or NONE
extern std::string IniScrTxt;     // scroller text
extern std::string IniInfo;       // release notes
extern std::string IniTotalFiles; // volumes in the archive set
extern std::string RegFilePath;   // ExeDir + IniReg

extern std::unique_ptr<platform::TIniFile> IniFile;

constexpr size_t SettingCapacity = 250;

// The nine keys in the order they are read, each with the setting it fills.
struct SettingKey {
    const char* key;
    std::string* setting;
};
extern const SettingKey SettingKeys[9];

// Opens IniFile on ExeDir + "install.ini", reads the nine keys and builds RegFilePath.
void ReadSettings();
// The same for the release folder `dir` (with its trailing separator), as a release checker reads it.
void ReadSettingsFrom(const std::string& dir);
