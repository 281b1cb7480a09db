#pragma once
// TRAR: unpacks a RAR archive set through libunrar and reports what happens
// through events. It raises no errors of its own: failures come back as the
// library's codes through OnError and as the result of ExtractArchive.
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "libs/unrar/unrar.h"
#include "platform/core/Component.h"
#include "platform/core/StringList.h"

// The library's records and codes are part of TRAR's events; its calls are TRAR's alone, so
// above this room a call to the library fails to compile.
#ifndef RAR_LIBRARY_CALLS
#pragma GCC poison RAROpenArchive RAROpenArchiveEx RARCloseArchive RARReadHeader RARReadHeaderEx
#pragma GCC poison RARProcessFile RARSetChangeVolProc RARSetProcessDataProc RARSetPassword
#pragma GCC poison RARSetCallback RARGetDllVersion RARErrorText RARLastVolumeName RARFirstVolumeName
#endif

// The comment buffer is one byte larger than the size announced to the
// library, so a comment cut at the announced size still ends in a zero.
constexpr unsigned int RARCommentBufSize = 65536;
constexpr unsigned int RARCommentAnnounced = 65535;

struct TComment {
    uint32_t CmtSize; // as the library returned it, terminating zero included
    char CmtBuf[RARCommentBufSize];
};

using TProcessDataProcN = std::function<int(platform::TComponent* Sender, char* Addr, int BlockSize, int Position)>;
using TChangeVolProcN = std::function<int(platform::TComponent* Sender, char* ArcName, int Mode)>;
using TErrorProc = std::function<void(platform::TComponent* Sender, int Error)>;
using TCommentProc = std::function<void(platform::TComponent* Sender, const TComment& Comment)>;
using TListFileProc = std::function<void(platform::TComponent* Sender, const RARHeaderData& ListedFile)>;
using TFileBeingExtracted = std::function<void(platform::TComponent* Sender, const RARHeaderData& eFile)>;
using TFileExtracted = std::function<void(platform::TComponent* Sender, const RARHeaderData& eFile, bool Result)>;
using TFileBeingTested = std::function<void(platform::TComponent* Sender, const RARHeaderData& eFile)>;
using TFileTested = std::function<void(platform::TComponent* Sender, const RARHeaderData& eFile, bool Result)>;
using TReqPassword = std::function<void(platform::TComponent* Sender, const RARHeaderData& eFile, std::string& Password)>;

class TRAR : public platform::TComponent {
public:
    explicit TRAR(platform::TComponent* AOwner);
    ~TRAR() override;

    const std::string& ArchiveName() const { return FArchiveName; }
    void SetArchiveName(const std::string& value) { FArchiveName = value; }
    // The own list; callers may change it in place. The setter copies.
    platform::TStringList& FilesToExtract() { return FFilesToExtract; }
    void SetFilesToExtract(const platform::TStringList& value) { FFilesToExtract.Assign(value); }
    platform::TStringList& FilesToTest() { return FFilesToTest; }
    void SetFilesToTest(const platform::TStringList& value) { FFilesToTest.Assign(value); }
    const std::string& TargetDir() const { return FTargetDir; }
    void SetTargetDir(const std::string& value) { FTargetDir = value; }
    bool Stop() const { return FStop; }
    void SetStop(bool value) { FStop = value; }

    TProcessDataProcN OnProcessData;
    TChangeVolProcN OnVolumeChange;
    TErrorProc OnError;
    TCommentProc OnComment;
    TListFileProc OnListFile;       // never fired
    TFileBeingExtracted OnExtracting;
    TFileExtracted OnExtract;
    TFileBeingTested OnTesting;     // never fired
    TFileTested OnTested;           // never fired
    TReqPassword OnReqPassword;

    // Runs the whole extraction on the calling thread. False when the archive
    // name is empty, the open failed, a header read failed with anything but
    // the end of the archive or damaged data, or a skip or extract returned an error.
    // An error thrown by a handler ends the run, closes the archive and
    // reaches the caller unchanged.
    bool ExtractArchive();

    // The set's first volume, as the library found it beside the one opened, when ArchiveName
    // names a later volume; empty otherwise. Set at each open.
    const std::string& FirstVolume() const { return FFirstVolume; }

    // How often one missing volume is asked for through OnVolumeChange before the run gives it up.
    static constexpr int MaxVolumeAsks = 3;

    // The library's words for an ERAR_ code, e.g. "the data is damaged"; right after the failing
    // call they name its reason where the library knows one.
    static std::string ErrorText(int Code);

private:
    friend int CALLBACK ChangeVolumeCallback(char* ArcName, int Mode);
    friend int CALLBACK ProcessDataCallback(unsigned char* Addr, int Size);

    std::string FArchiveName;
    platform::TStringList FFilesToExtract;
    platform::TStringList FFilesToTest;
    std::string FTargetDir;
    bool FStop = false;
    int32_t FPosition = 0;
    std::string FFirstVolume;
    std::string FAskedVolume; // the missing volume asked for last, and how often in a row
    int FAsks = 0;
};

// The component whose run the library callbacks report to: the last one that
// got past its archive-name test. Cleared when that component is destroyed.
extern TRAR* CurrentRAR;
