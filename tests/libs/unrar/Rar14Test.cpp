// RAR 1.3/1.4 archives, the format before RAR 1.5's. The corpora hold none, so the archives here
// are written by hand from the format's description: a main header "RE~^", size, flags (and an
// inline comment), then per entry a 21-byte header (packed and unpacked size, 16-bit checksum,
// header size, DOS time, attribute byte, flags, packer version, name length, method), the DOS
// name and the data. The compressed entry reuses RAR 1.5 data from the corpus, as RAR 1.4 packed
// with the same algorithm.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/unrar/Archive.h"
#include "libs/unrar/Bytes.h"
#include "libs/unrar/Checksum.h"
#include "libs/unrar/unrar.h"
#include "tests/support/Files.h"
#include "tests/libs/unrar/unpack/OldUnpackSupport.h"

using namespace testsupport;
using namespace unpacktest;

namespace {

// Main14 and Header14 build archive bytes in memory, and the tests write them to a TempDir and
// read them back through unrar::Archive or the C API. An archive is one Main14 result followed by
// Header14 results, each of which already carries its entry's data. Sum14 supplies the checksum to
// store, which one test takes from other text on purpose to get a damaged entry. The size Main14
// writes is 7 plus, with flag 0x02, a two-byte length and the comment: 22 characters give 31.
// Without that flag the comment argument is ignored.
std::string Main14(uint8_t flags, const std::string& comment = {})
{
    std::string h = "RE~^";
    bool withComment = flags & 0x02;
    unrar::Put16(h, uint32_t(7 + (withComment ? 2 + comment.size() : 0)));
    h.push_back(char(flags));
    if (withComment) {
        unrar::Put16(h, uint32_t(comment.size()));
        h += comment;
    }
    return h;
}

// The tests fill this by position, so the order of the members matters. The defaults describe a
// plain stored file; attr 0x10 makes a directory, and flags 0x01, 0x02 and 0x04 mean continued
// from the previous volume, continued in the next one, and encrypted.
struct File14 {
    std::string name; // DOS code page, '\' separated
    std::string data; // as stored
    // Size of the whole file, even when data holds only one volume's part of it.
    uint64_t unpSize = 0;
    uint16_t sum = 0;
    uint8_t attr = 0x20, flags = 0, method = 0;
    uint32_t dosTime = 0x5a2b6c3d;
};

// The order of the writes is the layout on disk, and the fields before the name add up to 21
// bytes, so "README.TXT" gives a header size of 31. The packed size is taken from data and thus
// agrees with it; damaged archives are made by altering the finished bytes. The name length has
// one byte, so names must stay below 256 characters.
std::string Header14(const File14& f)
{
    std::string h;
    unrar::Put32(h, uint32_t(f.data.size()));
    unrar::Put32(h, uint32_t(f.unpSize));
    unrar::Put16(h, f.sum);
    unrar::Put16(h, uint32_t(21 + f.name.size()));
    unrar::Put32(h, f.dosTime);
    h.push_back(char(f.attr));
    h.push_back(char(f.flags));
    h.push_back(2); // RAR 1.4's packer
    h.push_back(char(f.name.size()));
    h.push_back(char(f.method));
    return h + f.name + f.data;
}

// Taken over the unpacked bytes, also for a compressed entry, starting from 0.
uint16_t Sum14(const std::string& s) { return unrar::Checksum14(0, s.data(), s.size()); }

const std::string kText = "Readme of a 1994 release.\r\n";

TEST(Rar14, ChecksumAddsThenRotates)
{
    // 0x01 -> 0x0002; +0x80 = 0x0082 -> 0x0104.
    EXPECT_EQ(unrar::Checksum14(0, "\x01\x80", 2), 0x0104);
    // 0x7fff + 0x81 = 0x8080; rotated left by one, the top bit leaves 0x0100 and returns as bit 0,
    // giving 0x0101.
    EXPECT_EQ(unrar::Checksum14(0x7fff, "\x81", 1), 0x0101); // the top bit comes round
    // 0xfffe + 0x01 = 0xffff, which a rotation leaves unchanged.
    EXPECT_EQ(unrar::Checksum14(0xfffe, "\x01", 1), 0xffff);
}

TEST(Rar14, EntriesCarryTheirHeaderFields)
{
    // Both stay empty when the corpus is absent, and packed.empty() then leaves the compressed
    // entry out of the archive and its checks.
    Unpacked tect;
    std::string packed;
    for (const CorpusSet& set : AllSets())
        if (set.name == "Rar15.rar")
            ForEachEntry(set.Path(), [&](unrar::Archive& arc, uint64_t i) {
                // Returning true moves on to the next entry, and the false at the end stops the
                // walk once TECT.TXT is found.
                if (arc.At(i).name != "TECT.TXT")
                    return true;
                int error = 0;
                packed = PackedBytes(arc, i, error);
                int code = 0;
                auto u = unrar::MakeUnpacker(unrar::Algorithm::V15, 64 * 1024, code);
                MemorySource src(packed);
                tect = Unpack(*u, src, arc.At(i).unpSize, false, true);
                // The decoded bytes become the reference for the rest of the test and the source
                // of the 16-bit sum, so they are first checked against the CRC the RAR 1.5 archive
                // holds.
                EXPECT_EQ(tect.crc, arc.At(i).crc);
                return false;
            });

    TempDir dir;
    std::string arc = Main14(0x02, "Greetings to all BBSes");
    arc += Header14({"README.TXT", kText, kText.size(), Sum14(kText)});
    arc += Header14({"DOCS", "", 0, 0, 0x10});
    // The escape \x8e ends at the S, which is not a hex digit, so the name holds that single byte.
    // The sum is of the unpacked bytes, while the data is the packed form.
    if (!packed.empty())
        arc += Header14({"DOCS\\T\x8eST.TXT", packed, tect.size, Sum14(tect.bytes), 0x21, 0, 3});
    WriteFile(dir / "old.rar", arc);

    unrar::Archive a;
    ASSERT_EQ(a.Open(dir / "old.rar"), 0);
    EXPECT_EQ(a.format, unrar::Format::Rar14);
    EXPECT_EQ(a.comment.inlineData, "Greetings to all BBSes");

    ASSERT_EQ(a.Fetch(0), 0);
    const unrar::Entry& readme = a.At(0);
    EXPECT_EQ(readme.name, "README.TXT");
    EXPECT_EQ(readme.kind, unrar::Kind::File);
    EXPECT_TRUE(readme.stored());
    EXPECT_EQ(readme.unpSize, kText.size());
    EXPECT_EQ(readme.hostOS, unsigned(RAR_HOST_MSDOS));
    EXPECT_EQ(readme.fileAttr, 0x20u);
    EXPECT_EQ(readme.dosTime, 0x5a2b6c3du);
    EXPECT_TRUE(readme.hasMtime);
    // The format's 16-bit sum is kept apart from the CRC-32, so a reader of Entry must look at
    // hasSum14 before deciding how to verify the data.
    EXPECT_FALSE(readme.hasCrc);
    EXPECT_TRUE(readme.hasSum14);
    EXPECT_EQ(readme.unpVer, 13u);
    int error = 0;
    std::string data = PackedBytes(a, 0, error);
    EXPECT_EQ(data, kText);
    EXPECT_EQ(Sum14(data), readme.sum14);

    ASSERT_EQ(a.Fetch(1), 0);
    EXPECT_EQ(a.At(1).name, "DOCS");
    EXPECT_EQ(a.At(1).kind, unrar::Kind::Directory);
    EXPECT_FALSE(a.At(1).hasData());

    // Placed after the checks of the first two entries, so that those run even without the corpus;
    // GTEST_SKIP returns from the test here.
    if (packed.empty())
        GTEST_SKIP() << "corpus not found beside the project: compressed entry left out";
    ASSERT_EQ(a.Fetch(2), 0);
    const unrar::Entry& t = a.At(2);
    EXPECT_EQ(t.name, "DOCS/T\xc3\x84ST.TXT"); // CP437 0x8e is A with diaeresis
    // The header byte is 3 and the entry reports 0x30 + 3, just as the stored entry's 0 must be
    // recognised by stored().
    EXPECT_EQ(t.method, 0x33u);
    EXPECT_EQ(t.fileAttr, 0x21u);
    EXPECT_FALSE(t.solid);
    auto u = unrar::MakeUnpacker(unrar::Algorithm::V15, 64 * 1024, error);
    MemorySource src(PackedBytes(a, 2, error));
    Unpacked r = Unpack(*u, src, t.unpSize, t.solid, true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(Sum14(r.bytes), t.sum14);
    // The same packed data has to give the same bytes whichever archive format wraps it.
    EXPECT_EQ(r.bytes, tect.bytes);
    EXPECT_EQ(a.Fetch(3), ERAR_END_ARCHIVE);
}

TEST(Rar14, SplitEntryFollowsIntoTheNextVolume)
{
    TempDir dir;
    // The 27 bytes are split into 10 and 17, and both headers give 27 as the unpacked size.
    std::string firstHalf = kText.substr(0, 10), secondHalf = kText.substr(10);
    // The sum here is 0, so the check of sum14 below passes only if the value comes from the last
    // part's header.
    File14 head{"README.TXT", firstHalf, kText.size(), 0, 0x20, 0x02};
    File14 tail{"README.TXT", secondHalf, kText.size(), Sum14(kText), 0x20, 0x01};
    WriteFile(dir / "set.rar", Main14(0x01) + Header14(head));
    WriteFile(dir / "set.r00", Main14(0x01) + Header14(tail) + Header14({"NEXT.TXT", "x", 1, Sum14("x")}));

    unrar::Archive a;
    ASSERT_EQ(a.Open(dir / "set.rar"), 0);
    EXPECT_TRUE(a.isVolume);
    ASSERT_EQ(a.Fetch(0), 0);
    int error = 0;
    // One call has to return the data of both volumes joined, going on from set.rar to set.r00 by
    // itself.
    EXPECT_EQ(PackedBytes(a, 0, error), kText);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(a.At(0).complete);
    EXPECT_EQ(a.At(0).sum14, Sum14(kText));
    // Index 1 is NEXT.TXT: the tail in the second volume belongs to entry 0 and is not counted
    // again. Volumes are numbered from 0, hence firstVolume 1.
    ASSERT_EQ(a.Fetch(1), 0);
    EXPECT_EQ(a.At(1).name, "NEXT.TXT");
    EXPECT_EQ(a.At(1).firstVolume, 1u);
}

TEST(Rar14, SolidSetChainsEveryEntryAfterTheFirst)
{
    TempDir dir;
    // Only the main header says solid; the entries have no such flag of their own, so the reader
    // must derive it. The directory has no data to build on, so A still starts afresh and B is the
    // first to continue.
    WriteFile(dir / "solid.rar", Main14(0x08) + Header14({"DIR", "", 0, 0, 0x10}) +
                                     Header14({"A", "a", 1, Sum14("a")}) + Header14({"B", "b", 1, Sum14("b")}));
    unrar::Archive a;
    ASSERT_EQ(a.Open(dir / "solid.rar"), 0);
    EXPECT_TRUE(a.solidArchive);
    std::vector<bool> solid;
    // The loop ends at any non-zero code, so a failed Fetch shows up below as a vector that is too
    // short.
    for (uint64_t i = 0; a.Fetch(i) == 0; ++i)
        solid.push_back(a.At(i).solid);
    EXPECT_EQ(solid, (std::vector<bool>{false, false, true}));
}

TEST(Rar14, EncryptedEntryNamesItsCipher)
{
    TempDir dir;
    WriteFile(dir / "locked.rar", Main14(0) + Header14({"SECRET.TXT", "\x12\x34", 2, 0, 0x20, 0x04, 3}));
    unrar::Archive a;
    ASSERT_EQ(a.Open(dir / "locked.rar"), 0);
    ASSERT_EQ(a.Fetch(0), 0);
    EXPECT_TRUE(a.At(0).encrypted);
    EXPECT_EQ(a.At(0).crypt.scheme, unrar::crypt::Scheme::Rar13);
}

TEST(Rar14, DamagedHeadersEndTheWalk)
{
    TempDir dir;
    std::string good = Main14(0) + Header14({"A.TXT", "abc", 3, Sum14("abc")});
    // open and fetch are the codes expected from those two calls; fetch is not looked at when open
    // is non-zero. The byte strings with zeros in them are given a length, since a plain literal
    // would end at the first zero. In the second case 7 bytes of main header and 10 of entry
    // header come before the size field, which is replaced by 5, below the fixed 21.
    struct Case {
        const char* what;
        std::string bytes;
        int open, fetch;
    } cases[] = {
        {"main header shorter than itself", std::string("RE~^\x03\x00\x00", 7), ERAR_BAD_ARCHIVE, 0},
        {"header size below its fixed part",
         good.substr(0, 7) + good.substr(7, 10) + std::string("\x05\x00", 2) + good.substr(19), 0, ERAR_BAD_DATA},
        {"data cut short", good.substr(0, good.size() - 1), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "bad.rar", c.bytes);
        unrar::Archive a;
        ASSERT_EQ(a.Open(dir / "bad.rar"), c.open);
        if (c.open)
            continue;
        // The entry whose data lacks its last byte passes here, because its header is whole; the
        // shortage is found only when the data is read.
        int r = a.Fetch(0);
        EXPECT_EQ(r, c.fetch);
        if (r == 0) {
            int error = 0;
            PackedBytes(a, 0, error);
            EXPECT_EQ(error, ERAR_BAD_DATA);
        }
    }
}

TEST(Rar14, ListsAndExtractsThroughTheApi)
{
    TempDir dir;
    WriteFile(dir / "old.rar", Main14(0) + Header14({"GAME\\START.BAT", "@echo off\r\n", 11, Sum14("@echo off\r\n")}));
    std::string name = dir / "old.rar";
    RAROpenArchiveData d = {};
    d.ArcName = name.data();
    d.OpenMode = RAR_OM_LIST;
    HANDLE h = RAROpenArchive(&d);
    ASSERT_TRUE(h);
    RARHeaderData hd = {};
    ASSERT_EQ(RARReadHeader(h, &hd), 0);
    EXPECT_STREQ(hd.FileName, "GAME/START.BAT");
    EXPECT_EQ(hd.UnpSize, 11u);
    EXPECT_EQ(hd.HostOS, unsigned(RAR_HOST_MSDOS));
    EXPECT_EQ(RARProcessFile(h, RAR_SKIP, nullptr, nullptr), 0);
    EXPECT_EQ(RARReadHeader(h, &hd), ERAR_END_ARCHIVE);
    RARCloseArchive(h);

    // A stored entry extracts as it is.
    d.OpenMode = RAR_OM_EXTRACT;
    // A listing handle does not extract, so the archive is opened again with the same structure
    // and the new mode.
    h = RAROpenArchive(&d);
    ASSERT_TRUE(h);
    ASSERT_EQ(RARReadHeader(h, &hd), 0);
    std::string dest = dir / "out";
    EXPECT_EQ(RARProcessFile(h, RAR_EXTRACT, dest.data(), nullptr), 0);
    RARCloseArchive(h);
    EXPECT_EQ(ReadFile(dir / "out/GAME/START.BAT"), "@echo off\r\n");

    // The format's own checksum is verified: a damaged entry is bad data and leaves no file.
    WriteFile(dir / "bad.rar", Main14(0) + Header14({"GAME\\START.BAT", "@echo of!\r\n", 11, Sum14("@echo off\r\n")}));
    std::string bad = dir / "bad.rar", badOut = dir / "bad-out";
    d.ArcName = bad.data();
    h = RAROpenArchive(&d);
    ASSERT_TRUE(h);
    ASSERT_EQ(RARReadHeader(h, &hd), 0);
    EXPECT_EQ(RARProcessFile(h, RAR_EXTRACT, badOut.data(), nullptr), ERAR_BAD_DATA);
    RARCloseArchive(h);
    EXPECT_FALSE(Exists(dir / "bad-out/GAME/START.BAT"));
}

} // namespace
