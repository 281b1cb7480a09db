// The PPMd variant H model on streams far longer than its memory. RAR's own PPM entries in the
// corpus are short, so the model's fresh starts are checked against another packer of the same
// model: libarchive's 7z writer with PPMd, whose stream differs only in its range coder. The
// library's 7z range decoder drives our model over that stream.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libs/unrar/unpack/ppmd/ModelH.h"
#include "tests/libs/unrar/unpack/ppmd/PpmdSupport.h"

namespace {

using namespace ppmdtest;
using unrar::ppmd::ModelH;
using unrar::ppmd::SevenZipRangeDecoder;

// Decodes the 7z PPMd stream of `data` with our model and compares every byte.
void ExpectRoundTrip(const std::string& data, uint32_t minRestarts)
{
    Packed7z p = Pack7z(data);
    ASSERT_GT(p.order, 1);
    ASSERT_GT(p.memory, 0u);
    SevenZipRangeDecoder coder;
    ASSERT_TRUE(coder.Start(p.archive.data() + p.streamAt, p.archive.size() - p.streamAt));
    ModelH model;
    ASSERT_TRUE(model.Reset(p.memory, p.order));
    for (size_t i = 0; i < data.size(); ++i) {
        int c = model.Decode(coder);
        ASSERT_GE(c, 0) << "refused at byte " << i << " after " << model.Restarts() << " fresh starts";
        ASSERT_EQ(c, uint8_t(data[i])) << "at byte " << i << " after " << model.Restarts() << " fresh starts";
    }
    EXPECT_FALSE(coder.Overrun());
    printf("%zu bytes, order %d, %u bytes of model memory: %u fresh starts\n", data.size(), p.order, p.memory,
           model.Restarts());
    EXPECT_GE(model.Restarts(), minRestarts);

    // The same in runs, whole and cut at half the archive: a cut stream ends in an error or at
    // the overrun, and whatever it stored before is the text.
    for (size_t cut : {p.archive.size(), p.streamAt + (p.archive.size() - p.streamAt) / 2}) {
        SCOPED_TRACE(cut == p.archive.size() ? "whole" : "cut");
        std::vector<uint8_t> out(data.size());
        size_t produced = 0;
        ASSERT_TRUE(coder.Start(p.archive.data() + p.streamAt, cut - p.streamAt));
        ASSERT_TRUE(model.Reset(p.memory, p.order));
        const int end = model.DecodeRun(coder, out.data(), out.size(), -1, produced);
        if (cut == p.archive.size()) {
            EXPECT_EQ(end, ModelH::kRoomFilled);
            EXPECT_EQ(produced, data.size());
        } else {
            EXPECT_TRUE(end == -1 || coder.Overrun()) << end;
            EXPECT_GT(produced, 0u);
            EXPECT_LT(produced, data.size());
        }
        ASSERT_LE(produced, data.size());
        EXPECT_EQ(memcmp(out.data(), data.data(), produced), 0);
    }
}

TEST(PpmdModel, DecodesAStreamThatFillsItsMemoryManyTimes) { ExpectRoundTrip(MakeText(6u << 20), 3); }

// Bytes with little context but a skewed spread: most symbols escape down to order 0, whose
// counts by symbol must stay in step with its states through its rescales.
TEST(PpmdModel, DecodesBytesThatMostlyEscapeToOrderZero)
{
    std::string bytes(1u << 20, '\0');
    uint32_t x = 12345;
    for (char& b : bytes) {
        x = x * 1103515245u + 12345u;
        const uint32_t r = x >> 8;
        // About half the bytes among 8 values, the rest spread over all 256.
        b = char((r & 1) ? (r >> 1) % 8 : (r >> 1) % 256);
    }
    ExpectRoundTrip(bytes, 0);
}

} // namespace
