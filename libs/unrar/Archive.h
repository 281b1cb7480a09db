#pragma once
// The header walk of a RAR 1.4, RAR 4 or RAR 5 volume set: volumes, entries and the byte ranges that hold
// each entry's packed data. Data itself is read through PieceReader; decoding is elsewhere.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "libs/unrar/Volumes.h"
#include "libs/unrar/unpack/Unpacker.h"
#include "libs/unrar/crypt/CryptParams.h"
#include "libs/unrar/crypt/KeyRing.h"
#include "libs/unrar/unrar.h"

namespace unrar {

// Our own code for "the data callback or volume callback asked to stop".
constexpr int kAborted = ERAR_ABORTED;

// Rar4 is the format of RAR 1.5 to 4.x; Rar14 the older one of RAR 1.3 and 1.4.
enum class Format { Rar4, Rar5, Rar14 };
enum class Kind { File, Directory, Symlink, Hardlink, FileCopy };

struct Piece {
    uint32_t volume = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct Entry {
    std::string name; // '/' separated, UTF-8, as stored (not yet checked for safety)
    Kind kind = Kind::File;
    uint32_t flags = 0;    // RHDF_ bits
    uint64_t packSize = 0; // of the first part, as a classic caller expects
    uint64_t unpSize = 0;
    bool unpSizeUnknown = false;
    uint32_t hostOS = RAR_HOST_UNIX;
    uint32_t fileAttr = 0;
    bool unixMode = false; // fileAttr is a POSIX mode
    uint32_t dosTime = 0;
    int64_t mtime = 0; // seconds since 1970
    uint32_t mtimeNsec = 0;
    bool hasMtime = false;
    uint32_t unpVer = 0;
    uint32_t method = 0x30; // 0x30 stored ... 0x35
    bool encrypted = false;
    crypt::CryptParams crypt; // how, when `encrypted`
    bool solid = false;       // depends on the entries before it
    bool hasCrc = false;
    uint32_t crc = 0; // of the unpacked data (the last part's value for split entries)
    uint32_t firstPartCrc = 0;
    bool hasBlake = false;
    uint8_t blake[32] = {};
    bool unknownHash = false; // a checksum of a kind we cannot verify
    bool hasSum14 = false;    // RAR 1.4's own 16-bit checksum (Checksum14) instead of a CRC
    uint16_t sum14 = 0;
    uint32_t redirType = 0;
    std::string linkTarget; // RAR 5 redirection target
    // RAR 4 fields the decoder rebuilds a header from.
    uint32_t rar4Flags = 0;
    // RAR 5 compression information, as stored.
    uint64_t compInfo = 0;
    uint32_t firstVolume = 0;
    std::string arcName; // volume that holds the start
    std::vector<Piece> pieces;
    bool complete = true;       // false while more parts lie in later volumes
    bool truncated = false;     // a part is missing from where it should be
    bool beginsEarlier = false; // its first part lies in a volume before the one the set was opened at
    bool hasData() const { return kind == Kind::File || (kind == Kind::Symlink && !pieces.empty()); }
    bool stored() const { return (method & 0x0f) == 0; }
};

struct Comment {
    bool present = false;
    Format format = Format::Rar4;
    uint32_t volume = 0;
    uint64_t offset = 0, packSize = 0, unpSize = 0;
    uint32_t method = 0x30, unpVer = 0, crc = 0;
    bool hasCrc = false, crc16 = false;
    uint64_t compInfo = 0;
    std::string inlineData; // old-form comment inside the main header
    bool isInline = false;
    bool tooOld = false; // compressed with a method we cannot decode
};

enum class Block { Skipped, NewEntry, Continuation, EndOfVolume };

class Archive {
public:
    int Open(const std::string& name);
    // Makes entry `index` (0 based, counting from the first) available; 0 or an ERAR_ code.
    int Fetch(uint64_t index);
    Entry& At(uint64_t index);
    // Walks into the next volume to find the next part of the last entry.
    int Extend(uint64_t index);
    // Entry `index` when it is at hand or its header lies ahead in the volume being read; null
    // otherwise. Never leaves the volume, and what goes wrong is left for the Fetch that needs it.
    Entry* Peek(uint64_t index);
    // Forgets entries before `index`; they are not needed any more.
    void Drop(uint64_t index);

    // The set's first volume, when the one opened is a later volume and the first lies beside
    // it; "" otherwise.
    std::string FirstVolume() const;

    Format format = Format::Rar4;
    bool solidArchive = false;
    bool isVolume = false;
    // Which volume of its set the opened one is: 0 the first, n > 0 the (n+1)th, kLaterVolume a
    // later one of unknown number.
    static constexpr uint64_t kLaterVolume = UINT64_MAX;
    uint64_t volumeNumber = 0;
    bool firstVolumeKnown = false;
    Comment comment;
    VolumeSet vols;
    // The password and its keys, for encrypted entries and headers.
    crypt::KeyRing keys;
    // The headers after the main header are encrypted: nothing can be listed without the password.
    bool headersEncrypted = false;
    // Whether the next Fetch needs a password that is not set yet.
    bool NeedsHeaderPassword() const { return headersEncrypted && !keys.HasPassword(); }

private:
    int ReadSignature(uint32_t volume, uint64_t from, bool search);
    int WalkOne(); // parses headers until one entry is queued or the set ends
    int NextVolume();
    int AtEnd(bool& more);
    int ParseBlock(Block& kind);
    int ParseRar4(Block& kind);
    int ParseRar5(Block& kind);
    int ReadMain(uint64_t at);
    int ReadMainRar4(uint64_t at);
    int ReadMainRar5(uint64_t at);
    int ReadMainRar14(uint64_t at);
    int ParseRar14(Block& kind);
    // Adds the part of a split entry that starts at `dataStart` to the entry waiting for it;
    // null when none waits or when it has another name (then it is cut short).
    void KeepInlineComment(const std::string& data, uint16_t unpSize, uint8_t unpVer, uint8_t method, uint16_t crc);
    Entry* ContinueEntry(const std::string& name, uint64_t dataStart, uint64_t pack, bool last);
    // Reads the RAR 5 header block at `at` and checks its CRC; `bad` is the code for a damaged one.
    // On success hdr holds the whole block and its body starts at bodyAt with hsize bytes.
    // `onDisk` is the block's length in the volume, which differs from hdr's for encrypted headers.
    int ReadBlock5(uint64_t at, int bad, std::string& hdr, size_t& bodyAt, uint64_t& hsize, uint64_t& onDisk);
    int ReadCrypt5(const uint8_t* body, size_t len);
    int UnlockHeaders5();
    // Reads the RAR 4 block at `at`, decrypting it when the headers are encrypted.
    int ReadBlock4(uint64_t at, std::string& hdr, uint64_t& onDisk);
    void Queue(std::unique_ptr<Entry> e);
    bool Waiting() const;
    void AbandonWaitingEntry();

    std::deque<std::unique_ptr<Entry>> queue_;
    uint64_t base_ = 0; // index of queue_.front()
    uint32_t vol_ = 0;  // volume being walked
    uint64_t pos_ = 0;  // next header in it
    bool ended_ = false;
    int sticky_ = 0;           // error that ended the walk
    bool moreVolumes_ = false; // the current volume says another follows
    bool sawEndBlock_ = false;
    uint16_t mainFlags4_ = 0;
    bool atVolumeEnd_ = false;
    bool noVolumeChange_ = false;
    bool sawData_ = false;           // an entry with data was queued: later ones of a RAR 1.x solid set follow it
    crypt::CryptParams headerCrypt_; // RAR 5: the archive encryption header of the volume
    bool headerCryptActive_ = false; // blocks from here on in this volume are encrypted
    uint8_t headerKey_[32] = {};
    bool headerProven_ = false; // a header decrypted right: the password is the right one
    bool mainPending_ = false;  // the encrypted main header waits for the password
    uint64_t mainAt_ = 0;

public:
    ~Archive();
};

// Reads an entry's packed bytes across its parts, walking into the next volume only when the
// bytes of this one are used up, so that volume notices come exactly as the data crosses over.
class PieceReader : public Source {
public:
    PieceReader(Archive& arc, uint64_t index) : arc_(arc), index_(index) {}
    // 0 and got == 0 at the end; otherwise an ERAR_ code.
    int Read(void* buf, size_t len, size_t& got) override;
    // Whether the bytes read so far end a part: the next read crosses into another volume.
    bool AtPartEnd() const;
    // The rest of the current part, or the next part, for a copy that reads the volume itself:
    // its volume, offset and size (0 at the end). Walks into the next volume only here, as
    // Read does. A part its volume ends inside of is handed on as far as it goes; the call after
    // it reports the damage.
    int NextPart(uint32_t& volume, uint64_t& offset, uint64_t& size);
    uint64_t consumed = 0;

private:
    // The part the next bytes come from, walking into the next volume once the parts found so
    // far are used up; null at the end.
    int Current(const Piece*& part);
    Archive& arc_;
    uint64_t index_;
    size_t piece_ = 0;
    uint64_t inPiece_ = 0;
    bool cutShort_ = false;
};

} // namespace unrar
