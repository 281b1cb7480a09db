#include "platform/core/IniFile.h"

#include <fstream>
#include <sstream>
#include <strings.h>

namespace platform {

namespace {

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(b, e - b + 1);
}

bool SameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Calls `onKey(key, rawValue)` for every key line of `section`, in file order, until it returns
// false; returns whether the section occurs at all.
template <typename OnKey>
bool ForEachKey(const std::string& text, const std::string& section, OnKey onKey)
{
    std::istringstream in(text);
    std::string line;
    bool inSection = false, found = false;
    bool first = true;
    while (std::getline(in, line, '\n')) {
        if (first) {
            first = false;
            if (line.compare(0, 3, "\xEF\xBB\xBF") == 0)
                line.erase(0, 3);
        }
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';')
            continue;
        if (t[0] == '[') {
            size_t close = t.find(']');
            std::string name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            inSection = SameText(name, section);
            found = found || inSection;
            continue;
        }
        if (!inSection)
            continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos)
            continue;
        if (!onKey(Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))))
            break;
    }
    return found;
}

std::string ReadText(const std::string& fileName, bool& opened)
{
    std::ifstream file(fileName, std::ios::binary);
    opened = bool(file);
    if (!file)
        return {};
    std::ostringstream all;
    all << file.rdbuf();
    return all.str();
}

} // namespace

std::string TIniFile::ReadFromText(const std::string& text, const std::string& section, const std::string& key,
                                   const std::string& defaultValue)
{
    std::string result = defaultValue;
    ForEachKey(text, section, [&](const std::string& k, std::string value) {
        if (!SameText(k, key))
            return true;
        // The first occurrence of a key wins, as with the platform's reader.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        result = value;
        return false;
    });
    return result;
}

bool TIniFile::SectionKeysFromText(const std::string& text, const std::string& section, std::vector<std::string>& keys)
{
    keys.clear();
    return ForEachKey(text, section, [&](const std::string& k, const std::string&) {
        keys.push_back(k);
        return true;
    });
}

bool TIniFile::ReadSection(const std::string& section, std::vector<std::string>& keys) const
{
    bool opened = false;
    return SectionKeysFromText(ReadText(FFileName, opened), section, keys) && opened;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const
{
    bool opened = false;
    std::string text = ReadText(FFileName, opened);
    return opened ? ReadFromText(text, section, key, defaultValue) : defaultValue;
}

} // namespace platform
