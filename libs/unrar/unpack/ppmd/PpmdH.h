#pragma once
// PPMd variant H with its range decoder, as RAR 2.9 streams use it for their text blocks.
// The decoder that owns the stream parses the block headers and escape commands; this class
// only models bytes.

#include <cstdint>
#include <memory>

#include "libs/unrar/unpack/BitReader.h"

namespace unrar {

class PpmdH {
public:
    PpmdH();
    ~PpmdH();
    PpmdH(const PpmdH&) = delete;
    PpmdH& operator=(const PpmdH&) = delete;

    // Allocates `memBytes` of model memory (kept when the size does not change) and starts a new
    // model of order `maxOrder` (2..255 as the block header gives it). False when the memory
    // cannot be had or the parameters are out of range; the model is then not Ready.
    bool Reset(uint32_t memBytes, int maxOrder);
    // Starts the range decoder: takes its first bytes from `in`, which sits at a byte boundary.
    // Called for every PPM block, whether or not the model was reset.
    void StartDecoder(BitReader& in);
    // The next byte, or -1 when the data cannot come from this model (damaged stream).
    int DecodeByte(BitReader& in);
    // Bytes into `out` until `room` are there (then kRoomFilled) or the next one is `stop` (then
    // `stop`, not stored); -1 as DecodeByte. `produced` counts the bytes stored.
    static constexpr int kRoomFilled = 256;
    int DecodeRun(BitReader& in, uint8_t* out, size_t room, int stop, size_t& produced);
    bool Ready() const;

private:
    struct Model;
    std::unique_ptr<Model> m_;
};

} // namespace unrar
