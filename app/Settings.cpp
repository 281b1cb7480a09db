#include "app/Settings.h"

#include "platform/core/Charset.h"
#include "platform/core/ExeDir.h"

std::string IniAppz;
std::string IniSize;
std::string IniDir;
std::string IniFileRar;
std::string IniNfo;
std::string IniReg;
std::string IniScrTxt;
std::string IniInfo;
std::string IniTotalFiles;
std::string RegFilePath;

std::unique_ptr<platform::TIniFile> IniFile;

namespace {

void ReadSetting(const char* key, std::string& setting)
{
    setting = platform::CutToCharacters(IniFile->ReadString("QVZ", key, setting), SettingCapacity);
}

} // namespace

const SettingKey SettingKeys[9] = {
    {"APPZ.......", &IniAppz},    {"SIZE.......", &IniSize}, {"DIR........", &IniDir},
    {"FILERAR....", &IniFileRar}, {"NFO........", &IniNfo},  {"REG........", &IniReg},
    {"SCRTXT.....", &IniScrTxt},  {"INFO.......", &IniInfo}, {"TOTALFILES.", &IniTotalFiles},
};

void ReadSettings()
{
    ReadSettingsFrom(platform::ExeDir());
    // The program folder is computed afresh after the reads, as every data file's path is.
    RegFilePath = platform::ExeDir() + IniReg;
}

void ReadSettingsFrom(const std::string& dir)
{
    IniFile = std::make_unique<platform::TIniFile>(dir + "install.ini");
    for (const SettingKey& k : SettingKeys)
        ReadSetting(k.key, *k.setting);
    RegFilePath = dir + IniReg;
}
