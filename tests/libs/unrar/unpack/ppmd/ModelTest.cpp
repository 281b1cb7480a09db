// The PPMd variant H model on streams far longer than its memory. RAR's own PPM entries in the
// corpus are short, so the model's fresh starts are checked against another packer of the same
// model: libarchive's 7z writer with PPMd, whose stream differs only in its range coder. A 7z
// range decoder here drives our model over that stream.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "libs/unrar/unpack/ppmd/ModelH.h"
#include "tests/libs/unrar/unpack/ppmd/PpmdSupport.h"

namespace {

using namespace ppmdtest;
using unrar::ppmd::ModelH;

TEST(PpmdModel, DecodesAStreamThatFillsItsMemoryManyTimes)
{
    const std::string text = MakeText(6u << 20);
    Packed7z p = Pack7z(text);
    ASSERT_GT(p.order, 1);
    ASSERT_GT(p.memory, 0u);
    SevenZipDecoder coder(p.archive.data() + p.streamAt, p.archive.size() - p.streamAt);
    ASSERT_TRUE(coder.Start());
    ModelH model;
    ASSERT_TRUE(model.Reset(p.memory, p.order));
    size_t i = 0;
    for (; i < text.size(); ++i) {
        int c = model.Decode(coder);
        ASSERT_GE(c, 0) << "refused at byte " << i << " after " << model.Restarts() << " fresh starts";
        ASSERT_EQ(c, uint8_t(text[i])) << "at byte " << i << " after " << model.Restarts() << " fresh starts";
    }
    EXPECT_FALSE(coder.Overrun());
    printf("%zu bytes, order %d, %u bytes of model memory: %u fresh starts\n", text.size(), p.order, p.memory,
           model.Restarts());
    EXPECT_GE(model.Restarts(), 3u);
}

} // namespace
