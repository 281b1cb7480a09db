#include "libs/unrar/Archive.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "libs/unrar/Bytes.h"
#include "libs/unrar/HeaderFormat.h"
#include "libs/unrar/crypt/Primitives.h"

namespace unrar {

int Archive::ReadSignature(uint32_t volume, uint64_t from, bool search)
{
    uint8_t buf[8];
    size_t got;
    if (int r = vols.Read(volume, from, buf, 8, got))
        return r;
    if (got >= 7 && memcmp(buf, kSig4, 7) == 0) {
        if (volume == 0)
            format = Format::Rar4;
        else if (format != Format::Rar4)
            return ERAR_BAD_ARCHIVE;
        pos_ = from + 7;
        return 0;
    }
    if (got >= 4 && memcmp(buf, kSig14, 4) == 0) {
        if (volume == 0)
            format = Format::Rar14;
        else if (format != Format::Rar14)
            return ERAR_BAD_ARCHIVE;
        pos_ = from; // the signature begins the main header
        return 0;
    }
    if (got == 8 && memcmp(buf, kSig5, 8) == 0) {
        if (volume == 0)
            format = Format::Rar5;
        else if (format != Format::Rar5)
            return ERAR_BAD_ARCHIVE;
        pos_ = from + 8;
        return 0;
    }
    if (!search)
        return ERAR_BAD_ARCHIVE;
    // A self-extracting archive: the signature follows the program.
    std::string chunk(1 << 16, '\0');
    uint64_t limit = std::min<uint64_t>(vols.Size(volume), kSfxSearch);
    for (uint64_t off = 1; off < limit; off += chunk.size() - 8) {
        if (int r = vols.Read(volume, off, chunk.data(), chunk.size(), got))
            return r;
        if (got < 8)
            break;
        for (size_t i = 0; i + 8 <= got; ++i) {
            if (chunk[i] != 'R' || memcmp(chunk.data() + i, kSig4, 6) != 0)
                continue;
            if (memcmp(chunk.data() + i, kSig4, 7) == 0 || memcmp(chunk.data() + i, kSig5, 8) == 0) {
                vols.sfxOffset = off + i;
                return ReadSignature(volume, off + i, false);
            }
        }
        if (got < chunk.size())
            break;
    }
    return ERAR_BAD_ARCHIVE;
}

int Archive::Open(const std::string& name)
{
    if (int r = vols.OpenFirst(name))
        return r;
    vol_ = 0;
    if (int r = ReadSignature(0, 0, true))
        return r;
    int r = ReadMain(pos_);
    if (r)
        return r;
    // Encrypted headers wait for the password, which can only be set once the set is open.
    if (headersEncrypted)
        return 0;
    // Read ahead to the first entry, so that a comment stored before it is known at open.
    // The walk stays in this volume; leaving it is the business of the entry calls.
    noVolumeChange_ = true;
    WalkOne();
    noVolumeChange_ = false;
    return 0;
}

Archive::~Archive() { crypt::Wipe(headerKey_, sizeof headerKey_); }

std::string Archive::FirstVolume() const
{
    if (!isVolume || volumeNumber == 0)
        return "";
    for (const std::string& name : vols.FirstNames(volumeNumber == kLaterVolume ? 0 : volumeNumber)) {
        // It must be there and be a volume of this format; a RAR 5 first volume carries no number.
        int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        uint8_t h[8 + 32] = {};
        ssize_t n = pread(fd, h, sizeof h, 0);
        ::close(fd);
        if (n < 20)
            continue;
        // Archivers before RAR 3 set no first-volume mark: a volume of the set at that name will do.
        if (format == Format::Rar4 && memcmp(h, kSig4, 7) == 0 && h[7 + 2] == kMain4 && (Le16(h + 7 + 3) & kMhdVolume))
            return name;
        if (format == Format::Rar5 && memcmp(h, kSig5, 8) == 0) {
            Cursor c(h + 8, size_t(n) - 8);
            c.U32();
            c.Vint();
            uint64_t type = c.Vint(), hflags = c.Vint();
            if (hflags & kHfExtra)
                c.Vint();
            uint64_t aflags = c.Vint();
            if (!c.bad && type == kMain5 && (aflags & kAfVolume) && !(aflags & kAfVolumeNumber))
                return name;
        }
    }
    return "";
}

Entry& Archive::At(uint64_t index) { return *queue_[size_t(index - base_)]; }

void Archive::Drop(uint64_t index)
{
    while (!queue_.empty() && base_ < index && queue_.size() > 1) {
        queue_.pop_front();
        ++base_;
    }
}

Entry* Archive::Peek(uint64_t index)
{
    if (index < base_)
        return nullptr;
    if (index > base_ + queue_.size())
        return nullptr;
    if (index == base_ + queue_.size()) {
        if (headersEncrypted || mainPending_ || sticky_ || ended_ || (!queue_.empty() && !queue_.back()->complete))
            return nullptr;
        noVolumeChange_ = true;
        const int r = WalkOne();
        noVolumeChange_ = false;
        if (r || index >= base_ + queue_.size())
            return nullptr;
    }
    return &At(index);
}

int Archive::Fetch(uint64_t index)
{
    if (index < base_)
        return ERAR_UNKNOWN;
    if (NeedsHeaderPassword())
        return ERAR_MISSING_PASSWORD;
    if (mainPending_) {
        // The password may be wrong, and the caller may try another: nothing sticks here.
        if (int r = UnlockHeaders5())
            return r;
        if (int r = ReadMainRar5(mainAt_))
            return r;
        mainPending_ = false;
    }
    while (base_ + queue_.size() <= index) {
        if (!queue_.empty() && !queue_.back()->complete) {
            if (int r = Extend(base_ + queue_.size() - 1))
                return r;
            continue;
        }
        int r = WalkOne();
        if (r == kDeferred)
            continue; // cannot happen outside Open
        if (r)
            return r;
    }
    return 0;
}

int Archive::NextVolume()
{
    if (int r = vols.Open(vol_ + 1))
        return r;
    ++vol_;
    headerCryptActive_ = false; // each volume starts in the clear
    atVolumeEnd_ = false;
    sawEndBlock_ = false;
    moreVolumes_ = false;
    if (ReadSignature(vol_, 0, false))
        return ERAR_BAD_DATA;
    int r = ReadMain(pos_);
    if (r == ERAR_BAD_PASSWORD || r == ERAR_MISSING_PASSWORD || r == ERAR_UNKNOWN_FORMAT)
        return r;
    return r ? ERAR_BAD_DATA : 0;
}

// Decides what the end of the walked volume means: the set ends, or the walk goes on.
int Archive::AtEnd(bool& more)
{
    bool waiting = !queue_.empty() && !queue_.back()->complete;
    more = sawEndBlock_ ? moreVolumes_ : waiting;
    return 0;
}

int Archive::WalkOne()
{
    for (;;) {
        if (sticky_)
            return sticky_;
        if (ended_)
            return ERAR_END_ARCHIVE;
        if (atVolumeEnd_) {
            bool more;
            AtEnd(more);
            if (!more) {
                ended_ = true;
                return ERAR_END_ARCHIVE;
            }
            if (noVolumeChange_)
                return kDeferred;
            if (int r = NextVolume()) {
                sticky_ = r;
                return r;
            }
            continue;
        }
        Block kind;
        int r = ParseBlock(kind);
        if (r) {
            // Before any header opened, a wrong password may be followed by the right one.
            if (!(r == ERAR_BAD_PASSWORD && !headerProven_))
                sticky_ = r;
            return r;
        }
        if (kind == Block::NewEntry)
            return 0;
    }
}

int Archive::Extend(uint64_t index)
{
    if (index + 1 != base_ + queue_.size())
        return ERAR_UNKNOWN;
    Entry& e = At(index);
    while (!e.complete) {
        if (sticky_)
            return sticky_;
        if (atVolumeEnd_) {
            bool more;
            AtEnd(more);
            if (!more) {
                e.complete = true;
                e.truncated = true;
                return ERAR_BAD_DATA;
            }
            if (int r = NextVolume()) {
                sticky_ = r;
                return r;
            }
            continue;
        }
        Block kind;
        int r = ParseBlock(kind);
        if (r) {
            sticky_ = r;
            return r;
        }
        // A new entry where the rest of this one should be marks this one as cut short.
        if (kind == Block::Continuation || kind == Block::NewEntry)
            return 0;
    }
    return 0;
}

int Archive::ParseBlock(Block& kind)
{
    kind = Block::Skipped;
    uint64_t size = vols.Size(vol_);
    if (pos_ > size)
        return ERAR_BAD_DATA;
    // An encrypted block is at least its salt or IV and one cipher block.
    const uint64_t smallest = !headersEncrypted ? 7 : format == Format::Rar4 ? 8 + 16 : 16 + 16;
    if (size - pos_ < smallest) {
        atVolumeEnd_ = true;
        kind = Block::EndOfVolume;
        return 0;
    }
    switch (format) {
    case Format::Rar4: return ParseRar4(kind);
    case Format::Rar5: return ParseRar5(kind);
    case Format::Rar14: return ParseRar14(kind);
    }
    return ERAR_UNKNOWN_FORMAT;
}

int Archive::ReadMain(uint64_t at)
{
    switch (format) {
    case Format::Rar4: return ReadMainRar4(at);
    case Format::Rar5: return ReadMainRar5(at);
    case Format::Rar14: return ReadMainRar14(at);
    }
    return ERAR_UNKNOWN_FORMAT;
}

Entry* Archive::ContinueEntry(const std::string& name, uint64_t dataStart, uint64_t pack, bool last)
{
    if (!Waiting())
        return nullptr; // a stray part, with no entry to belong to
    Entry& e = *queue_.back();
    if (e.name != name) {
        e.complete = true; // the rest of it is not where it should be
        e.truncated = true;
        return nullptr;
    }
    e.pieces.push_back({vol_, dataStart, pack});
    e.complete = last;
    return &e;
}

void Archive::Queue(std::unique_ptr<Entry> e)
{
    sawData_ = sawData_ || e->hasData();
    e->firstVolume = vol_;
    e->arcName = vols.Name(vol_);
    queue_.push_back(std::move(e));
}

bool Archive::Waiting() const { return !queue_.empty() && !queue_.back()->complete; }

void Archive::AbandonWaitingEntry()
{
    // A new entry begins while the last one still expected a continuation: it is cut short.
    if (Waiting()) {
        Entry& prev = *queue_.back();
        prev.complete = true;
        prev.truncated = true;
    }
}

// ---- PieceReader ----

bool PieceReader::AtPartEnd() const
{
    const Entry& e = arc_.At(index_);
    return piece_ < e.pieces.size() && inPiece_ == e.pieces[piece_].size && inPiece_ > 0;
}

int PieceReader::Current(const Piece*& part)
{
    part = nullptr;
    for (;;) {
        Entry& e = arc_.At(index_);
        if (piece_ < e.pieces.size()) {
            if (inPiece_ == e.pieces[piece_].size) {
                ++piece_;
                inPiece_ = 0;
                continue;
            }
            part = &e.pieces[piece_];
            return 0;
        }
        if (e.complete)
            return e.truncated ? ERAR_BAD_DATA : 0;
        if (int r = arc_.Extend(index_))
            return r;
    }
}

int PieceReader::Read(void* buf, size_t len, size_t& got)
{
    got = 0;
    const Piece* p = nullptr;
    if (int r = Current(p); r || !p)
        return r;
    size_t n = size_t(std::min<uint64_t>(len, p->size - inPiece_));
    if (int r = arc_.vols.Read(p->volume, p->offset + inPiece_, buf, n, got))
        return r;
    if (got == 0)
        return ERAR_BAD_DATA; // the volume ends inside the entry's data
    inPiece_ += got;
    consumed += got;
    return 0;
}

int PieceReader::NextPart(uint32_t& volume, uint64_t& offset, uint64_t& size)
{
    size = 0;
    if (cutShort_)
        return ERAR_BAD_DATA; // the volume ended inside the entry's data
    const Piece* p = nullptr;
    if (int r = Current(p); r || !p)
        return r;
    volume = p->volume;
    offset = p->offset + inPiece_;
    const uint64_t inVolume = arc_.vols.Size(p->volume);
    size = std::min(p->size - inPiece_, inVolume > offset ? inVolume - offset : 0);
    if (size < p->size - inPiece_)
        cutShort_ = true;
    if (size == 0)
        return ERAR_BAD_DATA;
    inPiece_ += size;
    consumed += size;
    return 0;
}

} // namespace unrar
