#include "tests/rar/FakeUnrar.h"

#include <algorithm>
#include <cstring>

namespace fake {

Script script;
Record record;

namespace {

int handleToken;
HANDLE const TheHandle = &handleToken;
CHANGEVOLPROC changeVol = nullptr;
PROCESSDATAPROC processData = nullptr;
size_t cursor = 0;
size_t current = 0;
bool open = false;
unsigned char data[1 << 16];

void Check(HANDLE h)
{
    if (h != TheHandle || !open)
        record.wrongHandle = true;
}

// Runs the steps; the code that ends the call early, or 0.
int Run(const std::vector<Step>& steps)
{
    for (const auto& step : steps) {
        if (step.kind == Step::Data) {
            if (!processData)
                continue;
            record.blocks.push_back(data);
            int answer = processData(data, step.size);
            record.answers.push_back(answer);
            if (answer == -1)
                return script.cancelCode;
        } else {
            std::string name = step.volume;
            if (!changeVol) {
                if (step.mode == RAR_VOL_ASK)
                    return ERAR_EOPEN;
                continue;
            }
            record.volumeNames.push_back(name.data());
            int answer = changeVol(name.data(), step.mode);
            record.answers.push_back(answer);
            if (answer == -1)
                return script.cancelCode;
            if (step.mode == RAR_VOL_ASK && answer <= 0)
                return ERAR_EOPEN;
        }
    }
    return 0;
}

} // namespace

Step Block(int size) { return Step{Step::Data, size, {}, 0}; }
Step Volume(const std::string& name, int mode) { return Step{Step::Volume, 0, name, mode}; }

void Reset()
{
    script = Script{};
    record = Record{};
    changeVol = nullptr;
    processData = nullptr;
    cursor = current = 0;
    open = false;
    for (size_t i = 0; i < sizeof data; ++i)
        data[i] = static_cast<unsigned char>(i * 7);
}

void Log(const std::string& line) { record.log.push_back(line); }

int CallCount(const std::string& prefix)
{
    return static_cast<int>(std::count_if(record.log.begin(), record.log.end(),
                                          [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
}

} // namespace fake

using namespace fake;

extern "C" {

HANDLE PASCAL RAROpenArchive(RAROpenArchiveData* d)
{
    Log("open");
    record.openArcName = d->ArcName ? d->ArcName : "<null>";
    record.openMode = d->OpenMode;
    record.openCmtBuf = d->CmtBuf;
    record.openCmtBufSize = d->CmtBufSize;
    d->OpenResult = script.openResult;
    d->CmtState = script.cmtState;
    d->CmtSize = 0;
    if (script.cmtState != RAR_CMT_NONE && d->CmtBuf && d->CmtBufSize > 0) {
        size_t n = std::min<size_t>(script.comment.size(), d->CmtBufSize - 1);
        std::memcpy(d->CmtBuf, script.comment.data(), n);
        d->CmtBuf[n] = '\0';
        d->CmtSize = static_cast<unsigned>(n + 1);
    }
    if (script.openResult != 0 && !script.giveHandle)
        return nullptr;
    open = true;
    return TheHandle;
}

int PASCAL RARCloseArchive(HANDLE h)
{
    Check(h);
    Log("close");
    ++record.closes;
    open = false;
    return 0;
}

int PASCAL RARReadHeader(HANDLE h, RARHeaderData* d)
{
    Check(h);
    Log("read");
    if (cursor == 0) {
        record.headerCmtBuf = d->CmtBuf;
        record.headerCmtBufSize = d->CmtBufSize;
    }
    if (cursor >= script.entries.size())
        return script.endCode;
    const Entry& e = script.entries[cursor];
    if (int code = Run(e.onRead))
        return code;
    if (e.readCode)
        return e.readCode;
    char* cmtBuf = d->CmtBuf;
    unsigned cmtBufSize = d->CmtBufSize;
    std::memset(d, 0, sizeof *d);
    d->CmtBuf = cmtBuf;
    d->CmtBufSize = cmtBufSize;
    std::strcpy(d->ArcName, "fake.rar");
    std::memcpy(d->FileName, e.name.data(), std::min<size_t>(e.name.size(), sizeof d->FileName));
    d->Flags = e.flags;
    d->UnpSize = e.unpSize;
    current = cursor++;
    return 0;
}

int PASCAL RARProcessFile(HANDLE h, int Operation, char* DestPath, char* DestName)
{
    Check(h);
    record.destPaths.push_back(DestPath ? DestPath : "<null>");
    record.destPointers.push_back(DestPath);
    if (DestName)
        record.destNameNotNull = true;
    const Entry& e = script.entries.at(current);
    if (Operation == RAR_SKIP) {
        Log("skip");
        return e.skipCode;
    }
    Log(Operation == RAR_EXTRACT ? "extract" : "op" + std::to_string(Operation));
    if (int code = Run(e.onExtract))
        return code;
    return e.extractCode;
}

void PASCAL RARSetChangeVolProc(HANDLE h, CHANGEVOLPROC p)
{
    Check(h);
    Log("setvol");
    changeVol = p;
}

void PASCAL RARSetProcessDataProc(HANDLE h, PROCESSDATAPROC p)
{
    Check(h);
    Log("setdata");
    processData = p;
}

void PASCAL RARSetPassword(HANDLE h, char* Password)
{
    Check(h);
    Log(std::string("password:") + Password);
}

// The component sets it only to be asked for a password before the first header, which the
// scripted library never needs.
void PASCAL RARSetCallback(HANDLE h, UNRARCALLBACK, LPARAM) { Check(h); }

int PASCAL RARGetDllVersion(void) { return 8; }

const char* PASCAL RARErrorText(int) { return "fake error"; }

const char* PASCAL RARLastVolumeName(HANDLE) { return ""; }
const char* PASCAL RARFirstVolumeName(HANDLE) { return ""; }

} // extern "C"
