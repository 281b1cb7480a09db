#include "tools/rarwriter/RarWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "libs/unrar/Blocks.h"
#include "libs/unrar/Bytes.h"
#include "libs/unrar/crypt/Primitives.h"
#include "libs/unrar/crypt/Rar5Keys.h"
#include "tools/rarwriter/Rar5Compressor.h"

#include <openssl/rand.h>

namespace rarwriter {

using unrar::Crc32;
using unrar::Put16;
using unrar::Put32;
using unrar::PutVint;
using unrar::Rar4Block;
using unrar::Rar5Block;

namespace {

constexpr size_t kCopyBuffer = 1 << 20;

uint32_t DosTime(int64_t secs)
{
    time_t tt = time_t(secs);
    struct tm t;
    localtime_r(&tt, &t);
    if (t.tm_year < 80)
        return (1u << 21) | (1u << 16);
    return uint32_t((t.tm_year - 80) << 25) | uint32_t((t.tm_mon + 1) << 21) | uint32_t(t.tm_mday << 16) |
           uint32_t(t.tm_hour << 11) | uint32_t(t.tm_min << 5) | uint32_t(t.tm_sec / 2);
}

bool Ascii(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string Rar5Record(uint64_t type, const std::string& data)
{
    std::string r;
    PutVint(r, type);
    r += data;
    std::string out;
    PutVint(out, r.size());
    return out + r;
}

// The archive's password keys: one salt for the set, one IV per entry and per sealed header.
struct Sealing {
    uint8_t salt[16];
    unsigned log2;
    unrar::crypt::Rar5Keys keys;
    ~Sealing() { unrar::crypt::Wipe(&keys, sizeof keys); }
};

void RandomBytes(uint8_t* p, size_t n)
{
    if (RAND_bytes(p, int(n)) != 1)
        throw Error("no random bytes for the encryption");
}

uint64_t Padded(uint64_t n) { return (n + 15) & ~uint64_t(15); }

// The record that says how the data (or, as the archive encryption header's body, how the
// headers) are encrypted.
std::string CryptRecord(const Sealing& s, const uint8_t* iv, bool mac)
{
    std::string e;
    PutVint(e, 0);                           // AES-256
    PutVint(e, 0x0001 | (mac ? 0x0002 : 0)); // a check value; keyed checksums
    e.push_back(char(s.log2));
    e.append(reinterpret_cast<const char*>(s.salt), 16);
    if (iv)
        e.append(reinterpret_cast<const char*>(iv), 16);
    uint8_t sum[32];
    unrar::crypt::Sha256(s.keys.check, 8, sum);
    e.append(reinterpret_cast<const char*>(s.keys.check), 8);
    e.append(reinterpret_cast<const char*>(sum), 4);
    return e;
}

// A header block as an encrypted set stores it: an IV, then the block encrypted, zero padded.
std::string Seal(const Sealing& s, const std::string& block)
{
    uint8_t iv[16];
    RandomBytes(iv, sizeof iv);
    std::string out(reinterpret_cast<const char*>(iv), 16);
    std::string body = block;
    body.resize(size_t(Padded(body.size())), '\0');
    unrar::crypt::AesCbc aes(s.keys.key, 32, iv, unrar::crypt::AesCbc::Encrypt);
    auto* p = reinterpret_cast<uint8_t*>(body.data());
    if (!aes.Run(p, p, body.size()))
        throw Error("the encryption failed");
    return out + body;
}

// An entry's data encrypted as it is read, in the order it goes into the volumes.
class SealedData {
public:
    SealedData(const Sealing& s, const uint8_t iv[16], int fd, const std::string* data, uint64_t size)
        : aes_(s.keys.key, 32, iv, unrar::crypt::AesCbc::Encrypt), fd_(fd), data_(data), size_(size)
    {
    }
    // The next `n` bytes of ciphertext.
    std::string Take(size_t n)
    {
        while (pending_.size() - at_ < n) {
            if (at_ > 0) {
                pending_.erase(0, at_);
                at_ = 0;
            }
            size_t chunk = size_t(std::min<uint64_t>(1 << 20, size_ - read_));
            std::string plain(chunk, '\0');
            if (fd_ >= 0) {
                if (chunk && pread(fd_, plain.data(), chunk, off_t(read_)) != ssize_t(chunk))
                    throw Error("cannot read the file to encrypt");
            } else {
                plain.assign(data_->data() + read_, chunk);
            }
            crc = Crc32(crc, plain.data(), plain.size());
            read_ += chunk;
            if (read_ == size_)
                plain.resize(size_t(Padded(plain.size())), '\0');
            if (plain.empty())
                throw Error("internal: encrypted data ran out");
            auto* p = reinterpret_cast<uint8_t*>(plain.data());
            if (!aes_.Run(p, p, plain.size()))
                throw Error("the encryption failed");
            pending_ += plain;
        }
        std::string out = pending_.substr(at_, n);
        at_ += n;
        return out;
    }
    uint32_t crc = 0; // of the plain bytes read so far

private:
    unrar::crypt::AesCbc aes_;
    int fd_;
    const std::string* data_;
    uint64_t size_, read_ = 0;
    std::string pending_;
    size_t at_ = 0;
};

// A file's data compressed before the volumes are laid out.
struct Packed {
    std::string data;
    uint64_t unpSize = 0;
    uint32_t crc = 0;
    uint64_t compInfo = 0;
};

// One part of an entry as it goes into a volume.
struct Part {
    uint64_t packSize = 0;
    bool splitBefore = false, splitAfter = false;
    uint32_t crc = 0;
};

std::string FileHeader(int format, const Item& it, uint64_t unpSize, const Part& p, uint64_t compInfo = 0,
                       const Sealing* seal = nullptr, const uint8_t* iv = nullptr)
{
    const bool dir = it.type == Type::Dir;
    const bool link = it.type == Type::Symlink;
    if (format == 4) {
        bool large = unpSize > 0xffffffffu || p.packSize > 0xffffffffu;
        uint16_t flags = 0x8000;
        if (p.splitBefore)
            flags |= 0x0001;
        if (p.splitAfter)
            flags |= 0x0002;
        if (it.encrypted)
            flags |= 0x0004 | 0x0400;
        if (dir)
            flags |= 0x00e0;
        if (large)
            flags |= 0x0100;
        if (!Ascii(it.name) && !it.byteName)
            flags |= 0x0200; // a wide name, here in UTF-8 form
        uint32_t attr = it.windows ? (it.winAttr | (dir ? 0x10 : 0))
                                   : ((dir    ? 0040000
                                       : link ? 0120000
                                              : 0100000) |
                                      (it.mode & 07777));
        std::string b;
        Put32(b, uint32_t(p.packSize));
        Put32(b, uint32_t(unpSize));
        b.push_back(char(it.windows ? 2 : 3));
        Put32(b, p.crc);
        Put32(b, DosTime(it.mtime));
        b.push_back(char(it.encrypted ? 29 : 20)); // 29: the AES cipher
        b.push_back(char(0x30));
        std::string name = it.name;
        if (!it.rawName)
            std::replace(name.begin(), name.end(), '/', '\\');
        Put16(b, uint32_t(name.size()));
        Put32(b, attr);
        if (large) {
            Put32(b, uint32_t(p.packSize >> 32));
            Put32(b, uint32_t(unpSize >> 32));
        }
        b += name;
        if (it.encrypted)
            b += std::string(8, '\x5a');
        return Rar4Block(0x74, flags, b);
    }
    std::string extra;
    if (it.encrypted && seal) {
        extra += Rar5Record(0x01, CryptRecord(*seal, iv, true));
    } else if (it.encrypted) {
        std::string e;
        PutVint(e, 0);   // AES-256
        PutVint(e, 1);   // with a check value that no password is likely to meet
        e.push_back(15); // key derivation count
        e += std::string(16, '\x11');
        e += std::string(16, '\x22');
        const uint8_t check[8] = {0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a};
        uint8_t sum[32];
        unrar::crypt::Sha256(check, 8, sum);
        e.append(reinterpret_cast<const char*>(check), 8);
        e.append(reinterpret_cast<const char*>(sum), 4);
        extra += Rar5Record(0x01, e);
    }
    if (link || it.type == Type::Hardlink) {
        std::string r;
        PutVint(r, link ? 1 : 4);
        PutVint(r, 0);
        PutVint(r, it.target.size());
        r += it.target;
        extra += Rar5Record(0x05, r);
    }
    bool hasData = it.type == Type::File;
    // Folders and links carry an empty data area, as the packer writes them: some readers need it.
    uint64_t hflags = (extra.empty() ? 0 : 0x0001) | 0x0002 | (p.splitBefore ? 0x0008 : 0) |
                      (p.splitAfter ? 0x0010 : 0);
    uint32_t attr = it.windows ? (it.winAttr | (dir ? 0x10 : 0))
                               : ((dir    ? 0040000
                                   : link ? 0120000
                                          : 0100000) |
                                  (it.mode & 07777));
    std::string b;
    PutVint(b, 2);
    PutVint(b, hflags);
    if (!extra.empty())
        PutVint(b, extra.size());
    PutVint(b, hasData ? p.packSize : 0);
    PutVint(b, (dir ? 0x0001 : 0) | 0x0002 | (hasData ? 0x0004 : 0));
    PutVint(b, hasData ? unpSize : 0);
    PutVint(b, attr);
    Put32(b, uint32_t(it.mtime));
    if (hasData)
        Put32(b, p.crc);
    PutVint(b, it.compInfo ? it.compInfo : compInfo); // 0: stored, version 0
    PutVint(b, it.windows ? 0 : 1);
    PutVint(b, it.name.size());
    b += it.name;
    b += extra;
    return Rar5Block(b);
}

// The old form: the comment block sits inside the main header, whose checksum covers only
// the main header's own 13 bytes.
std::string OldCommentMainHeader(uint16_t flags, const std::string& text)
{
    auto crc16Of = [](const std::string& h, size_t n) { return uint16_t(Crc32(0, h.data() + 2, n - 2) & 0xffff); };
    std::string c;
    Put16(c, 0);
    c.push_back(char(0x75));
    Put16(c, 0);
    Put16(c, uint32_t(13 + text.size()));
    Put16(c, uint32_t(text.size()));
    c.push_back(char(15));
    c.push_back(char(0x30));
    Put16(c, Crc32(0, text.data(), text.size()) & 0xffff);
    uint16_t ccrc = crc16Of(c, c.size());
    c[0] = char(ccrc & 0xff);
    c[1] = char(ccrc >> 8);
    std::string m;
    Put16(m, 0);
    m.push_back(char(0x73));
    Put16(m, flags | 0x0002);
    Put16(m, uint32_t(13 + c.size() + text.size()));
    m += std::string(6, '\0');
    uint16_t mcrc = crc16Of(m, m.size());
    m[0] = char(mcrc & 0xff);
    m[1] = char(mcrc >> 8);
    return m + c + text;
}

std::string CommentBlock(int format, const std::string& text)
{
    uint32_t crc = Crc32(0, text.data(), text.size());
    if (format == 4) {
        std::string b;
        Put32(b, uint32_t(text.size()));
        Put32(b, uint32_t(text.size()));
        b.push_back(3);
        Put32(b, crc);
        Put32(b, DosTime(1700000000));
        b.push_back(29);
        b.push_back(0x30);
        Put16(b, 3);
        Put32(b, 0);
        b += "CMT";
        return Rar4Block(0x7a, 0x8000 | 0x4000, b) + text;
    }
    std::string b;
    PutVint(b, 3);
    PutVint(b, 0x0002);
    PutVint(b, text.size());
    PutVint(b, 0x0004);
    PutVint(b, text.size());
    PutVint(b, 0);
    Put32(b, crc);
    PutVint(b, 0);
    PutVint(b, 1);
    PutVint(b, 3);
    b += "CMT";
    return Rar5Block(b) + text;
}

class Writer {
public:
    Writer(const std::string& out, const Options& o, bool dry, uint32_t count, const Sealing* seal)
        : opts_(o), dry_(dry), count_(count), seal_(seal)
    {
        std::string base = out;
        if (base.size() >= 4 && strcasecmp(base.c_str() + base.size() - 4, ".rar") == 0)
            base.resize(base.size() - 4);
        base_ = base;
    }
    ~Writer()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    std::string Name(uint32_t index) const
    {
        if (opts_.volumeSize == 0)
            return base_ + ".rar";
        if (opts_.oldNaming) {
            if (index == 0)
                return base_ + ".rar";
            char buf[8];
            snprintf(buf, sizeof buf, ".%c%02u", char('r' + (index - 1) / 100), (index - 1) % 100);
            return base_ + buf;
        }
        if (opts_.dotNumbers) {
            std::string n = std::to_string(index);
            while (int(n.size()) < (opts_.digits ? opts_.digits : 3))
                n.insert(n.begin(), '0');
            return base_ + "." + n + ".rar";
        }
        int digits = opts_.digits ? opts_.digits : int(std::to_string(std::max<uint32_t>(count_, 1)).size());
        std::string n = std::to_string(index + 1);
        while (int(n.size()) < digits)
            n.insert(n.begin(), '0');
        return base_ + ".part" + n + ".rar";
    }

    void Begin()
    {
        if (!dry_) {
            std::string name = Name(index_);
            fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd_ < 0)
                throw Error("cannot create " + name + ": " + strerror(errno));
            written.volumes.push_back(name);
        }
        pos_ = 0;
        fresh_ = true;
        bool volume = opts_.volumeSize != 0;
        if (opts_.format == 4) {
            Emit(std::string("Rar!\x1a\x07\x00", 7));
            uint16_t flags = (volume ? 0x0001 : 0) | (volume && !opts_.oldNaming ? 0x0010 : 0) |
                             (index_ == 0 ? 0x0100 : 0) | (opts_.comment.empty() ? 0 : 0x0002);
            if (opts_.oldComment && !opts_.comment.empty())
                Emit(OldCommentMainHeader(flags & ~0x0002, opts_.comment));
            else
                Emit(Rar4Block(0x73, flags, std::string(6, '\0')));
        } else {
            Emit(std::string("Rar!\x1a\x07\x01\x00", 8));
            if (SealHeaders()) {
                std::string c;
                PutVint(c, 4);
                PutVint(c, 0);
                c += CryptRecord(*seal_, nullptr, false);
                Emit(Rar5Block(c));
            }
            std::string b;
            PutVint(b, 1);
            PutVint(b, 0);
            PutVint(b, (volume ? 0x0001 : 0) | (index_ > 0 ? 0x0002 : 0) | (opts_.solid ? 0x0004 : 0));
            if (index_ > 0)
                PutVint(b, index_);
            EmitHeader(Rar5Block(b));
        }
        if (!opts_.comment.empty() && (index_ == 0 || opts_.commentInEveryVolume) &&
            !(opts_.oldComment && opts_.format == 4))
            Emit(CommentBlock(opts_.format, opts_.comment));
    }

    void End(bool more)
    {
        if (opts_.format == 4) {
            Emit(Rar4Block(0x7b, 0x4000 | (more ? 0x0001 : 0), ""));
        } else {
            std::string b;
            PutVint(b, 5);
            PutVint(b, 0);
            PutVint(b, more ? 1 : 0);
            EmitHeader(Rar5Block(b));
        }
        if (!dry_) {
            if (::close(fd_) != 0)
                throw Error("cannot write " + Name(index_));
            fd_ = -1;
        }
    }

    void Next()
    {
        End(true);
        ++index_;
        Begin();
    }

    bool SealHeaders() const { return seal_ && opts_.encryptHeaders; }
    void EmitHeader(const std::string& block) { Emit(SealHeaders() ? Seal(*seal_, block) : block); }
    uint64_t HeaderSize(const std::string& block) const
    {
        return SealHeaders() ? 16 + Padded(block.size()) : block.size();
    }

    // The end block, with its IV and padding when sealed.
    uint64_t EndSize() const { return SealHeaders() ? 48 : 16; }

    uint64_t Room() const
    {
        if (opts_.volumeSize == 0)
            return UINT64_MAX / 2;
        return opts_.volumeSize > pos_ + EndSize() ? opts_.volumeSize - pos_ - EndSize() : 0;
    }

    void Add(const Item& it, const Packed* packed = nullptr)
    {
        uint64_t size = 0;
        int in = -1;
        if (packed) {
            size = packed->data.size();
        } else if (it.type == Type::File) {
            if (!it.source.empty()) {
                in = ::open(it.source.c_str(), O_RDONLY | O_CLOEXEC);
                struct stat st;
                if (in < 0 || fstat(in, &st) != 0)
                    throw Error("cannot read " + it.source);
                size = uint64_t(st.st_size);
            } else {
                size = it.data.size();
            }
        } else if (it.type == Type::Symlink && opts_.format == 4) {
            size = it.target.size(); // RAR 4 keeps a link's target as its data
        }
        const std::string linkData = it.target;
        bool dataInStream = it.type == Type::File || (it.type == Type::Symlink && opts_.format == 4);
        Item hdrItem = it;
        if (it.type == Type::Symlink && opts_.format == 4)
            hdrItem.type = Type::Symlink;
        const uint64_t unpSize = packed ? packed->unpSize : size;
        const uint64_t compInfo = packed ? packed->compInfo : 0;
        const bool sealed = seal_ && it.encrypted && it.type == Type::File;
        uint8_t iv[16] = {};
        std::unique_ptr<SealedData> cipher;
        if (sealed) {
            RandomBytes(iv, sizeof iv);
            cipher = std::make_unique<SealedData>(*seal_, iv, in, packed ? &packed->data : &it.data, size);
        }
        const Sealing* seal = it.encrypted ? seal_ : nullptr;
        const uint64_t packedSize = sealed ? Padded(size) : size;
        uint64_t done = 0;
        uint32_t fileCrc = 0;
        bool first = true;
        for (;;) {
            Part probe;
            probe.packSize = packedSize - done;
            probe.splitBefore = !first;
            probe.splitAfter = true;
            // Room for the sizes to grow a byte or two, and for a sealed header a padding block more.
            uint64_t hsize = HeaderSize(FileHeader(opts_.format, hdrItem, unpSize, probe, compInfo, seal, iv)) +
                             (SealHeaders() ? 26 : 10);
            uint64_t room = Room();
            if (room < hsize + (size > done ? 1 : 0)) {
                if (fresh_)
                    throw Error("the volume size is too small");
                Next();
                continue;
            }
            Part p;
            p.splitBefore = !first;
            p.packSize = dataInStream ? std::min<uint64_t>(packedSize - done, room - hsize) : 0;
            p.splitAfter = dataInStream && done + p.packSize < packedSize;
            uint64_t headerAt = pos_;
            std::string hdr = FileHeader(opts_.format, hdrItem, unpSize, p, compInfo, seal, iv);
            const uint64_t hdrSize = HeaderSize(hdr);
            EmitHeader(hdr);
            fresh_ = false;
            uint64_t dataAt = pos_;
            uint32_t partCrc = 0;
            uint64_t left = p.packSize;
            if (sealed) {
                if (dry_) {
                    pos_ += left;
                } else {
                    std::string c = cipher->Take(size_t(left));
                    partCrc = Crc32(0, c.data(), c.size());
                    Emit(c);
                    if (opts_.progress)
                        opts_.progress(c.size());
                }
                fileCrc = cipher->crc;
            } else if (in >= 0) {
                std::string buf(size_t(std::min<uint64_t>(kCopyBuffer, std::max<uint64_t>(left, 1))), '\0');
                while (left > 0) {
                    size_t n = size_t(std::min<uint64_t>(left, buf.size()));
                    if (!dry_) {
                        ssize_t r = pread(in, buf.data(), n, off_t(done + (p.packSize - left)));
                        if (r != ssize_t(n))
                            throw Error("cannot read " + it.source);
                        partCrc = Crc32(partCrc, buf.data(), n);
                        fileCrc = Crc32(fileCrc, buf.data(), n);
                        Emit(buf.data(), n);
                        if (opts_.progress)
                            opts_.progress(n);
                    } else {
                        pos_ += n;
                    }
                    left -= n;
                }
            } else if (left > 0) {
                const std::string& src = packed ? packed->data : it.type == Type::File ? it.data : linkData;
                const char* d = src.data() + done;
                partCrc = Crc32(0, d, size_t(left));
                fileCrc = Crc32(fileCrc, d, size_t(left));
                Emit(d, size_t(left));
            }
            if (p.packSize)
                written.spans.push_back({dry_ ? "" : Name(index_), dataAt, p.packSize, it.name});
            done += p.packSize;
            // A part's own checksum covers its packed bytes; the last part's covers the whole file.
            p.crc = p.splitAfter ? partCrc : packed ? packed->crc : fileCrc;
            if (sealed && !p.splitAfter)
                p.crc = unrar::crypt::Rar5KeyedCrc(seal_->keys.hashKey, p.crc);
            if (!p.splitAfter && it.badCrc)
                p.crc ^= 0x00010000;
            std::string fixed = FileHeader(opts_.format, hdrItem, unpSize, p, compInfo, seal, iv);
            if (fixed.size() != hdr.size())
                throw Error("internal: header size changed");
            if (SealHeaders())
                fixed = Seal(*seal_, fixed);
            if (fixed.size() != hdrSize)
                throw Error("internal: header size changed");
            if (!dry_ && pwrite(fd_, fixed.data(), fixed.size(), off_t(headerAt)) != ssize_t(fixed.size()))
                throw Error("cannot write " + Name(index_));
            first = false;
            if (!p.splitAfter)
                break;
            Next();
        }
        if (in >= 0)
            ::close(in);
    }

    void Emit(const std::string& s) { Emit(s.data(), s.size()); }
    void Emit(const char* p, size_t n)
    {
        if (!dry_) {
            while (n > 0) {
                ssize_t w = ::write(fd_, p, n);
                if (w <= 0) {
                    if (w < 0 && errno == EINTR)
                        continue;
                    throw Error("cannot write " + Name(index_) + ": " + strerror(errno));
                }
                p += w;
                n -= size_t(w);
                pos_ += uint64_t(w);
            }
        } else {
            pos_ += n;
        }
    }

    uint32_t index_ = 0;
    Written written;

private:
    Options opts_;
    bool dry_;
    uint32_t count_;
    std::string base_;
    const Sealing* seal_;
    int fd_ = -1;
    uint64_t pos_ = 0;
    bool fresh_ = true;
};

std::string ReadAll(const Item& it)
{
    if (it.source.empty())
        return it.data;
    std::string data;
    const int fd = ::open(it.source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Error("cannot read " + it.source);
    char buf[1 << 16];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        data.append(buf, size_t(n));
    ::close(fd);
    if (n < 0)
        throw Error("cannot read " + it.source);
    return data;
}

// Every file compressed in archive order, so that a solid set's window runs through them all.
std::vector<Packed> Compress(const std::vector<Item>& items, const Options& opts)
{
    std::vector<Packed> packed(items.size());
    Rar5Compressor c(opts.dictionary, opts.method);
    bool first = true;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].type != Type::File)
            continue;
        const std::string data = ReadAll(items[i]);
        Packed& p = packed[i];
        if (data.empty()) {
            p.compInfo = 0; // nothing to compress: stored, and the window is left as it is
            continue;
        }
        const bool solid = opts.solid && !first;
        p.data = c.Compress(reinterpret_cast<const uint8_t*>(data.data()), data.size(), solid);
        p.unpSize = data.size();
        p.crc = Crc32(0, data.data(), data.size());
        p.compInfo = c.CompInfo(solid);
        first = false;
    }
    return packed;
}

} // namespace

Written Write(const std::string& out, const std::vector<Item>& items, const Options& opts)
{
    if (opts.format != 4 && opts.format != 5)
        throw Error("the format must be 4 or 5");
    for (const Item& it : items)
        if (it.type == Type::Hardlink && opts.format == 4)
            throw Error("RAR 4 has no hard links");
    std::unique_ptr<Sealing> seal;
    if (!opts.password.empty()) {
        if (opts.format != 5)
            throw Error("encryption is written for RAR 5 only");
        if (opts.encryptHeaders && !opts.comment.empty())
            throw Error("a comment with encrypted headers is not written");
        seal = std::make_unique<Sealing>();
        RandomBytes(seal->salt, sizeof seal->salt);
        seal->log2 = opts.kdfLog2;
        if (!unrar::crypt::DeriveRar5(opts.password, seal->salt, seal->log2, seal->keys))
            throw Error("the key cannot be derived (rounds beyond 2^24?)");
    } else if (opts.encryptHeaders) {
        throw Error("encrypted headers need a password");
    }
    std::vector<Packed> packed;
    if (opts.method) {
        if (opts.format != 5)
            throw Error("compression is written for RAR 5 only");
        packed = Compress(items, opts);
    }
    auto packedFor = [&](size_t i) { return packed.empty() || items[i].type != Type::File ? nullptr : &packed[i]; };
    // A first pass without data counts the volumes, so that their names get the right width.
    uint32_t count = 1;
    if (opts.volumeSize) {
        Writer dry(out, opts, true, 1, seal.get());
        dry.Begin();
        for (size_t i = 0; i < items.size(); ++i)
            dry.Add(items[i], packedFor(i));
        count = dry.index_ + 1;
    }
    Writer w(out, opts, false, count, seal.get());
    w.Begin();
    for (size_t i = 0; i < items.size(); ++i)
        w.Add(items[i], packedFor(i));
    w.End(false);
    return w.written;
}

std::vector<Item> ItemsFromFolder(const std::string& dir)
{
    std::vector<Item> items;
    std::function<void(const std::string&, const std::string&)> walk = [&](const std::string& path,
                                                                           const std::string& rel) {
        DIR* d = opendir(path.c_str());
        if (!d)
            throw Error("cannot read folder " + path);
        std::vector<std::string> names;
        while (struct dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(d);
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) {
            std::string full = path + "/" + n, name = rel.empty() ? n : rel + "/" + n;
            struct stat st;
            if (lstat(full.c_str(), &st) != 0)
                throw Error("cannot read " + full);
            Item it;
            it.name = name;
            it.mode = st.st_mode & 07777;
            it.mtime = st.st_mtime;
            if (S_ISDIR(st.st_mode)) {
                it.type = Type::Dir;
                items.push_back(it);
                walk(full, name);
            } else if (S_ISLNK(st.st_mode)) {
                char buf[4096];
                ssize_t n2 = readlink(full.c_str(), buf, sizeof buf - 1);
                if (n2 < 0)
                    throw Error("cannot read link " + full);
                it.type = Type::Symlink;
                it.target.assign(buf, size_t(n2));
                items.push_back(it);
            } else if (S_ISREG(st.st_mode)) {
                it.source = full;
                items.push_back(it);
            }
        }
    };
    walk(dir, "");
    return items;
}

bool ParseSize(const char* text, uint64_t& out)
{
    char* end = nullptr;
    unsigned long long v = strtoull(text, &end, 10);
    if (end == text)
        return false;
    uint64_t mul = 1;
    if (*end == 'k' || *end == 'K')
        mul = 1ull << 10, ++end;
    else if (*end == 'm' || *end == 'M')
        mul = 1ull << 20, ++end;
    else if (*end == 'g' || *end == 'G')
        mul = 1ull << 30, ++end;
    if (*end)
        return false;
    out = v * mul;
    return true;
}

} // namespace rarwriter
