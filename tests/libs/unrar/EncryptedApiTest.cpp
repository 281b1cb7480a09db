// Encrypted sets the writer makes: entries and headers, split across volumes, with the password
// set before, asked for through the callback, wrong, or missing; and damage behind a right one.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "libs/unrar/unrar.h"
#include "tests/support/Files.h"
#include "tests/support/RarItems.h"
#include "tools/rarwriter/RarWriter.h"

using namespace testsupport;
using rarwriter::Item;

namespace {

// What the callback saw and answers.
struct Calls {
    std::string answer; // the password given when asked; empty: refuse with -1
    int asked = 0;
    // The first is counted by the callback, the second by the older data proc; the test expects
    // both to reach the same total.
    size_t dataBytes = 0, procBytes = 0;
    int volumes = 0, volProcs = 0;
};

// The user value is the address of a Calls, as passed to RARSetCallback, so it must outlive the
// open archive.
int CALLBACK Callback(UINT msg, LPARAM user, LPARAM p1, LPARAM p2)
{
    Calls& c = *reinterpret_cast<Calls*>(user);
    switch (msg) {
    case UCM_NEEDPASSWORD:
        ++c.asked;
        // A refusal is counted as a question too, since the counter has already moved.
        if (c.answer.empty())
            return -1;
        // The library's buffer is p1 and its size p2; snprintf cuts a longer password and ends it
        // with a null within that size.
        snprintf(reinterpret_cast<char*>(p1), size_t(p2), "%s", c.answer.c_str());
        return 1;
    case UCM_PROCESSDATA: c.dataBytes += size_t(p2); return 1;
    case UCM_CHANGEVOLUME:
        if (p2 == RAR_VOL_NOTIFY)
            ++c.volumes;
        return 1;
    }
    return 0;
}

// The older procs get no user value, so they reach the counters of the current run through this
// pointer.
Calls* gCalls = nullptr;
int CALLBACK DataProc(unsigned char*, int size)
{
    gCalls->procBytes += size_t(size);
    return 1;
}
int CALLBACK VolProc(char*, int mode)
{
    if (mode == RAR_VOL_NOTIFY)
        ++gCalls->volProcs;
    return 1;
}

// The codes start at -1 so that a step not reached is not taken for success: when the open fails,
// end stays -1.
struct Outcome {
    int open = -1, end = -1;
    std::vector<std::pair<std::string, int>> codes;
};

// Extracts with `password` set after opening (null: none), and the callback answering.
Outcome Extract(const std::string& first, const std::string& dest, const char* password, Calls& calls)
{
    Outcome out;
    std::string name = first;
    RAROpenArchiveData d = {};
    d.ArcName = name.data();
    d.OpenMode = RAR_OM_EXTRACT;
    HANDLE h = RAROpenArchive(&d);
    out.open = int(d.OpenResult);
    if (!h)
        return out;
    // Set before the procs are registered, because they use it without a null check.
    gCalls = &calls;
    RARSetCallback(h, Callback, LPARAM(&calls));
    RARSetProcessDataProc(h, DataProc);
    RARSetChangeVolProc(h, VolProc);
    // With no password set here, the library has to ask the callback for one.
    if (password)
        RARSetPassword(h, const_cast<char*>(password));
    RARHeaderData hd = {};
    // An entry's error is recorded and the walk goes on, so later entries get their own codes;
    // only a non-zero header result ends it.
    while ((out.end = RARReadHeader(h, &hd)) == 0)
        out.codes.push_back({hd.FileName, RARProcessFile(h, RAR_EXTRACT, const_cast<char*>(dest.c_str()), nullptr)});
    RARCloseArchive(h);
    return out;
}

// One plain entry among three encrypted ones, the last of them empty, so a single set shows both
// kinds and the case without data.
struct Fixture {
    TempDir td;
    std::vector<Item> items = {File("open.txt", "not secret", false), File("big.bin", Random(300000, 3), true),
                               File("small.txt", "short", true), File("empty.txt", "", true)};
    rarwriter::Written Write(bool headers)
    {
        rarwriter::Options o;
        o.format = 5;
        o.password = "s\xc3\xa9same";
        o.encryptHeaders = headers;
        o.kdfLog2 = 6;
        // The 300000 random bytes of big.bin do not compress, so they need at least three volumes
        // of this size.
        o.volumeSize = 100000;
        return rarwriter::Write(td / "set.rar", items, o);
    }
};

struct Case {
    const char* label;
    bool headers;
    const char* password; // set with RARSetPassword
    const char* answer;   // given when the callback is asked
    int expect;           // for every encrypted entry (and, with encrypted headers, the walk)
    // The exact number of password requests expected over the whole walk.
    int asks;
};

class EncryptedSet : public ::testing::TestWithParam<Case> {};

TEST_P(EncryptedSet, EndsAsThePasswordSays)
{
    const Case c = GetParam();
    Fixture f;
    auto w = f.Write(c.headers);
    ASSERT_GE(w.volumes.size(), 3u);
    Calls calls;
    calls.answer = c.answer;
    const std::string dest = f.td / "out";
    ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
    Outcome r = Extract(w.volumes[0], dest, c.password, calls);
    EXPECT_EQ(r.open, 0);
    EXPECT_EQ(calls.asked, c.asks);
    auto tree = Tree(dest);
    // With encrypted headers, a bad or missing password stops the first header read, so there are
    // no entries to compare.
    if (c.headers && c.expect) {
        EXPECT_EQ(r.end, c.expect) << "known before the first header";
        EXPECT_TRUE(r.codes.empty());
        EXPECT_TRUE(tree.empty());
        return;
    }
    EXPECT_EQ(r.end, ERAR_END_ARCHIVE);
    ASSERT_EQ(r.codes.size(), f.items.size());
    for (size_t i = 0; i < f.items.size(); ++i) {
        const Item& it = f.items[i];
        SCOPED_TRACE(it.name);
        EXPECT_EQ(r.codes[i].first, it.name);
        // The plain entry must extract whatever the password is.
        const int want = it.encrypted ? c.expect : 0;
        EXPECT_EQ(r.codes[i].second, want) << RARErrorText(r.codes[i].second);
        if (want == 0) {
            ASSERT_EQ(tree.count(it.name), 1u);
            EXPECT_EQ(ReadFile(dest + "/" + it.name), it.data);
        } else {
            EXPECT_EQ(tree.count(it.name), 0u);
        }
    }
    // The new callback and the older procs both hear of every block and every volume.
    size_t plainBytes = 0;
    // With the right password this is 10 + 300000 + 5 + 0 = 300015 bytes; otherwise only the 10 of
    // open.txt count.
    for (const Item& it : f.items)
        if (!it.encrypted || c.expect == 0)
            plainBytes += it.data.size();
    EXPECT_EQ(calls.dataBytes, plainBytes) << "nothing of a wrongly keyed entry reaches the caller";
    EXPECT_EQ(calls.procBytes, plainBytes);
    // The first volume is opened by RAROpenArchive, before the callbacks are set, so it gives no
    // notice.
    EXPECT_EQ(calls.volumes, int(w.volumes.size()) - 1);
    EXPECT_EQ(calls.volProcs, calls.volumes);
}

// The "refused" case asks three times, once for each encrypted entry, while "asked" needs one
// answer for all of them. A wrong password that was set beforehand leads to no question. With
// encrypted headers, one refusal ends the walk.
INSTANTIATE_TEST_SUITE_P(Passwords, EncryptedSet,
                         ::testing::Values(Case{"set", false, "s\xc3\xa9same", "", 0, 0},
                                           Case{"asked", false, nullptr, "s\xc3\xa9same", 0, 1},
                                           Case{"wrong", false, "sesame", "", ERAR_BAD_PASSWORD, 0},
                                           Case{"refused", false, nullptr, "", ERAR_MISSING_PASSWORD, 3},
                                           Case{"headers set", true, "s\xc3\xa9same", "", 0, 0},
                                           Case{"headers asked", true, nullptr, "s\xc3\xa9same", 0, 1},
                                           Case{"headers wrong", true, "sesame", "", ERAR_BAD_PASSWORD, 0},
                                           Case{"headers refused", true, nullptr, "", ERAR_MISSING_PASSWORD, 1}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "headers set" becomes "headers_set".
                             std::string n = info.param.label;
                             for (char& ch : n)
                                 if (ch == ' ')
                                     ch = '_';
                             return n;
                         });

TEST(EncryptedDamage, IsDamageNotAWrongPasswordWhenTheCheckValueAgrees)
{
    Fixture f;
    auto w = f.Write(false);
    for (const rarwriter::DataSpan& s : w.spans)
        if (s.name == "small.txt") {
            // The cipher text is random (salt and IV), so a fixed byte written over it changes
            // nothing one time in 256: the byte there is flipped instead.
            std::fstream io(s.volume, std::ios::in | std::ios::out | std::ios::binary);
            io.seekg(std::streamoff(s.offset + 3));
            const int c = io.get();
            // A read past the end sets the stream's fail state, which this catches before anything
            // is written.
            ASSERT_TRUE(io) << "the byte to damage lies outside " << s.volume;
            // The read moved the position on by one, so it has to go back to overwrite the same
            // byte.
            io.seekp(std::streamoff(s.offset + 3));
            // XOR with a non-zero value changes any byte: 0x00 becomes 0x55, and 0x55 becomes
            // 0x00.
            io.put(char(c ^ 0x55));
        }
    Calls calls;
    const std::string dest = f.td / "out";
    ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
    Outcome r = Extract(w.volumes[0], dest, "s\xc3\xa9same", calls);
    // Without this flag the test would pass if the walk ended before reaching small.txt, as no
    // code would be checked.
    bool seen = false;
    for (auto& [name, code] : r.codes)
        if (name == "small.txt") {
            seen = true;
            EXPECT_EQ(code, ERAR_BAD_DATA) << "the keyed checksum catches it";
        }
    EXPECT_TRUE(seen);
    EXPECT_FALSE(Exists(dest + "/small.txt"));
}

} // namespace
