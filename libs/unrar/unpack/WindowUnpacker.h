#pragma once
// The part the RAR 1.5 and 2.0 decoders share: an LZ window that the algorithm writes into, an
// entry that ends exactly at its recorded size, and blocks handed out straight from the window.
// Neither algorithm marks the end of its data, so the size must be known.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "libs/unrar/unpack/BitReader.h"
#include "libs/unrar/unpack/Unpacker.h"

namespace unrar {

class WindowUnpacker : public Unpacker {
public:
    int Begin(Source* src, uint64_t unpSize, bool solid) final;
    int Next(const uint8_t*& data, size_t& len, bool& end) final;

protected:
    // The longest single step of either algorithm, with room to spare.
    static constexpr uint32_t kMaxStep = 512;

    explicit WindowUnpacker(uint64_t dictSize);

    // Forgets everything the algorithm learned: a non-solid entry starts.
    virtual void ResetModel() = 0;
    // Per-entry state that starts over even in a solid stream.
    virtual void StartEntry() = 0;
    // Decodes until Pos() reaches `until` (at most the entry's end). 0 or ERAR_BAD_DATA.
    virtual int Decode(uint64_t until) = 0;
    // After the entry's last byte: what the packer sent for the next entry of a solid stream.
    virtual void EndEntry() {}

    void Put(uint8_t b) { window_[pos_++ & mask_] = b; }
    // Copies `len` bytes from `dist` back, cut at the entry's end.
    void Copy(uint32_t dist, uint32_t len);
    uint64_t Pos() const { return pos_; }
    // The next n bits (0..16), 0 for n == 0.
    uint32_t Bits(int n) { return n ? in_.Get(n) : 0; }
    // Whether at least `bytes` bytes of the entry's packed data are still unread.
    bool InputLeft(uint64_t bytes);
    // Whether the stream went past its end (damaged or truncated data).
    bool Overrun() const { return in_.Overrun(); }

    BitReader in_;

private:
    // Counts the packed bytes taken from the entry's source.
    class CountingSource : public Source {
    public:
        int Read(void* buf, size_t len, size_t& got) override;
        Source* src = nullptr;
        uint64_t taken = 0;
    };

    CountingSource counted_;
    std::vector<uint8_t> window_;
    uint64_t mask_ = 0;
    uint64_t pos_ = 0; // bytes written since the model was reset
    uint64_t out_ = 0; // bytes handed out
    uint64_t end_ = 0; // where the current entry ends
    bool ended_ = true;
    bool started_ = false; // a solid entry as the first one still starts from a fresh model
    int error_ = 0;
};

} // namespace unrar
