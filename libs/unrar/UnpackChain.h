#pragma once
// The decoder of an open archive, kept from entry to entry: a solid entry goes on in the window
// of the entries before it, a non-solid one starts afresh in the same memory when it fits.

#include <cstdint>
#include <memory>

#include "libs/unrar/Packing.h"
#include "libs/unrar/unpack/Unpacker.h"

namespace unrar {

class UnpackChain {
public:
    using Maker = std::unique_ptr<Unpacker> (*)(Algorithm algo, uint64_t dictSize, int& error);
    // `make` is MakeUnpacker but in tests.
    explicit UnpackChain(Maker make = &MakeUnpacker) : make_(make) {}
    // Keeps a modest decoder for the next archive opened.
    ~UnpackChain();
    UnpackChain(const UnpackChain&) = delete;
    UnpackChain& operator=(const UnpackChain&) = delete;

    // Starts the next entry on `src`. 0 with `out` set; ERAR_UNKNOWN_FORMAT when the algorithm
    // is not built in; ERAR_BAD_DATA for a solid entry whose predecessors were not decoded;
    // ERAR_NO_MEMORY.
    int Start(const Plan& plan, bool solid, Source* src, uint64_t unpSize, Unpacker*& out);
    // The entry was decoded to its end and verified: a solid successor may follow it.
    void Finished() { valid_ = true; }
    // The window no longer holds what the next solid entry needs.
    void Break() { valid_ = false; }
    bool Broken() const { return used_ && !valid_; }

private:
    Maker make_;
    std::unique_ptr<Unpacker> u_;
    Algorithm algo_ = Algorithm::V29;
    uint64_t dict_ = 0;
    bool used_ = false;  // an entry was started in this archive
    bool valid_ = false; // the last entry started was decoded completely
};

} // namespace unrar
