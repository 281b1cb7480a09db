#pragma once
// The checksums an entry can carry: CRC32 (RAR 4 and RAR 5), BLAKE2sp (RAR 5) and the 16-bit sum
// of RAR 1.4.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace unrar {

class Blake2sp {
public:
    Blake2sp();
    ~Blake2sp();
    void Update(const void* data, size_t len);
    void Final(uint8_t out[32]);

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Chained from 0 over the unpacked bytes: each byte is added, then the sum rotates left by one.
uint16_t Checksum14(uint16_t sum, const void* data, size_t len);

} // namespace unrar
