/*
 * Tests the AES primitives against known answers. A key is expanded into a round-key array of 44
 * words for AES-128 or 60 for AES-256, and then blocks are encrypted one at a time. For decryption
 * the same array is inverted in place first, so the inversion has to come after any encryption
 * with it. Stream helpers encrypt only whole 16-byte blocks, each on its own. They fail on an
 * empty source, on a short read and on a target that refuses a block.
 */
#include "lib/system/ciphers/AESCore.h"

#include "lib/core/streams/QuoteStream.h"
#include "lib/core/streams/Stream.h"
#include "lib/system/ciphers/DESCore.h"
#include "tests/lib/system/ciphers/cipher_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ciphertest::Bytes;
using ciphertest::Hex;

// Bytes 0 through n - 1, used as 16- and 32-byte keys and as plain data.
std::vector<uint8_t> Counting(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

TEST(AESCoreTest, KnownAnswersAndTheirInverse)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> key;
        std::string plain;
        std::string cipher;
    };
    const Case cases[] = {
        {"FIPS-197 B",
         Bytes("2B7E151628AED2A6ABF7158809CF4F3C"),
         "3243F6A8885A308D313198A2E0370734",
         "3925841D02DC09FBDC118597196A0B32"},
        {"FIPS-197 C.1", Counting(16), "00112233445566778899AABBCCDDEEFF", "69C4E0D86A7B0430D8CDB78070B4C55A"},
        {"FIPS-197 C.3", Counting(32), "00112233445566778899AABBCCDDEEFF", "8EA2B7CA516745BFEAFC49904B496089"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> plain = Bytes(c.plain);
        uint8_t out[16];
        uint8_t back[16];
        // Sixty words fit the AES-256 schedule; AES-128 fills only the first 44.
        uint32_t rk[60];
        if (c.key.size() == 16) {
            AESExpandKey128(c.key.data(), rk);
            AESEncryptBlock128(plain.data(), rk, out);
            // The schedule is overwritten in place, so it is inverted only after encrypting;
            // decryption needs the inverted form.
            AESInvertKey128(rk);
            AESDecryptBlock128(out, rk, back);
        } else {
            AESExpandKey256(c.key.data(), rk);
            AESEncryptBlock256(plain.data(), rk, out);
            AESInvertKey256(rk);
            AESDecryptBlock256(out, rk, back);
        }
        EXPECT_EQ(Hex(out, 16), c.cipher);
        EXPECT_EQ(Hex(back, 16), c.plain);
    }
}

TEST(AESCoreTest, KeyExpansionBytesOfFips197AppendixA)
{
    const std::vector<uint8_t> key = Bytes("2B7E151628AED2A6ABF7158809CF4F3C");
    uint32_t rk[44];
    AESExpandKey128(key.data(), rk);
    // Read as bytes, the expected hex shows the schedule keeps key bytes in order in memory, and
    // the first 16 bytes are the key itself.
    const auto* bytes = reinterpret_cast<const uint8_t*>(rk);
    // Word 4 is the first derived word, and word 43 is the last of the 44.
    EXPECT_EQ(Hex(bytes + 4 * 4, 4), "A0FAFE17");
    EXPECT_EQ(Hex(bytes + 4 * 43, 4), "B6630CA6");
    EXPECT_EQ(Hex(bytes, 16), "2B7E151628AED2A6ABF7158809CF4F3C");

    // FIPS-197 A.3: the last word of the AES-256 expansion.
    const std::vector<uint8_t> key256 = Bytes("603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4");
    uint32_t rk256[60];
    AESExpandKey256(key256.data(), rk256);
    // Word 59 is the last of the 60, and word 8 is the first one derived from the 32-byte key.
    EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(rk256) + 4 * 59, 4), "706C631E");
    EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(rk256) + 4 * 8, 4), "9BA35411");
}

TEST(AESCoreTest, StreamsProcessWholeBlocksOnly)
{
    const std::vector<uint8_t> key = Counting(16);
    // 20 bytes: one block, the last 4 ignored.
    LMemoryStream source;
    const std::vector<uint8_t> plain = Bytes("00112233445566778899AABBCCDDEEFF 01020304");
    source.Write(plain.data(), static_cast<uint32_t>(plain.size()));
    source.SetPosition(0);
    LMemoryStream target;
    EXPECT_TRUE(AESEncryptStream128(source, key.data(), target));
    EXPECT_EQ(Hex(target.GetMemory(), target.GetSize()), "69C4E0D86A7B0430D8CDB78070B4C55A");
    // Only the whole block is consumed, so the 4-byte tail stays unread.
    EXPECT_EQ(source.GetPosition(), 16u);

    // The ciphertext is rewound before it becomes the decryption source.
    target.SetPosition(0);
    LMemoryStream back;
    EXPECT_TRUE(AESDecryptStream128(target, key.data(), back));
    EXPECT_EQ(Hex(back.GetMemory(), back.GetSize()), "00112233445566778899AABBCCDDEEFF");

    // An empty source.
    LMemoryStream empty;
    // An empty source counts as failure.
    EXPECT_FALSE(AESEncryptStream128(empty, key.data(), target));
    // A tail shorter than a block alone.
    LMemoryStream short4;
    short4.Write("abcd", 4);
    short4.SetPosition(0);
    // Four bytes make no block, yet the call returns true, unlike the empty source.
    EXPECT_TRUE(AESEncryptStream256(short4, Counting(32).data(), target));

    // A target that takes fewer than 16 bytes.
    std::string five(5, '\0');
    LQuoteStream small(five.data(), five.size(), false);
    source.SetPosition(0);
    // The 5-byte target cannot take the first 16-byte block, so the call fails.
    EXPECT_FALSE(AESEncryptStream128(source, key.data(), small));
    // A source that delivers fewer than it claims: read from a later
    // position while the size counts the whole.
    source.SetPosition(10);
    LMemoryStream sink;
    EXPECT_FALSE(AESEncryptStream128(source, key.data(), sink));
}

TEST(AESCoreTest, AES256StreamsRoundTrip)
{
    const std::vector<uint8_t> key = Counting(32);
    uint32_t rk[60];
    AESExpandKey256(key.data(), rk);
    LMemoryStream source;
    const std::vector<uint8_t> plain = Counting(64);
    source.Write(plain.data(), 64);
    source.SetPosition(0);
    LMemoryStream cipher;
    EXPECT_TRUE(AESEncryptStream256(source, rk, cipher));
    // Each block on its own (ECB): block 2 equals a single block call.
    uint8_t single[16];
    // Blocks count from 0, so block 2 starts at byte 32.
    AESEncryptBlock256(plain.data() + 32, rk, single);
    EXPECT_EQ(Hex(cipher.GetMemory() + 32, 16), Hex(single, 16));
    // The same array is inverted in place before decrypting.
    AESInvertKey256(rk);
    cipher.SetPosition(0);
    LMemoryStream back;
    EXPECT_TRUE(AESDecryptStream256(cipher, rk, back));
    EXPECT_EQ(Hex(back.GetMemory(), back.GetSize()), Hex(plain));
    CipherWipe(rk, sizeof rk);
}

}  // namespace
