#include "libs/unrar/Decoder.h"

#include <archive.h>
#include <archive_entry.h>

#include "libs/unrar/Blocks.h"
#include "libs/unrar/Bytes.h"
#include "libs/unrar/crypt/EntryData.h"
#include "libs/unrar/crypt/Primitives.h"

#include <cstring>

namespace unrar {

namespace {

constexpr size_t kReadSize = 64 * 1024; // libarchive is fastest with reads of this size
constexpr int kMaxEmptyBlocks = 1 << 20;
constexpr uint64_t kMaxTrimmed = 64u << 20;

class MemorySource : public Source {
public:
    explicit MemorySource(std::string data) : data_(std::move(data)) {}
    ~MemorySource() override { crypt::Wipe(data_); }
    int Read(void *buf, size_t len, size_t &got) override
    {
        got = std::min(len, data_.size() - at_);
        memcpy(buf, data_.data() + at_, got);
        at_ += got;
        return 0;
    }

private:
    std::string data_;
    size_t at_ = 0;
};

// Where the last compressed block of a RAR 5 stream ends: what follows is cipher padding, which
// libarchive would take for one more block.
size_t CompressedEnd5(const std::string &d)
{
    size_t pos = 0;
    while (pos + 3 <= d.size()) {
        const uint8_t flags = uint8_t(d[pos]);
        const size_t count = ((flags >> 3) & 3) + 1;
        if (count > 3 || pos + 2 + count > d.size())
            break;
        uint64_t size = 0;
        for (size_t i = 0; i < count; ++i)
            size |= uint64_t(uint8_t(d[pos + 2 + i])) << (8 * i);
        pos += 2 + count + size_t(size);
        if (flags & 0x40)
            return std::min(pos, d.size());
    }
    return d.size();
}

// A small encrypted RAR 5 entry's plain packed bytes, cut where its last block ends; null when
// it is too large to hold, or the reading failed (the stream then reports it).
std::unique_ptr<Source> TrimmedRar5(std::unique_ptr<Source> &src, uint64_t packSize, StreamItem &item)
{
    if (packSize > kMaxTrimmed)
        return nullptr;
    std::string data(size_t(packSize), '\0');
    size_t have = 0;
    while (have < data.size()) {
        size_t got = 0;
        if (src->Read(data.data() + have, data.size() - have, got) || got == 0)
            return nullptr;
        have += got;
    }
    data.resize(CompressedEnd5(data));
    item.packSize = data.size();
    return std::make_unique<MemorySource>(std::move(data));
}

} // namespace

std::string StreamPrefix(Format format, bool solid)
{
    if (format == Format::Rar4) {
        std::string sig("Rar!\x1a\x07\x00", 7);
        return sig + Rar4Block(0x73, 0, std::string(6, '\0'));
    }
    std::string sig("Rar!\x1a\x07\x01\x00", 8);
    std::string body;
    PutVint(body, 1);
    PutVint(body, 0);
    PutVint(body, solid ? 0x0004 : 0);
    return sig + Rar5Block(body);
}

std::string StreamFileHeader(Format format, const StreamItem &it, bool keepSolid)
{
    if (format == Format::Rar4) {
        bool large = it.packSize > 0xffffffffu || it.unpSize > 0xffffffffu;
        uint16_t dict = it.rar4Flags & 0x00e0;
        if (dict == 0x00e0)
            dict = 0;
        uint16_t flags = 0x8000 | dict | (large ? 0x0100 : 0);
        std::string b;
        Put32(b, uint32_t(it.packSize));
        Put32(b, uint32_t(it.unpSize));
        b.push_back(char(RAR_HOST_UNIX));
        Put32(b, it.crc);
        Put32(b, it.dosTime);
        b.push_back(char(it.unpVer));
        b.push_back(char(it.method));
        Put16(b, 1);
        Put32(b, 0100644);
        if (large) {
            Put32(b, uint32_t(it.packSize >> 32));
            Put32(b, uint32_t(it.unpSize >> 32));
        }
        b.push_back('f');
        return Rar4Block(0x74, flags, b);
    }
    std::string b;
    PutVint(b, 2);      // file header
    PutVint(b, 0x0002); // with a data area
    PutVint(b, it.packSize);
    PutVint(b, it.unpSizeUnknown ? 0x0008 : 0);
    PutVint(b, it.unpSize);
    PutVint(b, 0100644);
    PutVint(b, keepSolid ? it.compInfo : (it.compInfo & ~uint64_t(0x40)));
    PutVint(b, 1); // Unix
    PutVint(b, 1);
    b.push_back('f');
    return Rar5Block(b);
}

std::string StreamTail(Format format)
{
    std::string t;
    if (format == Format::Rar4) {
        t = Rar4Block(0x7b, 0x4000, "");
    } else {
        std::string body;
        PutVint(body, 5);
        PutVint(body, 0);
        PutVint(body, 0);
        t = Rar5Block(body);
    }
    // Decoders look ahead a little past the data; give them harmless bytes to find.
    return t + std::string(4096, '\0');
}

StreamItem ItemOf(const Entry &e, Format format)
{
    StreamItem it;
    it.format = format;
    for (const Piece &p : e.pieces)
        it.packSize += p.size;
    it.unpSize = e.unpSize;
    it.unpSizeUnknown = e.unpSizeUnknown;
    it.crc = e.crc;
    it.dosTime = e.dosTime;
    it.unpVer = e.unpVer;
    it.method = e.method;
    it.rar4Flags = e.rar4Flags;
    it.compInfo = e.compInfo;
    return it;
}

Decoder::Decoder(Archive &arc, uint64_t first, bool chain)
    : arc_(&arc), format_(arc.format), chain_(chain), first_(first), nextItem_(first)
{
    pending_ = StreamPrefix(format_, chain);
}

Decoder::Decoder(Format format, const StreamItem &item, std::unique_ptr<Source> src)
    : format_(format), first_(0), nextItem_(0), single_(true), item_(item), singleSrc_(std::move(src))
{
    pending_ = StreamPrefix(format_, false);
}

Decoder::~Decoder()
{
    if (a_)
        archive_read_free(a_);
}

int Decoder::Fail(int code)
{
    failed_ = true;
    if (!sourceError_)
        sourceError_ = code;
    return sourceError_;
}

int Decoder::Start()
{
    started_ = true;
    buf_.resize(kReadSize);
    a_ = archive_read_new();
    if (!a_)
        return Fail(ERAR_NO_MEMORY);
    if (format_ == Format::Rar4)
        archive_read_support_format_rar(a_);
    else
        archive_read_support_format_rar5(a_);
    if (archive_read_open2(a_, this, nullptr, &Decoder::ReadCallback, nullptr, nullptr) != ARCHIVE_OK)
        return Fail(ERAR_BAD_DATA);
    return 0;
}

bool Decoder::CanReach(uint64_t index) const
{
    return !failed_ && chain_ && !single_ && (current_ == UINT64_MAX ? index >= first_ : index > current_);
}

int Decoder::Seek(uint64_t index)
{
    if (failed_)
        return sourceError_ ? sourceError_ : ERAR_BAD_DATA;
    if (!started_)
        if (int r = Start())
            return r;
    while (current_ != index) {
        if (current_ != UINT64_MAX && current_ > index)
            return Fail(ERAR_UNKNOWN);
        struct archive_entry *ae = nullptr;
        int r = archive_read_next_header(a_, &ae);
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            return Fail(ERAR_BAD_DATA);
        if (order_.empty())
            return Fail(ERAR_BAD_DATA);
        current_ = order_.front();
        order_.pop_front();
        emptyBlocks_ = 0;
        if (current_ > index)
            return Fail(ERAR_BAD_DATA); // the entry is not in this stream
    }
    return 0;
}

int Decoder::Read(const void *&buf, size_t &len, int64_t &offset, bool &end)
{
    end = false;
    if (failed_)
        return sourceError_ ? sourceError_ : ERAR_BAD_DATA;
    la_int64_t off = 0;
    size_t size = 0;
    const void *b = nullptr;
    int r = archive_read_data_block(a_, &b, &size, &off);
    if (r == ARCHIVE_EOF) {
        len = 0;
        end = true;
        return 0;
    }
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
        return Fail(ERAR_BAD_DATA);
    if (size == 0 && ++emptyBlocks_ > kMaxEmptyBlocks)
        return Fail(ERAR_BAD_DATA);
    if (size)
        emptyBlocks_ = 0;
    buf = b;
    len = size;
    offset = off;
    return 0;
}

long Decoder::ReadCallback(struct archive *a, void *self, const void **buf)
{
    auto *d = static_cast<Decoder *>(self);
    long n = d->Pull(buf);

    if (n < 0)
        archive_set_error(a, EIO, "volume read failed");
    return n;
}

long Decoder::Pull(const void **buf)
{
    for (;;) {
        if (pendingAt_ < pending_.size()) {
            *buf = pending_.data() + pendingAt_;
            long n = long(pending_.size() - pendingAt_);
            pendingAt_ = pending_.size();
            return n;
        }
        if (src_) {
            size_t got = 0;
            if (int r = src_->Read(buf_.data(), buf_.size(), got)) {
                sourceError_ = r;
                return -1;
            }
            if (got) {
                *buf = buf_.data();
                return long(got);
            }
            src_.reset();
        }
        if (done_)
            return 0;
        if (tail_) {
            pending_ = StreamTail(format_);
            pendingAt_ = 0;
            done_ = true;
            continue;
        }
        int r = NextItem();
        if (r < 0)
            return -1;
        if (r > 0)
            tail_ = true;
    }
}

int Decoder::NextItem()
{
    if (single_) {
        if (singleEmitted_)
            return 1;
        singleEmitted_ = true;
        pending_ = StreamFileHeader(format_, item_, false);
        pendingAt_ = 0;
        src_ = std::move(singleSrc_);
        order_.push_back(0);
        return 0;
    }
    if (!chain_ && nextItem_ != first_)
        return 1;
    for (;;) {
        uint64_t i = nextItem_;
        bool first = i == first_;
        if (!first && arc_->Fetch(i))
            return 1;
        Entry &e = arc_->At(i);
        if (!first && !e.hasData()) {
            ++nextItem_;
            continue;
        }
        // The chain goes on only through entries that depend on the one before.
        if (!first && (!e.solid || e.unknownHash || e.kind != Kind::File))
            return 1;
        // The header carries the whole packed size, so the entry's parts must all be known.
        while (!e.complete) {
            if (int r = arc_->Extend(i)) {
                if (first) {
                    sourceError_ = r;
                    return -1;
                }
                return 1;
            }
        }
        StreamItem item = ItemOf(e, format_);
        src_ = crypt::OpenEntryData(*arc_, i);
        // Until our own decoder reads RAR 5, the padding of encrypted data must be cut off.
        if (format_ == Format::Rar5 && e.encrypted)
            if (auto trimmed = TrimmedRar5(src_, item.packSize, item))
                src_ = std::move(trimmed);
        pending_ = StreamFileHeader(format_, item, !first);
        pendingAt_ = 0;
        order_.push_back(i);
        nextItem_ = i + 1;
        return 0;
    }
}

} // namespace unrar
