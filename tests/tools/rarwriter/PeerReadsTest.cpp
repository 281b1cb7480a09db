// Benchmarks and checks compare the library against other readers on the writer's sets, so those
// readers must take them as they take a packer's: folders, links, empty and split files included.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/RarItems.h"
#include "tools/rarwriter/RarWriter.h"

namespace {

using testsupport::Dir;
using testsupport::File;
using testsupport::Link;

// Each entry as libarchive lists it: "/" after a folder, " -> target" after a link, else the bytes.
std::map<std::string, std::string> ReadWithLibarchive(const std::vector<std::string>& volumes, std::string& error)
{
    std::map<std::string, std::string> got;
    archive* a = archive_read_new();
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    std::vector<const char*> names;
    for (const auto& v : volumes)
        names.push_back(v.c_str());
    names.push_back(nullptr);
    int r = archive_read_open_filenames(a, names.data(), 16384);
    archive_entry* e;
    while (r == ARCHIVE_OK && (r = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
        const std::string name = archive_entry_pathname(e);
        if (archive_entry_filetype(e) == AE_IFDIR) {
            got[name + (name.back() == '/' ? "" : "/")] = "";
        } else if (archive_entry_filetype(e) == AE_IFLNK) {
            got[name] = std::string(" -> ") + archive_entry_symlink(e);
        } else {
            std::string data;
            char buf[8192];
            la_ssize_t n;
            while ((n = archive_read_data(a, buf, sizeof buf)) > 0)
                data.append(buf, size_t(n));
            if (n < 0) {
                r = ARCHIVE_FATAL;
                break;
            }
            got[name] = data;
        }
    }
    if (r != ARCHIVE_EOF)
        error = archive_error_string(a) ? archive_error_string(a) : "no message";
    archive_read_free(a);
    return got;
}

struct Shape {
    const char* what;
    int format, method;
    bool solid;
    uint64_t volumeSize;
};

class PeerReads : public ::testing::TestWithParam<Shape> {};

TEST_P(PeerReads, EveryKindOfEntry)
{
    const Shape& s = GetParam();
    const std::string big = testsupport::Random(70000, 7) + std::string(30000, 'x');
    const std::vector<rarwriter::Item> items = {Dir("docs"),
                                                File("docs/readme.txt", "read me\n"),
                                                File("docs/empty", ""),
                                                Dir("docs/deeper"),
                                                File("docs/deeper/big.bin", big),
                                                Link("docs/link", "readme.txt")};
    testsupport::TempDir dir;
    rarwriter::Options o;
    o.format = s.format;
    o.method = s.method;
    o.solid = s.solid;
    o.volumeSize = s.volumeSize;
    const rarwriter::Written w = rarwriter::Write(dir / "set.rar", items, o);
    ASSERT_EQ(w.volumes.size() > 1, s.volumeSize != 0);

    std::string error;
    const auto got = ReadWithLibarchive(w.volumes, error);
    EXPECT_EQ(error, "");
    const std::map<std::string, std::string> expected = {
        {"docs/", ""},          {"docs/readme.txt", "read me\n"}, {"docs/empty", ""},
        {"docs/deeper/", ""},   {"docs/deeper/big.bin", big},     {"docs/link", " -> readme.txt"}};
    EXPECT_EQ(got.size(), expected.size());
    for (const auto& [name, data] : expected) {
        auto it = got.find(name);
        ASSERT_NE(it, got.end()) << name;
        EXPECT_TRUE(it->second == data) << name << ": " << it->second.size() << " bytes, expected " << data.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PeerReads,
                         ::testing::Values(Shape{"rar4_stored", 4, 0, false, 0},
                                           Shape{"rar5_stored", 5, 0, false, 0},
                                           Shape{"rar5_stored_split", 5, 0, false, 40000},
                                           Shape{"rar5_compressed", 5, 3, false, 0},
                                           Shape{"rar5_solid_split", 5, 3, true, 20000}),
                         [](const auto& info) { return std::string(info.param.what); });

} // namespace
