#pragma once
// The PPMd variant H model (Dmitry Shkarin's): a tree of contexts up to the chosen order, symbol
// counts with adaptive escape estimates, binary contexts with their own probability table, and a
// fresh start when the model memory is used up, exactly where the packer's model started over.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "libs/unrar/unpack/ppmd/RangeDecoder.h"
#include "libs/unrar/unpack/ppmd/SevenZipRangeDecoder.h"

namespace unrar::ppmd {

class ModelH {
public:
    ModelH();
    ~ModelH();
    ModelH(const ModelH&) = delete;
    ModelH& operator=(const ModelH&) = delete;

    // A new model of `maxOrder` in `memBytes` of memory (kept when the size does not change).
    bool Reset(uint32_t memBytes, int maxOrder);
    // The next symbol, or -1 when the coder's data cannot come from this model; the model is then
    // not Ready until the next Reset.
    int Decode(RangeDecoder& coder);
    int Decode(SevenZipRangeDecoder& coder);
    // Symbols into `out` until `room` are there (kRoomFilled), or the next one is `stop` or is
    // decoded past the end of the packed data (that symbol, not stored), or the data is bad (-1).
    // `produced` counts the symbols stored.
    int DecodeRun(RangeDecoder& coder, uint8_t* out, size_t room, int stop, size_t& produced);
    int DecodeRun(SevenZipRangeDecoder& coder, uint8_t* out, size_t room, int stop, size_t& produced);
    // Marks the model unusable until the next Reset, for a caller that finds the data bad.
    void Stop();
    bool Ready() const;
    // How often the memory ran out since the last Reset.
    uint32_t Restarts() const;

    static constexpr int kMaxOrder = 255;
    static constexpr int kRoomFilled = 256;

private:
    struct Impl;
    std::unique_ptr<Impl> m_;
};

} // namespace unrar::ppmd
