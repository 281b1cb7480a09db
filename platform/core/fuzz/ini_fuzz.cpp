// Arbitrary bytes as a settings file: every key of the installer is read from it.
#include "platform/core/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* key : {"APPZ.......", "SIZE.......", "DIR........", "FILERAR....", "NFO........", "REG........",
                            "SCRTXT.....", "INFO.......", "TOTALFILES."}) {
        const std::string value = platform::TIniFile::ReadFromText(text, "QVZ", key, "");
        if (value.size() > text.size())
            __builtin_trap(); // a value can only come from the text
    }
    return 0;
}
