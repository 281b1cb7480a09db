// The PPMd variant H model on streams far longer than its memory. RAR's own PPM entries in the
// corpus are short, so the model's fresh starts are checked against another packer of the same
// model: libarchive's 7z writer with PPMd, whose stream differs only in its range coder. A 7z
// range decoder here drives our model over that stream.

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "libs/unrar/Bytes.h"
#include "libs/unrar/unpack/ppmd/Coder.h"
#include "libs/unrar/unpack/ppmd/ModelH.h"

namespace {

using unrar::ppmd::Coder;
using unrar::ppmd::ModelH;

// The range decoder of 7z's PPMd streams: no low end, input taken in as soon as the range
// falls under 2^24, and binary choices that keep the rest of the range for the second choice.
class SevenZipDecoder final : public Coder {
public:
    SevenZipDecoder(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
    bool Start()
    {
        if (Next() != 0)
            return false;
        for (int i = 0; i < 4; ++i)
            code_ = (code_ << 8) | Next();
        return code_ != 0xffffffff;
    }
    bool Count(uint32_t total, uint32_t &count) override
    {
        range_ /= total;
        if (range_ == 0)
            return false;
        count = code_ / range_;
        return true;
    }
    bool Take(uint32_t lo, uint32_t hi) override
    {
        code_ -= lo * range_;
        range_ *= hi - lo;
        Fill();
        return range_ != 0;
    }
    bool Bit(uint32_t size0, bool &second) override
    {
        uint32_t bound = (range_ >> unrar::ppmd::kBinTotalBits) * size0;
        second = code_ >= bound;
        if (second) {
            code_ -= bound;
            range_ -= bound;
        } else {
            range_ = bound;
        }
        Fill();
        return true;
    }
    void Normalize() override {}
    bool Overrun() const { return overrun_; }

private:
    uint32_t Next()
    {
        if (p_ == end_) {
            overrun_ = true;
            return 0;
        }
        return *p_++;
    }
    void Fill()
    {
        for (int i = 0; i < 2 && range_ < (1u << 24); ++i) {
            code_ = (code_ << 8) | Next();
            range_ <<= 8;
        }
    }

    const uint8_t *p_, *end_;
    uint32_t code_ = 0, range_ = 0xffffffff;
    bool overrun_ = false;
};

// Word salad with runs of noise: long enough, and varied enough, to fill the model many times.
std::string MakeText(size_t size)
{
    std::mt19937 rng(2024);
    std::vector<std::string> words;
    for (int i = 0; i < 5000; ++i) {
        std::string w;
        for (int n = 3 + int(rng() % 7); n > 0; --n)
            w.push_back(char('a' + rng() % 26));
        words.push_back(w);
    }
    const char *noise = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";
    std::string text;
    while (text.size() < size) {
        if (rng() % 50 == 0) {
            for (int n = 200 + int(rng() % 3000); n > 0; --n)
                text.push_back(noise[rng() % 64]);
            text.push_back('\n');
        } else {
            text += words[rng() % words.size()];
            text.push_back(" \n,."[rng() % 4]);
        }
    }
    text.resize(size);
    return text;
}

struct Packed {
    std::vector<uint8_t> archive;
    size_t streamAt = 32; // a one-file 7z archive keeps its packed stream right after the signature
    int order = 0;
    uint32_t memory = 0;
};

// Packs `text` as the only file of a 7z archive, with PPMd, and finds the model's parameters.
Packed Pack7z(const std::string &text)
{
    Packed p;
    p.archive.resize(text.size() + text.size() / 2 + 65536);
    size_t used = 0;
    archive *a = archive_write_new();
    archive_write_set_format_7zip(a);
    EXPECT_EQ(archive_write_set_format_option(a, "7zip", "compression", "ppmd"), ARCHIVE_OK);
    archive_write_open_memory(a, p.archive.data(), p.archive.size(), &used);
    archive_entry *e = archive_entry_new();
    archive_entry_set_pathname(e, "text");
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, la_int64_t(text.size()));
    archive_write_header(a, e);
    archive_write_data(a, text.data(), text.size());
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
    p.archive.resize(used);
    // The end header names the coder (03 04 01: PPMd) and its five property bytes.
    if (used < 32)
        return p;
    uint64_t headerAt = 32 + unrar::Le64(p.archive.data() + 12);
    const uint8_t coder[] = {0x03, 0x04, 0x01, 0x05};
    for (size_t i = size_t(headerAt); i + 9 <= used; ++i) {
        if (memcmp(p.archive.data() + i, coder, sizeof coder) == 0) {
            p.order = p.archive[i + 4];
            p.memory = unrar::Le32(p.archive.data() + i + 5);
            break;
        }
    }
    return p;
}

TEST(PpmdModel, DecodesAStreamThatFillsItsMemoryManyTimes)
{
    const std::string text = MakeText(6u << 20);
    Packed p = Pack7z(text);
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
