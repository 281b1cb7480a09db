#include "libs/unrar/crypt/KeyRing.h"

#include <cstring>

#include "libs/unrar/crypt/Primitives.h"

namespace unrar::crypt {

KeyRing::Cached::~Cached()
{
    Wipe(password);
    Wipe(&k5, sizeof k5);
    Wipe(&k3, sizeof k3);
}

KeyRing::~KeyRing() { Clear(); }

void KeyRing::SetPassword(const char* password)
{
    Wipe(password_);
    if (password)
        password_.assign(password);
}

void KeyRing::Clear()
{
    Wipe(password_);
    cache_.clear();
}

KeyRing::Cached* KeyRing::Find(bool rar5, const uint8_t* salt, size_t saltLen, unsigned rounds)
{
    for (auto& c : cache_)
        if (c->rar5 == rar5 && c->rounds == rounds && c->hasSalt == (salt != nullptr) && c->password == password_ &&
            (!salt || memcmp(c->salt, salt, saltLen) == 0))
            return c.get();
    return nullptr;
}

KeyRing::Cached& KeyRing::Add(bool rar5, const uint8_t* salt, size_t saltLen, unsigned rounds)
{
    if (cache_.size() >= kMaxCached)
        cache_.erase(cache_.begin());
    auto c = std::make_unique<Cached>();
    c->password = password_;
    memset(c->salt, 0, sizeof c->salt);
    c->hasSalt = salt != nullptr;
    if (salt)
        memcpy(c->salt, salt, saltLen);
    c->rounds = rounds;
    c->rar5 = rar5;
    cache_.push_back(std::move(c));
    return *cache_.back();
}

const Rar5Keys* KeyRing::Rar5(const uint8_t salt[16], unsigned log2Count)
{
    if (Cached* c = Find(true, salt, 16, log2Count))
        return &c->k5;
    Rar5Keys k;
    if (!DeriveRar5(password_, salt, log2Count, k)) {
        Wipe(&k, sizeof k);
        return nullptr;
    }
    Cached& c = Add(true, salt, 16, log2Count);
    c.k5 = k;
    Wipe(&k, sizeof k);
    return &c.k5;
}

const Rar3Keys& KeyRing::Rar3(const uint8_t* salt)
{
    if (Cached* c = Find(false, salt, 8, 0))
        return c->k3;
    Cached& c = Add(false, salt, 8, 0);
    DeriveRar3(password_, salt, c.k3);
    return c.k3;
}

} // namespace unrar::crypt
