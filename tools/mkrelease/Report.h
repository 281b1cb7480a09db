#pragma once
// What a release check found: one line per check, each ok, a warning or an error, about a key or
// a file, saying what to do when it is not ok.

#include <cstdio>
#include <string>
#include <vector>

namespace mkrelease {

enum class Level { Ok, Warning, Error };

struct Finding {
    Level level;
    std::string subject; // the key ("SIZE.......") or file ("install.dat") it concerns
    std::string message;
};

class Report {
public:
    void Ok(const std::string& subject, const std::string& message) { Add(Level::Ok, subject, message); }
    void Warning(const std::string& subject, const std::string& message) { Add(Level::Warning, subject, message); }
    void Error(const std::string& subject, const std::string& message) { Add(Level::Error, subject, message); }
    void Add(Level level, const std::string& subject, const std::string& message);

    const std::vector<Finding>& Findings() const { return findings_; }
    int Count(Level level) const;
    // Whether an error about `subject` was found already: later checks of it would only repeat it.
    bool HasError(const std::string& subject) const;
    // 0 without errors, 1 with.
    int ExitStatus() const { return Count(Level::Error) ? 1 : 0; }

    void PrintText(FILE* out) const;
    void PrintJson(FILE* out) const;

private:
    std::vector<Finding> findings_;
};

const char* LevelName(Level level);

} // namespace mkrelease
