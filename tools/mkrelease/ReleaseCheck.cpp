#include "tools/mkrelease/Checks.h"

#include "platform/core/ExeDir.h"

namespace mkrelease {

uint64_t MegabytesNeeded(uint64_t bytes) { return (bytes + (1u << 20) - 1) >> 20; }

void CheckRelease(const std::string& dir, Report& report)
{
    const std::string folder = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    if (CheckSettingsFile(folder, report)) {
        CheckTexts(report);
        CheckDirName(report);
        CheckRegFile(folder, report);
        const ArchiveFacts facts = CheckArchive(folder, report);
        CheckSize(facts, report);
        CheckTotalFiles(facts, report);
        CheckNfo(folder, report);
    }
    CheckMusic(folder, report);
    CheckProgram(folder, platform::ExeDir(), report);
}

} // namespace mkrelease
