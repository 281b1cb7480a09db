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

void ReadSettings()
{
    IniFile = std::make_unique<platform::TIniFile>(platform::ExeDir() + "install.ini");
    ReadSetting("APPZ.......", IniAppz);
    ReadSetting("SIZE.......", IniSize);
    ReadSetting("DIR........", IniDir);
    ReadSetting("FILERAR....", IniFileRar);
    ReadSetting("NFO........", IniNfo);
    ReadSetting("REG........", IniReg);
    ReadSetting("SCRTXT.....", IniScrTxt);
    ReadSetting("INFO.......", IniInfo);
    ReadSetting("TOTALFILES.", IniTotalFiles);
    RegFilePath = platform::ExeDir() + IniReg;
}
