// The platform's text services that the windows and the component rely on.
#include "platform/core/Charset.h"
#include "platform/core/Errors.h"
#include "platform/core/StringList.h"

#include <gtest/gtest.h>

using namespace platform;

struct IntCase {
    // For a row that is not valid, the value is never looked at; the text itself is what the error
    // message has to quote.
    const char* text;
    bool valid;
    int value;
};

class StrToIntTable : public testing::TestWithParam<IntCase> {};

TEST_P(StrToIntTable, ReadsWholeNumbersOrSaysWhichTextIsNot)
{
    const IntCase& c = GetParam();
    if (c.valid) {
        EXPECT_EQ(StrToInt(c.text), c.value);
        return;
    }
    // FAIL returns from the test when nothing is thrown, and an exception of another type escapes
    // the catch and fails the test as well. The message quotes the text unchanged, blanks
    // included: "12 " gives "'12 ' is not a valid integer value".
    try {
        StrToInt(c.text);
        FAIL() << "accepted '" << c.text << "'";
    } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), "'" + std::string(c.text) + "' is not a valid integer value");
    }
}

// Leading blanks and a sign are accepted, trailing blanks are not, and the number has to fit 32
// bits. The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int
// before the minus is applied.
INSTANTIATE_TEST_SUITE_P(Table, StrToIntTable,
                         testing::Values(IntCase{"650", true, 650}, IntCase{"  12", true, 12}, IntCase{"+5", true, 5},
                                         IntCase{"-3", true, -3}, IntCase{"$1F", false, 0}, IntCase{"0x10", false, 0},
                                         IntCase{"2147483647", true, 2147483647},
                                         IntCase{"-2147483648", true, -2147483647 - 1}, IntCase{"2147483648", false, 0},
                                         IntCase{"99999999999", false, 0}, IntCase{"", false, 0},
                                         IntCase{"12a", false, 0}, IntCase{"12 ", false, 0},
                                         IntCase{"650 Mb", false, 0}, IntCase{"-", false, 0},
                                         IntCase{"1.5", false, 0}));

TEST(InOutError, TextsForTheWindowsCodes)
{
    EXPECT_STREQ(InOutErrorFor(3).what(), "Invalid filename");
    EXPECT_STREQ(InOutErrorFor(5).what(), "File access denied");
    // A code without a text of its own falls back to its number, and ErrorCode keeps that number
    // for callers.
    EXPECT_STREQ(InOutErrorFor(183).what(), "I/O error 183");
    EXPECT_EQ(InOutErrorFor(183).ErrorCode, 183);
}

TEST(CompareText, IgnoresLetterCaseBeyondAscii)
{
    // Independent of the process's locale, which is "C" in many services.
    EXPECT_EQ(TStringList::CompareText("README.TXT", "readme.txt"), 0);
    EXPECT_EQ(TStringList::CompareText("Ärger/Ödland.dat", "ärger/ödland.DAT"), 0);
    EXPECT_EQ(TStringList::CompareText("ΣΟΦΙΑ", "σοφια"), 0);
    // Holds only if case is ignored, since the byte for "B" (0x42) comes before the one for "a"
    // (0x61).
    EXPECT_LT(TStringList::CompareText("a", "B"), 0);
    // Where one text is the start of the other, the longer one sorts later.
    EXPECT_GT(TStringList::CompareText("ab", "A"), 0);
    EXPECT_NE(TStringList::CompareText("a\xff", "a\xfe"), 0); // bytes that are not UTF-8 still compare
}

TEST(SortedList, KeepsOneOfEachNameAndFindsItInAnyCase)
{
    TStringList list;
    // Set before the first Add, so that sorting and the dropping of duplicates apply to each name
    // as it comes in. The first spelling wins: "B/TWO.BIN" and "a/ONE.bin" match names already
    // held, which leaves three of five.
    list.SetSorted(true);
    for (const char* s : {"b/Two.bin", "A/one.bin", "B/TWO.BIN", "c.txt", "a/ONE.bin"})
        list.Add(s);
    // An assertion that stops the test, because the lines below index up to 2.
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0], "A/one.bin");
    EXPECT_EQ(list[1], "b/Two.bin");
    EXPECT_EQ(list[2], "c.txt");
    EXPECT_EQ(list.IndexOf("C.TXT"), 2);
    EXPECT_EQ(list.IndexOf("one.bin"), -1); // the folder part counts

    TStringList copy;
    copy.SetSorted(true);
    copy.Assign(list);
    // Emptying the source shows that Assign took the strings over.
    list.Clear();
    EXPECT_EQ(copy.Count(), 3); // a copy, not a view
}

TEST(StringListText, SplitsAtEveryKindOfLineBreak)
{
    TStringList list;
    // "\r\n" has to count as one break; taken as two it would add an empty entry and give five.
    list.SetText("one\r\ntwo\rthree\nfour");
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list[1], "two");
    EXPECT_EQ(list[3], "four");
    // Text() ends each entry with "\r\n", the last one too, so the result differs from what
    // SetText was given.
    EXPECT_EQ(list.Text(), "one\r\ntwo\r\nthree\r\nfour\r\n");
    list.SetText("");
    // Empty text gives no entries, not one empty entry.
    EXPECT_EQ(list.Count(), 0);
    list.SetText("single line");
    EXPECT_EQ(list.Count(), 1);
}

TEST(ShortString, CountsCharactersAndNeverSplitsOne)
{
    EXPECT_EQ(ShortString(std::string(255, 'a')), std::string(255, 'a'));
    EXPECT_EQ(ShortString(std::string(266, 'a')), std::string(255, 'a'));
    // UTF-8: 255 characters, whatever their bytes; "é" is two bytes.
    std::string accents;
    for (int i = 0; i < 300; ++i)
        accents += "\xC3\xA9";
    // 300 accents are cut to 255 characters of two bytes each, hence 510 bytes.
    EXPECT_EQ(ShortString(accents), accents.substr(0, 510));
    const std::string mixed = std::string(254, 'a') + "\xC3\xA9" + "tail";
    // The accent is character 255 and is kept whole, so the result is 256 bytes long; a limit
    // counted in bytes would cut it in half.
    EXPECT_EQ(ShortString(mixed), std::string(254, 'a') + "\xC3\xA9");
    // Bytes that are not UTF-8 are a code-page text, one byte a character.
    const std::string ansi = std::string(254, 'a') + "\xE9\xE9\xE9";
    // 0xE9 opens a three-byte UTF-8 sequence, but another 0xE9 cannot continue it. The text is
    // therefore counted by bytes, and 254 letters leave room for one more.
    EXPECT_EQ(ShortString(ansi), std::string(254, 'a') + "\xE9");
}
