#include "tools/mkrelease/Report.h"

#include <algorithm>

namespace mkrelease {

namespace {

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

} // namespace

const char* LevelName(Level level)
{
    switch (level) {
    case Level::Ok: return "ok";
    case Level::Warning: return "warning";
    case Level::Error: return "error";
    }
    return "?";
}

void Report::Add(Level level, const std::string& subject, const std::string& message)
{
    findings_.push_back({level, subject, message});
}

int Report::Count(Level level) const
{
    return int(std::count_if(findings_.begin(), findings_.end(), [&](const Finding& f) { return f.level == level; }));
}

bool Report::HasError(const std::string& subject) const
{
    return std::any_of(findings_.begin(), findings_.end(),
                       [&](const Finding& f) { return f.level == Level::Error && f.subject == subject; });
}

void Report::PrintText(FILE* out) const
{
    for (const Finding& f : findings_)
        fprintf(out, "%-8s %-12s %s\n", LevelName(f.level), f.subject.c_str(), f.message.c_str());
    fprintf(out, "%d error%s, %d warning%s\n", Count(Level::Error), Count(Level::Error) == 1 ? "" : "s",
            Count(Level::Warning), Count(Level::Warning) == 1 ? "" : "s");
}

void Report::PrintJson(FILE* out) const
{
    fprintf(out, "{\"findings\": [");
    for (size_t i = 0; i < findings_.size(); ++i) {
        const Finding& f = findings_[i];
        fprintf(out, "%s\n  {\"level\": \"%s\", \"subject\": %s, \"message\": %s}", i ? "," : "", LevelName(f.level),
                JsonString(f.subject).c_str(), JsonString(f.message).c_str());
    }
    fprintf(out, "\n], \"errors\": %d, \"warnings\": %d}\n", Count(Level::Error), Count(Level::Warning));
}

} // namespace mkrelease
