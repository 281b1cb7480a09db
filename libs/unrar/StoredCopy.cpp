#include "libs/unrar/StoredCopy.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "libs/unrar/unrar.h"

namespace unrar {

namespace {

constexpr size_t kBlock = 256 * 1024; // what the data callback sees at a time, as on the reading path
// The kernel copies, and the checksum syncs with it, in larger steps: each a few blocks.
constexpr size_t kStep = 4 * kBlock;
constexpr uint64_t kMappedFrom = 4u << 20; // below this a thread and a mapping cost more than they save
// How far the checksum may run ahead of the copy: the mapped pages between them are resident,
// and counted as the process's memory.
constexpr uint64_t kHashAhead = 8u << 20;

int WriteAll(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return ERAR_EWRITE;
        p += w;
        n -= size_t(w);
    }
    return 0;
}

// Plain reads: small pieces, and volumes that cannot be mapped.
int CopyByReading(int in, uint64_t offset, uint64_t size, int out, const HashSpan& hash, const BlockDone& done)
{
    thread_local std::vector<uint8_t> buf(kBlock);
    for (uint64_t left = size; left > 0;) {
        const size_t want = size_t(std::min<uint64_t>(left, buf.size()));
        size_t got = 0;
        while (got < want) {
            ssize_t r = pread(in, buf.data() + got, want - got, off_t(offset + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return ERAR_EREAD;
            got += size_t(r);
        }
        hash(buf.data(), got);
        if (out >= 0)
            if (int r = WriteAll(out, buf.data(), got))
                return r;
        if (int r = done(buf.data(), got))
            return r;
        offset += got;
        left -= got;
    }
    return 0;
}

// The kernel's copy of one block. When this pair of files cannot be copied that way, the rest of
// the block is written from `data` instead and `kernel` turns false.
int CopyBlock(int in, uint64_t offset, const uint8_t* data, size_t n, int out, bool& kernel)
{
    loff_t from = loff_t(offset);
    size_t copied = 0;
    while (kernel && copied < n) {
        ssize_t c = copy_file_range(in, &from, out, nullptr, n - copied, 0);
        if (c < 0 && errno == EINTR)
            continue;
        if (c < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF)) {
            kernel = false; // another file system, or a kind of file the kernel will not copy
            break;
        }
        if (c < 0)
            return ERAR_EWRITE;
        if (c == 0)
            return ERAR_EREAD;
        copied += size_t(c);
    }
    return copied < n ? WriteAll(out, data + copied, n - copied) : 0;
}

} // namespace

int CopyStored(int in, uint64_t offset, uint64_t size, int out, const HashSpan& hash, const BlockDone& done)
{
    if (size < kMappedFrom)
        return CopyByReading(in, offset, size, out, hash, done);
    // Pages past the end of the file would fault when touched: a volume shorter than its
    // headers say is a read error here, as it is on the reading path.
    struct stat st;
    if (fstat(in, &st) != 0 || uint64_t(st.st_size) < offset + size)
        return ERAR_EREAD;
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    const uint64_t start = offset - offset % page;
    const size_t length = size_t(size + (offset - start));
    void* map = mmap(nullptr, length, PROT_READ, MAP_SHARED, in, off_t(start));
    if (map == MAP_FAILED)
        return CopyByReading(in, offset, size, out, hash, done);
    madvise(map, length, MADV_SEQUENTIAL);
    const uint8_t* data = static_cast<const uint8_t*>(map) + (offset - start);

    // The checksum runs beside the copy on its own core over the same pages; pages both are
    // past are let go, so that the mapping holds only the few blocks between them.
    std::mutex m;
    std::condition_variable copiedMore;
    uint64_t hashed = 0, copied = 0, released = 0; // bytes of the piece, under m
    bool stop = false;
    const uint64_t lead = offset - start;
    auto release = [&] {
        const uint64_t upto = (lead + std::min(hashed, copied)) / page * page;
        if (upto >= released + kHashAhead / 4) {
            madvise(static_cast<uint8_t*>(map) + released, size_t(upto - released), MADV_DONTNEED);
            released = upto;
        }
    };
    std::thread hasher([&] {
        for (uint64_t at = 0; at < size;) {
            {
                std::unique_lock<std::mutex> lock(m);
                copiedMore.wait(lock, [&] { return stop || at < copied + kHashAhead; });
                if (stop)
                    return;
            }
            const size_t n = size_t(std::min<uint64_t>(kStep, size - at));
            hash(data + at, n);
            at += n;
            std::lock_guard<std::mutex> lock(m);
            hashed = at;
            release();
        }
    });
    int result = 0;
    bool kernel = out >= 0;
    for (uint64_t at = 0; at < size && !result; at += kStep) {
        const size_t n = size_t(std::min<uint64_t>(kStep, size - at));
        if (out >= 0)
            result = CopyBlock(in, offset + at, data + at, n, out, kernel);
        for (size_t b = 0; b < n && !result; b += kBlock)
            result = done(data + at + b, std::min(kBlock, n - b));
        std::lock_guard<std::mutex> lock(m);
        copied = at + n;
        stop = result != 0;
        release();
        copiedMore.notify_one();
    }
    hasher.join();
    munmap(map, length);
    return result;
}

} // namespace unrar
