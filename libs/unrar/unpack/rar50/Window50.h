#pragma once
// The sliding window of a RAR 5 stream: the last `dictSize` bytes decoded, which matches copy
// from and which the entry's bytes are handed out of. It grows on demand up to the dictionary, so
// that a small entry costs only its own size whatever the dictionary; once full it wraps.

#include <cstddef>
#include <cstdint>

namespace unrar::rar50 {

class Window {
public:
    explicit Window(uint64_t dictSize);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Forgets the contents; the stream starts again at position 0.
    void Reset();
    // Bytes written since the stream started.
    uint64_t Position() const { return pos_; }

    // Makes room for `n` more bytes without overwriting anything from stream position `keep` on,
    // growing to what is asked (at least doubling). False when that would overwrite it, or (with
    // `noMemory`) when growing failed.
    bool Room(uint64_t keep, size_t n, bool& noMemory);

    void PutLiterals(const uint8_t* p, size_t n);
    // Copies `n` bytes from `dist` back; the caller has checked 0 < dist <= Position() and the
    // dictionary size.
    void Copy(uint64_t dist, size_t n);

    // Up to `n` bytes from stream position `from` (still held) in one piece: shorter at the wrap.
    const uint8_t* View(uint64_t from, size_t& n) const;
    // Copies `n` bytes from stream position `from` out, across the wrap.
    void Read(uint64_t from, uint8_t* dst, size_t n) const;

private:
    size_t Index(uint64_t at) const { return size_t(at % cap_); }

    const uint64_t dict_;
    uint8_t* buf_ = nullptr;
    size_t cap_ = 0; // bytes allocated; grows to dict_ while the stream has not wrapped
    size_t at_ = 0;  // index of Position()
    uint64_t pos_ = 0;
};

} // namespace unrar::rar50
