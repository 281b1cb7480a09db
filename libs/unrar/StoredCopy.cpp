#include "libs/unrar/StoredCopy.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "libs/unrar/FileWrite.h"
#include "libs/unrar/unrar.h"

namespace unrar {

namespace {

constexpr size_t kBlock = 256 * 1024; // what the data callback sees at a time, as on the reading path
// The reader's steps: small enough that a slot is still in the caches when it is written, large
// enough that the threads seldom wait for each other.
constexpr size_t kStep = 2 * kBlock;
constexpr size_t kSlots = 4;                 // how far the reader may run ahead
constexpr uint64_t kThreadedFrom = 4u << 20; // below this a second thread costs more than it saves

// Reads exactly `n` bytes at `offset`; false at the end of the file or on an error.
bool ReadAll(int fd, uint64_t offset, uint8_t* p, size_t n)
{
    for (size_t got = 0; got < n;) {
        ssize_t r = pread(fd, p + got, n - got, off_t(offset + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += size_t(r);
    }
    return true;
}

// One thread: read, hash, write. Small pieces.
int CopyByReading(int in, uint64_t offset, uint64_t size, int out, const HashSpan& hash, const BlockDone& done)
{
    thread_local std::vector<uint8_t> buf(kBlock);
    for (uint64_t at = 0; at < size;) {
        const size_t n = size_t(std::min<uint64_t>(size - at, buf.size()));
        if (!ReadAll(in, offset + at, buf.data(), n))
            return ERAR_EREAD;
        hash(buf.data(), n);
        if (out >= 0)
            if (int r = WriteAll(out, buf.data(), n))
                return r;
        if (int r = done(buf.data(), n))
            return r;
        at += n;
    }
    return 0;
}

// What the reading thread and the writing thread tell each other, under `m`. Steps are counted
// from the start of the piece; step k is read into slot k % slots.
struct Ring {
    std::mutex m;
    std::condition_variable changed;
    size_t read = 0, written = 0;
    int error = 0; // the first failure of either side stops both
};

} // namespace

// A second thread reads the volume ahead into a few slots and computes the checksum there; this
// one writes each slot to the output and hands it to the data callback. The writes come from
// memory the reader has just filled, so the copy costs this thread less than the kernel's own
// copy would, and the checksum is of the very bytes written.
int CopyStored(int in, uint64_t offset, uint64_t size, int out, const HashSpan& hash, const BlockDone& done)
{
    if (size < kThreadedFrom)
        return CopyByReading(in, offset, size, out, hash, done);
    const size_t steps = size_t((size + kStep - 1) / kStep);
    auto stepSize = [&](size_t k) { return size_t(std::min<uint64_t>(kStep, size - uint64_t(k) * kStep)); };
    std::unique_ptr<uint8_t[]> slots(new uint8_t[kSlots * kStep]);
    auto slot = [&](size_t k) { return slots.get() + (k % kSlots) * kStep; };

    Ring ring;
    std::thread reader;
    auto read = [&] {
        for (size_t k = 0; k < steps; ++k) {
            {
                std::unique_lock<std::mutex> lock(ring.m);
                ring.changed.wait(lock, [&] { return ring.error || ring.written + kSlots > k; });
                if (ring.error)
                    return;
            }
            const size_t n = stepSize(k);
            const bool ok = ReadAll(in, offset + uint64_t(k) * kStep, slot(k), n);
            // Hashed before it is handed over, so that nothing the data callback does to the
            // block can change the checksum of what is written.
            if (ok)
                hash(slot(k), n);
            {
                std::lock_guard<std::mutex> lock(ring.m);
                if (!ok)
                    ring.error = ERAR_EREAD; // the volume ends before its headers say, or cannot be read
                else
                    ring.read = k + 1;
            }
            ring.changed.notify_all();
            if (!ok)
                return;
        }
    };
    try {
        reader = std::thread(read);
    } catch (const std::system_error&) {
        return CopyByReading(in, offset, size, out, hash, done); // no thread to be had: one does both
    }

    int result = 0;
    for (size_t k = 0; k < steps && !result; ++k) {
        {
            std::unique_lock<std::mutex> lock(ring.m);
            ring.changed.wait(lock, [&] { return ring.error || ring.read > k; });
            if (ring.error)
                break;
        }
        const size_t n = stepSize(k);
        if (out >= 0)
            result = WriteAll(out, slot(k), n);
        for (size_t b = 0; b < n && !result; b += kBlock)
            result = done(slot(k) + b, std::min(kBlock, n - b));
        {
            std::lock_guard<std::mutex> lock(ring.m);
            if (result && !ring.error)
                ring.error = result;
            else
                ring.written = k + 1;
        }
        ring.changed.notify_all();
    }
    reader.join();
    return result ? result : ring.error;
}

} // namespace unrar
