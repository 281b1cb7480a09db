#include "libs/unrar/Checksum.h"

#include <blake2.h>
#include <libdeflate.h>

#include "libs/unrar/Bytes.h"

namespace unrar {

uint32_t Crc32(uint32_t crc, const void *data, size_t len) { return libdeflate_crc32(crc, data, len); }

struct Blake2sp::State {
    blake2sp_state st;
};

Blake2sp::Blake2sp() : s_(std::make_unique<State>()) { blake2sp_init(&s_->st, 32); }
Blake2sp::~Blake2sp() = default;
void Blake2sp::Update(const void *data, size_t len)
{
    blake2sp_update(&s_->st, static_cast<const uint8_t *>(data), len);
}
void Blake2sp::Final(uint8_t out[32]) { blake2sp_final(&s_->st, out, 32); }

uint16_t Checksum14(uint16_t sum, const void *data, size_t len)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < len; ++i) {
        sum = uint16_t(sum + p[i]);
        sum = uint16_t((sum << 1) | (sum >> 15));
    }
    return sum;
}

} // namespace unrar
