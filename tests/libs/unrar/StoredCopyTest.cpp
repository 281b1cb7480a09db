// Stored pieces reach the output whole, with the right checksum, by either path, and stop when
// the caller says so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <unistd.h>

#include "libs/unrar/Bytes.h"
#include "libs/unrar/StoredCopy.h"
#include "libs/unrar/unrar.h"
#include "tests/support/Files.h"

namespace {

TEST(StoredCopy, CopiesAndHashesEveryPieceShape)
{
    testsupport::TempDir dir;
    std::mt19937 rng(3);
    std::string volume(9u << 20, '\0');
    for (char& c : volume)
        c = char(rng());
    testsupport::WriteFile(dir / "volume", volume);
    const int in = open((dir / "volume").c_str(), O_RDONLY);
    ASSERT_GE(in, 0);

    struct Piece {
        uint64_t offset, size;
    };
    // Small pieces are read, hashed and written on one thread; from 4 MiB on a second thread
    // reads and hashes ahead of the writes, at offsets that are not page-aligned too.
    const Piece pieces[] = {
        {0, 0}, {5, 1}, {4093, 4099}, {1, (4u << 20) - 1}, {0, 4u << 20}, {12345, (4u << 20) + 777}, {4096, 5u << 20}};
    for (bool toFile : {true, false})
        for (const Piece& p : pieces) {
            SCOPED_TRACE(testing::Message()
                         << "offset " << p.offset << " size " << p.size << (toFile ? " to a file" : " read only"));
            const int out = toFile ? open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
            uint32_t crc = 0, seenCrc = 0;
            uint64_t seen = 0;
            int r = unrar::CopyStored(
                in, p.offset, p.size, out, [&](const uint8_t* d, size_t n) { crc = unrar::Crc32(crc, d, n); },
                [&](const uint8_t* d, size_t n) {
                    seenCrc = unrar::Crc32(seenCrc, d, n);
                    seen += n;
                    return 0;
                });
            ASSERT_EQ(r, 0);
            const std::string expected = volume.substr(size_t(p.offset), size_t(p.size));
            const uint32_t want = unrar::Crc32(0, expected.data(), expected.size());
            EXPECT_EQ(crc, want);
            EXPECT_EQ(seenCrc, want); // the blocks handed out are the piece's own bytes
            EXPECT_EQ(seen, p.size);
            if (toFile) {
                close(out);
                EXPECT_TRUE(testsupport::ReadFile(dir / "out") == expected);
            }
        }

    // A callback that stops the copy: its answer comes back, and no more blocks follow.
    int blocks = 0;
    const int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int r = unrar::CopyStored(
        in, 0, 8u << 20, out, [](const uint8_t*, size_t) {},
        [&](const uint8_t*, size_t) { return ++blocks == 2 ? ERAR_ABORTED : 0; });
    EXPECT_EQ(r, ERAR_ABORTED);
    EXPECT_EQ(blocks, 2);
    close(out);

    // A full disk is a write error on either path, and the reader ahead of the writes stops too.
    for (uint64_t size : {uint64_t(100), uint64_t(7u << 20)}) {
        const int full = open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0);
        int blocks = 0;
        EXPECT_EQ(
            unrar::CopyStored(
                in, 0, size, full, [](const uint8_t*, size_t) {}, [&](const uint8_t*, size_t) { return ++blocks, 0; }),
            ERAR_EWRITE);
        EXPECT_EQ(blocks, 0); // nothing is reported that did not reach the output
        close(full);
    }

    // A piece beyond the end of the volume is a read error, not a crash, on either path.
    for (uint64_t size : {uint64_t(100), uint64_t(5u << 20)}) {
        const int out2 = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(unrar::CopyStored(
                      in, (9u << 20) - 10, size, out2, [](const uint8_t*, size_t) {},
                      [](const uint8_t*, size_t) { return 0; }),
                  ERAR_EREAD);
        close(out2);
    }
    close(in);
}

} // namespace
