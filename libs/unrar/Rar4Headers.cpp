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

namespace unrar {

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
    const uint8_t *p = reinterpret_cast<const uint8_t *>(hdr.data());
    if ((Crc32(0, p + 2, size - 2) & 0xffff) != Le16(p))
        return ERAR_BAD_ARCHIVE;
    if (flags & kMhdPassword)
        return ERAR_ENCRYPTED;
    if (vol_ == 0) {
        mainFlags4_ = flags;
        isVolume = flags & kMhdVolume;
        solidArchive = flags & kMhdSolid;
        vols.SetScheme(flags & kMhdNewNumbering);
        // The old form keeps the comment inside the main header.
        if ((flags & kMhdComment) && size >= 13 + 13 && uint8_t(hdr[13 + 2]) == kOldComment4) {
            Cursor c(p + 13, size - 13);
            c.Skip(2 + 1 + 2);
            uint16_t csize = c.U16();
            uint16_t unp = c.U16();
            uint8_t ver = c.U8(), method = c.U8();
            uint16_t ccrc = c.U16();
            if (!c.bad && csize >= 13 && 13u + csize <= size) {
                comment.present = true;
                comment.isInline = true;
                comment.inlineData = hdr.substr(13 + 13, csize - 13);
                comment.unpSize = unp;
                comment.unpVer = ver;
                comment.method = method;
                comment.crc = ccrc;
                comment.hasCrc = true;
                comment.crc16 = true;
            }
        }
    }
    pos_ = at + size;
    return 0;
}

int Archive::ParseRar4(Block &kind)
{
    uint8_t h[7];
    size_t got;
    if (int r = vols.Read(vol_, pos_, h, 7, got))
        return r;
    uint8_t type = h[2];
    uint16_t flags = Le16(h + 3), hsize = Le16(h + 5);
    if (hsize < 7)
        return ERAR_BAD_DATA;
    std::string hdr(hsize, '\0');
    if (int r = vols.Read(vol_, pos_, hdr.data(), hsize, got))
        return r;
    if (got < hsize)
        return ERAR_BAD_DATA;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(hdr.data());
    uint64_t add = 0;
    if ((flags & kLongBlock) || type == kFile4 || type == kNewSub4) {
        if (hsize < 11)
            return ERAR_BAD_DATA;
        add = Le32(p + 7);
    }
    if (type == kFile4 || type == kNewSub4 || type == kMain4 || type == kEnd4) {
        if ((Crc32(0, p + 2, hsize - 2) & 0xffff) != Le16(p))
            return ERAR_BAD_DATA;
    }
    uint64_t dataStart = pos_ + hsize;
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
                comment.present = true;
                comment.isInline = true;
                comment.inlineData = hdr.substr(13);
                comment.unpSize = unp;
                comment.unpVer = ver;
                comment.method = method;
                comment.crc = ccrc;
                comment.hasCrc = true;
                comment.crc16 = true;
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
    if (flags & kLhdSalt)
        c.Skip(8);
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

    std::string name = NormalizeName((flags & kLhdUnicode) ? DecodeRar4Unicode(rawName) : FromCp437(rawName));
    if (flags & kLhdSplitBefore) {
        if (!Waiting())
            return 0; // the rest of an entry whose start is not in this set
        Entry &e = *queue_.back();
        if (e.name != name) {
            e.complete = true; // the rest of it is not where it should be
            e.truncated = true;
            return 0;
        }
        e.pieces.push_back({vol_, dataStart, pack});
        if (!(flags & kLhdSplitAfter)) {
            e.complete = true;
            e.crc = crc;
            e.hasCrc = true;
        }
        kind = Block::Continuation;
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
    e->solid = flags & kLhdSolid;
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
