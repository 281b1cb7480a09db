#include "platform/ui/ToolkitText.h"

#include "platform/core/Charset.h"
#include "platform/core/OemText.h"

namespace platform {

QString Utf8ToQString(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString AnsiTextToQString(const std::string& bytes) { return Utf8ToQString(AnsiTextToUtf8(bytes)); }

QString OemTextToQString(const std::string& bytes) { return Utf8ToQString(OemTextToUtf8(bytes)); }

} // namespace platform
