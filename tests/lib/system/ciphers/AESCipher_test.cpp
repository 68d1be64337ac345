/*
 * Tests LAESCipher, which frames a payload as a 4-byte little-endian length, the bytes and zero
 * padding, then encrypts whole 16-byte blocks with AES-128, or with AES-256 when the second
 * constructor argument is true. The result comes out as raw bytes or as text of 20 characters per
 * block. Keys are cut or zero-padded to 16 or 32 bytes. Decryption gives an empty string or false
 * for malformed text, a wrong width, a wrong key or a zero length. Output streams are left rewound
 * to 0.
 */
#include "lib/system/ciphers/AESCipher.h"

#include "lib/core/streams/QuoteStream.h"
#include "lib/core/streams/Stream.h"
#include "lib/system/ciphers/AESCore.h"
#include "lib/system/ciphers/CipherText.h"
#include "tests/lib/system/ciphers/cipher_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using ciphertest::Bytes;
using ciphertest::Hex;

using ciphertest::A;
using ciphertest::S;

std::string Contents(const LMemoryStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.GetMemory()), stream.GetSize());
}

// The raw cipher bytes of a payload.
std::string Binary(LAESCipher& cipher, const std::string& payload)
{
    LMemoryStream source;
    source.Write(payload.data(), static_cast<uint32_t>(payload.size()));
    LMemoryStream target;
    EXPECT_TRUE(cipher.EncryptBinaryStream(source, target));
    // The target is expected rewound, so callers can read the result at once.
    EXPECT_EQ(target.GetPosition(), 0u);
    return Contents(target);
}

TEST(LAESCipherTest, TextSizes)
{
    for (bool wide : {false, true}) {
        LAESCipher cipher("abc", wide);
        // Text length is (4 + n + 15) / 16 * 20. Twelve bytes plus the 4-byte length fill one
        // block and give 20 characters; thirteen need two blocks and give 40.
        EXPECT_EQ(S(cipher.EncryptString(A(std::string(12, 'x')))).size(), 20u);
        EXPECT_EQ(S(cipher.EncryptString(A(std::string(13, 'x')))).size(), 40u);
        const std::string empty = S(cipher.EncryptString(A("")));
        // Even an empty payload takes one block to hold its length.
        EXPECT_EQ(empty.size(), 20u);
        // It deciphers to n = 0, which is refused.
        EXPECT_EQ(S(cipher.DecryptString(A(empty))), "");
        // Empty text also decrypts to an empty string.
        EXPECT_EQ(S(cipher.DecryptString(A(""))), "");
    }
}

TEST(LAESCipherTest, GoldenCipherBytes)
{
    struct Case {
        const char* key;
        bool wide;
        const char* payload;
        const char* cipher;
    };
    const Case cases[] = {
        {"abc", false, "test", "EE484E2BE4F1EBD7AD9DB3032B712F44"},
        {"0123456789abcdef", false, "hello world", "7A68A7F02671225481E074F325E760BD"},
        {"abc", true, "test", "820DAE6AA56435E13634ED4FB0D71A66"},
        {"0123456789abcdefghijklmnopqrstuv", true, "hello world", "6EAE81036DCC79B0044FFE525EF636CB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cipher);
        LAESCipher cipher(c.key, c.wide);
        EXPECT_EQ(Hex(Binary(cipher, c.payload)), c.cipher);
        const std::vector<uint8_t> bytes = Bytes(c.cipher);
        // The text form must equal the golden raw bytes passed through ciphertext::Encode with the
        // AES alphabet.
        EXPECT_EQ(S(cipher.EncryptString(A(c.payload))),
                  ciphertext::Encode(bytes.data(), bytes.size(), ciphertext::AESAlphabet()));
    }
    // The digits of EE484E2B E4F1EBD7 AD9DB303 2B712F44 in radix 90 (from
    // Python's struct and divmod) pin the alphabet.
    EXPECT_EQ(S(LAESCipher("abc", false).EncryptString(A("test"))), ">]^*/e287[r$5z!#[7K5");
}

TEST(LAESCipherTest, RoundTripsInBothWidths)
{
    std::mt19937 random(11);
    std::string big(1 << 20, '\0');
    for (char& c : big)
        c = static_cast<char>(random());
    // An embedded zero, high bytes and a single byte: the length prefix, not a terminator, bounds
    // the plaintext.
    const std::string cases[] = {std::string("a\0b\x80\xFF", 5), "\xBA\xBA\xD7\xD6", "x", big};
    for (bool wide : {false, true}) {
        LAESCipher cipher("round trip key", wide);
        for (const std::string& plain : cases) {
            const std::string text = S(cipher.EncryptString(A(plain)));
            // For 5 bytes, (4 + 5 + 15) / 16 * 20 = 20. For the 1 MiB case, (4 + 1048576 + 15) /
            // 16 = 65537 blocks, which is 1310740 characters.
            ASSERT_EQ(text.size(), (4 + plain.size() + 15) / 16 * 20);
            // Only the first 16 bytes go into the failure message, which keeps it short.
            ASSERT_EQ(S(cipher.DecryptString(A(text))), plain) << Hex(plain.substr(0, 16));
        }
    }
}

TEST(LAESCipherTest, AShortAES256KeyIsPaddedWithZeros)
{
    LAESCipher cipher("01234567890123456789", true);
    // The expected block uses the same 20 key bytes followed by 12 zeros.
    std::vector<uint8_t> key(32, 0);
    for (int i = 0; i < 20; ++i)
        key[i] = static_cast<uint8_t>("01234567890123456789"[i]);
    uint32_t rk[60];
    AESExpandKey256(key.data(), rk);
    // The frame for "abc": the length 3 as four little-endian bytes, the payload, then zeros to
    // the end of the block.
    const uint8_t framed[16] = {3, 0, 0, 0, 'a', 'b', 'c'};
    uint8_t expected[16];
    AESEncryptBlock256(framed, rk, expected);
    EXPECT_EQ(Hex(Binary(cipher, "abc")), Hex(expected, 16));
    // AES-128 uses bytes 0-15 only, AES-256 bytes 0-31.
    LAESCipher shortKey("0123456789abcdef", false);
    LAESCipher longKey("0123456789abcdefXYZ", false);
    EXPECT_EQ(Binary(shortKey, "abc"), Binary(longKey, "abc"));
    LAESCipher wide32("0123456789abcdef0123456789abcdef", true);
    LAESCipher wide33("0123456789abcdef0123456789abcdef!", true);
    EXPECT_EQ(Binary(wide32, "abc"), Binary(wide33, "abc"));
}

TEST(LAESCipherTest, StreamsRoundTripAndStopAtTheFirstZeroByte)
{
    LAESCipher cipher("streams", false);
    LMemoryStream source;
    source.Write("whole source", 12);  // rewound: its position does not matter
    LMemoryStream text;
    ASSERT_TRUE(cipher.EncryptStream(source, text));
    EXPECT_EQ(text.GetPosition(), 0u);
    // Twelve bytes plus the length make one block, so 20 characters.
    EXPECT_EQ(text.GetSize(), 20u);
    // Whatever follows a zero byte is not part of the text.
    text.SetPosition(20);
    // Writing at 20 appends a zero byte and extra bytes after the text.
    text.Write("\0trailing", 9);
    LMemoryStream plain;
    plain.Write("stale bytes", 11);
    plain.SetPosition(0);
    ASSERT_TRUE(cipher.DecryptStream(text, plain));
    // The decrypted target is also rewound to 0.
    EXPECT_EQ(plain.GetPosition(), 0u);
    EXPECT_EQ(Contents(plain), "whole source");

    LMemoryStream empty;
    EXPECT_FALSE(cipher.EncryptStream(empty, text));
    EXPECT_FALSE(cipher.DecryptStream(empty, plain));
    // A wrong key makes DecryptStream return false rather than give a payload.
    EXPECT_FALSE(LAESCipher("wrong", false).DecryptStream(text, plain));
}

TEST(LAESCipherTest, BinaryStreams)
{
    LAESCipher cipher("binary", true);
    const std::string payload("\0\1\2binary\xFF", 10);
    const std::string raw = Binary(cipher, payload);
    // Ten payload bytes plus the 4-byte length fit one 16-byte block.
    ASSERT_EQ(raw.size(), 16u);
    LQuoteStream source(const_cast<char*>(raw.data()), raw.size(), false);
    LMemoryStream target;
    ASSERT_TRUE(cipher.DecryptBinaryStream(source, target));
    EXPECT_EQ(Contents(target), payload);
    EXPECT_EQ(target.GetPosition(), 0u);
    // 17 bytes are no whole number of blocks.
    const std::string seventeen = raw + "x";
    LQuoteStream odd(const_cast<char*>(seventeen.data()), seventeen.size(), false);
    LMemoryStream untouched;
    EXPECT_FALSE(cipher.DecryptBinaryStream(odd, untouched));
    // A refused stream leaves the target empty.
    EXPECT_EQ(untouched.GetSize(), 0u);
    LMemoryStream empty;
    EXPECT_FALSE(cipher.DecryptBinaryStream(empty, untouched));
}

TEST(LAESCipherTest, MalformedTextsGiveNothing)
{
    LAESCipher cipher("key", false);
    const std::string good = S(cipher.EncryptString(A("payload")));
    ASSERT_EQ(good.size(), 20u);
    std::string outside = good;
    // The test treats a backslash as a character outside the alphabet.
    outside[7] = '\\';
    // Also cut to 19, 15 and 10 characters and lengthened to 25; none of these lengths is a
    // multiple of 20.
    const std::string cases[] = {outside, good.substr(0, 19), good.substr(0, 15), good + "!!!!!", good.substr(0, 10)};
    for (const std::string& text : cases)
        EXPECT_EQ(S(cipher.DecryptString(A(text))), "") << text;
    // Text made with the AES-128 width does not decrypt with the AES-256 width and the same key.
    EXPECT_EQ(S(LAESCipher("key", true).DecryptString(A(good))), "");
}

}  // namespace
