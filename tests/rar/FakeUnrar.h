#pragma once
// A scripted stand-in for libunrar with the same C API: each test says which
// headers the archive has, which codes the calls return and which callbacks
// fire, and reads back what the component passed in.
#include <string>
#include <vector>

#include "libs/unrar/unrar.h"

namespace fake {

// Something the library does while a call is running: hand over a data block
// or announce a volume change.
struct Step {
    enum Kind { Data, Volume } kind;
    int size = 0;       // Data: bytes in the block
    std::string volume; // Volume: the name passed to the callback
    int mode = RAR_VOL_NOTIFY;
};
Step Block(int size);
Step Volume(const std::string& name, int mode = RAR_VOL_NOTIFY);

struct Entry {
    std::string name = {}; // exactly 260 characters leaves FileName without a zero
    unsigned flags = 0;
    unsigned unpSize = 0;
    int readCode = 0; // not 0: RARReadHeader returns this instead of the header
    int skipCode = 0;
    int extractCode = 0;
    std::vector<Step> onRead = {};    // during the RARReadHeader that delivers this entry
    std::vector<Step> onExtract = {}; // during its RARProcessFile(RAR_EXTRACT)
};

struct Script {
    unsigned openResult = 0;
    bool giveHandle = true; // with a failing open: whether a handle comes back anyway
    unsigned cmtState = RAR_CMT_NONE;
    std::string comment; // written into CmtBuf, cut at CmtBufSize
    std::vector<Entry> entries;
    int endCode = ERAR_END_ARCHIVE;
    int cancelCode = ERAR_UNKNOWN; // what RARProcessFile returns once a callback answered -1
};

struct Record {
    // Library calls and, from the tests' handlers, events, in the order they happened.
    std::vector<std::string> log;
    std::string openArcName;
    unsigned openMode = 99;
    char* openCmtBuf = nullptr;
    unsigned openCmtBufSize = 0;
    char* headerCmtBuf = nullptr; // as seen at the first RARReadHeader
    unsigned headerCmtBufSize = 0;
    std::vector<std::string> destPaths; // one per RARProcessFile, "<null>" for none
    std::vector<char*> destPointers;
    std::vector<int> answers;           // what the callbacks returned, in order
    std::vector<char*> volumeNames;     // the pointers handed to the volume callback
    std::vector<unsigned char*> blocks; // the pointers handed to the data callback
    bool wrongHandle = false;
    bool destNameNotNull = false;
    int closes = 0;
};

extern Script script;
extern Record record;

void Reset();
void Log(const std::string& line);
int CallCount(const std::string& prefix);

} // namespace fake
