#pragma once
// Decoding of compressed entries through libarchive. libarchive gets a stream of our making: one
// single-volume archive that holds the entry (or, for a solid RAR 5 chain, every entry of the
// chain in order), with the packed bytes read straight from the volumes. Headers in that stream
// are rebuilt from our own walk, so libarchive never sees volume boundaries, split flags,
// comments or anything else it handles badly.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "libs/unrar/Archive.h"
#include "libs/unrar/unpack/Unpacker.h"

struct archive;

namespace unrar {

// What the decoder needs to know about one entry of its stream.
struct StreamItem {
    Format format = Format::Rar4;
    uint64_t packSize = 0, unpSize = 0;
    bool unpSizeUnknown = false;
    uint32_t crc = 0, dosTime = 0;
    uint32_t unpVer = 29, method = 0x33, rar4Flags = 0;
    uint64_t compInfo = 0;
};

class Decoder {
public:
    // A stream that holds one entry (chain false) or a solid chain starting at `first`.
    Decoder(Archive &arc, uint64_t first, bool chain);
    // A stream that holds one item with data from `src` (the comment).
    Decoder(Format format, const StreamItem &item, std::unique_ptr<Source> src);
    ~Decoder();
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    // Positions the decoder at the start of entry `index`'s data. 0 or an ERAR_ code.
    int Seek(uint64_t index);
    // Next block of the current entry (possibly empty), or `end`; 0 or an ERAR_ code.
    // `offset` is where the block lies in the entry's data.
    int Read(const void *&buf, size_t &len, int64_t &offset, bool &end);
    bool Failed() const { return failed_; }
    // Whether entry `index` is still ahead of (or at) the position of this decoder.
    bool CanReach(uint64_t index) const;

private:
    static long ReadCallback(struct archive *, void *self, const void **buf);
    long Pull(const void **buf);
    int Start();
    int Fail(int code);
    int NextItem(); // queues the next entry's header and data; 1 when there is none

    Archive *arc_ = nullptr;
    Format format_;
    bool chain_ = false;
    struct archive *a_ = nullptr;
    std::string pending_;
    size_t pendingAt_ = 0;
    std::unique_ptr<Source> src_;
    std::vector<char> buf_;
    bool started_ = false, tail_ = false, done_ = false, failed_ = false;
    int sourceError_ = 0;
    uint64_t first_;
    uint64_t nextItem_;         // entry whose header goes into the stream next
    std::deque<uint64_t> order_; // entries in the stream, in order, not yet reached by Seek
    uint64_t current_ = UINT64_MAX;
    bool single_ = false;
    StreamItem item_;
    std::unique_ptr<Source> singleSrc_;
    bool singleEmitted_ = false;
    int emptyBlocks_ = 0;
};

// The header bytes of the made-up stream, shared with the fixture writer's tests.
std::string StreamPrefix(Format format, bool solid);
std::string StreamFileHeader(Format format, const StreamItem &item, bool keepSolid);
std::string StreamTail(Format format);
StreamItem ItemOf(const Entry &e, Format format);

} // namespace unrar
