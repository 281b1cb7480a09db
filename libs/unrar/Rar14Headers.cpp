// The header format of RAR 1.3 and 1.4: a main header that begins with the signature, then
// file headers back to back with their data, without header checksums or an end block.
// Names are in the DOS code page; data is stored or packed as RAR 1.5 packs it.

#include "libs/unrar/Archive.h"

#include "libs/unrar/Bytes.h"
#include "libs/unrar/DosTime.h"
#include "libs/unrar/HeaderFormat.h"
#include "libs/unrar/Names.h"

namespace unrar {

int Archive::ReadMainRar14(uint64_t at)
{
    uint8_t h[kMain14Size];
    size_t got;
    if (int r = vols.Read(vol_, at, h, sizeof h, got))
        return r;
    if (got < sizeof h)
        return ERAR_BAD_ARCHIVE;
    uint16_t size = Le16(h + 4);
    uint8_t flags = h[6];
    if (size < kMain14Size)
        return ERAR_BAD_ARCHIVE;
    if (vol_ == 0) {
        isVolume = flags & kMhd14Volume;
        solidArchive = flags & kMhd14Solid;
        vols.SetScheme(false);
        // The comment follows inside the main header: its length, then its text.
        if ((flags & kMhd14Comment) && size >= kMain14Size + 2) {
            std::string hdr(size, '\0');
            if (int r = vols.Read(vol_, at, hdr.data(), size, got))
                return r;
            if (got < size)
                return ERAR_BAD_ARCHIVE;
            uint16_t len = Le16(reinterpret_cast<const uint8_t*>(hdr.data()) + kMain14Size);
            if (kMain14Size + 2u + len <= size) {
                comment.present = true;
                comment.format = Format::Rar14;
                comment.isInline = true;
                comment.inlineData = hdr.substr(kMain14Size + 2, len);
                // A packed one is also encrypted with a fixed key; we do not read that form.
                comment.method = (flags & kMhd14PackedComment) ? 0x33 : 0x30;
                comment.unpSize = len;
            }
        }
    }
    pos_ = at + size;
    return 0;
}

int Archive::ParseRar14(Block& kind)
{
    uint8_t h[kFile14Size];
    size_t got;
    if (int r = vols.Read(vol_, pos_, h, sizeof h, got))
        return r;
    if (got < sizeof h) {
        // Too little left for a header: the volume has ended (this format has no end block).
        atVolumeEnd_ = true;
        kind = Block::EndOfVolume;
        return 0;
    }
    uint64_t pack = Le32(h), unp = Le32(h + 4);
    uint16_t sum = Le16(h + 8), hsize = Le16(h + 10);
    uint32_t ftime = Le32(h + 12);
    uint8_t attr = h[16], flags = h[17], ver = h[18], nameSize = h[19], method = h[20];
    if (hsize < kFile14Size + nameSize)
        return ERAR_BAD_DATA;
    std::string rawName(nameSize, '\0');
    if (int r = vols.Read(vol_, pos_ + kFile14Size, rawName.data(), nameSize, got))
        return r;
    if (got < nameSize)
        return ERAR_BAD_DATA;
    uint64_t dataStart = pos_ + hsize;
    pos_ = dataStart + pack;

    std::string name = NormalizeName(FromCp437(rawName));
    bool last = !(flags & kLhd14SplitAfter);
    if (flags & kLhd14SplitBefore) {
        if (Entry* e = ContinueEntry(name, dataStart, pack, last)) {
            if (last) {
                e->sum14 = sum;
                e->hasSum14 = true;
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
    e->hostOS = RAR_HOST_MSDOS;
    e->fileAttr = attr;
    e->firstPartCrc = sum; // what the API shows as the entry's checksum
    e->dosTime = ftime;
    e->mtime = DosToUnix(ftime);
    e->hasMtime = true;
    // Version 2 is RAR 1.4's packer, whose data RAR 1.5's algorithm reads (unpack version 13);
    // what an older one wrote (10) is not known to decode that way.
    e->unpVer = ver == 2 ? 13 : 10;
    e->method = 0x30 + method;
    e->encrypted = flags & kLhd14Password;
    if (e->encrypted) // RAR 1.3's cipher, which later versions kept for unpack version 13
        e->crypt.scheme = e->unpVer == 13 ? crypt::Scheme::Rar13 : crypt::Scheme::Unknown;
    e->solid = solidArchive && sawData_;
    if (attr & 0x10) {
        e->kind = Kind::Directory;
        e->flags |= RHDF_DIRECTORY;
    }
    if (!last)
        e->flags |= RHDF_SPLITAFTER;
    if (e->encrypted)
        e->flags |= RHDF_ENCRYPTED;
    if (e->solid)
        e->flags |= RHDF_SOLID;
    if (e->kind != Kind::Directory)
        e->pieces.push_back({vol_, dataStart, pack});
    e->complete = last;
    if (last && e->kind != Kind::Directory) {
        e->sum14 = sum;
        e->hasSum14 = true;
    }
    Queue(std::move(e));
    kind = Block::NewEntry;
    return 0;
}

} // namespace unrar
