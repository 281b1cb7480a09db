/*
 * The music library's functions as the program calls them. libQvz exports them;
 * the program links to it at load time, so a missing library stops the program
 * before main. Every call comes from the user-interface thread.
 */
#ifndef INSTALL_MIDASDLL_H
#define INSTALL_MIDASDLL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && defined(QVZ_BUILDING)
#define MIDAS_API __declspec(dllexport)
#define MIDAS_CALL __stdcall
#elif defined(_WIN32)
#define MIDAS_API __declspec(dllimport)
#define MIDAS_CALL __stdcall
#else
#define MIDAS_API __attribute__((visibility("default")))
#define MIDAS_CALL
#endif

typedef int MIDASbool;          /* non-zero: success */
typedef uint32_t MIDASmodule;   /* 0: no module */
typedef uint32_t MIDASmodulePlayHandle; /* 0: not playing */

/* Filled by MIDASgetModuleInfo; 48 bytes. */
typedef struct {
    char songName[32];
    uint32_t songLength;   /* entries in the order list */
    uint32_t numPatterns;
    uint32_t numInstruments;
    uint32_t numChannels;
} MIDASmoduleInfo;

MIDAS_API MIDASbool MIDAS_CALL MIDASstartup(void);
MIDAS_API MIDASbool MIDAS_CALL MIDASinit(void);
MIDAS_API MIDASbool MIDAS_CALL MIDASstartBackgroundPlay(uint32_t pollRate);
MIDAS_API MIDASbool MIDAS_CALL MIDASstopBackgroundPlay(void);
MIDAS_API MIDASbool MIDAS_CALL MIDASclose(void);
MIDAS_API int MIDAS_CALL MIDASgetLastError(void);
MIDAS_API const char *MIDAS_CALL MIDASgetErrorMessage(int errorCode);

MIDAS_API MIDASmodule MIDAS_CALL MIDASloadModule(const char *fileName);
MIDAS_API MIDASbool MIDAS_CALL MIDASgetModuleInfo(MIDASmodule module, MIDASmoduleInfo *info);
MIDAS_API MIDASmodulePlayHandle MIDAS_CALL MIDASplayModule(MIDASmodule module, MIDASbool loopSong);
MIDAS_API MIDASbool MIDAS_CALL MIDASstopModule(MIDASmodulePlayHandle playHandle);
MIDAS_API MIDASbool MIDAS_CALL MIDASfreeModule(MIDASmodule module);

#ifdef __cplusplus
}
#endif
#endif
