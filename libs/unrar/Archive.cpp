#include "libs/unrar/Archive.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include "libs/unrar/Bytes.h"

namespace unrar {

namespace {

constexpr uint8_t kSig4[7] = {'R', 'a', 'r', '!', 0x1a, 0x07, 0x00};
constexpr uint8_t kSig5[8] = {'R', 'a', 'r', '!', 0x1a, 0x07, 0x01, 0x00};
constexpr uint64_t kSfxSearch = 16u << 20;
constexpr uint64_t kMaxHeader5 = 2u << 20;

// RAR 4 block types and flags.
enum : uint8_t { kMain4 = 0x73, kFile4 = 0x74, kOldComment4 = 0x75, kNewSub4 = 0x7a, kEnd4 = 0x7b };
enum : uint16_t {
    kMhdVolume = 0x0001, kMhdComment = 0x0002, kMhdSolid = 0x0008, kMhdNewNumbering = 0x0010,
    kMhdPassword = 0x0080,
    kLhdSplitBefore = 0x0001, kLhdSplitAfter = 0x0002, kLhdPassword = 0x0004, kLhdSolid = 0x0010,
    kLhdDirMask = 0x00e0, kLhdLarge = 0x0100, kLhdUnicode = 0x0200, kLhdSalt = 0x0400,
    kLhdExtTime = 0x1000, kLongBlock = 0x8000,
};
// RAR 5 header types and flags.
enum : uint64_t {
    kMain5 = 1, kFile5 = 2, kService5 = 3, kCrypt5 = 4, kEnd5 = 5,
    kHfExtra = 0x01, kHfData = 0x02, kHfSplitBefore = 0x08, kHfSplitAfter = 0x10,
};

bool IsUtf8(const std::string &s)
{
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (n < 0 || i + n >= s.size() + (n == 0 ? 1 : 0))
            return false;
        for (int k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2)
                return false;
        i += n + 1;
    }
    return true;
}

std::string FromCp437(const std::string &s)
{
    if (IsUtf8(s))
        return s;
    iconv_t cd = iconv_open("UTF-8", "CP437");
    if (cd == iconv_t(-1))
        return s;
    std::string out(s.size() * 4 + 4, '\0');
    char *in = const_cast<char *>(s.data());
    size_t inLeft = s.size(), outLeft = out.size();
    char *o = out.data();
    size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (r == size_t(-1))
        return s;
    out.resize(out.size() - outLeft);
    return out;
}

void AppendUtf8(std::string &out, uint32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xc0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.push_back(char(0xe0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(char(0x80 | (c & 0x3f)));
    } else {
        out.push_back(char(0xf0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3f)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(char(0x80 | (c & 0x3f)));
    }
}

// RAR 4 stores a wide name as a byte name, a zero, and a compact encoding relative to it.
std::string DecodeRar4Unicode(const std::string &raw)
{
    size_t zero = raw.find('\0');
    if (zero == std::string::npos)
        return raw; // already UTF-8
    const std::string name = raw.substr(0, zero);
    const uint8_t *enc = reinterpret_cast<const uint8_t *>(raw.data()) + zero + 1;
    size_t encSize = raw.size() - zero - 1, ep = 0;
    std::u16string w;
    const size_t maxLen = 1024;
    if (encSize == 0)
        return FromCp437(name);
    uint8_t high = enc[ep++];
    unsigned flags = 0, bits = 0;
    while (ep < encSize && w.size() < maxLen) {
        if (bits == 0) {
            flags = enc[ep++];
            bits = 8;
        }
        switch (flags >> 6) {
        case 0:
            if (ep < encSize)
                w.push_back(enc[ep++]);
            break;
        case 1:
            if (ep < encSize)
                w.push_back(char16_t(enc[ep++] + (high << 8)));
            break;
        case 2:
            if (ep + 1 < encSize)
                w.push_back(char16_t(enc[ep] | (enc[ep + 1] << 8)));
            ep += 2;
            break;
        case 3: {
            if (ep >= encSize)
                break;
            unsigned len = enc[ep++];
            if (len & 0x80) {
                if (ep >= encSize)
                    break;
                uint8_t corr = enc[ep++];
                for (len = (len & 0x7f) + 2; len > 0 && w.size() < maxLen; --len) {
                    size_t d = w.size();
                    uint8_t b = d < name.size() ? uint8_t(name[d]) : 0;
                    w.push_back(char16_t(((b + corr) & 0xff) + (high << 8)));
                }
            } else {
                for (len += 2; len > 0 && w.size() < maxLen; --len) {
                    size_t d = w.size();
                    w.push_back(d < name.size() ? uint8_t(name[d]) : 0);
                }
            }
            break;
        }
        }
        flags = (flags << 2) & 0xff;
        bits -= 2;
    }
    std::string out;
    for (size_t i = 0; i < w.size(); ++i) {
        uint32_t c = w[i];
        if (c == 0)
            break;
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < w.size() && w[i + 1] >= 0xdc00 && w[i + 1] < 0xe000) {
            c = 0x10000 + ((c - 0xd800) << 10) + (w[i + 1] - 0xdc00);
            ++i;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string NormalizeName(std::string s)
{
    size_t z = s.find('\0');
    if (z != std::string::npos)
        s.resize(z);
    for (char &c : s)
        if (c == '\\')
            c = '/';
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

int64_t DosToUnix(uint32_t dos)
{
    struct tm t = {};
    t.tm_sec = (dos & 0x1f) * 2;
    t.tm_min = (dos >> 5) & 0x3f;
    t.tm_hour = (dos >> 11) & 0x1f;
    t.tm_mday = (dos >> 16) & 0x1f;
    t.tm_mon = int((dos >> 21) & 0x0f) - 1;
    t.tm_year = int((dos >> 25) & 0x7f) + 80;
    t.tm_isdst = -1;
    return int64_t(mktime(&t));
}

uint32_t UnixToDos(int64_t secs)
{
    time_t tt = time_t(secs);
    struct tm t;
    if (!localtime_r(&tt, &t) || t.tm_year < 80)
        return (1u << 21) | (1u << 16);
    return uint32_t((t.tm_year - 80) << 25) | uint32_t((t.tm_mon + 1) << 21) | uint32_t(t.tm_mday << 16) |
           uint32_t(t.tm_hour << 11) | uint32_t(t.tm_min << 5) | uint32_t(t.tm_sec / 2);
}

} // namespace

// ---- VolumeSet ----

VolumeSet::~VolumeSet()
{
    for (Vol &v : vols_)
        if (v.fd >= 0)
            ::close(v.fd);
}

int VolumeSet::OpenFirst(const std::string &name)
{
    first_ = name;
    lastName = name;
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ERAR_EOPEN;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ERAR_EOPEN;
    }
    vols_.push_back({fd, uint64_t(st.st_size), name});
    lastName.clear();
    return 0;
}

void VolumeSet::SetScheme(bool newScheme)
{
    // Volume names come from the first name: name.partN.rar (N kept at its width) or name.rNN.
    std::string base = first_;
    size_t slash = base.rfind('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    newScheme_ = false;
    if (newScheme) {
        size_t dot = base.rfind('.');
        if (dot != std::string::npos && dot > nameStart) {
            size_t d = dot;
            while (d > nameStart && isdigit(static_cast<unsigned char>(base[d - 1])))
                --d;
            if (d < dot && d >= nameStart + 5 && strncasecmp(base.c_str() + d - 5, ".part", 5) == 0 &&
                dot - d <= 9) {
                newScheme_ = true;
                stem_ = base.substr(0, d);
                digits_ = int(dot - d);
                firstNumber_ = std::stoull(base.substr(d, dot - d));
                suffix_ = base.substr(dot);
                if (strcasecmp(suffix_.c_str(), ".exe") == 0)
                    suffix_ = ".rar";
                return;
            }
        }
    }
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > nameStart) {
        stem_ = base.substr(0, dot + 1);
        suffix_ = base.substr(dot + 1);
    } else {
        stem_ = base + ".";
        suffix_ = "rar";
    }
}

std::string VolumeSet::NameFor(uint32_t index) const
{
    if (index == 0)
        return first_;
    if (newScheme_) {
        std::string n = std::to_string(firstNumber_ + index);
        while (int(n.size()) < digits_)
            n.insert(n.begin(), '0');
        return stem_ + n + suffix_;
    }
    bool upper = !suffix_.empty() && isupper(static_cast<unsigned char>(suffix_[0]));
    uint32_t k = index - 1;
    char letter = char((upper ? 'R' : 'r') + k / 100);
    char buf[8];
    snprintf(buf, sizeof buf, "%c%02u", letter, k % 100);
    return stem_ + buf;
}

int VolumeSet::Open(uint32_t index)
{
    if (index < vols_.size())
        return vols_[index].fd >= 0 ? 0 : ERAR_MISSING_VOLUME;
    if (index != vols_.size())
        return ERAR_UNKNOWN;
    std::string name = NameFor(index);
    int fd = -1;
    for (int asks = 0;;) {
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st;
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
                break;
            ::close(fd);
            fd = -1;
        }
        lastName = name;
        if (!changeVol || asks >= kMaxAsks)
            return ERAR_MISSING_VOLUME;
        ++asks;
        char buf[2048];
        snprintf(buf, sizeof buf, "%s", name.c_str());
        int answer = changeVol(buf, RAR_VOL_ASK);
        if (answer <= 0)
            return ERAR_MISSING_VOLUME;
        buf[sizeof buf - 1] = '\0';
        if (buf[0] && name != buf)
            name = buf;
    }
    struct stat st;
    fstat(fd, &st);
    vols_.push_back({fd, uint64_t(st.st_size), name});
    if (changeVol) {
        char buf[2048];
        snprintf(buf, sizeof buf, "%s", name.c_str());
        if (changeVol(buf, RAR_VOL_NOTIFY) == -1)
            return kAborted;
    }
    return 0;
}

int VolumeSet::Fd(uint32_t index) const { return index < vols_.size() ? vols_[index].fd : -1; }
uint64_t VolumeSet::Size(uint32_t index) const { return index < vols_.size() ? vols_[index].size : 0; }
const std::string &VolumeSet::Name(uint32_t index) const
{
    static const std::string none;
    return index < vols_.size() ? vols_[index].name : none;
}

int VolumeSet::Read(uint32_t index, uint64_t offset, void *buf, size_t len, size_t &got)
{
    got = 0;
    int fd = Fd(index);
    if (fd < 0)
        return ERAR_EREAD;
    while (got < len) {
        ssize_t r = pread(fd, static_cast<char *>(buf) + got, len - got, off_t(offset + got));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return ERAR_EREAD;
        }
        if (r == 0)
            break;
        got += size_t(r);
    }
    return 0;
}

// ---- Archive ----

namespace {
constexpr int kDeferred = -2;
} // namespace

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

int Archive::ReadBlock5(uint64_t at, int bad, std::string &hdr, size_t &bodyAt, uint64_t &hsize)
{
    uint8_t h[16];
    size_t got;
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
    const uint8_t *p = reinterpret_cast<const uint8_t *>(hdr.data());
    if (Crc32(0, p + 4, total - 4) != Le32(p))
        return bad;
    return 0;
}

int Archive::ReadMainRar5(uint64_t at)
{
    std::string hdr;
    size_t bodyAt;
    uint64_t hsize;
    if (int r = ReadBlock5(at, ERAR_BAD_ARCHIVE, hdr, bodyAt, hsize))
        return r;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(hdr.data());
    Cursor b(p + bodyAt, size_t(hsize));
    uint64_t type = b.Vint();
    if (type == kCrypt5)
        return ERAR_ENCRYPTED;
    if (type != kMain5)
        return ERAR_BAD_ARCHIVE;
    uint64_t hflags = b.Vint();
    if (hflags & kHfExtra)
        b.Vint();
    if (hflags & kHfData)
        b.Vint();
    uint64_t aflags = b.Vint();
    if (b.bad)
        return ERAR_BAD_ARCHIVE;
    if (vol_ == 0) {
        isVolume = aflags & 0x0001;
        solidArchive = aflags & 0x0004;
        vols.SetScheme(true);
    }
    pos_ = at + hdr.size();
    return 0;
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

int Archive::ParseRar5(Block &kind)
{
    std::string hdr;
    size_t bodyAt;
    uint64_t hsize;
    if (int r = ReadBlock5(pos_, ERAR_BAD_DATA, hdr, bodyAt, hsize))
        return r;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(hdr.data());
    Cursor c(p + bodyAt, size_t(hsize));
    uint64_t type = c.Vint();
    uint64_t hflags = c.Vint();
    uint64_t extraSize = (hflags & kHfExtra) ? c.Vint() : 0;
    uint64_t dataSize = (hflags & kHfData) ? c.Vint() : 0;
    if (c.bad || extraSize > hsize)
        return ERAR_BAD_DATA;
    uint64_t dataStart = pos_ + hdr.size();
    uint64_t next = dataStart + dataSize;
    if (next < dataStart)
        return ERAR_BAD_DATA;
    pos_ = next;

    if (type == kEnd5) {
        uint64_t eflags = c.Vint();
        sawEndBlock_ = true;
        moreVolumes_ = eflags & 0x0001;
        atVolumeEnd_ = true;
        kind = Block::EndOfVolume;
        return 0;
    }
    if (type == kCrypt5)
        return ERAR_ENCRYPTED;
    if (type != kFile5 && type != kService5)
        return 0; // main header repeated, or a kind we do not know: skipped

    uint64_t fflags = c.Vint();
    uint64_t unp = c.Vint();
    uint64_t attr = c.Vint();
    uint32_t mtime = (fflags & 0x0002) ? c.U32() : 0;
    uint32_t crc = (fflags & 0x0004) ? c.U32() : 0;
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
            comment.method = 0x30 + unsigned((compInfo >> 7) & 7);
            comment.hasCrc = fflags & 0x0004;
            comment.crc = crc;
        }
        return 0;
    }

    std::string name = NormalizeName(rawName);
    if (hflags & kHfSplitBefore) {
        if (!Waiting())
            return 0;
        Entry &e = *queue_.back();
        if (e.name != name) {
            e.complete = true; // the rest of it is not where it should be
            e.truncated = true;
            return 0;
        }
        e.pieces.push_back({vol_, dataStart, dataSize});
        if (!(hflags & kHfSplitAfter)) {
            e.complete = true;
            e.hasCrc = fflags & 0x0004;
            e.crc = crc;
            // The last part's hash record is the one that covers the whole file.
            Cursor x(p + bodyAt + extraStart, size_t(extraSize));
            while (x.Left() > 0 && !x.bad) {
                uint64_t rsize = x.Vint();
                if (x.bad || rsize == 0 || rsize > x.Left())
                    break;
                Cursor r(x.p + x.i, size_t(rsize));
                x.Skip(size_t(rsize));
                if (r.Vint() == 0x02) {
                    uint64_t htype = r.Vint();
                    if (htype == 0 && r.Left() >= 32) {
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
    e->unpSizeUnknown = fflags & 0x0008;
    e->hostOS = host == 0 ? RAR_HOST_WIN32 : host == 1 ? RAR_HOST_UNIX : uint32_t(host);
    e->fileAttr = uint32_t(attr);
    e->unixMode = host == 1;
    if (fflags & 0x0002) {
        e->mtime = mtime;
        e->hasMtime = true;
    }
    e->compInfo = compInfo;
    e->unpVer = (compInfo & 0x3f) == 0 ? 50 : 50 + 20 * unsigned(compInfo & 0x3f);
    e->method = 0x30 + unsigned((compInfo >> 7) & 7);
    e->solid = compInfo & 0x40;
    e->firstPartCrc = crc;
    if (fflags & 0x0001) {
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
        case 0x01:
            e->encrypted = true;
            break;
        case 0x02: {
            uint64_t htype = r.Vint();
            if (htype == 0 && r.Left() >= 32) {
                e->hasBlake = true;
                memcpy(e->blake, r.p + r.i, 32);
            } else {
                e->unknownHash = true;
            }
            break;
        }
        case 0x03: {
            uint64_t tflags = r.Vint();
            bool unixTime = tflags & 0x01;
            if (tflags & 0x02) {
                if (unixTime) {
                    e->mtime = r.U32();
                } else {
                    uint64_t ft = r.U64();
                    e->mtime = int64_t(ft / 10000000ull) - 11644473600ll;
                    e->mtimeNsec = uint32_t(ft % 10000000ull) * 100;
                }
                if (!r.bad)
                    e->hasMtime = true;
                if (unixTime && (tflags & 0x10)) {
                    if (tflags & 0x04)
                        r.U32();
                    if (tflags & 0x08)
                        r.U32();
                    uint32_t ns = r.U32();
                    if (!r.bad && ns < 1000000000u)
                        e->mtimeNsec = ns;
                }
            }
            break;
        }
        case 0x04:
            version = true;
            break;
        case 0x05: {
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
        case 0x06: {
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
        e->hasCrc = fflags & 0x0004;
        e->crc = crc;
    } else {
        e->hasBlake = false;
    }
    Queue(std::move(e));
    kind = Block::NewEntry;
    return 0;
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
