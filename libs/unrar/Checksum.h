#pragma once
// The checksums an entry can carry: CRC32 (RAR 4 and RAR 5) and BLAKE2sp (RAR 5).

#include <cstddef>
#include <cstdint>
#include <memory>

namespace unrar {

class Blake2sp {
public:
    Blake2sp();
    ~Blake2sp();
    void Update(const void *data, size_t len);
    void Final(uint8_t out[32]);

private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace unrar
