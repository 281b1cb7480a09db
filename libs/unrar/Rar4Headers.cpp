// The RAR 4 header format: main header, file and service headers, old comments.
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

namespace unrar {

// A comment stored inside a header (the main header's old form, or an old comment block), with
// the 16-bit checksum those carry.
void Archive::KeepInlineComment(const std::string& data, uint16_t unpSize, uint8_t unpVer, uint8_t method, uint16_t crc)
{
    comment.present = true;
    comment.isInline = true;
    comment.inlineData = data;
    comment.unpSize = unpSize;
    comment.unpVer = unpVer;
    comment.method = method;
    comment.crc = crc;
    comment.hasCrc = true;
    comment.crc16 = true;
}

int Archive::ReadMainRar4(uint64_t at)
{
    uint8_t h[7];
    size_t got;
    if (int r = vols.Read(vol_, at, h, 7, got))
        return r;
    if (got < 7 || h[2] != kMain4)
        return ERAR_BAD_ARCHIVE;
    uint16_t flags = Le16(h + 3), size = Le16(h + 5);
    if (size < 13)
        return ERAR_BAD_ARCHIVE;
    std::string hdr(size, '\0');
    if (int r = vols.Read(vol_, at, hdr.data(), size, got))
        return r;
    if (got < size)
        return ERAR_BAD_ARCHIVE;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(hdr.data());
    // Archivers of the 2.x era checksum only the fixed fields when an old-form comment follows.
    const bool oldComment = (flags & kMhdComment) && size >= 13 + 13 && uint8_t(hdr[13 + 2]) == kOldComment4;
    if ((Crc32(0, p + 2, size - 2) & 0xffff) != Le16(p) &&
        !(oldComment && (Crc32(0, p + 2, 13 - 2) & 0xffff) == Le16(p)))
        return ERAR_BAD_ARCHIVE;
    if (flags & kMhdPassword)
        headersEncrypted = true;
    if (vol_ == 0) {
        mainFlags4_ = flags;
        isVolume = flags & kMhdVolume;
        // Only a later volume lacks the first-volume mark; archivers before 3.0 set none.
        firstVolumeKnown = true;
        volumeNumber = isVolume && !(flags & kMhdFirstVolume) ? kLaterVolume : 0;
        solidArchive = flags & kMhdSolid;
        vols.SetScheme(flags & kMhdNewNumbering);
        // The old form keeps the comment inside the main header.
        if (oldComment) {
            Cursor c(p + 13, size - 13);
            c.Skip(2 + 1 + 2);
            uint16_t csize = c.U16();
            uint16_t unp = c.U16();
            uint8_t ver = c.U8(), method = c.U8();
            uint16_t ccrc = c.U16();
            if (!c.bad && csize >= 13 && 13u + csize <= size) {
                KeepInlineComment(hdr.substr(13 + 13, csize - 13), unp, ver, method, ccrc);
            }
        }
    }
    pos_ = at + size;
    return 0;
}

int Archive::ReadBlock4(uint64_t at, std::string& hdr, uint64_t& onDisk)
{
    size_t got;
    if (!headersEncrypted) {
        uint8_t h[7];
        if (int r = vols.Read(vol_, at, h, 7, got))
            return r;
        uint16_t hsize = Le16(h + 5);
        if (got < 7 || hsize < 7)
            return ERAR_BAD_DATA;
        hdr.assign(hsize, '\0');
        if (int r = vols.Read(vol_, at, hdr.data(), hsize, got))
            return r;
        if (got < hsize)
            return ERAR_BAD_DATA;
        onDisk = hsize;
        return 0;
    }
    // Its salt, then the block encrypted whole, padded to the cipher's block size.
    uint8_t salt[8], first[16];
    if (int r = vols.Read(vol_, at, salt, sizeof salt, got))
        return r;
    if (got < sizeof salt)
        return ERAR_BAD_DATA;
    if (int r = vols.Read(vol_, at + 8, first, sizeof first, got))
        return r;
    if (got < sizeof first)
        return ERAR_BAD_DATA;
    if (!keys.HasPassword())
        return ERAR_MISSING_PASSWORD;
    if (!crypt::Rar3PasswordSupported(keys.Password(), true))
        return ERAR_UNKNOWN_FORMAT;
    const crypt::Rar3Keys& k = keys.Rar3(salt);
    crypt::AesCbc peek(k.key, 16, k.iv, crypt::AesCbc::Decrypt);
    if (!peek.Run(first, first, sizeof first))
        return ERAR_UNKNOWN;
    const uint16_t hsize = Le16(first + 5);
    // A wrong key gives noise, which the header's own checksum tells from a header. Once one
    // header decrypted right, noise means damage.
    const int wrong = headerProven_ ? ERAR_BAD_DATA : ERAR_BAD_PASSWORD;
    if (hsize < 7)
        return wrong;
    const size_t padded = (size_t(hsize) + 15) & ~size_t(15);
    hdr.assign(padded, '\0');
    if (int r = vols.Read(vol_, at + 8, hdr.data(), padded, got))
        return r;
    if (got < padded)
        return wrong;
    crypt::AesCbc all(k.key, 16, k.iv, crypt::AesCbc::Decrypt);
    uint8_t* p = reinterpret_cast<uint8_t*>(hdr.data());
    if (!all.Run(p, p, padded))
        return ERAR_UNKNOWN;
    hdr.resize(hsize);
    if ((Crc32(0, p + 2, hsize - 2) & 0xffff) != Le16(p))
        return wrong;
    headerProven_ = true;
    onDisk = 8 + padded;
    return 0;
}

int Archive::ParseRar4(Block& kind)
{
    std::string hdr;
    uint64_t onDisk;
    if (int r = ReadBlock4(pos_, hdr, onDisk))
        return r;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(hdr.data());
    uint8_t type = p[2];
    uint16_t flags = Le16(p + 3), hsize = uint16_t(hdr.size());
    uint64_t add = 0;
    if ((flags & kLongBlock) || type == kFile4 || type == kNewSub4) {
        if (hsize < 11)
            return ERAR_BAD_DATA;
        add = Le32(p + 7);
    }
    if (type == kFile4 || type == kNewSub4 || type == kMain4 || type == kEnd4) {
        // With a file comment inside, 2.x archivers checksum the header only up to the name's end.
        size_t nameEnd = 32 + ((flags & kLhdLarge) ? 8 : 0) + (hsize >= 28 ? Le16(p + 26) : 0);
        const bool oldComment = type == kFile4 && (flags & kLhdComment) && nameEnd < hsize &&
                                (Crc32(0, p + 2, nameEnd - 2) & 0xffff) == Le16(p);
        if (!oldComment && (Crc32(0, p + 2, hsize - 2) & 0xffff) != Le16(p))
            return ERAR_BAD_DATA;
    }
    uint64_t dataStart = pos_ + onDisk;
    if (type == kEnd4) {
        sawEndBlock_ = true;
        moreVolumes_ = flags & 0x0001;
        atVolumeEnd_ = true;
        kind = Block::EndOfVolume;
        pos_ = dataStart;
        return 0;
    }
    if (type != kFile4 && type != kNewSub4) {
        if (type == kOldComment4 && vol_ == 0 && !comment.present && queue_.empty() && base_ == 0) {
            Cursor c(p + 7, hsize - 7);
            uint16_t unp = c.U16();
            uint8_t ver = c.U8(), method = c.U8();
            uint16_t ccrc = c.U16();
            if (!c.bad) {
                KeepInlineComment(hdr.substr(13), unp, ver, method, ccrc);
            }
        }
        pos_ = dataStart + add;
        return 0;
    }

    Cursor c(p + 7, hsize - 7);
    uint64_t pack = c.U32();
    uint64_t unp = c.U32();
    uint8_t host = c.U8();
    uint32_t crc = c.U32();
    uint32_t ftime = c.U32();
    uint8_t unpVer = c.U8();
    uint8_t method = c.U8();
    uint16_t nameSize = c.U16();
    uint32_t attr = c.U32();
    if (flags & kLhdLarge) {
        pack |= uint64_t(c.U32()) << 32;
        unp |= uint64_t(c.U32()) << 32;
    }
    std::string rawName = c.Bytes(nameSize);
    uint8_t salt[8] = {};
    if ((flags & kLhdSalt) && c.Need(8)) {
        memcpy(salt, c.p + c.i, 8);
        c.Skip(8);
    }
    uint32_t extTime = 0;
    bool hasExtTime = false;
    uint32_t extNsec = 0;
    if ((flags & kLhdExtTime) && c.Left() >= 2) {
        extTime = c.U16();
        unsigned rmode = extTime >> 12;
        if (rmode & 8) {
            hasExtTime = true;
            unsigned count = rmode & 3;
            uint32_t rem = 0;
            for (unsigned j = 0; j < count; ++j)
                rem |= uint32_t(c.U8()) << ((j + 3 - count) * 8);
            extNsec = rem * 100;
            if (rmode & 4)
                extNsec += 1000000000u; // one more second, carried below
        }
    }
    if (c.bad && !(flags & kLhdExtTime))
        return ERAR_BAD_DATA;
    uint64_t next = dataStart + pack;
    if (next < dataStart)
        return ERAR_BAD_DATA;
    pos_ = next;

    if (type == kNewSub4) {
        if (rawName == "CMT" && vol_ == 0 && !comment.present && queue_.empty() && base_ == 0) {
            comment.present = true;
            comment.format = Format::Rar4;
            comment.volume = vol_;
            comment.offset = dataStart;
            comment.packSize = pack;
            comment.unpSize = unp;
            comment.method = method;
            comment.unpVer = unpVer;
            comment.crc = crc;
            comment.hasCrc = true;
        }
        return 0;
    }

    std::string name =
        NormalizeName((flags & kLhdUnicode) ? DecodeRar4Unicode(rawName, host) : FromHostBytes(rawName, host));
    // The rest of an entry whose start lies in a volume before the one the set was opened at
    // becomes an entry of its own, so that it is not lost without a word.
    const bool beginsEarlier = (flags & kLhdSplitBefore) && !Waiting() && vol_ == 0;
    if ((flags & kLhdSplitBefore) && !beginsEarlier) {
        if (Entry* e = ContinueEntry(name, dataStart, pack, !(flags & kLhdSplitAfter))) {
            if (e->complete) {
                e->crc = crc;
                e->hasCrc = true;
            }
            kind = Block::Continuation;
        }
        return 0;
    }
    AbandonWaitingEntry();

    auto e = std::make_unique<Entry>();
    e->name = name;
    e->packSize = pack;
    e->unpSize = unp;
    e->hostOS = host;
    e->fileAttr = attr;
    e->unixMode = host == RAR_HOST_UNIX;
    e->dosTime = ftime;
    e->mtime = DosToUnix(ftime);
    if (hasExtTime) {
        e->mtime += extNsec / 1000000000u;
        e->mtimeNsec = extNsec % 1000000000u;
    }
    e->hasMtime = true;
    e->unpVer = unpVer;
    e->method = method;
    e->encrypted = flags & kLhdPassword;
    if (e->encrypted) {
        // The cipher goes with the version of the archiver that wrote the entry.
        e->crypt.scheme = unpVer < 13    ? crypt::Scheme::Unknown
                          : unpVer == 13 ? crypt::Scheme::Rar13
                          : unpVer < 20  ? crypt::Scheme::Rar15
                          : unpVer < 29  ? crypt::Scheme::Rar20
                                         : crypt::Scheme::Rar30;
        e->crypt.hasSalt = flags & kLhdSalt;
        memcpy(e->crypt.salt, salt, sizeof salt);
    }
    // RAR 1.5 marks a solid set in the main header only: every entry after the first with data
    // goes on from the one before.
    e->solid = unpVer <= 15 ? solidArchive && sawData_ : (flags & kLhdSolid) != 0;
    e->beginsEarlier = beginsEarlier;
    e->rar4Flags = flags;
    e->firstPartCrc = crc;
    bool dir = (flags & kLhdDirMask) == kLhdDirMask;
    if (host == RAR_HOST_UNIX) {
        if ((attr & 0xf000) == 0x4000)
            dir = true;
        else if ((attr & 0xf000) == 0xa000 && !dir)
            e->kind = Kind::Symlink;
    } else if ((host == RAR_HOST_MSDOS || host == RAR_HOST_WIN32 || host == RAR_HOST_OS2) && (attr & 0x10)) {
        dir = true;
    }
    if (dir) {
        e->kind = Kind::Directory;
        e->flags |= RHDF_DIRECTORY;
    }
    if (flags & kLhdSplitBefore)
        e->flags |= RHDF_SPLITBEFORE;
    if (flags & kLhdSplitAfter)
        e->flags |= RHDF_SPLITAFTER;
    if (e->encrypted)
        e->flags |= RHDF_ENCRYPTED;
    if (e->solid)
        e->flags |= RHDF_SOLID;
    if (e->kind != Kind::Directory)
        e->pieces.push_back({vol_, dataStart, pack});
    e->complete = !(flags & kLhdSplitAfter);
    if (e->complete) {
        e->crc = crc;
        e->hasCrc = e->kind != Kind::Directory;
    }
    Queue(std::move(e));
    kind = Block::NewEntry;
    return 0;
}

} // namespace unrar
