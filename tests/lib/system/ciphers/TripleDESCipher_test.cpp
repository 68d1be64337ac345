/*
 * Tests of LTripleDESCipher in its string, file, stream and string-list forms. The string tests
 * fix the text's length, one golden text, round trips of binary and large inputs, which key bytes
 * count, and that malformed texts or a foreign key give nothing. The file tests each get a fresh
 * temporary folder and check the 11-character marker written ahead of the text, that permissions
 * are kept, that marked, empty, missing and oversized files are refused, and that a symbolic link
 * stays a link. The stream and list tests check where positions start and end, and that a failure
 * writes no output.
 */
#include "lib/system/ciphers/TripleDESCipher.h"

#include "lib/core/streams/FileStream.h"
#include "lib/core/lists/LStringList.h"
#include "lib/core/streams/Stream.h"
#include "lib/system/ciphers/CipherText.h"
#include "tests/lib/system/ciphers/cipher_test_support.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wide_text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using ciphertest::Bytes;
using ciphertest::Hex;

using ciphertest::A;
using ciphertest::S;
using testsupport::Wide;

// The text of digit indices in the 3DES alphabet.
std::string Digits(const std::vector<int>& indices)
{
    // Each index picks one character of the alphabet as it stands, so every index must lie inside
    // it.
    std::string text;
    for (int i : indices)
        text += ciphertext::kTripleDESDigitAlphabet[i];
    return text;
}

// The bytes are repeatable: the same n and seed always give the same string, so a failing case can
// be run again. Each byte is the low 8 bits of one mt19937 draw.
std::string RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

TEST(LTripleDESCipherTest, TextSizes)
{
    LTripleDESCipher cipher("abc");
    // The plain text gets a 4-byte length prefix and is cut into 8-byte blocks of 10 characters
    // each: "abcd" is 4 + 4 = 8 bytes, so one block and 10 characters, and "abcde" is 9 bytes, so
    // two blocks and 20 characters. The empty text gives an empty string both ways.
    EXPECT_EQ(S(cipher.EncryptString(A("abcd"))).size(), 10u);
    EXPECT_EQ(S(cipher.EncryptString(A("abcde"))).size(), 20u);
    EXPECT_EQ(S(cipher.EncryptString(A(""))), "");
    EXPECT_EQ(S(cipher.DecryptString(A(""))), "");
}

TEST(LTripleDESCipherTest, GoldenCipherBytesAndDigits)
{
    // 04 00 00 00 't' 'e' 's' 't' under key "abc" is 4A034780EB877681, whose
    // words 0x8047034A and 0x817687EB have these digits in radix 89.
    LTripleDESCipher abc("abc");
    const std::string golden = Digits({66, 20, 72, 26, 34, 16, 40, 2, 55, 34});
    EXPECT_EQ(S(abc.EncryptString(A("test"))), golden);
    EXPECT_EQ(golden, "h8n>F4L$[F");
    EXPECT_EQ(S(abc.DecryptString(A(golden))), "test");

    // A 24-byte key fills all three DES keys exactly. The expected string comes from the hex bytes
    // run through the same Encode, so this case fixes the block bytes and not the digit step.
    LTripleDESCipher full("0123456789abcdefghijklmn");
    const std::vector<uint8_t> bytes = Bytes("B24C51B44D2EB87A124B40B166F46E76");
    EXPECT_EQ(S(full.EncryptString(A("hello world"))),
              ciphertext::Encode(bytes.data(), bytes.size(), ciphertext::TripleDESAlphabet()));
}

TEST(LTripleDESCipherTest, RoundTrips)
{
    // The cases with NULs are built with an explicit length so that std::string keeps the bytes
    // after the first NUL.
    const std::string cases[] = {
        std::string("a\0b\x80\xFF\0", 6),
        "\xBA\xBA\xD7\xD6\x94\x39\xFC\x36",  // GB18030 text
        std::string(1, '\0'),
        "1234567",
        RandomBytes(1 << 20, 7),
    };
    LTripleDESCipher cipher("0123456789abcdefghijklmnopqrstuvwxyz");
    for (const std::string& plain : cases) {
        const std::string text = S(cipher.EncryptString(A(plain)));
        // The length is whole 8-byte blocks of prefix plus text, at 10 characters a block. For
        // "1234567", (4 + 7 + 7) / 8 = 2 blocks gives 20 characters. For 1 << 20 bytes, 1048587 /
        // 8 = 131073 blocks gives 1310730 characters. Only the first 16 bytes are printed in hex
        // on failure, so the output stays short.
        ASSERT_EQ(text.size(), (4 + plain.size() + 7) / 8 * 10) << Hex(plain.substr(0, 16));
        ASSERT_EQ(S(cipher.DecryptString(A(text))), plain) << Hex(plain.substr(0, 16));
    }
}

TEST(LTripleDESCipherTest, KeyEquivalence)
{
    const std::string plain = "the same plain text";
    const std::string base = S(LTripleDESCipher("0123456789abcdefghijklmn").EncryptString(A(plain)));
    // Only the first 24 bytes count; parity bits (bit 0) of K2 and K3 too.
    EXPECT_EQ(S(LTripleDESCipher("0123456789abcdefghijklmnEXTRA").EncryptString(A(plain))), base);
    // The same key built afresh gives the same text, so no random vector or salt enters the
    // result.
    EXPECT_EQ(S(LTripleDESCipher("0123456789abcdefghijklmn").EncryptString(A(plain))), base);
    // '`' and 'a' differ only in bit 0, and byte 10 lies in K2 (bytes 8 to 15).
    EXPECT_EQ(S(LTripleDESCipher("0123456789`bcdefghijklmn").EncryptString(A(plain))), base);
    // 'n' and 'o' differ only in bit 0, and byte 23 lies in K3.
    EXPECT_EQ(S(LTripleDESCipher("0123456789abcdefghijklmo").EncryptString(A(plain))), base);
    // Bytes 0-7 are the vector too, whole: a flipped parity bit changes it.
    EXPECT_NE(S(LTripleDESCipher("1123456789abcdefghijklmn").EncryptString(A(plain))), base);
    // A key longer than the buffer works as its first bytes.
    const std::string longKey = "0123456789abcdefghijklmn" + std::string(300, 'k');
    EXPECT_EQ(S(LTripleDESCipher(longKey.c_str()).EncryptString(A(plain))), base);
}

TEST(LTripleDESCipherTest, MalformedTextsGiveNothing)
{
    LTripleDESCipher cipher("key");
    const std::string good = S(cipher.EncryptString(A("payload!")));  // 20 characters
    ASSERT_EQ(good.size(), 20u);
    std::string quote = good;
    quote[3] = '"';
    std::string blank = good;
    blank[0] = ' ';
    // The cases are a quote or a blank put into a good text, lengths that are not whole
    // 10-character groups (19, 15 and 25), and the first group alone, whose prefix of 8 exceeds
    // the 4 bytes after it. Each must give the empty string.
    const std::string cases[] = {
        quote,
        blank,
        good.substr(0, 19),
        good.substr(0, 15),
        good + "!!!!!",
        good.substr(0, 10),
    };
    for (const std::string& text : cases)
        EXPECT_EQ(S(cipher.DecryptString(A(text))), "") << text;
    // A good text under another key must also give the empty string, not stray bytes.
    EXPECT_EQ(S(LTripleDESCipher("other").DecryptString(A(good))), "");
}

// ---- Files --------------------------------------------------------------------------------------

class LTripleDESCipherFileTest : public ::testing::Test {
protected:
    // Every test builds its paths below this folder, so a failed creation stops the test here.
    void SetUp() override { ASSERT_FALSE(m_temp.Path().empty()); }

    std::string Path(const std::string& name) const { return m_temp / name; }
    static std::string Read(const std::string& path) { return testsupport::FileBytes(path); }
    static void Write(const std::string& path, const std::string& bytes)
    {
        // The file is truncated so earlier content goes, and opened in binary so bytes pass
        // through unchanged.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

    testsupport::TempFolder m_temp{"lhost-cipher"};
    // Each test gets a new folder and the same cipher key, because gtest builds a fresh fixture
    // for every test.
    LTripleDESCipher m_cipher{"file key"};
};

TEST_F(LTripleDESCipherFileTest, EncryptThenDecryptRestoresTheFile)
{
    const std::string path = Path("data.bin");
    const std::string content = RandomBytes(10000, 3) + std::string("\0\x80\xFF", 3);
    Write(path, content);
    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(m_cipher.EncryptFile(Wide(path)));
    const std::string enciphered = Read(path);
    // The enciphered file is the marker followed by whole 10-character groups.
    EXPECT_EQ(enciphered.substr(0, 11), "HiHhdlhxAwr");
    EXPECT_EQ((enciphered.size() - 11) % 10, 0u);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // Already marked: refused, untouched.
    EXPECT_FALSE(m_cipher.EncryptFile(Wide(path)));
    EXPECT_EQ(Read(path), enciphered);
    // A wrong key leaves it as it is.
    EXPECT_FALSE(LTripleDESCipher("wrong").DecryptFile(path.c_str()));
    EXPECT_EQ(Read(path), enciphered);

    ASSERT_TRUE(m_cipher.DecryptFile(path.c_str()));
    // EXPECT_TRUE is used instead of EXPECT_EQ so that a failure does not print 10000 bytes.
    EXPECT_TRUE(Read(path) == content);
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // Unmarked now: refused.
    EXPECT_FALSE(m_cipher.DecryptFile(path.c_str()));
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_temp.Path()), std::filesystem::directory_iterator()),
              1);
}

TEST_F(LTripleDESCipherFileTest, RefusesEmptyMissingAndOversizedFiles)
{
    const std::string empty = Path("empty");
    Write(empty, "");
    // An empty file is refused and stays empty, as it was.
    EXPECT_FALSE(m_cipher.EncryptFile(Wide(empty)));
    EXPECT_EQ(Read(empty), "");
    EXPECT_FALSE(m_cipher.EncryptFile(Wide(Path("missing"))));
    EXPECT_FALSE(m_cipher.DecryptFile(Path("missing").c_str()));
    EXPECT_FALSE(m_cipher.DecryptFile(empty.c_str()));
    // A sparse file one byte above the payload limit is refused unread.
    const std::string big = Path("big");
    Write(big, "");
    // truncate makes a sparse file of kMaxPayload + 1 bytes without writing data. The unchanged
    // size afterwards shows that the file was not rewritten.
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(ciphertext::kMaxPayload + 1)), 0);
    EXPECT_FALSE(m_cipher.EncryptFile(Wide(big)));
    struct stat status {};
    ASSERT_EQ(::stat(big.c_str(), &status), 0);
    EXPECT_EQ(static_cast<uint64_t>(status.st_size), ciphertext::kMaxPayload + 1);
}

TEST_F(LTripleDESCipherFileTest, ASymbolicLinkStaysALink)
{
    const std::string target = Path("target");
    const std::string link = Path("link");
    Write(target, "through a link");
    // Enciphering through the link must rewrite the target, not replace the link with a regular
    // file.
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_TRUE(m_cipher.EncryptFile(Wide(link)));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Read(target).substr(0, 11), "HiHhdlhxAwr");
    ASSERT_TRUE(m_cipher.DecryptFile(link.c_str()));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Read(target), "through a link");
}

// ---- Streams and lists --------------------------------------------------------------------------

TEST(LTripleDESCipherStreamTest, MemoryAndOtherTargets)
{
    LTripleDESCipher cipher("stream key");
    LMemoryStream source;
    source.Write("skip:payload", 12);
    // The payload is "payload", 7 bytes. With the prefix that is 11 bytes, so two blocks and 20
    // characters after the 11-character marker, which gives the 31 below.
    source.SetPosition(5);  // the payload starts at the position
    LMemoryStream memory;
    // The target's 49 bytes of old content shrink to 31, which shows the result replaces the
    // target rather than overwriting only its start.
    memory.Write("old content that is longer than the result......", 49);
    ASSERT_TRUE(cipher.EncryptStream(source, memory));
    // The memory target is left just after the marker, so it can be deciphered at once.
    EXPECT_EQ(memory.GetPosition(), 11u);
    EXPECT_EQ(memory.GetSize(), 11u + 20u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory.GetMemory()), 11), "HiHhdlhxAwr");
    LMemoryStream payload;
    // The "<" written first stays in front of the result, so DecryptStream writes at the target's
    // position and does not clear it.
    payload.Write("<", 1);
    ASSERT_TRUE(cipher.DecryptStream(memory, payload));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.GetMemory()), payload.GetSize()), "<payload");

    char pattern[] = "/tmp/lhost-cipher-stream-XXXXXX";
    // mkstemp makes a unique file; it is closed at once so LFileStream can open it by name.
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ::close(fd);
    {
        const std::string path = pattern;
        LFileStream file(Wide(path), LFileStream::kModeReadWrite);
        source.SetPosition(5);
        ASSERT_TRUE(cipher.EncryptStream(source, file));
        // Unlike the memory target, the file stream is left at 0, so the test moves past the
        // marker itself before deciphering.
        EXPECT_EQ(file.GetPosition(), 0u);
        EXPECT_EQ(file.GetSize(), 31u);
        file.SetPosition(11);
        LMemoryStream back;
        ASSERT_TRUE(cipher.DecryptStream(file, back));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.GetMemory()), back.GetSize()), "payload");
    }
    ::unlink(pattern);

    // Nothing to encipher, or nothing that deciphers.
    LMemoryStream empty;
    EXPECT_FALSE(cipher.EncryptStream(empty, memory));
    source.SetPosition(12);
    // At position 12 of 12 the source has no bytes left, which counts as nothing to encipher.
    EXPECT_FALSE(cipher.EncryptStream(source, memory));
    EXPECT_FALSE(cipher.DecryptStream(empty, payload));
    memory.SetPosition(0);  // the marker is no text form
    EXPECT_FALSE(cipher.DecryptStream(memory, payload));
}

TEST(LTripleDESCipherStreamTest, ALengthPrefixOutOfRangeIsRefused)
{
    // Plain blocks whose prefix n is 0 or beyond the bytes after it,
    // enciphered with the same key and vector.
    LTripleDESCipher cipher("prefix");
    // "abcd" is 4 + 4 = 8 bytes, one block and 10 characters.
    const std::string good = S(cipher.EncryptString(A("abcd")));  // n = 4 of 4
    ASSERT_EQ(S(cipher.DecryptString(A(good))), "abcd");
    // "" is never enciphered, and 5 bytes need 2 blocks: a text of the
    // first block alone claims n = 5 with only 4 bytes after the prefix.
    const std::string five = S(cipher.EncryptString(A("abcde")));
    EXPECT_EQ(S(cipher.DecryptString(A(five.substr(0, 10)))), "");
    LMemoryStream source;
    source.Write(five.data(), 10);
    source.SetPosition(0);
    LMemoryStream target;
    EXPECT_FALSE(cipher.DecryptStream(source, target));
    // A refused text leaves the target empty.
    EXPECT_EQ(target.GetSize(), 0u);
}

TEST(LTripleDESCipherStreamTest, StringListsRoundTrip)
{
    LTripleDESCipher cipher("list key");
    LStringList list;
    // The lines hold non-ASCII UTF-16 text, so the round trip must keep more than ASCII.
    list.Add(u"第一行");
    list.Add(u"second line");
    list.Add(u"汉字 = 值");
    LMemoryStream enciphered;
    ASSERT_TRUE(cipher.EncryptStrings(list, enciphered));
    LStringList back;
    // After DecryptStrings the list holds 3 lines, so "stale" is replaced, not kept.
    back.Add(u"stale");
    // EncryptStrings also writes the 11-character marker, which is skipped here.
    enciphered.SetPosition(11);
    ASSERT_TRUE(cipher.DecryptStrings(enciphered, back));
    ASSERT_EQ(back.Count(), 3);
    EXPECT_EQ(std::u16string(back[0]), u"第一行");
    EXPECT_EQ(std::u16string(back[1]), u"second line");
    EXPECT_EQ(std::u16string(back[2]), u"汉字 = 值");

    // From the text form without the marker.
    const std::string text(reinterpret_cast<const char*>(enciphered.GetMemory()) + 11, enciphered.GetSize() - 11);
    LStringList fromText;
    ASSERT_TRUE(cipher.DecryptStrings(A(text), fromText));
    EXPECT_EQ(fromText.Count(), 3);
    LStringList empty;
    // An empty list is refused, like an empty stream.
    EXPECT_FALSE(cipher.EncryptStrings(empty, enciphered));
    EXPECT_FALSE(LTripleDESCipher("wrong").DecryptStrings(A(text), fromText));
    // A failed decipher leaves the list as it was.
    EXPECT_EQ(fromText.Count(), 3);
}

}  // namespace
