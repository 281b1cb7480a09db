// Reading a whole file and showing its bytes as the OEM font does.
#include "platform/core/OemText.h"
#include "platform/core/ReadFile.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// The name becomes part of the generated test name, so it has to be unique in the table and made
// of letters, digits and underscores only.
struct OemCase {
    const char* name;
    std::string bytes;
    std::string shown;
};

class OemDecoding : public ::testing::TestWithParam<OemCase> {};

TEST_P(OemDecoding, ShowsTheFontsGlyphs) { EXPECT_EQ(OemTextToUtf8(GetParam().bytes), GetParam().shown); }

// The rows pin how the encoding is chosen. A byte order mark settles on UTF-8 and is dropped from
// the result, and a stray byte after it becomes U+FFFD. Without a mark, text is UTF-8 only if it
// has non-ASCII bytes and all of it is valid; otherwise each byte is looked up in the code page,
// so the cut-off "\xE2\x96" shows as two glyphs. Rows holding a NUL pass an explicit length, since
// a plain literal would end there. Literals are split where a following "a" or "b" would be read
// as more digits of the hex escape.
const OemCase kOemCases[] = {
    {"blocks", "\xDB\xDC\xDF\xDD\xDE", "\u2588\u2584\u2580\u258C\u2590"},
    {"shading", "\xB0\xB1\xB2", "\u2591\u2592\u2593"},
    {"double_box", "\xC9\xCD\xBB\xBA\xC8\xBC", "\u2554\u2550\u2557\u2551\u255A\u255D"},
    {"single_box_and_joins", "\xDA\xC4\xBF\xB3\xC0\xD9\xB5\xC6", "\u250C\u2500\u2510\u2502\u2514\u2518\u2561\u255E"},
    {"latin_and_greek", "caf\x82 \x9B \xE1 \xE3 \xF8 \xFE", "caf\u00E9 \u00A2 \u00DF \u03C0 \u00B0 \u25A0"},
    {"control_bytes_draw_pictures", std::string("\x01\x03\x10\x11\x1A\x1E\x1F\x7F", 8),
     "\u263A\u2665\u25BA\u25C4\u2192\u25B2\u25BC\u2302"},
    {"nul_draws_blank", std::string("a\0b", 3), "a b"},
    {"tab_and_line_breaks_stay", "a\tb\r\nc\rd\ne", "a\tb\r\nc\rd\ne"},
    {"plain_ascii", "Glacier Run v1.0", "Glacier Run v1.0"},
    {"utf8_with_non_ascii", "\xE2\x96\x88 caf\xC3\xA9", "\u2588 caf\u00E9"},
    {"bom_then_ascii", "\xEF\xBB\xBFhello", "hello"},
    {"bom_then_utf8", "\xEF\xBB\xBF\xE2\x96\x91", "\u2591"},
    {"bom_with_a_stray_byte",
     "\xEF\xBB\xBF"
     "a\xB0"
     "b",
     "a\uFFFDb"},
    {"invalid_utf8_is_cp437", "\xC9\xCD\xCD\xBB", "\u2554\u2550\u2550\u2557"},
    {"truncated_utf8_is_cp437", "ok \xE2\x96", "ok \u0393\u00FB"},
    {"empty", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Bytes, OemDecoding, ::testing::ValuesIn(kOemCases),
                         [](const ::testing::TestParamInfo<OemCase>& info) { return std::string(info.param.name); });

TEST(OemText, Utf8DetectionNeedsNonAsciiOrBom)
{
    // Pure ASCII reads the same either way and is reported as not UTF-8; a byte order mark alone
    // is enough to turn the answer.
    EXPECT_FALSE(IsUtf8Text("plain text\r\n"));
    EXPECT_TRUE(IsUtf8Text("\xEF\xBB\xBF"
                           "plain"));
    EXPECT_TRUE(IsUtf8Text("\xC3\xA9"));
    EXPECT_FALSE(IsUtf8Text("\xDB\xDB\xDB"));
}

TEST(OemText, EveryHighByteIsAGlyph)
{
    // The whole upper half of the code page is defined: no byte may come out as the replacement character.
    for (int b = 0x80; b <= 0xFF; ++b) {
        // 0xDB can start a UTF-8 sequence but never continue one, so the pair is invalid UTF-8 for
        // each b and has to take the code-page path.
        const std::string shown = OemTextToUtf8(std::string(1, static_cast<char>(b)) + "\xDB");
        EXPECT_EQ(shown.find("\xEF\xBF\xBD"), std::string::npos) << "byte " << b;
        // U+2588 takes three bytes in UTF-8. Finding it at the end shows that b did not swallow
        // the byte after it.
        EXPECT_EQ(shown.substr(shown.size() - 3), "\u2588") << "byte " << b;
    }
}

class ReadWholeFileTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir + "/" + name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the path is handed out.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    testsupport::TempDir tmp;
    // Has to stay below tmp: members are initialised in order of declaration, and this one reads
    // tmp.
    const std::string dir = tmp.Path();
};

TEST_F(ReadWholeFileTest, ReadsEveryByte)
{
    // The length of 5 keeps the NUL in the text. A line break pair and 0x1A are there because a
    // text-mode read could alter them or stop at them.
    const std::string bytes = std::string("\xDB\0\r\n\x1A", 5) + std::string(200000, 'x');
    EXPECT_EQ(ReadWholeFile(Write("a.nfo", bytes), bytes.size()), bytes);
    EXPECT_EQ(ReadWholeFile(Write("empty.nfo", ""), 10), "");
}

TEST_F(ReadWholeFileTest, WhatCannotBeOpenedIsAnOpenError)
{
    EXPECT_THROW(ReadWholeFile(dir + "/missing.nfo", 100), EFOpenError);
    // On Linux a folder can be opened for reading and fails only when read, so these two lines pin
    // that it still counts as an open error.
    EXPECT_THROW(ReadWholeFile(dir + "/", 100), EFOpenError);
    EXPECT_THROW(ReadWholeFile(dir, 100), EFOpenError);
    // A FIFO would block a plain open until a writer came: it is refused at once.
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    EXPECT_THROW(ReadWholeFile(dir + "/fifo", 100), EFOpenError);
    // Root passes over permission bits and could open a file of mode 0, so the check would fail
    // there.
    if (geteuid() != 0) {
        const std::string locked = Write("locked.nfo", "x");
        chmod(locked.c_str(), 0);
        EXPECT_THROW(ReadWholeFile(locked, 100), EFOpenError);
    }
}

TEST_F(ReadWholeFileTest, MoreThanTheLimitIsTooLarge)
{
    const std::string path = Write("big.nfo", std::string(101, 'x'));
    EXPECT_THROW(ReadWholeFile(path, 100), EFileTooLarge);
    // The limit is inclusive: 101 bytes pass a limit of 101 and fail one of 100.
    EXPECT_EQ(ReadWholeFile(path, 101).size(), 101u);
    // /proc files report size 0: the limit must hold while reading too.
    EXPECT_THROW(ReadWholeFile("/proc/self/maps", 1), EFileTooLarge);
}

} // namespace
