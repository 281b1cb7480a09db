// The cryptographic layer: PBKDF2 against published vectors, the decrypting source over any
// split of its input, the key ring's cache, the password's UTF-16 form.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "libs/unrar/crypt/DecryptingSource.h"
#include "libs/unrar/crypt/KeyRing.h"
#include "libs/unrar/crypt/OldCiphers.h"
#include "libs/unrar/crypt/Primitives.h"
#include "libs/unrar/crypt/Rar3Keys.h"
#include "libs/unrar/unrar.h"
#include "tests/support/Corpus.h"

using namespace unrar;
using namespace unrar::crypt;

namespace {

// Two lower-case digits for each byte, high half first and zeros kept, so 0x0f gives "0f" and the
// text can be compared directly with a published key.
std::string Hex(const uint8_t* p, size_t n)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(d[p[i] >> 4]);
        s.push_back(d[p[i] & 15]);
    }
    return s;
}

TEST(Pbkdf2Sha256, PublishedVectors)
{
    struct Case {
        const char *password, *salt;
        uint32_t rounds;
        const char* first32; // the first 32 bytes of the published key
    };
    const Case cases[] = {
        // RFC 7914, section 11.
        {"passwd", "salt", 1, "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5"},
        {"Password", "NaCl", 80000, "4ddc1f9a8753e5b38e315758593ec76038f07aaabca1c6f932638d0b67bc52f2"},
        // The widely published SHA-256 counterparts of RFC 6070's vectors.
        {"password", "salt", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
        {"password", "salt", 2, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
        {"password", "salt", 4096, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.password) + "/" + std::to_string(c.rounds));
        uint8_t out[32];
        ASSERT_TRUE(Pbkdf2Sha256(c.password, reinterpret_cast<const uint8_t*>(c.salt), strlen(c.salt), c.rounds, out));
        EXPECT_EQ(Hex(out, 32), c.first32);
    }
}

TEST(Rar5Derivation, TheKeysDependOnPasswordSaltAndRounds)
{
    uint8_t salt[16] = {1, 2, 3};
    Rar5Keys a, b, c, d;
    // The round count is given as a base-two logarithm: 4 asks for 16 rounds, which keeps the test
    // quick.
    ASSERT_TRUE(DeriveRar5("password", salt, 4, a));
    ASSERT_TRUE(DeriveRar5("password", salt, 4, b));
    // Comparing the whole struct covers the key, the checksum key and the password check together.
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
    ASSERT_TRUE(DeriveRar5("passwort", salt, 4, c));
    EXPECT_NE(Hex(a.check, 8), Hex(c.check, 8));
    // This byte was zero until now. Changing only the last of the sixteen shows that the
    // derivation reads the salt to its end.
    salt[15] = 9;
    ASSERT_TRUE(DeriveRar5("password", salt, 4, d));
    EXPECT_NE(Hex(a.key, 32), Hex(d.key, 32));
    EXPECT_NE(Hex(a.key, 32), Hex(a.hashKey, 32)) << "the data key and the checksum key differ";
    EXPECT_FALSE(DeriveRar5("password", salt, kMaxRar5Log2Count + 1, a)) << "rounds beyond the format";
}

TEST(KeyRing, DerivesOncePerPasswordSaltAndRounds)
{
    KeyRing ring;
    uint8_t s1[16] = {1}, s2[16] = {2};
    ring.SetPassword("one");
    const Rar5Keys* k1 = ring.Rar5(s1, 4);
    ASSERT_NE(k1, nullptr);
    // Equal pointers, not just equal keys, are what show that nothing was derived again.
    EXPECT_EQ(ring.Rar5(s1, 4), k1) << "the same salt and rounds come from the cache";
    EXPECT_NE(ring.Rar5(s2, 4), k1);
    EXPECT_NE(ring.Rar5(s1, 5), k1);
    // Kept as text, because the comparisons below come after SetPassword and should not depend on
    // what k1 points to by then.
    std::string first = Hex(k1->key, 32);
    ring.SetPassword("two");
    const Rar5Keys* k2 = ring.Rar5(s1, 4);
    ASSERT_NE(k2, nullptr);
    EXPECT_NE(Hex(k2->key, 32), first) << "a new password is not answered with the old key";
    ring.SetPassword("one");
    EXPECT_EQ(Hex(ring.Rar5(s1, 4)->key, 32), first);
    ring.Clear();
    EXPECT_FALSE(ring.HasPassword());
}

TEST(Rar3Password, IsHashedAsUtf16)
{
    // The length is passed because the literal holds zero bytes; without it the string would stop
    // after "a".
    EXPECT_EQ(Utf16Le("ab"), std::string("a\0b\0", 4));
    // The two bytes c3 a4 are the one character U+00E4, written low byte first as e4 00.
    EXPECT_EQ(Utf16Le("\xc3\xa4"), std::string("\xe4\0", 2));
    EXPECT_EQ(Utf16Le("\xe2\x82\xac"), std::string("\xac\x20", 2));
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give D83D and its lower ten,
    // 0x200, give DE00, each stored low byte first.
    EXPECT_EQ(Utf16Le("\xf0\x9f\x98\x80"), std::string("\x3d\xd8\x00\xde", 4)) << "a surrogate pair";
    EXPECT_EQ(Utf16Le("\xff"), std::string("\xff\0", 2)) << "a stray byte stands for itself";
    // 28 characters are 56 bytes of UTF-16, and an eight-byte salt brings them to 64, one SHA-1
    // block; a 29th makes 66. Without the salt, 32 characters fill the 64 bytes.
    EXPECT_TRUE(Rar3PasswordSupported(std::string(28, 'p'), true));
    EXPECT_FALSE(Rar3PasswordSupported(std::string(29, 'p'), true)) << "the archiver's own SHA-1 would be needed";
    EXPECT_TRUE(Rar3PasswordSupported(std::string(32, 'p'), false));
    Rar3Keys a, b;
    const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    DeriveRar3("password", salt, a);
    // A null salt derives from the password alone, and both the key and the IV must come out
    // different.
    DeriveRar3("password", nullptr, b);
    EXPECT_NE(Hex(a.key, 16), Hex(b.key, 16));
    EXPECT_NE(Hex(a.iv, 16), Hex(b.iv, 16));
}

// Hands out its bytes in the sizes of a cycle, as volume boundaries would.
class ChoppySource : public Source {
public:
    // There must be at least one size, since the turn is taken modulo their number, and a size of
    // zero would look like the end of the data.
    ChoppySource(std::string data, std::vector<size_t> sizes) : data_(std::move(data)), sizes_(std::move(sizes)) {}
    int Read(void* buf, size_t len, size_t& got) override
    {
        // The smallest of the room, the next size and what is left. Sizes 1, 7, 33, 4096 given
        // ample room hand out 1, 7, 33, 4096 and then 1 again; at the end got is 0 while the
        // result stays 0.
        got = std::min({len, sizes_[turn_++ % sizes_.size()], data_.size() - at_});
        memcpy(buf, data_.data() + at_, got);
        at_ += got;
        return 0;
    }

private:
    std::string data_;
    std::vector<size_t> sizes_;
    size_t at_ = 0, turn_ = 0;
};

TEST(DecryptingSource, GivesThePlainTextWhateverTheSplitAndBufferSize)
{
    uint8_t key[32], iv[16];
    for (int i = 0; i < 32; ++i)
        key[i] = uint8_t(i * 7);
    for (int i = 0; i < 16; ++i)
        iv[i] = uint8_t(200 - i);
    // A whole number of 16-byte blocks, as CBC without padding needs.
    std::string plain(16 * 1000, '\0');
    // i * 31 alone repeats every 256 bytes. Adding i >> 8 makes each run differ from the one
    // before it, so a run lost or given twice would show.
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = char(i * 31 + (i >> 8));
    std::string cipher = plain;
    AesCbc enc(key, 32, iv, AesCbc::Encrypt);
    ASSERT_TRUE(
        enc.Run(reinterpret_cast<uint8_t*>(cipher.data()), reinterpret_cast<uint8_t*>(cipher.data()), cipher.size()));
    // If encryption changed nothing, a source that merely copied its input would pass below.
    ASSERT_NE(cipher, plain);

    struct Case {
        std::vector<size_t> splits;
        size_t buffer;
    };
    // In turn: all input in one piece, pieces that cut blocks at odd places, a buffer smaller than
    // a block, pieces one byte either side of a block, and three-byte pieces read one byte at a
    // time.
    const Case cases[] = {{{65536}, 65536}, {{1, 7, 33, 4096}, 4096}, {{5000}, 5}, {{15, 17}, 16}, {{3}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffer);
        DecryptingSource src(std::make_unique<ChoppySource>(cipher, c.splits), MakeAesCipher(key, 32, iv));
        std::string out;
        std::vector<char> buf(c.buffer);
        // The smallest buffer needs about 16000 reads, so the limit is met only by a source that
        // never reports its end; the test then fails instead of hanging.
        for (int guard = 0; guard < 1000000; ++guard) {
            size_t got = 0;
            ASSERT_EQ(src.Read(buf.data(), buf.size(), got), 0);
            if (got == 0)
                break;
            out.append(buf.data(), got);
        }
        EXPECT_EQ(out, plain);
    }
}

// Forty bytes are two blocks of 16 and eight more, which cannot be decrypted alone. 32 bytes come
// out and the reads still return 0, so a short tail counts as the end, not as an error.
TEST(DecryptingSource, DropsBytesShortOfAWholeBlock)
{
    uint8_t key[16] = {}, iv[16] = {};
    std::string cipher(40, 'x');
    DecryptingSource src(std::make_unique<ChoppySource>(cipher, std::vector<size_t>{40}), MakeAesCipher(key, 16, iv));
    char buf[64];
    size_t got = 0, total = 0;
    do {
        ASSERT_EQ(src.Read(buf, sizeof buf, got), 0);
        total += got;
    } while (got);
    EXPECT_EQ(total, 32u);
}

// Known answers for the old ciphers. Each was checked once against a peer extractor on real
// archives: the RAR 2.0 plaintext below decompresses to the corpus's FILE1.TXT, and archives whose
// data was run through the RAR 1.5 and 1.3 keystreams below opened with the peer and their
// passwords, with checksums right.
TEST(OldCiphers, KnownAnswers)
{
    struct Case {
        const char* label;
        std::unique_ptr<Cipher> cipher;
        const char* plainOfZeros; // what zero bytes decrypt to: the keystream
    };
    Case cases[] = {
        {"RAR 1.5", MakeRar15Cipher("pass 1.5"), "53fc80a6a5f60348715a36d2cf1953684358db828744d058"},
        {"RAR 1.3", MakeRar13Cipher("pass 1.3"), "080794af588f54a788f7f47f983f74378867d4cf586f1447"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.cipher->BlockSize(), 1u);
        // The keystream is combined with the data by XOR, so zeros come back as the keystream
        // itself.
        uint8_t buf[24] = {};
        // In pieces: the keystream runs on across calls.
        ASSERT_TRUE(c.cipher->Decrypt(buf, 5));
        // For RAR 1.5 the first call yields 53fc80a6a5 and this one must go on with f60348; a
        // cipher that started over would give 53fc80 again.
        ASSERT_TRUE(c.cipher->Decrypt(buf + 5, 19));
        EXPECT_EQ(Hex(buf, sizeof buf), c.plainOfZeros);
    }
}

TEST(OldCiphers, Rar20DecryptsTheCorpusEntry)
{
    std::ifstream f(testsupport::CorpusRoot() + "/rar-more/rar202-comment-psw.rar", std::ios::binary);
    if (!f)
        GTEST_SKIP() << "no corpus";
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string arc = ss.str();
    // FILE1.TXT's 32 packed bytes follow its 66-byte header at offset 58.
    ASSERT_GE(arc.size(), 58u + 66 + 32);
    // The size check above keeps this within the archive: substr throws when its start lies past
    // the end.
    std::string data = arc.substr(58 + 66, 32);
    auto cipher = MakeRar20Cipher("password");
    EXPECT_EQ(cipher->BlockSize(), 16u);
    // One block at a time: this cipher changes its key with the ciphertext it has seen, so the
    // second block comes out right only if the first call's state is kept.
    ASSERT_TRUE(cipher->Decrypt(reinterpret_cast<uint8_t*>(data.data()), 16));
    ASSERT_TRUE(cipher->Decrypt(reinterpret_cast<uint8_t*>(data.data()) + 16, 16));
    EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(data.data()), 32),
              "080040000000000000cf75398750529fff16f765cd1000000000000000000000");
    // Cut from the archive again, since data was decrypted in place. The password differs only in
    // the case of one letter, which must be enough to change the result.
    std::string wrong = arc.substr(58 + 66, 32);
    MakeRar20Cipher("Password")->Decrypt(reinterpret_cast<uint8_t*>(wrong.data()), 32);
    EXPECT_NE(wrong, data);
}

} // namespace
