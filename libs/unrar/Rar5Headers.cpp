// The RAR 5 header format: header blocks, main header, file and service headers with their extra records.
#include "libs/unrar/Archive.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "libs/unrar/Bytes.h"
#include "libs/unrar/DosTime.h"
#include "libs/unrar/HeaderFormat.h"
#include "libs/unrar/Names.h"
#include "libs/unrar/crypt/Primitives.h"
#include "libs/unrar/crypt/Rar5Keys.h"

namespace unrar {

namespace {

// An encryption record: cipher version, flags, rounds, salt, the IV (file records only) and the
// check value. The archive encryption header's body has the same form without the IV.
void ReadCryptRecord(Cursor &r, crypt::CryptParams &cp, bool withIv)
{
    uint64_t version = r.Vint();
    uint64_t flags = r.Vint();
    cp.log2Count = r.U8();
    const size_t ivSize = withIv ? 16 : 0;
    if (r.Need(16 + ivSize)) {
        memcpy(cp.salt, r.p + r.i, 16);
        memcpy(cp.iv, r.p + r.i + 16, ivSize);
        r.Skip(16 + ivSize);
    }
    cp.hasSalt = true;
    if ((flags & 0x0001) && r.Need(12)) {
        memcpy(cp.check, r.p + r.i, 8);
        cp.hasCheck = crypt::Rar5CheckIntact(cp.check, r.p + r.i + 8);
        r.Skip(12);
    }
    cp.useMac = flags & 0x0002;
    cp.scheme = r.bad || version != 0 || cp.log2Count > crypt::kMaxRar5Log2Count ? crypt::Scheme::Unknown
                                                                                 : crypt::Scheme::Rar50;
}

} // namespace

int Archive::ReadBlock5(uint64_t at, int bad, std::string &hdr, size_t &bodyAt, uint64_t &hsize, uint64_t &onDisk)
{
    uint8_t h[16];
    size_t got;
    if (!headerCryptActive_) {
        if (int r = vols.Read(vol_, at, h, sizeof h, got))
            return r;
        Cursor c(h, got);
        c.U32();
        hsize = c.Vint();
        if (c.bad || hsize == 0 || hsize > kMaxHeader5)
            return bad;
        bodyAt = c.i;
        const size_t total = c.i + size_t(hsize);
        hdr.assign(total, '\0');
        if (int r = vols.Read(vol_, at, hdr.data(), total, got))
            return r;
        if (got < total)
            return bad;
        onDisk = total;
        const uint8_t *p = reinterpret_cast<const uint8_t *>(hdr.data());
        if (Crc32(0, p + 4, total - 4) != Le32(p))
            return bad;
        return 0;
    }
    {
        // An IV, then the block encrypted whole, padded to the cipher's block size.
        uint8_t iv[16];
        if (int r = vols.Read(vol_, at, iv, sizeof iv, got))
            return r;
        if (got < sizeof iv)
            return bad;
        if (int r = vols.Read(vol_, at + 16, h, sizeof h, got))
            return r;
        if (got < sizeof h)
            return bad;
        crypt::AesCbc first(headerKey_, 32, iv, crypt::AesCbc::Decrypt);
        if (!first.Run(h, h, sizeof h))
            return ERAR_UNKNOWN;
        Cursor c(h, sizeof h);
        c.U32();
        hsize = c.Vint();
        const int wrong = headerCrypt_.hasCheck ? bad : ERAR_BAD_PASSWORD;
        if (c.bad || hsize == 0 || hsize > kMaxHeader5)
            return wrong;
        bodyAt = c.i;
        const size_t total = c.i + size_t(hsize);
        const size_t padded = (total + 15) & ~size_t(15);
        hdr.assign(padded, '\0');
        if (int r = vols.Read(vol_, at + 16, hdr.data(), padded, got))
            return r;
        if (got < padded)
            return bad;
        crypt::AesCbc all(headerKey_, 32, iv, crypt::AesCbc::Decrypt);
        if (!all.Run(reinterpret_cast<uint8_t *>(hdr.data()), reinterpret_cast<uint8_t *>(hdr.data()), padded))
            return ERAR_UNKNOWN;
        hdr.resize(total);
        onDisk = 16 + padded;
        const uint8_t *p = reinterpret_cast<const uint8_t *>(hdr.data());
        if (Crc32(0, p + 4, total - 4) != Le32(p))
            return wrong;
        return 0;
    }
}

// The archive encryption header: the headers that follow are encrypted with a key from it.
int Archive::ReadCrypt5(const uint8_t *body, size_t len)
{
    Cursor c(body, len);
    crypt::CryptParams cp;
    ReadCryptRecord(c, cp, false);
    if (c.bad)
        return ERAR_BAD_ARCHIVE;
    if (cp.scheme != crypt::Scheme::Rar50)
        return ERAR_UNKNOWN_FORMAT;
    headerCrypt_ = cp;
    headersEncrypted = true;
    return 0;
}

int Archive::UnlockHeaders5()
{
    if (!keys.HasPassword())
        return ERAR_MISSING_PASSWORD;
    const crypt::Rar5Keys *k = keys.Rar5(headerCrypt_.salt, headerCrypt_.log2Count);
    if (!k)
        return ERAR_UNKNOWN_FORMAT;
    if (headerCrypt_.hasCheck && memcmp(k->check, headerCrypt_.check, 8) != 0)
        return ERAR_BAD_PASSWORD;
    memcpy(headerKey_, k->key, sizeof headerKey_);
    headerCryptActive_ = true;
    return 0;
}

int Archive::ReadMainRar5(uint64_t at)
{
    std::string hdr;
    size_t bodyAt;
    uint64_t hsize, onDisk;
    if (int r = ReadBlock5(at, ERAR_BAD_ARCHIVE, hdr, bodyAt, hsize, onDisk))
        return r;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(hdr.data());
    Cursor b(p + bodyAt, size_t(hsize));
    uint64_t type = b.Vint();
    if (type == kCrypt5 && !headerCryptActive_) {
        b.Vint(); // header flags
        if (b.bad)
            return ERAR_BAD_ARCHIVE;
        if (int r = ReadCrypt5(b.p + b.i, b.Left()))
            return r;
        mainAt_ = at + onDisk;
        pos_ = mainAt_;
        if (!keys.HasPassword()) {
            mainPending_ = true;
            return 0;
        }
        if (int r = UnlockHeaders5())
            return r;
        return ReadMainRar5(mainAt_);
    }
    if (type != kMain5)
        return ERAR_BAD_ARCHIVE;
    uint64_t hflags = b.Vint();
    if (hflags & kHfExtra)
        b.Vint();
    if (hflags & kHfData)
        b.Vint();
    uint64_t aflags = b.Vint();
    const uint64_t number = (aflags & kAfVolumeNumber) ? b.Vint() : 0;
    if (b.bad)
        return ERAR_BAD_ARCHIVE;
    if (vol_ == 0) {
        volumeNumber = number;
        firstVolumeKnown = true;
        isVolume = aflags & kAfVolume;
        solidArchive = aflags & kAfSolid;
        vols.SetScheme(true);
    }
    pos_ = at + onDisk;
    return 0;
}

int Archive::ParseRar5(Block &kind)
{
    std::string hdr;
    size_t bodyAt;
    uint64_t hsize, onDisk;
    if (int r = ReadBlock5(pos_, ERAR_BAD_DATA, hdr, bodyAt, hsize, onDisk))
        return r;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(hdr.data());
    Cursor c(p + bodyAt, size_t(hsize));
    uint64_t type = c.Vint();
    uint64_t hflags = c.Vint();
    uint64_t extraSize = (hflags & kHfExtra) ? c.Vint() : 0;
    uint64_t dataSize = (hflags & kHfData) ? c.Vint() : 0;
    if (c.bad || extraSize > hsize)
        return ERAR_BAD_DATA;
    uint64_t dataStart = pos_ + onDisk;
    uint64_t next = dataStart + dataSize;
    if (next < dataStart)
        return ERAR_BAD_DATA;
    pos_ = next;

    if (type == kEnd5) {
        uint64_t eflags = c.Vint();
        sawEndBlock_ = true;
        moreVolumes_ = eflags & kEfMoreVolumes;
        atVolumeEnd_ = true;
        kind = Block::EndOfVolume;
        return 0;
    }
    if (type == kCrypt5)
        return ERAR_BAD_DATA; // only the start of a volume may say how its headers are encrypted
    if (type != kFile5 && type != kService5)
        return 0; // main header repeated, or a kind we do not know: skipped

    uint64_t fflags = c.Vint();
    uint64_t unp = c.Vint();
    uint64_t attr = c.Vint();
    uint32_t mtime = (fflags & kFfUnixTime) ? c.U32() : 0;
    uint32_t crc = (fflags & kFfCrc) ? c.U32() : 0;
    uint64_t compInfo = c.Vint();
    uint64_t host = c.Vint();
    uint64_t nameLen = c.Vint();
    if (c.bad || nameLen > c.Left())
        return ERAR_BAD_DATA;
    std::string rawName = c.Bytes(size_t(nameLen));
    size_t extraStart = size_t(hsize - extraSize);
    if (c.i > extraStart)
        return ERAR_BAD_DATA;

    if (type == kService5) {
        if (rawName == "CMT" && vol_ == 0 && !comment.present && queue_.empty() && base_ == 0 &&
            !(hflags & kHfSplitAfter)) {
            comment.present = true;
            comment.format = Format::Rar5;
            comment.offset = dataStart;
            comment.packSize = dataSize;
            comment.unpSize = unp;
            comment.compInfo = compInfo;
            comment.method = 0x30 + unsigned((compInfo >> kCiMethodShift) & 7);
            comment.hasCrc = fflags & kFfCrc;
            comment.crc = crc;
        }
        return 0;
    }

    std::string name = NormalizeName(rawName);
    // The rest of an entry whose start lies in a volume before the one the set was opened at
    // becomes an entry of its own, so that it is not lost without a word.
    const bool beginsEarlier = (hflags & kHfSplitBefore) && !Waiting() && vol_ == 0;
    if ((hflags & kHfSplitBefore) && !beginsEarlier) {
        if (!Waiting())
            return 0; // a stray part, with no entry to belong to
        Entry &e = *queue_.back();
        if (e.name != name) {
            e.complete = true; // the rest of it is not where it should be
            e.truncated = true;
            return 0;
        }
        e.pieces.push_back({vol_, dataStart, dataSize});
        if (!(hflags & kHfSplitAfter)) {
            e.complete = true;
            e.hasCrc = fflags & kFfCrc;
            e.crc = crc;
            // The last part's hash record is the one that covers the whole file.
            Cursor x(p + bodyAt + extraStart, size_t(extraSize));
            while (x.Left() > 0 && !x.bad) {
                uint64_t rsize = x.Vint();
                if (x.bad || rsize == 0 || rsize > x.Left())
                    break;
                Cursor r(x.p + x.i, size_t(rsize));
                x.Skip(size_t(rsize));
                if (r.Vint() == kXHash) {
                    uint64_t htype = r.Vint();
                    if (htype == kHashBlake2 && r.Left() >= 32) {
                        e.hasBlake = true;
                        memcpy(e.blake, r.p + r.i, 32);
                    }
                }
            }
        }
        kind = Block::Continuation;
        return 0;
    }
    AbandonWaitingEntry();

    auto e = std::make_unique<Entry>();
    e->name = name;
    e->packSize = dataSize;
    e->unpSize = unp;
    e->unpSizeUnknown = fflags & kFfUnknownSize;
    e->hostOS = host == 0 ? RAR_HOST_WIN32 : host == 1 ? RAR_HOST_UNIX : uint32_t(host);
    e->fileAttr = uint32_t(attr);
    e->unixMode = host == 1;
    if (fflags & kFfUnixTime) {
        e->mtime = mtime;
        e->hasMtime = true;
    }
    e->compInfo = compInfo;
    e->unpVer = (compInfo & kCiVersionMask) == 0 ? 50 : 50 + 20 * unsigned(compInfo & kCiVersionMask);
    e->method = 0x30 + unsigned((compInfo >> kCiMethodShift) & 7);
    e->solid = compInfo & kCiSolid;
    e->firstPartCrc = crc;
    e->beginsEarlier = beginsEarlier;
    if (fflags & kFfDirectory) {
        e->kind = Kind::Directory;
        e->flags |= RHDF_DIRECTORY;
    }
    bool version = false;
    Cursor x(p + bodyAt + extraStart, size_t(extraSize));
    while (x.Left() > 0 && !x.bad) {
        uint64_t rsize = x.Vint();
        if (x.bad || rsize == 0 || rsize > x.Left())
            return ERAR_BAD_DATA;
        Cursor r(x.p + x.i, size_t(rsize));
        x.Skip(size_t(rsize));
        uint64_t rtype = r.Vint();
        switch (rtype) {
        case kXEncryption:
            e->encrypted = true;
            ReadCryptRecord(r, e->crypt, true);
            break;
        case kXHash: {
            uint64_t htype = r.Vint();
            if (htype == kHashBlake2 && r.Left() >= 32) {
                e->hasBlake = true;
                memcpy(e->blake, r.p + r.i, 32);
            } else {
                e->unknownHash = true;
            }
            break;
        }
        case kXTime: {
            uint64_t tflags = r.Vint();
            bool unixTime = tflags & kTfUnixTime;
            if (tflags & kTfMtime) {
                if (unixTime) {
                    e->mtime = r.U32();
                } else {
                    uint64_t ft = r.U64();
                    e->mtime = int64_t(ft / 10000000ull) - 11644473600ll;
                    e->mtimeNsec = uint32_t(ft % 10000000ull) * 100;
                }
                if (!r.bad)
                    e->hasMtime = true;
                if (unixTime && (tflags & kTfNanoseconds)) {
                    if (tflags & kTfCtime)
                        r.U32();
                    if (tflags & kTfAtime)
                        r.U32();
                    uint32_t ns = r.U32();
                    if (!r.bad && ns < 1000000000u)
                        e->mtimeNsec = ns;
                }
            }
            break;
        }
        case kXVersion:
            version = true;
            break;
        case kXRedirection: {
            uint64_t rtypeRedir = r.Vint();
            r.Vint();
            uint64_t len = r.Vint();
            if (r.bad || len > r.Left())
                return ERAR_BAD_DATA;
            e->redirType = uint32_t(rtypeRedir);
            e->linkTarget = r.Bytes(size_t(len));
            if (rtypeRedir >= 1 && rtypeRedir <= 3)
                e->kind = Kind::Symlink;
            else if (rtypeRedir == 4)
                e->kind = Kind::Hardlink;
            else if (rtypeRedir == 5)
                e->kind = Kind::FileCopy;
            break;
        }
        case kXOwner: {
            // Owner names are not used, but a record that overruns itself means a damaged header.
            uint64_t oflags = r.Vint();
            for (uint64_t bit : {uint64_t(1), uint64_t(2)})
                if (oflags & bit) {
                    uint64_t len = r.Vint();
                    if (r.bad || len > r.Left())
                        return ERAR_BAD_DATA;
                    r.Skip(size_t(len));
                }
            if (r.bad)
                return ERAR_BAD_DATA;
            break;
        }
        default:
            break; // service data and records we do not know
        }
    }
    if (version)
        return 0; // an older version of a file, kept by the archiver: not extracted
    if (hflags & kHfSplitBefore)
        e->flags |= RHDF_SPLITBEFORE;
    if (hflags & kHfSplitAfter)
        e->flags |= RHDF_SPLITAFTER;
    if (e->encrypted)
        e->flags |= RHDF_ENCRYPTED;
    if (e->solid)
        e->flags |= RHDF_SOLID;
    e->dosTime = UnixToDos(e->mtime);
    if (e->kind == Kind::File)
        e->pieces.push_back({vol_, dataStart, dataSize});
    e->complete = !(hflags & kHfSplitAfter);
    if (e->complete) {
        e->hasCrc = fflags & kFfCrc;
        e->crc = crc;
    } else {
        e->hasBlake = false;
    }
    Queue(std::move(e));
    kind = Block::NewEntry;
    return 0;
}

} // namespace unrar
