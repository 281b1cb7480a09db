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

} // namespace

std::string TIniFile::ReadFromText(const std::string& text, const std::string& section, const std::string& key,
                                   const std::string& defaultValue)
{
    std::istringstream in(text);
    std::string line;
    bool inSection = false;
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
            continue;
        }
        if (!inSection)
            continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos)
            continue;
        if (!SameText(Trim(t.substr(0, eq)), key))
            continue;
        // The first occurrence of a key wins, as with the platform's reader.
        std::string value = Trim(t.substr(eq + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return defaultValue;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const
{
    std::ifstream file(FFileName, std::ios::binary);
    if (!file)
        return defaultValue;
    std::ostringstream all;
    all << file.rdbuf();
    return ReadFromText(all.str(), section, key, defaultValue);
}

} // namespace platform
