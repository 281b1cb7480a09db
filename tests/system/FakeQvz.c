/*
 * A stand-in for libQvz that the staged program loads from its own folder.
 * It appends each call's name to $FAKE_QVZ_LOG and fails the calls listed in
 * $FAKE_QVZ_FAIL (comma separated), so tests can see the order of calls and
 * drive every fatal path of the real program. Built with FAKE_QVZ_INCOMPLETE it lacks
 * MIDASfreeModule, as a broken build of the library would.
 */
#include "libs/qvz/midasdll.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int lastError;

static int Call(const char* name)
{
    const char* log = getenv("FAKE_QVZ_LOG");
    if (log) {
        FILE* f = fopen(log, "a");
        if (f) {
            fprintf(f, "%s\n", name);
            fclose(f);
        }
    }
    const char* fail = getenv("FAKE_QVZ_FAIL");
    if (fail) {
        size_t n = strlen(name);
        for (const char* p = strstr(fail, name); p; p = strstr(p + 1, name)) {
            if ((p == fail || p[-1] == ',') && (p[n] == '\0' || p[n] == ',')) {
                lastError = 7;
                return 0;
            }
        }
    }
    return 1;
}

MIDASbool MIDASstartup(void) { return Call("MIDASstartup"); }
MIDASbool MIDASinit(void) { return Call("MIDASinit"); }
MIDASbool MIDASstartBackgroundPlay(uint32_t pollRate)
{
    (void)pollRate;
    return Call("MIDASstartBackgroundPlay");
}
MIDASbool MIDASstopBackgroundPlay(void) { return Call("MIDASstopBackgroundPlay"); }
MIDASbool MIDASclose(void) { return Call("MIDASclose"); }
int MIDASgetLastError(void)
{
    Call("MIDASgetLastError");
    return lastError;
}
const char* MIDASgetErrorMessage(int code)
{
    Call("MIDASgetErrorMessage");
    return code == 7 ? "Fake failure seven" : "No error";
}
MIDASmodule MIDASloadModule(const char* fileName)
{
    (void)fileName;
    return Call("MIDASloadModule") ? 5 : 0;
}
MIDASbool MIDASgetModuleInfo(MIDASmodule module, MIDASmoduleInfo* info)
{
    (void)module;
    memset(info, 0, sizeof *info);
    return Call("MIDASgetModuleInfo");
}
MIDASmodulePlayHandle MIDASplayModule(MIDASmodule module, MIDASbool loopSong)
{
    (void)module;
    (void)loopSong;
    return Call("MIDASplayModule") ? 9 : 0;
}
MIDASbool MIDASstopModule(MIDASmodulePlayHandle h)
{
    (void)h;
    return Call("MIDASstopModule");
}
#ifndef FAKE_QVZ_INCOMPLETE
MIDASbool MIDASfreeModule(MIDASmodule m)
{
    (void)m;
    return Call("MIDASfreeModule");
}
#endif
