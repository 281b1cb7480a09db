// The C API over the header walk (Archive), the decoder (Decoder) and the safe writer (Output).

#include "libs/unrar/unrar.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "libs/unrar/Archive.h"
#include "libs/unrar/Bytes.h"
#include "libs/unrar/Checksum.h"
#include "libs/unrar/Decoder.h"
#include "libs/unrar/Output.h"
#include "libs/unrar/crypt/EntryData.h"
#include "libs/unrar/crypt/Primitives.h"

namespace unrar {
namespace {

constexpr size_t kStoredRead = 256 * 1024;
constexpr size_t kCallbackBlock = 64 * 1024;
constexpr size_t kMaxLinkTarget = 4095;
constexpr uint64_t kMaxComment = 16u << 20;

thread_local std::string gLastOpenFailure;

class RangeSource : public Source {
public:
    RangeSource(VolumeSet &v, uint32_t vol, uint64_t off, uint64_t size) : v_(v), vol_(vol), off_(off), left_(size) {}
    int Read(void *buf, size_t len, size_t &got) override
    {
        got = 0;
        if (left_ == 0)
            return 0;
        size_t n = size_t(std::min<uint64_t>(len, left_));
        if (int r = v_.Read(vol_, off_, buf, n, got))
            return r;
        if (got == 0)
            return ERAR_BAD_DATA;
        off_ += got;
        left_ -= got;
        return 0;
    }

private:
    VolumeSet &v_;
    uint32_t vol_;
    uint64_t off_, left_;
};

struct Handle {
    Archive arc;
    unsigned openMode = RAR_OM_EXTRACT;
    PROCESSDATAPROC dataProc = nullptr;
    CHANGEVOLPROC volProc = nullptr;
    UNRARCALLBACK callback = nullptr;
    LPARAM userData = 0;
    uint64_t next = 0;        // the entry the next header read returns
    bool pending = false;     // entry next - 1 was read and not yet processed
    std::unique_ptr<Decoder> chain;
    uint64_t chainStart = UINT64_MAX;
    bool chainBroken = false;
    std::unique_ptr<Destination> dest;
    std::string destKey;
    std::vector<unsigned char> buf;
    std::vector<unsigned char> gather;

    ~Handle()
    {
        if (dest)
            dest->Finish();
        // Unpacked bytes of encrypted entries were secret too.
        crypt::Wipe(buf.data(), buf.size());
        crypt::Wipe(gather.data(), gather.capacity());
    }

    // The volume hook of the walk: the callback first, then the older proc; either can stop.
    void HookVolumes()
    {
        if (!callback && !volProc) {
            arc.vols.changeVol = nullptr;
            return;
        }
        arc.vols.changeVol = [this](char *name, int mode) {
            int answer = 1;
            if (callback)
                answer = callback(UCM_CHANGEVOLUME, userData, LPARAM(name), LPARAM(mode));
            if (volProc && answer != -1)
                answer = volProc(name, mode);
            return answer;
        };
    }

    int Data(unsigned char *data, size_t len)
    {
        if (callback && callback(UCM_PROCESSDATA, userData, LPARAM(data), LPARAM(len)) == -1)
            return kAborted;
        if (dataProc && dataProc(data, int(len)) == -1)
            return kAborted;
        return 0;
    }

    // Asks the caller for a password when none is set; whether one is set afterwards.
    bool AskPassword()
    {
        if (arc.keys.HasPassword())
            return true;
        if (!callback)
            return false;
        char answer[512] = {};
        int r = callback(UCM_NEEDPASSWORD, userData, LPARAM(answer), LPARAM(sizeof answer));
        answer[sizeof answer - 1] = '\0';
        if (r != -1 && answer[0])
            arc.keys.SetPassword(answer);
        crypt::Wipe(answer, sizeof answer);
        return arc.keys.HasPassword();
    }

    int Complete(uint64_t index)
    {
        Entry &e = arc.At(index);
        while (!e.complete)
            if (int r = arc.Extend(index))
                return r;
        return 0;
    }

    int UseDest(const char *path)
    {
        std::string key = path ? path : "";
        if (dest && key == destKey)
            return 0;
        if (dest)
            dest->Finish();
        dest = std::make_unique<Destination>();
        destKey = key;
        if (int r = dest->Open(path)) {
            dest.reset();
            return r;
        }
        return 0;
    }

    int ReadHeader(RARHeaderData *hd);
    int Process(int op, char *destPath, char *destName);
    int ExtractData(uint64_t index, bool write, const std::vector<std::string> &parts);
};

void CopyName(char *dst, size_t cap, const std::string &s)
{
    size_t n = std::min(cap, s.size());
    // Do not cut a UTF-8 sequence in two.
    if (n < s.size())
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xc0) == 0x80)
            --n;
    memcpy(dst, s.data(), n);
    if (n < cap)
        memset(dst + n, 0, cap - n);
}

int Handle::ReadHeader(RARHeaderData *hd)
{
    if (pending) {
        pending = false;
        if (int r = Complete(next - 1))
            return r;
    }
    if (arc.NeedsHeaderPassword() && !AskPassword())
        return ERAR_MISSING_PASSWORD;
    if (int r = arc.Fetch(next))
        return r;
    Entry &e = arc.At(next);
    if (arc.format == Format::Rar5 && e.kind == Kind::File && !e.solid) {
        chainStart = next;
        chainBroken = false;
        chain.reset();
    }
    CopyName(hd->ArcName, sizeof hd->ArcName - 1, e.arcName);
    hd->ArcName[sizeof hd->ArcName - 1] = '\0';
    CopyName(hd->FileName, sizeof hd->FileName, e.name);
    hd->Flags = e.flags;
    hd->PackSize = uint32_t(e.packSize);
    hd->PackSizeHigh = uint32_t(e.packSize >> 32);
    hd->UnpSize = uint32_t(e.unpSize);
    hd->UnpSizeHigh = uint32_t(e.unpSize >> 32);
    hd->HostOS = e.hostOS;
    hd->FileCRC = e.hasCrc ? e.crc : e.firstPartCrc;
    hd->FileTime = e.dosTime;
    hd->UnpVer = e.unpVer;
    hd->Method = e.method;
    hd->FileAttr = e.fileAttr;
    hd->CmtSize = 0;
    hd->CmtState = RAR_CMT_NONE;
    pending = true;
    ++next;
    arc.Drop(std::min(next - 1, chainStart));
    return 0;
}

int Handle::Process(int op, char *destPath, char *destName)
{
    if (!pending)
        return ERAR_UNKNOWN;
    pending = false;
    uint64_t index = next - 1;
    if (op == RAR_SKIP)
        return Complete(index);
    if (op != RAR_TEST && op != RAR_EXTRACT) {
        Complete(index);
        return ERAR_UNKNOWN;
    }
    if (destName)
        return ERAR_ECREATE;
    bool write = op == RAR_EXTRACT;
    Entry &e = arc.At(index);
    std::vector<std::string> parts;
    if (write) {
        if (!SplitSafe(e.name, parts))
            return ERAR_ECREATE;
        if (int r = UseDest(destPath))
            return r;
    }
    Times t{e.hasMtime, e.mtime, e.mtimeNsec};
    switch (e.kind) {
    case Kind::Directory: {
        if (!write)
            return 0;
        int r = dest->MakeDir(parts);
        if (!r)
            dest->DeferDir(parts, ModeFor(e.unixMode, e.fileAttr, true), t);
        return r;
    }
    case Kind::Hardlink:
    case Kind::FileCopy: {
        if (!write)
            return 0;
        std::vector<std::string> target;
        if (!SplitSafe(e.linkTarget, target))
            return ERAR_ECREATE;
        return dest->MakeHardlink(parts, target, e.kind == Kind::FileCopy);
    }
    case Kind::Symlink:
        if (e.pieces.empty()) {
            if (!write)
                return 0;
            if (e.redirType == 3 || !SafeLinkTarget(parts, e.linkTarget))
                return ERAR_ECREATE;
            return dest->MakeSymlink(parts, e.linkTarget);
        }
        break;
    case Kind::File:
        break;
    }
    return ExtractData(index, write, parts);
}

int Handle::ExtractData(uint64_t index, bool write, const std::vector<std::string> &parts)
{
    Entry &e = arc.At(index);
    const bool rar5 = arc.format == Format::Rar5;
    if (e.encrypted) {
        AskPassword();
        if (int r = crypt::CheckPassword(arc.keys, e))
            return r;
    }
    if (e.unknownHash)
        return ERAR_UNKNOWN_FORMAT;
    const bool direct = e.stored();
    bool inChain = false;
    if (!direct) {
        if (!rar5 && (e.unpVer < 29 || e.unpVer > 36 || e.solid))
            return ERAR_UNKNOWN_FORMAT;
        if (rar5 && (e.compInfo & 0x3f) != 0)
            return ERAR_UNKNOWN_FORMAT;
        inChain = rar5 && (e.solid || arc.solidArchive);
        if (inChain && e.solid && chainBroken)
            return ERAR_BAD_DATA;
        // Compressed data goes to the decoder in one piece, so all its parts must be found first.
        if (int r = Complete(index))
            return r;
    }

    const bool link = e.kind == Kind::Symlink;
    FileWriter writer;
    if (write && !link)
        if (int r = writer.Begin(*dest, parts))
            return r;

    uint32_t crc = 0;
    std::unique_ptr<Blake2sp> blake;
    if (e.hasBlake)
        blake = std::make_unique<Blake2sp>();
    uint64_t produced = 0;
    std::string target;
    gather.clear();

    auto callback = [&](unsigned char *data, size_t len) -> int { return len > 0 ? Data(data, len) : 0; };
    auto deliver = [&](const unsigned char *data, size_t len, bool ours) -> int {
        if (len == 0)
            return 0;
        if (!e.unpSizeUnknown && produced + len > e.unpSize)
            return ERAR_BAD_DATA;
        crc = Crc32(crc, data, len);
        if (blake)
            blake->Update(data, len);
        produced += len;
        if (link) {
            if (target.size() + len > kMaxLinkTarget)
                return ERAR_ECREATE;
            target.append(reinterpret_cast<const char *>(data), len);
            return 0;
        }
        if (write)
            if (int r = writer.Write(data, len))
                return r;
        if (ours)
            return callback(const_cast<unsigned char *>(data), len);
        // Decoded blocks come in all sizes; a caller that repaints per block wants fewer.
        gather.insert(gather.end(), data, data + len);
        if (gather.size() >= kCallbackBlock) {
            int r = callback(gather.data(), gather.size());
            gather.clear();
            return r;
        }
        return 0;
    };

    int r = 0;
    if (direct) {
        buf.resize(kStoredRead);
        std::unique_ptr<Source> reader = crypt::OpenEntryData(arc, index);
        // Encrypted data is padded to whole cipher blocks; the padding is not the file's.
        const bool padded = e.encrypted && !e.unpSizeUnknown;
        uint64_t consumed = 0;
        for (bool end = false; !end && !r;) {
            // Fill the whole buffer, across volume boundaries, so that blocks stay large.
            size_t filled = 0;
            while (filled < buf.size()) {
                size_t got = 0;
                if ((r = reader->Read(buf.data() + filled, buf.size() - filled, got)))
                    break;
                if (got == 0) {
                    end = true;
                    break;
                }
                filled += got;
            }
            consumed += filled;
            size_t keep = filled;
            if (padded && produced + keep > e.unpSize)
                keep = size_t(e.unpSize - std::min(produced, e.unpSize));
            if (!r)
                r = deliver(buf.data(), keep, true);
        }
        if (!r && !e.unpSizeUnknown &&
            (padded ? consumed < e.unpSize || consumed - e.unpSize >= 16 : consumed != e.unpSize))
            r = ERAR_BAD_DATA;
    } else {
        std::unique_ptr<Decoder> own;
        Decoder *dec;
        if (inChain) {
            if (!e.solid || chainStart == UINT64_MAX || chainStart > index)
                chainStart = index;
            if (!chain || !chain->CanReach(index))
                chain = std::make_unique<Decoder>(arc, chainStart, true);
            dec = chain.get();
        } else {
            own = std::make_unique<Decoder>(arc, index, false);
            dec = own.get();
        }
        r = dec->Seek(index);
        while (!r) {
            const void *b = nullptr;
            size_t len = 0;
            int64_t off = 0;
            bool end = false;
            if ((r = dec->Read(b, len, off, end)) || end)
                break;
            if (uint64_t(off) != produced) {
                r = ERAR_BAD_DATA;
                break;
            }
            r = deliver(static_cast<const unsigned char *>(b), len, false);
        }
        if (r && inChain) {
            chainBroken = true;
            chain.reset();
        }
    }
    if (!r && !e.unpSizeUnknown && produced != e.unpSize)
        r = ERAR_BAD_DATA;
    uint8_t digest[32] = {};
    if (!r && blake)
        blake->Final(digest);
    crypt::KeyChecksums(arc.keys, e, crc, blake ? digest : nullptr);
    if (!r && e.hasCrc && crc != e.crc)
        r = ERAR_BAD_DATA;
    if (!r && blake && memcmp(digest, e.blake, 32) != 0)
        r = ERAR_BAD_DATA;
    // Without a check value, a wrong password shows only as data that does not decode or sum up.
    if (r == ERAR_BAD_DATA && e.encrypted && !e.crypt.hasCheck)
        r = ERAR_BAD_PASSWORD;
    if (!r && !gather.empty())
        r = callback(gather.data(), gather.size());
    gather.clear();
    if (r) {
        if (inChain) {
            chainBroken = true;
            chain.reset();
        }
        return r; // the writer removes its temporary file
    }
    if (!write)
        return 0;
    if (link) {
        if (!SafeLinkTarget(parts, target) || target.find('\0') != std::string::npos)
            return ERAR_ECREATE;
        return dest->MakeSymlink(parts, target);
    }
    return writer.Commit(ModeFor(e.unixMode, e.fileAttr, false), Times{e.hasMtime, e.mtime, e.mtimeNsec});
}

// The comment, into the caller's buffer: CmtState 1 read completely, 0 none, or an ERAR_ code.
void ReadComment(Archive &arc, RAROpenArchiveData *d)
{
    d->CmtSize = 0;
    d->CmtState = RAR_CMT_NONE;
    const Comment &c = arc.comment;
    if (!c.present || !d->CmtBuf || d->CmtBufSize == 0)
        return;
    std::string text;
    bool stored = (c.method & 0x0f) == 0;
    if (c.isInline) {
        if (!stored) {
            d->CmtState = ERAR_UNKNOWN_FORMAT;
            return;
        }
        text = c.inlineData;
    } else if (stored) {
        if (c.packSize > kMaxComment) {
            d->CmtState = ERAR_BAD_DATA;
            return;
        }
        text.resize(size_t(c.packSize));
        size_t got = 0;
        if (arc.vols.Read(c.volume, c.offset, text.data(), text.size(), got) || got != text.size()) {
            d->CmtState = ERAR_BAD_DATA;
            return;
        }
    } else {
        if ((c.format == Format::Rar4 && (c.unpVer < 29 || c.unpVer > 36)) ||
            (c.format == Format::Rar5 && (c.compInfo & 0x3f) != 0)) {
            d->CmtState = ERAR_UNKNOWN_FORMAT;
            return;
        }
        if (c.unpSize > kMaxComment) {
            d->CmtState = ERAR_BAD_DATA;
            return;
        }
        StreamItem it;
        it.format = c.format;
        it.packSize = c.packSize;
        it.unpSize = c.unpSize;
        it.crc = c.crc;
        it.unpVer = c.unpVer;
        it.method = c.method;
        it.compInfo = c.compInfo & ~uint64_t(0x40);
        Decoder dec(c.format, it, std::make_unique<RangeSource>(arc.vols, c.volume, c.offset, c.packSize));
        int r = dec.Seek(0);
        while (!r) {
            const void *b;
            size_t len = 0;
            int64_t off;
            bool end = false;
            if ((r = dec.Read(b, len, off, end)) || end)
                break;
            if (text.size() + len > c.unpSize) {
                r = ERAR_BAD_DATA;
                break;
            }
            text.append(static_cast<const char *>(b), len);
        }
        if (r) {
            d->CmtState = ERAR_BAD_DATA;
            return;
        }
    }
    if (c.hasCrc) {
        uint32_t crc = Crc32(0, text.data(), text.size());
        if (c.crc16 ? (crc & 0xffff) != c.crc : crc != c.crc) {
            d->CmtState = ERAR_BAD_DATA;
            return;
        }
    }
    size_t n = std::min<size_t>(text.size(), d->CmtBufSize - 1);
    memcpy(d->CmtBuf, text.data(), n);
    d->CmtBuf[n] = '\0';
    d->CmtSize = unsigned(n + 1);
    d->CmtState = n < text.size() ? ERAR_SMALL_BUF : RAR_CMT_COMPLETE;
}

template <typename F>
int Guard(F f)
{
    try {
        return f();
    } catch (const std::bad_alloc &) {
        return ERAR_NO_MEMORY;
    } catch (...) {
        return ERAR_UNKNOWN;
    }
}

} // namespace
} // namespace unrar

using unrar::Handle;

extern "C" {

UNRAR_API HANDLE PASCAL RAROpenArchive(struct RAROpenArchiveData *d)
{
    if (!d)
        return nullptr;
    d->CmtSize = 0;
    d->CmtState = RAR_CMT_NONE;
    Handle *h = nullptr;
    int r = unrar::Guard([&] {
        if (!d->ArcName || !*d->ArcName) {
            unrar::gLastOpenFailure = "";
            return ERAR_EOPEN;
        }
        h = new Handle;
        h->openMode = d->OpenMode;
        int code = h->arc.Open(d->ArcName);
        if (code) {
            unrar::gLastOpenFailure = h->arc.vols.lastName;
            return code;
        }
        unrar::ReadComment(h->arc, d);
        return 0;
    });
    d->OpenResult = unsigned(r);
    if (r) {
        delete h;
        return nullptr;
    }
    return h;
}

UNRAR_API int PASCAL RARCloseArchive(HANDLE hArcData)
{
    return unrar::Guard([&] {
        delete static_cast<Handle *>(hArcData);
        return 0;
    });
}

UNRAR_API int PASCAL RARReadHeader(HANDLE hArcData, struct RARHeaderData *hd)
{
    if (!hArcData || !hd)
        return ERAR_UNKNOWN;
    return unrar::Guard([&] { return static_cast<Handle *>(hArcData)->ReadHeader(hd); });
}

UNRAR_API int PASCAL RARProcessFile(HANDLE hArcData, int Operation, char *DestPath, char *DestName)
{
    if (!hArcData)
        return ERAR_UNKNOWN;
    return unrar::Guard([&] { return static_cast<Handle *>(hArcData)->Process(Operation, DestPath, DestName); });
}

UNRAR_API void PASCAL RARSetChangeVolProc(HANDLE hArcData, CHANGEVOLPROC proc)
{
    if (!hArcData)
        return;
    auto *h = static_cast<Handle *>(hArcData);
    h->volProc = proc;
    h->HookVolumes();
}

UNRAR_API void PASCAL RARSetCallback(HANDLE hArcData, UNRARCALLBACK Callback, LPARAM UserData)
{
    if (!hArcData)
        return;
    auto *h = static_cast<Handle *>(hArcData);
    h->callback = Callback;
    h->userData = UserData;
    h->HookVolumes();
}

UNRAR_API void PASCAL RARSetProcessDataProc(HANDLE hArcData, PROCESSDATAPROC proc)
{
    if (hArcData)
        static_cast<Handle *>(hArcData)->dataProc = proc;
}

UNRAR_API void PASCAL RARSetPassword(HANDLE hArcData, char *Password)
{
    if (!hArcData)
        return;
    unrar::Guard([&] {
        static_cast<Handle *>(hArcData)->arc.keys.SetPassword(Password);
        return 0;
    });
}

UNRAR_API int PASCAL RARGetDllVersion(void) { return 9; }

UNRAR_API const char *PASCAL RARErrorText(int Code)
{
    switch (Code) {
    case ERAR_SUCCESS: return "no error";
    case ERAR_END_ARCHIVE: return "the end of the archive";
    case ERAR_NO_MEMORY: return "not enough memory";
    case ERAR_BAD_DATA: return "the data is damaged";
    case ERAR_BAD_ARCHIVE: return "not a RAR archive, or its headers are damaged";
    case ERAR_UNKNOWN_FORMAT: return "this archive format or version cannot be unpacked";
    case ERAR_EOPEN: return "the archive cannot be opened";
    case ERAR_ECREATE: return "a file or folder cannot be created there";
    case ERAR_ECLOSE: return "a file cannot be closed";
    case ERAR_EREAD: return "an archive volume cannot be read";
    case ERAR_EWRITE: return "a file cannot be written (is the disk full?)";
    case ERAR_SMALL_BUF: return "the comment did not fit its buffer";
    case ERAR_UNKNOWN: return "unknown error";
    case ERAR_MISSING_PASSWORD: return "a password is needed";
    case ERAR_EREFERENCE: return "a file reference cannot be resolved";
    case ERAR_BAD_PASSWORD: return "wrong password or damaged data";
    case ERAR_MISSING_VOLUME: return "the next volume of the archive is missing";
    case ERAR_ABORTED: return "stopped by the caller";
    default: return "unknown error code";
    }
}

UNRAR_API const char *PASCAL RARLastVolumeName(HANDLE hArcData)
{
    if (!hArcData)
        return unrar::gLastOpenFailure.c_str();
    return static_cast<Handle *>(hArcData)->arc.vols.lastName.c_str();
}

} // extern "C"
