// install.ini and the values of its keys.
#include <algorithm>
#include <cctype>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include "app/Settings.h"
#include "platform/core/Charset.h"
#include "platform/core/Errors.h"
#include "platform/core/OemText.h"
#include "tools/mkrelease/Checks.h"

namespace mkrelease {

namespace {

constexpr size_t kKeyLength = 11;
// The name bar shows about this many characters of the bold sans-serif name.
constexpr size_t kNameBarCharacters = 50;
// The notes label: three lines of about 45 cells.
constexpr size_t kNotesCharacters = 3 * 45;

std::string KeyName(const std::string& key)
{
    std::string name = key;
    name.erase(std::find(name.begin(), name.end(), '.'), name.end());
    return name;
}

size_t Characters(const std::string& text)
{
    if (!platform::IsValidUtf8(text))
        return text.size();
    return size_t(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// The value before the installer cuts it, to tell the packager what is lost.
std::string RawValue(const char* key) { return IniFile->ReadString("QVZ", key, ""); }

bool HasControlCharacters(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

} // namespace

bool CheckSettingsFile(const std::string& dir, Report& report)
{
    for (const SettingKey& k : SettingKeys)
        k.setting->clear();
    const std::string path = dir + "install.ini";
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        report.Error("install.ini",
                     "not found in " + dir + ": the installer would show an empty window; write it beside the program");
        return false;
    }
    ReadSettingsFrom(dir);
    std::vector<std::string> keys;
    if (!IniFile->ReadSection("QVZ", keys)) {
        report.Error("install.ini", "has no [QVZ] section: put the nine keys under a line [QVZ]");
        return false;
    }
    report.Ok("install.ini", "section [QVZ] with " + std::to_string(keys.size()) + " keys");

    for (const SettingKey& k : SettingKeys) {
        bool present = std::any_of(keys.begin(), keys.end(),
                                   [&](const std::string& key) { return strcasecmp(key.c_str(), k.key) == 0; });
        if (present)
            continue;
        // A key with the right name but the wrong number of dots is ignored by the installer.
        auto near = std::find_if(keys.begin(), keys.end(), [&](const std::string& key) {
            return strcasecmp(KeyName(key).c_str(), KeyName(k.key).c_str()) == 0;
        });
        if (near != keys.end())
            report.Error(k.key, "missing; the file has " + Quoted(*near) +
                                    ", which the installer ignores: the key is " + std::to_string(kKeyLength) +
                                    " characters, " + Quoted(k.key));
        else
            report.Error(k.key, std::string("missing: add the line ") + k.key + "=...");
    }
    for (const std::string& key : keys) {
        bool known = std::any_of(std::begin(SettingKeys), std::end(SettingKeys),
                                 [&](const SettingKey& k) { return strcasecmp(key.c_str(), k.key) == 0; });
        bool misspelt = std::any_of(std::begin(SettingKeys), std::end(SettingKeys), [&](const SettingKey& k) {
            return strcasecmp(KeyName(key).c_str(), KeyName(k.key).c_str()) == 0;
        });
        if (!known && !misspelt)
            report.Warning(key, "not a key the installer reads; the nine keys are APPZ, SIZE, DIR, FILERAR, NFO, REG, "
                                "SCRTXT, INFO and TOTALFILES with their dots");
    }
    return true;
}

void CheckTexts(Report& report)
{
    struct Text {
        const char* key;
        const std::string& value;
        size_t shown; // characters the window shows whole; 0: it scrolls
        const char* where;
    };
    const Text texts[] = {
        {"APPZ.......", IniAppz, kNameBarCharacters, "the name bar"},
        {"INFO.......", IniInfo, kNotesCharacters, "the notes under the name"},
        {"SCRTXT.....", IniScrTxt, 0, "the scroller"},
    };
    for (const Text& t : texts) {
        if (report.HasError(t.key))
            continue;
        const std::string raw = RawValue(t.key);
        if (raw.empty()) {
            report.Warning(t.key, std::string("empty: ") + t.where + " stays blank");
            continue;
        }
        bool problem = false;
        if (Characters(raw) > SettingCapacity) {
            report.Warning(t.key, std::to_string(Characters(raw)) + " characters; the installer keeps the first " +
                                      std::to_string(SettingCapacity) + ", so it ends with " +
                                      Quoted(t.value.substr(t.value.size() > 20 ? t.value.size() - 20 : 0)));
            problem = true;
        }
        if (t.shown && Characters(t.value) > t.shown) {
            report.Warning(t.key, std::to_string(Characters(t.value)) + " characters; " + t.where + " shows about " +
                                      std::to_string(t.shown) + ", the rest is clipped: shorten it");
            problem = true;
        }
        if (HasControlCharacters(t.value)) {
            report.Warning(t.key, "holds control characters, which the labels draw as boxes or symbols");
            problem = true;
        }
        if (problem)
            continue;
        // The notes label decodes as the NFO viewer does; the other labels read UTF-8 or Windows-1252.
        const bool oem = std::string(t.key) == "INFO.......";
        const bool utf8 = oem ? platform::IsUtf8Text(t.value) : platform::IsValidUtf8(t.value);
        const bool ascii =
            std::all_of(t.value.begin(), t.value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        std::string coding = ascii ? "ASCII" : utf8 ? "UTF-8" : oem ? "code page 437" : "Windows-1252";
        report.Ok(t.key, std::to_string(Characters(t.value)) + " characters, drawn as " + coding);
    }
}

void CheckDirName(Report& report)
{
    const std::string& d = IniDir;
    const char* key = "DIR........";
    if (report.HasError(key))
        return;
    if (d.empty()) {
        report.Error(key, "empty: the new-directory dialog would suggest no name; give a folder name, e.g. MyRelease");
    } else if (d.find('/') != std::string::npos || d.find('\\') != std::string::npos) {
        report.Error(key, Quoted(d) + " is a path: give one folder name without / or \\");
    } else if (d == "." || d == "..") {
        report.Error(key, Quoted(d) + " is not a folder name");
    } else if (HasControlCharacters(d) || d.size() > 255) {
        report.Error(key, "not a valid folder name (control characters, or longer than 255 bytes)");
    } else if (d.find_first_of("<>:\"|?*") != std::string::npos || d.back() == ' ' || d.back() == '.') {
        report.Warning(
            key,
            Quoted(d) + " has characters that Windows refuses in folder names (<>:\"|?* or a trailing dot or blank)");
    } else {
        report.Ok(key, "suggests the folder " + Quoted(d));
    }
}

void CheckRegFile(const std::string& dir, Report& report)
{
    const std::string& r = IniReg;
    const char* key = "REG........";
    if (report.HasError(key))
        return;
    if (r == "NONE") {
        report.Ok(key, "NONE: nothing is opened after the install");
        return;
    }
    if (strcasecmp(r.c_str(), "NONE") == 0) {
        report.Error(key, Quoted(r) +
                              " is not NONE: the installer takes only NONE in capitals and would try to open a file " +
                              Quoted(r) + "; write NONE");
        return;
    }
    if (r.empty()) {
        report.Error(key, "empty: the installer would open the release folder itself; write NONE or a file name");
        return;
    }
    if (r[0] == '/' || r.find("..") != std::string::npos) {
        report.Error(key, Quoted(r) + " lies outside the release folder: the name is taken relative to the installer's "
                                      "folder; put the file beside it");
        return;
    }
    struct stat st;
    if (stat((dir + r).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        report.Error(key, Quoted(r) + " is not a file in the release folder: add it or write NONE");
        return;
    }
    report.Ok(key, "opens " + Quoted(r) + " after the install");
}

void CheckSize(const ArchiveFacts& facts, Report& report)
{
    const char* key = "SIZE.......";
    if (report.HasError(key))
        return;
    int size = 0;
    try {
        size = platform::StrToInt(IniSize);
    } catch (const platform::Exception& e) {
        report.Error(key, std::string(e.what()) +
                              ": the destination dialog stops there; write the megabytes as digits only, e.g. " +
                              std::to_string(facts.read ? MegabytesNeeded(facts.unpackedBytes) : 100));
        return;
    }
    if (size < 0) {
        report.Error(key, "negative: write the megabytes the install needs");
        return;
    }
    if (!facts.read) {
        report.Ok(key, std::to_string(size) + " MB (not compared: the archive set could not be read)");
        return;
    }
    const uint64_t needed = MegabytesNeeded(facts.unpackedBytes);
    if (uint64_t(size) < needed)
        report.Error(key, std::to_string(size) + " MB, but the set unpacks to " + std::to_string(needed) +
                              " MB: the install could run out of space; write at least " + std::to_string(needed));
    else if (needed > 0 && uint64_t(size) > 2 * needed)
        report.Warning(key, std::to_string(size) + " MB, more than twice the " + std::to_string(needed) +
                                " MB the set unpacks to: users with enough space may be refused");
    else
        report.Ok(key, std::to_string(size) + " MB; the set unpacks to " + std::to_string(needed) + " MB");
}

void CheckTotalFiles(const ArchiveFacts& facts, Report& report)
{
    const char* key = "TOTALFILES.";
    if (report.HasError(key))
        return;
    int total = 0;
    try {
        total = platform::StrToInt(IniTotalFiles);
    } catch (const platform::Exception& e) {
        report.Error(key, std::string(e.what()) + ": the extraction dialog stops there; write the number of volumes" +
                              (facts.volumes ? ", " + std::to_string(facts.volumes) : std::string()));
        return;
    }
    if (facts.volumes == 0) {
        report.Ok(key, std::to_string(total) + " (not compared: the archive set could not be read)");
        return;
    }
    if (total != facts.volumes)
        report.Error(key, std::to_string(total) + ", but the set has " + std::to_string(facts.volumes) +
                              " volumes: the total gauge would stop short or overrun; write " +
                              std::to_string(facts.volumes));
    else
        report.Ok(key, std::to_string(total) + " volumes");
}

} // namespace mkrelease
