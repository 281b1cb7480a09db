// The bit reader and prefix-code tables that every decoder builds on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "libs/unrar/unpack/BitReader.h"
#include "libs/unrar/unpack/Huffman.h"
#include "tests/libs/unrar/unpack/BitWriter.h"

namespace {

using unpacktest::BitWriter;
using unrar::BitReader;
using unrar::HuffmanTable;

// Hands out its bytes a few at a time, as volumes do at their boundaries.
class ChunkSource : public unrar::Source {
public:
    ChunkSource(std::vector<uint8_t> bytes, size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
    int Read(void* buf, size_t len, size_t& got) override
    {
        got = std::min({len, chunk_, bytes_.size() - at_});
        memcpy(buf, bytes_.data() + at_, got);
        at_ += got;
        return 0;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t chunk_, at_ = 0;
};

TEST(BitReader, ReadsMsbFirstAcrossChunksAndFlagsOverrun)
{
    for (size_t chunk : {1, 3, 7, 1000}) {
        ChunkSource src({0xA5, 0x0F, 0xFF, 0x80}, chunk);
        BitReader in;
        in.Reset(&src);
        EXPECT_EQ(in.Get(1), 1u);
        EXPECT_EQ(in.Get(3), 0x2u);
        EXPECT_EQ(in.Peek(12), 0x50Fu);
        in.AlignByte();
        EXPECT_EQ(in.Position(), 8u);
        EXPECT_EQ(in.Get(16), 0x0FFFu);
        EXPECT_EQ(in.Get(8), 0x80u);
        EXPECT_FALSE(in.Overrun());
        EXPECT_EQ(in.Get(5), 0u); // zeros past the end
        EXPECT_TRUE(in.Overrun());
    }
}

TEST(BitReader, CursorHandsItsPlaceBackToTheReader)
{
    // A field pattern long enough to cross many refills, read in turns by a cursor and by the
    // reader itself: both must see one stream, whatever the chunks the source hands out.
    std::vector<std::pair<uint32_t, int>> fields;
    BitWriter w;
    for (uint32_t i = 0; i < 600; ++i) {
        int n = 1 + int(i * 7 % 32);
        uint32_t v = (i * 2654435761u) >> (32 - n);
        fields.push_back({v, n});
        w.Put(v, n);
    }
    uint64_t totalBits = 0;
    for (auto& f : fields)
        totalBits += uint64_t(f.second);
    for (size_t chunk : {1, 5, 8, 9, 4096}) {
        SCOPED_TRACE(chunk);
        ChunkSource src(w.out, chunk);
        BitReader in;
        in.Reset(&src);
        uint64_t at = 0;
        for (size_t i = 0; i < fields.size();) {
            {
                unrar::BitCursor c(in);
                for (size_t k = 0; k < 7 && i < fields.size(); ++k, ++i) {
                    ASSERT_EQ(c.Get(fields[i].second), fields[i].first) << "field " << i;
                    at += uint64_t(fields[i].second);
                    ASSERT_EQ(c.Position(), at);
                }
                c.Store();
            }
            if (i < fields.size()) {
                ASSERT_EQ(in.Get(fields[i].second), fields[i].first) << "field " << i;
                at += uint64_t(fields[i].second);
                ++i;
            }
            ASSERT_EQ(in.Position(), at);
        }
        EXPECT_EQ(at, totalBits);
        EXPECT_FALSE(in.Overrun());
        unrar::BitCursor c(in);
        EXPECT_EQ(c.Get(16), 0u); // past the end: the byte's padding, then zeros
        c.Store();
        EXPECT_TRUE(in.Overrun());
    }
}

TEST(Huffman, DecodesCanonicalCodesOfEveryLength)
{
    // Lengths 1..15 plus a second code of length 15: a complete code.
    std::vector<uint8_t> lengths;
    for (int l = 1; l <= 15; ++l)
        lengths.push_back(uint8_t(l));
    lengths.push_back(15);
    HuffmanTable t;
    ASSERT_TRUE(t.Build(lengths.data(), uint32_t(lengths.size())));

    // Canonical assignment: symbol l-1 has code (2^l - 2) in l bits; the last is all ones.
    BitWriter w;
    std::vector<uint32_t> order = {15, 0, 9, 14, 3, 10, 1, 12};
    for (uint32_t s : order) {
        int l = lengths[s];
        uint32_t code = s == 15 ? 0x7fff : (1u << l) - 2;
        w.Put(code, l);
    }
    ChunkSource src(w.out, 2);
    BitReader in;
    in.Reset(&src);
    for (uint32_t s : order)
        EXPECT_EQ(t.Decode(in), s);
}

TEST(Huffman, RefusesOversubscribedAndFlagsHoles)
{
    const uint8_t over[] = {1, 1, 1};
    HuffmanTable t;
    const uint8_t good[] = {1, 1};
    ASSERT_TRUE(t.Build(good, 2));
    EXPECT_FALSE(t.Build(over, 3));
    {
        // The refused table decodes nothing, not the codes it had before.
        ChunkSource src({0x00, 0x00, 0x00}, 8);
        BitReader in;
        in.Reset(&src);
        EXPECT_GE(t.Decode(in), t.Size());
    }

    // Only "0" and "10" exist; "11..." matches nothing.
    const uint8_t holes[] = {1, 2, 0};
    ASSERT_TRUE(t.Build(holes, 3));
    ChunkSource src({0b01011111, 0xff, 0xff}, 8);
    BitReader in;
    in.Reset(&src);
    EXPECT_EQ(t.Decode(in), 0u);
    EXPECT_EQ(t.Decode(in), 1u);
    EXPECT_GE(t.Decode(in), t.Size());
}

} // namespace
