#include "libs/unrar/crypt/EntryData.h"

#include <cstring>

#include "libs/unrar/crypt/DecryptingSource.h"
#include "libs/unrar/crypt/OldCiphers.h"
#include "libs/unrar/unrar.h"

namespace unrar::crypt {

namespace {

class PieceSource : public Source {
public:
    PieceSource(Archive& arc, uint64_t index) : r_(arc, index) {}
    int Read(void* buf, size_t len, size_t& got) override { return r_.Read(buf, len, got); }

private:
    PieceReader r_;
};

std::unique_ptr<Cipher> MakeCipher(KeyRing& keys, const CryptParams& cp, int& error)
{
    error = 0;
    switch (cp.scheme) {
    case Scheme::Rar50: {
        const Rar5Keys* k = keys.Rar5(cp.salt, cp.log2Count);
        if (k)
            if (auto c = MakeAesCipher(k->key, 32, cp.iv))
                return c;
        break;
    }
    case Scheme::Rar30: {
        const Rar3Keys& k = keys.Rar3(cp.hasSalt ? cp.salt : nullptr);
        if (auto c = MakeAesCipher(k.key, 16, k.iv))
            return c;
        break;
    }
    case Scheme::Rar20: return MakeRar20Cipher(keys.Password());
    case Scheme::Rar15: return MakeRar15Cipher(keys.Password());
    case Scheme::Rar13: return MakeRar13Cipher(keys.Password());
    default: break;
    }
    error = ERAR_UNKNOWN_FORMAT;
    return nullptr;
}

// Opens the real source on the first read, when the password is the one meant for the entry.
class DeferredSource : public Source {
public:
    DeferredSource(Archive& arc, uint64_t index) : arc_(arc), index_(index) {}
    int Read(void* buf, size_t len, size_t& got) override
    {
        got = 0;
        if (!real_) {
            const Entry& e = arc_.At(index_);
            if (int r = CheckPassword(arc_.keys, e))
                return r;
            int error = 0;
            auto cipher = MakeCipher(arc_.keys, e.crypt, error);
            if (!cipher)
                return error;
            real_ = std::make_unique<DecryptingSource>(std::make_unique<PieceSource>(arc_, index_), std::move(cipher));
        }
        return real_->Read(buf, len, got);
    }

private:
    Archive& arc_;
    uint64_t index_;
    std::unique_ptr<Source> real_;
};

} // namespace

int CheckPassword(KeyRing& keys, const Entry& e)
{
    if (!e.encrypted)
        return 0;
    if (!keys.HasPassword())
        return ERAR_MISSING_PASSWORD;
    switch (e.crypt.scheme) {
    case Scheme::Rar50: {
        const Rar5Keys* k = keys.Rar5(e.crypt.salt, e.crypt.log2Count);
        if (!k)
            return ERAR_UNKNOWN_FORMAT;
        if (e.crypt.hasCheck && memcmp(k->check, e.crypt.check, sizeof k->check) != 0)
            return ERAR_BAD_PASSWORD;
        return 0;
    }
    case Scheme::Rar30: return Rar3PasswordSupported(keys.Password(), e.crypt.hasSalt) ? 0 : ERAR_UNKNOWN_FORMAT;
    case Scheme::Rar20:
    case Scheme::Rar15:
    case Scheme::Rar13: return 0;
    default: return ERAR_UNKNOWN_FORMAT;
    }
}

std::unique_ptr<Source> OpenEntryData(Archive& arc, uint64_t index)
{
    if (!arc.At(index).encrypted)
        return std::make_unique<PieceSource>(arc, index);
    return std::make_unique<DeferredSource>(arc, index);
}

void KeyChecksums(KeyRing& keys, const Entry& e, uint32_t& crc, uint8_t blake[32])
{
    if (!e.encrypted || !e.crypt.useMac || e.crypt.scheme != Scheme::Rar50)
        return;
    const Rar5Keys* k = keys.Rar5(e.crypt.salt, e.crypt.log2Count);
    if (!k)
        return;
    crc = Rar5KeyedCrc(k->hashKey, crc);
    if (blake) {
        uint8_t keyed[32];
        Rar5KeyedBlake(k->hashKey, blake, keyed);
        memcpy(blake, keyed, 32);
    }
}

} // namespace unrar::crypt
