// Compressed sets made by the writer come back byte for byte: random trees of text-like and
// binary-like files, every dictionary size, solid and not, split across volumes so that the
// boundaries fall anywhere in the packed data.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "libs/unrar/unrar.h"
#include "tests/support/Files.h"
#include "tools/rarwriter/RarWriter.h"

namespace {

// Repeats a handful of words, so the text holds many matches to compress. A size of 0 gives an
// empty string, since the loop does not run.
std::string TextLike(std::mt19937& rng, size_t size)
{
    static const char* words[] = {"glacier", "run", "peak", "snow", "track", "ghost",
                                  "replay",  "the", "a",    "and",  "\n"};
    std::string s;
    while (s.size() < size) {
        // The modulus must equal the number of words: a larger one would read past the array.
        s += words[rng() % 11];
        s += ' ';
    }
    // The loop can overshoot by part of a word: for size 4, "glacier " gives 8 bytes and is cut to
    // "glac".
    s.resize(size);
    return s;
}

std::string BinaryLike(std::mt19937& rng, size_t size)
{
    std::string s(size, '\0');
    // About one byte in four is random; the rest copy a byte from 57 to 64 places back, or are
    // zero up to index 64, which makes short, broken matches.
    for (size_t i = 0; i < size; ++i)
        s[i] = char((rng() % 4 == 0) ? rng() : (i > 64 ? s[i - 64 + rng() % 8] : 0));
    return s;
}

struct Extracted {
    int result = 0;
    std::map<std::string, std::string> files;
};

// The data callback has no user pointer, so it finds its string here; this must be set before each
// RARProcessFile call.
std::string* gSink;
int CALLBACK Collect(unsigned char* data, int len)
{
    // Appending joins the blocks when an entry arrives in several.
    gSink->append(reinterpret_cast<char*>(data), size_t(len));
    return 1;
}

// Every entry tested through the library, with its bytes gathered from the data callback.
Extracted TestAll(const std::string& firstVolume)
{
    Extracted out;
    std::string name = firstVolume;
    RAROpenArchiveData open = {};
    open.ArcName = name.data();
    open.OpenMode = RAR_OM_EXTRACT;
    HANDLE h = RAROpenArchive(&open);
    if (!h) {
        // Without a handle, the reason for the failure is only in the open struct.
        out.result = int(open.OpenResult);
        return out;
    }
    RARSetProcessDataProc(h, Collect);
    RARHeaderData hd;
    int r;
    while ((r = RARReadHeader(h, &hd)) == 0) {
        std::string data;
        gSink = &data;
        if ((r = RARProcessFile(h, RAR_TEST, nullptr, nullptr)))
            break;
        if (!(hd.Flags & RHDF_DIRECTORY))
            out.files[hd.FileName] = data;
    }
    RARCloseArchive(h);
    // Reaching the end of the archive is the normal way out, so it becomes 0; a header or entry
    // error is kept as it is.
    out.result = r == ERAR_END_ARCHIVE ? 0 : r;
    return out;
}

TEST(CompressedRoundTrip, RandomTreesComeBackExactly)
{
    struct Shape {
        uint64_t dictionary;
        bool solid;
        uint64_t volumeSize; // 0: one file
        int method;
    };
    const Shape shapes[] = {
        {128u << 10, false, 0, 1}, {128u << 10, true, 0, 3}, {256u << 10, true, 65536, 5}, {1u << 20, false, 100000, 3},
        {4u << 20, true, 7777, 2}, {16u << 20, false, 0, 4}, {64u << 20, true, 300000, 3},
    };
    // The fixed seed gives the same trees on every run.
    std::mt19937 rng(12);
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(testing::Message() << "dictionary " << shape.dictionary << " solid " << shape.solid
                                        << " volumes of " << shape.volumeSize << " method " << shape.method);
        std::vector<rarwriter::Item> items;
        std::map<std::string, std::string> expected;
        const int files = 3 + int(rng() % 8);
        for (int i = 0; i < files; ++i) {
            rarwriter::Item it;
            // The index keeps names unique, so no file replaces another in the expected map: 4
            // gives "d1/f4".
            it.name = "d" + std::to_string(i % 3) + "/f" + std::to_string(i);
            // Sizes around the places where blocks, stripes and windows turn over.
            static const size_t sizes[] = {0, 1, 2, 3, 4, 100, 4095, 65536, 131073, 300000, 700001};
            const size_t size = sizes[rng() % 11];
            it.data = rng() % 2 ? TextLike(rng, size) : BinaryLike(rng, size);
            // Repeats of an earlier file reach across entries in a solid set.
            if (i > 0 && rng() % 3 == 0)
                it.data += items[size_t(rng()) % items.size()].data;
            // Recorded after the repeat is added, so that it matches what is packed.
            expected[it.name] = it.data;
            items.push_back(it);
        }
        testsupport::TempDir dir;
        rarwriter::Options o;
        o.format = 5;
        o.method = shape.method;
        o.dictionary = shape.dictionary;
        o.solid = shape.solid;
        o.volumeSize = shape.volumeSize;
        rarwriter::Written w = rarwriter::Write(dir / "set.rar", items, o);
        // Only the first volume is named; the library has to find the rest.
        Extracted got = TestAll(w.volumes.front());
        ASSERT_EQ(got.result, 0) << RARErrorText(got.result);
        EXPECT_EQ(got.files.size(), expected.size());
        for (const auto& [name, data] : expected) {
            auto it = got.files.find(name);
            ASSERT_NE(it, got.files.end()) << name;
            // Compared as a bool so that a failure prints two sizes, not up to a megabyte of data.
            EXPECT_TRUE(it->second == data) << name << ": " << it->second.size() << " bytes, expected " << data.size();
        }
    }
}

} // namespace
