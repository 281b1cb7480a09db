/* A caller written in C against the classic shape of the API: it must compile unchanged. */
#include <string.h>

#include "libs/unrar/unrar.h"

static int CALLBACK OnVolume(char* ArcName, int Mode)
{
    (void)ArcName;
    return Mode == RAR_VOL_ASK ? 0 : 1;
}

static int CALLBACK OnData(unsigned char* Addr, int Size)
{
    (void)Addr;
    return Size > 0 ? 1 : -1;
}

/* Tests every entry; returns how many passed, or -1 when the archive does not open. */
int c_caller_test_all(const char* name)
{
    char arcName[1024];
    struct RAROpenArchiveData data;
    struct RARHeaderData header;
    HANDLE h;
    int passed = 0;
    strncpy(arcName, name, sizeof arcName - 1);
    arcName[sizeof arcName - 1] = '\0';
    memset(&data, 0, sizeof data);
    data.ArcName = arcName;
    data.OpenMode = RAR_OM_EXTRACT;
    h = RAROpenArchive(&data);
    if (!h || data.OpenResult != ERAR_SUCCESS)
        return -1;
    RARSetChangeVolProc(h, OnVolume);
    RARSetProcessDataProc(h, OnData);
    memset(&header, 0, sizeof header);
    while (RARReadHeader(h, &header) == ERAR_SUCCESS)
        if (RARProcessFile(h, RAR_TEST, NULL, NULL) == ERAR_SUCCESS)
            ++passed;
    RARCloseArchive(h);
    return passed;
}
