#include "libs/unrar/Archive.h"

#include <algorithm>
#include <cstring>

#include "libs/unrar/Bytes.h"
#include "libs/unrar/HeaderFormat.h"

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

int Archive::Open(const std::string &name)
{
    if (int r = vols.OpenFirst(name))
        return r;
    vol_ = 0;
    if (int r = ReadSignature(0, 0, true))
        return r;
    int r = format == Format::Rar4 ? ReadMainRar4(pos_) : ReadMainRar5(pos_);
    if (r)
        return r;
    // Read ahead to the first entry, so that a comment stored before it is known at open.
    // The walk stays in this volume; leaving it is the business of the entry calls.
    noVolumeChange_ = true;
    r = WalkOne();
    noVolumeChange_ = false;
    if (r == ERAR_ENCRYPTED)
        return r;
    return 0;
}

Entry &Archive::At(uint64_t index) { return *queue_[size_t(index - base_)]; }

void Archive::Drop(uint64_t index)
{
    while (!queue_.empty() && base_ < index && queue_.size() > 1) {
        queue_.pop_front();
        ++base_;
    }
}

int Archive::Fetch(uint64_t index)
{
    if (index < base_)
        return ERAR_UNKNOWN;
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
    atVolumeEnd_ = false;
    sawEndBlock_ = false;
    moreVolumes_ = false;
    if (ReadSignature(vol_, 0, false))
        return ERAR_BAD_DATA;
    int r = format == Format::Rar4 ? ReadMainRar4(pos_) : ReadMainRar5(pos_);
    if (r == ERAR_ENCRYPTED)
        return r;
    return r ? ERAR_BAD_DATA : 0;
}

// Decides what the end of the walked volume means: the set ends, or the walk goes on.
int Archive::AtEnd(bool &more)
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
    Entry &e = At(index);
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

int Archive::ParseBlock(Block &kind)
{
    kind = Block::Skipped;
    uint64_t size = vols.Size(vol_);
    if (pos_ > size)
        return ERAR_BAD_DATA;
    if (size - pos_ < 7) {
        atVolumeEnd_ = true;
        kind = Block::EndOfVolume;
        return 0;
    }
    return format == Format::Rar4 ? ParseRar4(kind) : ParseRar5(kind);
}

void Archive::Queue(std::unique_ptr<Entry> e)
{
    e->firstVolume = vol_;
    e->arcName = vols.Name(vol_);
    queue_.push_back(std::move(e));
}

bool Archive::Waiting() const { return !queue_.empty() && !queue_.back()->complete; }

void Archive::AbandonWaitingEntry()
{
    // A new entry begins while the last one still expected a continuation: it is cut short.
    if (Waiting()) {
        Entry &prev = *queue_.back();
        prev.complete = true;
        prev.truncated = true;
    }
}

// ---- PieceReader ----

int PieceReader::Read(void *buf, size_t len, size_t &got)
{
    got = 0;
    for (;;) {
        Entry &e = arc_.At(index_);
        if (piece_ < e.pieces.size()) {
            const Piece &p = e.pieces[piece_];
            uint64_t remain = p.size - inPiece_;
            if (remain == 0) {
                ++piece_;
                inPiece_ = 0;
                continue;
            }
            size_t n = size_t(std::min<uint64_t>(len, remain));
            if (int r = arc_.vols.Read(p.volume, p.offset + inPiece_, buf, n, got))
                return r;
            if (got == 0)
                return ERAR_BAD_DATA; // the volume ends inside the entry's data
            inPiece_ += got;
            consumed += got;
            return 0;
        }
        if (e.complete)
            return e.truncated ? ERAR_BAD_DATA : 0;
        if (int r = arc_.Extend(index_))
            return r;
    }
}

} // namespace unrar
