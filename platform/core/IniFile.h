#pragma once
// Reads profile strings from an INI file: sections and keys match without regard
// to letter case, values are trimmed, and one pair of matching quotes is removed.
// A missing file, section or key gives the default. The file is read on each call,
// as the platform's reader does; creating the reader does not touch it.
#include <string>
#include <vector>

namespace platform {

class TIniFile {
public:
    explicit TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}
    const std::string& FileName() const { return FFileName; }
    std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;

    // The keys of `section` as written, in file order; false when the file or the section is missing.
    bool ReadSection(const std::string& section, std::vector<std::string>& keys) const;

    // The parsing rules on their own, for a file's whole text.
    static std::string ReadFromText(const std::string& text, const std::string& section, const std::string& key,
                                    const std::string& defaultValue);
    static bool SectionKeysFromText(const std::string& text, const std::string& section,
                                    std::vector<std::string>& keys);

private:
    std::string FFileName;
};

} // namespace platform
