#include "app/MidasError.h"

#include "libs/qvz/midasdll.h"
#include "platform/ui/Dialogs.h"

#include <cstdlib>
#include <cstdio>

void MidasFatalError(const std::string& caption)
{
    const int code = MIDASgetLastError();
    const char* text = MIDASgetErrorMessage(code);
    platform::PlainMessageBox(text ? text : "", caption);
    MIDASclose();
    std::fflush(nullptr);
    // No window gets a close event and none of the caller's steps runs.
    std::_Exit(0);
}
