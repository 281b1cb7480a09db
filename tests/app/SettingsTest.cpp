// The settings file's reading rules, and the nine settings read from a real file.
#include "app/Settings.h"
#include "platform/core/ExeDir.h"
#include "platform/core/IniFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using platform::TIniFile;

struct IniCase {
    const char* name;
    const char* text;
    const char* key;
    const char* expected;
};

class IniRules : public testing::TestWithParam<IniCase> {};

TEST_P(IniRules, ReadsAsThePlatformDoes)
{
    const IniCase& c = GetParam();
    EXPECT_EQ(TIniFile::ReadFromText(c.text, "QVZ", c.key, "<default>"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IniRules,
    testing::Values(IniCase{"plain", "[QVZ]\nAPPZ.......=Name\n", "APPZ.......", "Name"},
                    IniCase{"keyInSmallLetters", "[QVZ]\nappz.......=Name\n", "APPZ.......", "Name"},
                    IniCase{"sectionInSmallLetters", "[qvz]\nAPPZ.......=Name\n", "APPZ.......", "Name"},
                    IniCase{"keyWithoutDots", "[QVZ]\nAPPZ=Name\n", "APPZ.......", "<default>"},
                    IniCase{"keyWithTooFewDots", "[QVZ]\nAPPZ......=Name\n", "APPZ.......", "<default>"},
                    IniCase{"blanksTrimmed", "[QVZ]\n  APPZ.......  =   Two words  \n", "APPZ.......", "Two words"},
                    IniCase{"doubleQuotes", "[QVZ]\nAPPZ.......=\" padded \"\n", "APPZ.......", " padded "},
                    IniCase{"singleQuotes", "[QVZ]\nAPPZ.......='x'\n", "APPZ.......", "x"},
                    IniCase{"unmatchedQuotes", "[QVZ]\nAPPZ.......=\"x'\n", "APPZ.......", "\"x'"},
                    IniCase{"crlfLines", "[QVZ]\r\nAPPZ.......=Name\r\nSIZE.......=650\r\n", "SIZE.......", "650"},
                    IniCase{"valueWithEquals", "[QVZ]\nSCRTXT.....=a=b\n", "SCRTXT.....", "a=b"},
                    IniCase{"emptyValue", "[QVZ]\nAPPZ.......=\n", "APPZ.......", ""},
                    IniCase{"otherSectionOnly", "[OTHER]\nAPPZ.......=Name\n", "APPZ.......", "<default>"},
                    IniCase{"otherSectionsIgnored", "[A]\nAPPZ.......=a\n[QVZ]\nAPPZ.......=q\n[B]\nAPPZ.......=b\n",
                            "APPZ.......", "q"},
                    IniCase{"noSection", "APPZ.......=Name\n", "APPZ.......", "<default>"},
                    IniCase{"byteOrderMark", "\xEF\xBB\xBF[QVZ]\nAPPZ.......=Name\n", "APPZ.......", "Name"},
                    IniCase{"ansiBytesKept", "[QVZ]\nAPPZ.......=Caf\xE9\n", "APPZ.......", "Caf\xE9"}),
    [](const testing::TestParamInfo<IniCase>& info) { return info.param.name; });

class SettingsFile : public testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("settings-" + std::to_string(::getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        platform::SetExeDirOverride(dir.string() + "/");
        for (std::string* s : {&IniAppz, &IniSize, &IniDir, &IniFileRar, &IniNfo, &IniReg, &IniScrTxt, &IniInfo,
                               &IniTotalFiles, &RegFilePath})
            s->clear();
    }
    void TearDown() override
    {
        platform::SetExeDirOverride("");
        fs::remove_all(dir);
    }
    void Write(const std::string& text) { std::ofstream(dir / "install.ini", std::ios::binary) << text; }

    fs::path dir;
};

TEST_F(SettingsFile, ReadsAllNineKeysAndBuildsTheFollowUpPath)
{
    Write("[QVZ]\nAPPZ.......=Example Release\nSIZE.......=650\nDIR........=ExampleRelease\n"
          "FILERAR....=example.rar\nNFO........=example.nfo\nREG........=setup.txt\n"
          "SCRTXT.....=Welcome\nINFO.......=Read the NFO\nTOTALFILES.=14\n");
    ReadSettings();
    EXPECT_EQ(IniAppz, "Example Release");
    EXPECT_EQ(IniSize, "650");
    EXPECT_EQ(IniDir, "ExampleRelease");
    EXPECT_EQ(IniFileRar, "example.rar");
    EXPECT_EQ(IniNfo, "example.nfo");
    EXPECT_EQ(IniReg, "setup.txt");
    EXPECT_EQ(IniScrTxt, "Welcome");
    EXPECT_EQ(IniInfo, "Read the NFO");
    EXPECT_EQ(IniTotalFiles, "14");
    EXPECT_EQ(RegFilePath, dir.string() + "/setup.txt");
}

TEST_F(SettingsFile, MissingFileLeavesEverythingEmpty)
{
    ReadSettings();
    for (const std::string* s :
         {&IniAppz, &IniSize, &IniDir, &IniFileRar, &IniNfo, &IniReg, &IniScrTxt, &IniInfo, &IniTotalFiles})
        EXPECT_TRUE(s->empty());
    EXPECT_EQ(RegFilePath, dir.string() + "/");
}

TEST_F(SettingsFile, Utf8ValuesAreCutAt250CharactersNotBytes)
{
    std::string name = "a";
    for (int i = 0; i < 300; ++i)
        name += "\xC3\xA9"; // é
    Write("[QVZ]\nAPPZ.......=" + name + "\n");
    ReadSettings();
    EXPECT_EQ(IniAppz, name.substr(0, 1 + 249 * 2));
}

TEST_F(SettingsFile, ValuesAreCutAt250Characters)
{
    const std::string exactly(250, 'a');
    const std::string longer(300, 'b');
    Write("[QVZ]\nAPPZ.......=" + exactly + "\nINFO.......=" + longer + "\n");
    ReadSettings();
    EXPECT_EQ(IniAppz, exactly);
    EXPECT_EQ(IniInfo, std::string(250, 'b'));
}
