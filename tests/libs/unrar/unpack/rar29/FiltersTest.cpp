// The RAR 2.9 filters that the corpus lacks, and the refusal of programs that are not standard.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "libs/unrar/unpack/Unpacker.h"
#include "libs/unrar/unpack/rar29/Filters29.h"
#include "libs/unrar/unrar.h"
#include "tests/libs/unrar/unpack/BitWriter.h"

namespace {

using unpacktest::BitWriter;
using unrar::rar29::FilterType;
using unrar::rar29::PendingFilter;

class Bytes : public unrar::Source {
public:
    explicit Bytes(std::vector<uint8_t> b) : b_(std::move(b)) {}
    int Read(void* buf, size_t len, size_t& got) override
    {
        got = std::min(len, b_.size() - at_);
        if (got)
            memcpy(buf, b_.data() + at_, got);
        at_ += got;
        return 0;
    }

private:
    std::vector<uint8_t> b_;
    size_t at_ = 0;
};

// Delta coding by channel, as a packer would apply it before compressing.
std::vector<uint8_t> DeltaEncode(const std::vector<uint8_t>& data, uint32_t channels)
{
    std::vector<uint8_t> out;
    for (uint32_t c = 0; c < channels; ++c) {
        uint8_t prev = 0;
        for (size_t i = c; i < data.size(); i += channels) {
            out.push_back(uint8_t(prev - data[i]));
            prev = data[i];
        }
    }
    return out;
}

TEST(Filters29, DeltaRestoresEachChannel)
{
    for (uint32_t channels : {1u, 3u, 4u, 7u}) {
        std::vector<uint8_t> data(1000);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 7 + (i % channels) * 50 + (i / 13));
        std::vector<uint8_t> mem(unrar::rar29::kVmMemory + 64);
        std::vector<uint8_t> packed = DeltaEncode(data, channels);
        memcpy(mem.data(), packed.data(), packed.size());
        PendingFilter f;
        f.type = FilterType::Delta;
        f.length = uint32_t(data.size());
        f.r[0] = channels;
        f.r[4] = f.length;
        uint8_t* out = unrar::rar29::RunFilter(f, mem.data(), 0);
        EXPECT_EQ(std::vector<uint8_t>(out, out + data.size()), data) << channels << " channels";
    }
}

// A delta filter with parameters the machine refuses leaves its block as it was.
TEST(Filters29, RefusedParametersLeaveTheBlock)
{
    std::vector<uint8_t> mem(unrar::rar29::kVmMemory + 64, 0x5a);
    PendingFilter f;
    f.type = FilterType::Delta;
    f.length = 100;
    f.r[0] = 0; // no channels
    EXPECT_EQ(unrar::rar29::RunFilter(f, mem.data(), 0), mem.data());
    EXPECT_EQ(mem[0], 0x5a);
}

// An LZ block whose main code has only "end of block" (0) and "filter" (1), then one filter
// record carrying `program` (none when empty), then the end of the entry.
std::vector<uint8_t> StreamWithProgram(const std::vector<uint8_t>& program)
{
    BitWriter w;
    w.Put(0, 1); // LZ
    w.Put(0, 1); // fresh tables
    // Code lengths of the length code: values 0, 1, 18 and 19 get two bits each.
    for (int i = 0; i < 20; ++i)
        w.Put(i == 0 || i == 1 || i == 18 || i == 19 ? 2 : 0, 4);
    auto zeros = [&](int n) {
        while (n > 0) {
            int k = std::min(n, 138);
            if (k < 11) {
                for (int j = 0; j < k; ++j)
                    w.Put(0, 2); // value 0
            } else {
                w.Put(3, 2); // 19: 11 + 7 bits
                w.Put(uint32_t(k - 11), 7);
            }
            n -= k;
        }
    };
    zeros(256);
    w.Put(1, 2); // 256: one bit
    w.Put(1, 2); // 257: one bit
    zeros(404 - 258);
    if (program.empty()) {
        w.Put(0, 1); // symbol 256
        w.Put(0, 2); // end of file, tables kept
        return w.out;
    }
    // The filter record: a new filter on the 15 bytes from the current position.
    std::vector<uint8_t> body;
    {
        BitWriter r;
        r.Put(0, 2);
        r.Put(0, 4); // block start 0
        r.Put(0, 2);
        r.Put(15, 4); // block length 15
        r.Put(2, 2);  // program size in 16 bits
        r.Put(uint32_t(program.size()), 16);
        for (uint8_t b : program)
            r.Put(b, 8);
        body = r.out;
    }
    w.Put(1, 1);               // symbol 257
    uint32_t first = 0x20 | 6; // new length; record size in the next byte
    w.Put(first, 8);
    w.Put(uint32_t(body.size() - 7), 8);
    for (uint8_t b : body)
        w.Put(b, 8);
    w.Put(0, 1); // symbol 256
    w.Put(0, 2); // end of file, tables kept
    return w.out;
}

TEST(Filters29, ProgramsOtherThanTheStandardOnesAreRefused)
{
    std::vector<uint8_t> program = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    uint8_t x = 0;
    for (size_t i = 1; i < program.size(); ++i)
        x ^= program[i];
    program[0] = x; // a well-formed program, just not one of the six
    std::unique_ptr<unrar::Unpacker> u = unrar::MakeUnpack29(1 << 20);
    Bytes src(StreamWithProgram(program));
    ASSERT_EQ(u->Begin(&src, 0, false), 0);
    const uint8_t* data;
    size_t len;
    bool end;
    EXPECT_EQ(u->Next(data, len, end), ERAR_UNKNOWN_FORMAT);
}

// The same stream without the record is a clean empty entry: the refusal is the program's.
TEST(Filters29, HandMadeStreamWithoutFilterEndsCleanly)
{
    std::unique_ptr<unrar::Unpacker> u = unrar::MakeUnpack29(1 << 20);
    Bytes src(StreamWithProgram({}));
    ASSERT_EQ(u->Begin(&src, 0, false), 0);
    const uint8_t* data;
    size_t len;
    bool end = false;
    EXPECT_EQ(u->Next(data, len, end), 0);
    EXPECT_TRUE(end);
    EXPECT_EQ(len, 0u);
}

} // namespace
