#include "rar/RARArc.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

TRAR* CurrentRAR = nullptr;

namespace {

// An error thrown by a handler inside a library callback. It must not unwind
// through the C library, so the callback parks it here, tells the library to
// stop, and the run rethrows it once the library call has returned.
std::exception_ptr PendingError;

// Calls a copy of the event, so that a handler that clears or replaces its own
// event while it runs does not destroy itself.
template <typename Event, typename... Args>
auto Fire(const Event& event, Args&&... args)
{
    Event handler = event;
    return handler(std::forward<Args>(args)...);
}

// Closes the archive on every way out of a run, a thrown error included; the
// way outs that report an error close it after OnError.
class TArchiveHandle {
public:
    explicit TArchiveHandle(HANDLE handle) : FHandle(handle) {}
    ~TArchiveHandle() { Close(); }
    TArchiveHandle(const TArchiveHandle&) = delete;
    TArchiveHandle& operator=(const TArchiveHandle&) = delete;

    HANDLE Get() const { return FHandle; }
    void Close()
    {
        if (FHandle) {
            RARCloseArchive(FHandle);
            FHandle = nullptr;
        }
    }

private:
    HANDLE FHandle;
};

// After every library call that may have called back: a parked handler error
// ends the run here (the handle's owner closes the archive on the way out).
void RethrowPending()
{
    if (PendingError)
        std::rethrow_exception(std::exchange(PendingError, nullptr));
}

bool IsEncrypted(const RARHeaderData& header) { return (header.Flags & RHDF_ENCRYPTED) != 0; }

} // namespace

// Without a volume handler the library goes on after a volume it opened and
// gives up on one it cannot find; a handler cleared mid-run answers the same.
int CALLBACK ChangeVolumeCallback(char* ArcName, int Mode)
{
    const int absent = Mode == RAR_VOL_ASK ? 0 : 1;
    TRAR* rar = CurrentRAR;
    if (PendingError)
        return -1;
    if (!rar || !rar->OnVolumeChange)
        return absent;
    // The library asks for a missing volume for as long as it is told to look again; a handler
    // that always answers so (the extraction dialog answers 1 whatever the mode) must not keep
    // the run asking forever.
    if (Mode == RAR_VOL_ASK) {
        const std::string name = ArcName ? ArcName : "";
        if (name != rar->FAskedVolume) {
            rar->FAskedVolume = name;
            rar->FAsks = 0;
        }
        if (rar->FAsks >= TRAR::MaxVolumeAsks)
            return 0;
        ++rar->FAsks;
    } else {
        rar->FAskedVolume.clear();
        rar->FAsks = 0;
    }
    try {
        return Fire(rar->OnVolumeChange, rar, ArcName, Mode);
    } catch (...) {
        PendingError = std::current_exception();
        return -1;
    }
}

int CALLBACK ProcessDataCallback(unsigned char* Addr, int Size)
{
    TRAR* rar = CurrentRAR;
    if (PendingError)
        return -1;
    if (!rar)
        return 1;
    // Position counts every block, whether or not anyone listens.
    rar->FPosition = static_cast<int32_t>(static_cast<uint32_t>(rar->FPosition) + static_cast<uint32_t>(Size));
    if (!rar->OnProcessData)
        return 1;
    try {
        return Fire(rar->OnProcessData, rar, reinterpret_cast<char*>(Addr), Size, rar->FPosition);
    } catch (...) {
        PendingError = std::current_exception();
        return -1;
    }
}

// What the library's callback needs to ask for the password of a set whose headers are encrypted.
struct TPasswordAsk {
    TRAR* rar;
    const RARHeaderData* header;
    std::string* password;
    bool headerRead = false; // from the first header on, entries are asked for before extraction
};

// Wipes the run's password on every way out.
struct TWipeOnExit {
    std::string& text;
    ~TWipeOnExit()
    {
        explicit_bzero(text.data(), text.capacity());
        text.clear();
    }
};

// Only the password is asked here; volumes and data go through their own callbacks.
int CALLBACK NeedPasswordCallback(UINT msg, LPARAM UserData, LPARAM P1, LPARAM P2)
{
    if (msg == UCM_CHANGEVOLUME)
        return P2 == RAR_VOL_ASK ? 0 : 1;
    if (msg != UCM_NEEDPASSWORD)
        return 1;
    auto* ask = reinterpret_cast<TPasswordAsk*>(UserData);
    if (PendingError || ask->headerRead || !ask->rar->OnReqPassword)
        return -1;
    try {
        Fire(ask->rar->OnReqPassword, ask->rar, *ask->header, *ask->password);
    } catch (...) {
        PendingError = std::current_exception();
        return -1;
    }
    const size_t room = static_cast<size_t>(P2);
    if (ask->password->empty() || ask->password->size() >= room)
        return -1;
    memcpy(reinterpret_cast<char*>(P1), ask->password->c_str(), ask->password->size() + 1);
    return 1;
}

TRAR::TRAR(platform::TComponent* AOwner) : platform::TComponent(AOwner)
{
    FFilesToExtract.SetSorted(true);
    FFilesToTest.SetSorted(true);
}

TRAR::~TRAR()
{
    if (CurrentRAR == this)
        CurrentRAR = nullptr;
}

bool TRAR::ExtractArchive()
{
    bool result = true;
    if (FArchiveName.empty()) {
        if (OnError)
            Fire(OnError, this, ERAR_BAD_ARCHIVE);
        return false;
    }
    CurrentRAR = this;
    PendingError = nullptr;
    FAskedVolume.clear();
    FAsks = 0;

    // The per-run records, zeroed; the header record shares the comment buffer.
    auto comment = std::make_unique<TComment>();
    std::vector<char> arcName(FArchiveName.begin(), FArchiveName.end());
    arcName.push_back('\0');
    RAROpenArchiveData openData{};
    openData.ArcName = arcName.data();
    openData.CmtBuf = comment->CmtBuf;
    openData.CmtBufSize = RARCommentAnnounced;
    openData.OpenMode = RAR_OM_EXTRACT;
    TArchiveHandle archive(RAROpenArchive(&openData));
    comment->CmtSize = openData.CmtSize;
    FFirstVolume = archive.Get() ? RARFirstVolumeName(archive.Get()) : "";

    // Taken once: a handler that changes TargetDir mid-run does not move the
    // entries that follow.
    std::vector<char> destination(FTargetDir.begin(), FTargetDir.end());
    destination.push_back('\0');
    char* destPath = FTargetDir.empty() ? nullptr : destination.data();

    if (openData.OpenResult != ERAR_SUCCESS) {
        archive.Close();
        if (OnError)
            Fire(OnError, this, static_cast<int>(openData.OpenResult));
        return false;
    }
    if (openData.CmtState == RAR_CMT_COMPLETE && OnComment)
        Fire(OnComment, this, static_cast<const TComment&>(*comment));
    if (OnVolumeChange)
        RARSetChangeVolProc(archive.Get(), ChangeVolumeCallback);
    RARHeaderData header{};
    header.CmtBuf = comment->CmtBuf;
    header.CmtBufSize = RARCommentAnnounced;
    if (OnProcessData)
        RARSetProcessDataProc(archive.Get(), ProcessDataCallback);

    std::string password;
    TWipeOnExit wipe{password};
    // A set whose headers are encrypted needs the password before its first header.
    TPasswordAsk ask{this, &header, &password};
    if (OnReqPassword)
        RARSetCallback(archive.Get(), NeedPasswordCallback, reinterpret_cast<LPARAM>(&ask));
    for (;;) {
        int code = RARReadHeader(archive.Get(), &header);
        ask.headerRead = ask.headerRead || code == ERAR_SUCCESS;
        RethrowPending();
        if (code == ERAR_END_ARCHIVE)
            return result;
        if (code != ERAR_SUCCESS) {
            // Anything but the end (a missing volume, a read error) means
            // entries were left behind: report it and fail the run.
            if (code != ERAR_BAD_DATA)
                result = false;
            if (OnError)
                Fire(OnError, this, code);
            return result;
        }
        const std::string entryName(header.FileName, strnlen(header.FileName, sizeof(header.FileName)));

        if (FStop) {
            FStop = false;
            return result;
        }

        if (FFilesToExtract.Count() > 0 && FFilesToExtract.IndexOf(entryName) < 0) {
            code = RARProcessFile(archive.Get(), RAR_SKIP, destPath, nullptr);
            RethrowPending();
            if (code == ERAR_SUCCESS)
                continue;
            if (OnError)
                Fire(OnError, this, code);
            return false;
        }

        if (OnExtracting)
            Fire(OnExtracting, this, static_cast<const RARHeaderData&>(header));
        FPosition = 0;
        if (IsEncrypted(header) && OnReqPassword) {
            Fire(OnReqPassword, this, static_cast<const RARHeaderData&>(header), password);
            if (!password.empty())
                RARSetPassword(archive.Get(), password.data());
        }
        code = RARProcessFile(archive.Get(), RAR_EXTRACT, destPath, nullptr);
        RethrowPending();
        if (OnExtract)
            Fire(OnExtract, this, static_cast<const RARHeaderData&>(header), code == ERAR_SUCCESS);
        if (code == ERAR_SUCCESS)
            continue;
        result = false;
        if (code == ERAR_ECREATE || code == ERAR_BAD_DATA) {
            if (OnError)
                Fire(OnError, this, code);
            continue;
        }
        if (OnError)
            Fire(OnError, this, code);
        return false;
    }
}

std::string TRAR::ErrorText(int Code)
{
    return RARErrorText(Code);
}
