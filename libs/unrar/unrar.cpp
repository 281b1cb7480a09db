// The C API over the header walk (Archive), the decoders (unpack/) and the safe writer (Output).

#include "libs/unrar/unrar.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "libs/unrar/Archive.h"
#include "libs/unrar/Bytes.h"
#include "libs/unrar/Checksum.h"
#include "libs/unrar/HeaderFormat.h"
#include "libs/unrar/Output.h"
#include "libs/unrar/Packing.h"
#include "libs/unrar/StoredCopy.h"
#include "libs/unrar/UnpackChain.h"
#include "libs/unrar/crypt/EntryData.h"
#include "libs/unrar/crypt/Primitives.h"

namespace unrar {
namespace {

constexpr size_t kStoredRead = 256 * 1024;
constexpr uint64_t kSmallPart = 16 * 1024; // parts this small lie in what the header walk read
constexpr size_t kMaxLinkTarget = 4095;
constexpr uint64_t kMaxComment = 16u << 20;
// A non-solid entry never needs a window larger than itself; the floor keeps room for the
// largest filter block of any version.
constexpr uint64_t kMinWindow = 4u << 20;
constexpr int kMaxEmptyBlocks = 1024;

thread_local std::string gLastOpenFailure;
// The reason behind the code the last call on this thread returned, when there is more to say
// than the code's own text.
thread_local int gDetailCode = 0;
thread_local std::string gDetail;

int Fail(int code, std::string why)
{
    gDetailCode = code;
    gDetail = std::move(why);
    return code;
}

uint64_t WindowFor(const Entry& e, bool solidArchive, uint64_t declared)
{
    if (e.solid || solidArchive || e.unpSizeUnknown)
        return declared;
    uint64_t w = kMinWindow;
    while (w < e.unpSize && w < declared)
        w <<= 1;
    return std::min(w, declared);
}

class RangeSource : public Source {
public:
    RangeSource(VolumeSet& v, uint32_t vol, uint64_t off, uint64_t size) : v_(v), vol_(vol), off_(off), left_(size) {}
    int Read(void* buf, size_t len, size_t& got) override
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
    VolumeSet& v_;
    uint32_t vol_;
    uint64_t off_, left_;
};

class StringSource : public Source {
public:
    explicit StringSource(const std::string& s) : s_(s) {}
    int Read(void* buf, size_t len, size_t& got) override
    {
        got = std::min(len, s_.size() - at_);
        memcpy(buf, s_.data() + at_, got);
        at_ += got;
        return 0;
    }

private:
    const std::string& s_;
    size_t at_ = 0;
};

// Where an entry's unpacked bytes go: the checksums, the file or link being made, and the
// caller's data callback, one block at a time.
struct Sink {
    explicit Sink(const Entry& entry) : e(entry) {}
    const Entry& e;
    bool write = false, report = true, link = false;
    FileWriter* writer = nullptr;
    std::function<int(unsigned char*, size_t)> data; // the caller's callbacks
    uint32_t crc = 0;
    uint16_t sum14 = 0; // RAR 1.4 entries carry this instead of a CRC
    std::unique_ptr<Blake2sp> blake;
    uint64_t produced = 0;
    std::string target;

    int Callback(unsigned char* data, size_t len) { return report && data && len > 0 ? this->data(data, len) : 0; }
    void Hash(const unsigned char* data, size_t len)
    {
        crc = Crc32(crc, data, len);
        if (e.hasSum14)
            sum14 = Checksum14(sum14, data, len);
        if (blake)
            blake->Update(data, len);
    }
    int Deliver(const unsigned char* data, size_t len)
    {
        if (len == 0)
            return 0;
        if (!e.unpSizeUnknown && produced + len > e.unpSize)
            return ERAR_BAD_DATA;
        Hash(data, len);
        produced += len;
        if (link) {
            if (target.size() + len > kMaxLinkTarget)
                return ERAR_ECREATE;
            target.append(reinterpret_cast<const char*>(data), len);
            return 0;
        }
        if (write)
            if (int r = writer->Write(data, len))
                return r;
        return Callback(const_cast<unsigned char*>(data), len);
    }
};

struct Handle {
    Archive arc;
    std::string firstVolume;
    unsigned openMode = RAR_OM_EXTRACT;
    PROCESSDATAPROC dataProc = nullptr;
    CHANGEVOLPROC volProc = nullptr;
    UNRARCALLBACK callback = nullptr;
    LPARAM userData = 0;
    uint64_t next = 0;    // the entry the next header read returns
    bool pending = false; // entry next - 1 was read and not yet processed
    UnpackChain unpack;
    uint64_t dictAllowed = 0; // the largest window found allowed: not asked again for every entry
    std::unique_ptr<Destination> dest;
    std::string destKey;
    std::vector<unsigned char> buf;

    ~Handle()
    {
        if (dest)
            dest->Finish();
    }

    // The volume hook of the walk: the callback first, then the older proc; either can stop.
    void HookVolumes()
    {
        if (!callback && !volProc) {
            arc.vols.changeVol = nullptr;
            return;
        }
        arc.vols.changeVol = [this](char* name, int mode) {
            int answer = 1;
            if (callback)
                answer = callback(UCM_CHANGEVOLUME, userData, LPARAM(name), LPARAM(mode));
            if (volProc && answer != -1)
                answer = volProc(name, mode);
            return answer;
        };
    }

    int Data(unsigned char* data, size_t len)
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
        Entry& e = arc.At(index);
        while (!e.complete)
            if (int r = arc.Extend(index))
                return r;
        return 0;
    }

    int UseDest(const char* path)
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

    int ReadHeader(RARHeaderData* hd);
    int Process(int op, char* destPath, char* destName);
    int SkipSolid(uint64_t index);
    int ExtractData(uint64_t index, bool write, bool report, const std::vector<std::string>& parts);
    int Stored(uint64_t index, Sink& sink);
    int CopyParts(uint64_t index, Sink& sink);
    void PrepareNext(uint64_t index, const std::vector<std::string>& parts, int dir);
    int Unpacked(uint64_t index, const Plan& plan, Sink& sink);
};

// Cuts at a character boundary and always leaves a terminating zero.
void CopyName(char* dst, size_t cap, const std::string& s)
{
    size_t n = std::min(cap - 1, s.size());
    // Do not cut a UTF-8 sequence in two.
    if (n < s.size())
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xc0) == 0x80)
            --n;
    memcpy(dst, s.data(), n);
    memset(dst + n, 0, cap - n);
}

int Handle::ReadHeader(RARHeaderData* hd)
{
    for (;;) {
        if (pending) {
            pending = false;
            if (int r = Complete(next - 1))
                return r;
        }
        if (arc.NeedsHeaderPassword() && !AskPassword())
            return ERAR_MISSING_PASSWORD;
        if (int r = arc.Fetch(next))
            return r;
        Entry& e = arc.At(next);
        // A list shows what the set holds from here on; the tail of an earlier entry is not one.
        if (e.beginsEarlier && openMode == RAR_OM_LIST) {
            pending = true;
            ++next;
            continue;
        }
        break;
    }
    Entry& e = arc.At(next);
    CopyName(hd->ArcName, sizeof hd->ArcName, e.arcName);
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
    // Only the entry being processed is kept: a solid chain lives in the decoder's window.
    arc.Drop(next - 1);
    return 0;
}

int Handle::Process(int op, char* destPath, char* destName)
{
    if (!pending)
        return ERAR_UNKNOWN;
    pending = false;
    uint64_t index = next - 1;
    if (op == RAR_SKIP)
        return SkipSolid(index);
    if (op != RAR_TEST && op != RAR_EXTRACT) {
        Complete(index);
        return ERAR_UNKNOWN;
    }
    if (destName)
        return ERAR_ECREATE;
    bool write = op == RAR_EXTRACT;
    Entry& e = arc.At(index);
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
    case Kind::File: break;
    }
    return ExtractData(index, write, true, parts);
}

// A skipped entry of a solid archive is still decoded, without writing or reporting it, so that
// the window holds what the entries after it refer to.
int Handle::SkipSolid(uint64_t index)
{
    Entry& e = arc.At(index);
    const bool feedsLater =
        openMode == RAR_OM_EXTRACT && e.hasData() && !e.stored() && !e.beginsEarlier && (arc.solidArchive || e.solid);
    if (!feedsLater || e.encrypted) {
        if (feedsLater)
            unpack.Break();
        return Complete(index);
    }
    int r = ExtractData(index, false, false, {});
    // A damaged entry nobody asked for is not an error of the skip; the solid entries after it
    // report it, as they cannot be decoded.
    if (r == ERAR_BAD_DATA || r == ERAR_UNKNOWN_FORMAT || r == ERAR_NO_MEMORY) {
        gDetailCode = 0;
        r = Complete(index);
    }
    return r;
}

int Handle::ExtractData(uint64_t index, bool write, bool report, const std::vector<std::string>& parts)
{
    Entry& e = arc.At(index);
    if (e.beginsEarlier)
        return Fail(ERAR_BAD_DATA, "the entry begins in an earlier volume");
    const Packing packing = PackingOf(arc.format, e);
    const bool stored = packing.stored();
    if (e.encrypted) {
        AskPassword();
        if (int r = crypt::CheckPassword(arc.keys, e)) {
            if (!stored)
                unpack.Break();
            return r;
        }
    }
    if (e.unknownHash)
        return ERAR_UNKNOWN_FORMAT;
    Plan plan;
    if (!stored) {
        if (int r = PlanDecoding(packing, plan)) {
            unpack.Break();
            return r;
        }
        plan.dictSize = WindowFor(e, arc.solidArchive, plan.dictSize);
        uint64_t limit = 0;
        if (plan.dictSize > dictAllowed && !DictionaryAllowed(plan.dictSize, limit)) {
            unpack.Break();
            return Fail(ERAR_NO_MEMORY, "not enough memory: the entry needs a dictionary of " +
                                            SizeText(plan.dictSize) + ", more than the " + SizeText(limit) +
                                            " allowed");
        }
        dictAllowed = std::max(dictAllowed, plan.dictSize);
    }

    Sink sink(e);
    sink.write = write;
    sink.report = report;
    sink.link = e.kind == Kind::Symlink;
    sink.data = [this](unsigned char* d, size_t n) { return Data(d, n); };
    FileWriter writer;
    sink.writer = &writer;
    if (write && !sink.link)
        if (int r = writer.Begin(*dest, parts, ModeFor(e.unixMode, e.fileAttr, false),
                                 e.unpSizeUnknown ? -1 : int64_t(std::min<uint64_t>(e.unpSize, INT64_MAX))))
            return r;
    if (e.hasBlake)
        sink.blake = std::make_unique<Blake2sp>();

    int r = 0;
    if (stored) {
        r = Stored(index, sink);
    } else {
        r = Unpacked(index, plan, sink);
        if (r)
            unpack.Break();
    }
    // A split entry's checksum is in its last part, which the data may end before.
    if (!r)
        r = Complete(index);
    if (!r && !e.unpSizeUnknown && sink.produced != e.unpSize)
        r = ERAR_BAD_DATA;
    uint8_t digest[32] = {};
    if (!r && sink.blake)
        sink.blake->Final(digest);
    crypt::KeyChecksums(arc.keys, e, sink.crc, sink.blake ? digest : nullptr);
    if (!r && e.hasSum14 && sink.sum14 != e.sum14)
        r = ERAR_BAD_DATA;
    if (!r && e.hasCrc && sink.crc != e.crc)
        r = ERAR_BAD_DATA;
    if (!r && sink.blake && memcmp(digest, e.blake, 32) != 0)
        r = ERAR_BAD_DATA;
    // Without a check value, a wrong password shows only as data that does not decode or sum up.
    if (r == ERAR_BAD_DATA && e.encrypted && !e.crypt.hasCheck)
        r = ERAR_BAD_PASSWORD;
    if (r) {
        if (!stored)
            unpack.Break();
        return r; // the writer removes its temporary file
    }
    if (!stored)
        unpack.Finished();
    if (!write)
        return 0;
    if (sink.link) {
        if (!SafeLinkTarget(parts, sink.target) || sink.target.find('\0') != std::string::npos)
            return ERAR_ECREATE;
        return dest->MakeSymlink(parts, sink.target);
    }
    if (stored)
        PrepareNext(index + 1, parts, writer.Folder());
    return writer.Commit(ModeFor(e.unixMode, e.fileAttr, false), Times{e.hasMtime, e.mtime, e.mtimeNsec});
}

// While this entry is named, the next one's file is made and written on another core, when it is
// a small plain stored file bound for the same folder: the shape of a set of many small files.
// Nothing of it shows until that entry is extracted and verified; a caller that does otherwise
// leaves it unused.
void Handle::PrepareNext(uint64_t index, const std::vector<std::string>& parts, int dir)
{
    if (openMode != RAR_OM_EXTRACT || dir < 0)
        return;
    const Entry* e = arc.Peek(index);
    if (!e || e->kind != Kind::File || e->encrypted || e->beginsEarlier || !e->complete || e->unpSizeUnknown ||
        e->unknownHash || e->unpSize == 0 || e->unpSize > kSmallPart || e->pieces.size() != 1 ||
        e->pieces[0].size != e->unpSize || !PackingOf(arc.format, *e).stored())
        return;
    std::vector<std::string> next;
    if (!SplitSafe(e->name, next) || next.size() != parts.size() ||
        !std::equal(parts.begin(), parts.end() - 1, next.begin()))
        return;
    buf.resize(size_t(e->unpSize));
    size_t got = 0;
    if (arc.vols.Read(e->pieces[0].volume, e->pieces[0].offset, buf.data(), buf.size(), got) || got != buf.size())
        return;
    dest->Prepare(dir, ModeFor(e->unixMode, e->fileAttr, false), Times{e->hasMtime, e->mtime, e->mtimeNsec}, buf.data(),
                  got);
}

int Handle::Stored(uint64_t index, Sink& sink)
{
    Entry& e = arc.At(index);
    if (!e.encrypted && !sink.link)
        return CopyParts(index, sink);
    // As large as the entry with its cipher padding, mostly a link's target of some bytes: a
    // buffer of the full size would be cleared for each handle that meets a link.
    const uint64_t want = e.unpSizeUnknown ? kStoredRead : std::clamp<uint64_t>(e.unpSize + 16, 4096, kStoredRead);
    buf.resize(size_t(want));
    PieceReader plain(arc, index);
    std::unique_ptr<Source> decrypting = e.encrypted ? crypt::OpenEntryData(arc, index) : nullptr;
    Source& reader = decrypting ? *decrypting : plain;
    // Encrypted data is padded to whole cipher blocks; the padding is not the file's.
    const bool padded = e.encrypted && !e.unpSizeUnknown;
    uint64_t consumed = 0;
    int r = 0;
    for (bool end = false; !end && !r;) {
        // Fill the whole buffer, so that blocks stay large, but hand it on before the data
        // crosses into the next volume, so that the volume's notice comes between blocks.
        size_t filled = 0;
        while (filled < buf.size()) {
            size_t got = 0;
            if ((r = reader.Read(buf.data() + filled, buf.size() - filled, got)))
                break;
            if (got == 0) {
                end = true;
                break;
            }
            filled += got;
            if (!decrypting && plain.AtPartEnd())
                break;
        }
        consumed += filled;
        size_t keep = filled;
        if (padded && sink.produced + keep > e.unpSize)
            keep = size_t(e.unpSize - std::min(sink.produced, e.unpSize));
        if (!r)
            r = sink.Deliver(buf.data(), keep);
    }
    if (!r && !e.unpSizeUnknown &&
        (padded ? consumed < e.unpSize || consumed - e.unpSize >= 16 : consumed != e.unpSize))
        r = ERAR_BAD_DATA;
    // Unpacked bytes of encrypted entries are secret too; wiped here, before the buffer can be
    // grown and its block given back.
    if (e.encrypted)
        crypt::Wipe(buf.data(), buf.size());
    return r;
}

// Plain stored data goes from each part of the volumes straight into the file, copied by the
// kernel where it can be, the checksums computed beside the copy and verified before the rename.
int Handle::CopyParts(uint64_t index, Sink& sink)
{
    Entry& e = arc.At(index);
    PieceReader parts(arc, index);
    int out = -1; // made when the first large part comes: small entries are written whole at the end
    const HashSpan hash = [&sink](const uint8_t* d, size_t n) { sink.Hash(d, n); };
    const BlockDone done = [&sink](const uint8_t* d, size_t n) {
        sink.produced += n;
        return sink.Callback(const_cast<unsigned char*>(d), n);
    };
    for (;;) {
        uint32_t volume = 0;
        uint64_t offset = 0, size = 0;
        if (int r = parts.NextPart(volume, offset, size))
            return r;
        if (size == 0)
            break;
        if (!e.unpSizeUnknown && sink.produced + size > e.unpSize)
            return ERAR_BAD_DATA;
        if (size > kSmallPart) {
            if (sink.write && out < 0)
                if (int r = sink.writer->Descriptor(out))
                    return r;
            if (int r = CopyStored(arc.vols.Fd(volume), offset, size, out, hash, done))
                return r;
            continue;
        }
        // Small parts lie between headers, in what the header walk has read already.
        buf.resize(size_t(size));
        size_t got = 0;
        if (int r = arc.vols.Read(volume, offset, buf.data(), buf.size(), got))
            return r;
        if (got != size)
            return ERAR_EREAD;
        if (int r = sink.Deliver(buf.data(), got))
            return r;
    }
    return !e.unpSizeUnknown && sink.produced != e.unpSize ? ERAR_BAD_DATA : 0;
}

// The decode loop: packed bytes pulled through the piece reader as the decoder asks for them,
// its own blocks handed on as they come.
int Handle::Unpacked(uint64_t index, const Plan& plan, Sink& sink)
{
    Entry& e = arc.At(index);
    PieceReader plain(arc, index);
    std::unique_ptr<Source> decrypting = e.encrypted ? crypt::OpenEntryData(arc, index) : nullptr;
    Source* reader = decrypting ? decrypting.get() : &plain;
    Unpacker* u = nullptr;
    if (int r = unpack.Start(plan, e.solid, reader, e.unpSizeUnknown ? kUnknownSize : e.unpSize, u))
        return r;
    // A decoder that keeps giving nothing without ending is stuck on damaged data.
    for (int empty = 0;;) {
        const uint8_t* data = nullptr;
        size_t len = 0;
        bool end = false;
        if (int r = u->Next(data, len, end))
            return r;
        if (end)
            return 0;
        empty = len ? 0 : empty + 1;
        if (empty > kMaxEmptyBlocks)
            return ERAR_BAD_DATA;
        if (int r = sink.Deliver(data, len))
            return r;
    }
}

// The comment's text, through the same decoders as entries. 0 or an ERAR_ code.
int UnpackComment(Archive& arc, const Comment& c, std::string& text)
{
    Packing packing;
    packing.format = c.format;
    packing.unpVer = c.unpVer;
    packing.method = c.method;
    packing.compInfo = c.compInfo & ~kCiSolid;
    if (packing.stored()) {
        if (c.isInline) {
            text = c.inlineData;
            return 0;
        }
        if (c.packSize > kMaxComment)
            return ERAR_BAD_DATA;
        text.resize(size_t(c.packSize));
        size_t got = 0;
        if (arc.vols.Read(c.volume, c.offset, text.data(), text.size(), got) || got != text.size())
            return ERAR_BAD_DATA;
        return 0;
    }
    Plan plan;
    if (int r = PlanDecoding(packing, plan))
        return r;
    if (c.unpSize > kMaxComment)
        return ERAR_BAD_DATA;
    plan.dictSize = std::min(plan.dictSize, kMinWindow);
    std::unique_ptr<Source> src;
    if (c.isInline)
        src = std::make_unique<StringSource>(c.inlineData);
    else
        src = std::make_unique<RangeSource>(arc.vols, c.volume, c.offset, c.packSize);
    int error = 0;
    std::unique_ptr<Unpacker> u = MakeUnpacker(plan.algo, plan.dictSize, error);
    if (u) {
        int r = u->Begin(src.get(), c.unpSize, false);
        while (!r) {
            const uint8_t* data = nullptr;
            size_t len = 0;
            bool end = false;
            if ((r = u->Next(data, len, end)) || end)
                break;
            if (text.size() + len > c.unpSize)
                r = ERAR_BAD_DATA;
            else
                text.append(reinterpret_cast<const char*>(data), len);
        }
        return r ? ERAR_BAD_DATA : 0;
    }
    return error;
}

// The comment, into the caller's buffer: CmtState 1 read completely, 0 none, or an ERAR_ code.
void ReadComment(Archive& arc, RAROpenArchiveData* d)
{
    d->CmtSize = 0;
    d->CmtState = RAR_CMT_NONE;
    const Comment& c = arc.comment;
    if (!c.present || !d->CmtBuf || d->CmtBufSize == 0)
        return;
    std::string text;
    int r = UnpackComment(arc, c, text);
    if (r) {
        d->CmtState = unsigned(r);
        return;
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
    gDetailCode = 0;
    gDetail.clear();
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return ERAR_NO_MEMORY;
    } catch (...) {
        return ERAR_UNKNOWN;
    }
}

} // namespace
} // namespace unrar

using unrar::Handle;

extern "C" {

UNRAR_API HANDLE PASCAL RAROpenArchive(struct RAROpenArchiveData* d)
{
    if (!d)
        return nullptr;
    d->CmtSize = 0;
    d->CmtState = RAR_CMT_NONE;
    Handle* h = nullptr;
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
        h->firstVolume = h->arc.FirstVolume();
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
        delete static_cast<Handle*>(hArcData);
        return 0;
    });
}

UNRAR_API int PASCAL RARReadHeader(HANDLE hArcData, struct RARHeaderData* hd)
{
    if (!hArcData || !hd)
        return ERAR_UNKNOWN;
    return unrar::Guard([&] { return static_cast<Handle*>(hArcData)->ReadHeader(hd); });
}

UNRAR_API int PASCAL RARProcessFile(HANDLE hArcData, int Operation, char* DestPath, char* DestName)
{
    if (!hArcData)
        return ERAR_UNKNOWN;
    return unrar::Guard([&] { return static_cast<Handle*>(hArcData)->Process(Operation, DestPath, DestName); });
}

UNRAR_API void PASCAL RARSetChangeVolProc(HANDLE hArcData, CHANGEVOLPROC proc)
{
    if (!hArcData)
        return;
    auto* h = static_cast<Handle*>(hArcData);
    h->volProc = proc;
    h->HookVolumes();
}

UNRAR_API void PASCAL RARSetCallback(HANDLE hArcData, UNRARCALLBACK Callback, LPARAM UserData)
{
    if (!hArcData)
        return;
    auto* h = static_cast<Handle*>(hArcData);
    h->callback = Callback;
    h->userData = UserData;
    h->HookVolumes();
}

UNRAR_API void PASCAL RARSetProcessDataProc(HANDLE hArcData, PROCESSDATAPROC proc)
{
    if (hArcData)
        static_cast<Handle*>(hArcData)->dataProc = proc;
}

UNRAR_API void PASCAL RARSetPassword(HANDLE hArcData, char* Password)
{
    if (!hArcData)
        return;
    unrar::Guard([&] {
        static_cast<Handle*>(hArcData)->arc.keys.SetPassword(Password);
        return 0;
    });
}

UNRAR_API int PASCAL RARGetDllVersion(void) { return 9; }

UNRAR_API const char* PASCAL RARErrorText(int Code)
{
    if (Code != 0 && Code == unrar::gDetailCode && !unrar::gDetail.empty())
        return unrar::gDetail.c_str();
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

UNRAR_API const char* PASCAL RARLastVolumeName(HANDLE hArcData)
{
    if (!hArcData)
        return unrar::gLastOpenFailure.c_str();
    return static_cast<Handle*>(hArcData)->arc.vols.lastName.c_str();
}

UNRAR_API const char* PASCAL RARFirstVolumeName(HANDLE hArcData)
{
    return hArcData ? static_cast<Handle*>(hArcData)->firstVolume.c_str() : "";
}

} // extern "C"
