#include "libs/unrar/unpack/Unpacker.h"

#include <new>

#include "libs/unrar/unrar.h"

namespace unrar {

std::unique_ptr<Unpacker> MakeUnpacker(Algorithm algo, uint64_t dictSize, int& error)
{
    error = 0;
    std::unique_ptr<Unpacker> u;
    try {
        switch (algo) {
        case Algorithm::V15: u = MakeUnpack15(dictSize); break;
        case Algorithm::V20: u = MakeUnpack20(dictSize); break;
        case Algorithm::V29: u = MakeUnpack29(dictSize); break;
        case Algorithm::V50: u = MakeUnpack50(dictSize, false); break;
        case Algorithm::V70: u = MakeUnpack50(dictSize, true); break;
        }
    } catch (const std::bad_alloc&) {
        error = ERAR_NO_MEMORY;
        return nullptr;
    }
    if (!u)
        error = ERAR_UNKNOWN_FORMAT;
    return u;
}

} // namespace unrar
