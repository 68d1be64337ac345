/*
 * Checks the MD5 and SHA-1 text helpers against known digests, the UTF-16 text GenerateHash writes
 * into a caller's buffer, the single log entry each GenerateHash failure leaves, and that
 * GenerateHmacSha1 returns the raw digest bytes rather than hex text.
 */
#include "lib/system/hashes/Digest.h"

#include "tests/lib/system/system_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class DigestTest : public systemtest::UtilityTest {};

TEST_F(DigestTest, ProviderDigestsAsUpperCaseText)
{
    struct Case {
        ALG_ID algorithm;
        std::string data;
        std::string digest;
    };
    const Case cases[] = {
        {CALG_MD5, "", "D41D8CD98F00B204E9800998ECF8427E"},
        {CALG_MD5, "abc", "900150983CD24FB0D6963F7D28E17F72"},
        {CALG_SHA1, "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {CALG_SHA1, "", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
    };
    for (const Case& c : cases) {
        const LStringA text = c.algorithm == CALG_MD5 ? GenerateMD5(c.data.data(), c.data.size())
                                                      : GenerateSHA1(c.data.data(), c.data.size());
        EXPECT_EQ(std::string(text), c.digest) << c.data;
        // Forty-one units hold the 40 hex characters of a SHA-1 digest plus the terminator; an MD5
        // digest needs 33.
        char16_t wide[41];
        ASSERT_TRUE(GenerateHash(c.data.data(), c.data.size(), c.algorithm, wide, 2 * (c.digest.size()) + 1));
        EXPECT_EQ(std::u16string(wide), systemtest::Wide(c.digest));
    }
    // Successful hashing logs nothing, checked once after all cases.
    EXPECT_TRUE(Entries().empty());
}

TEST_F(DigestTest, FailuresLogOneEntry)
{
    char16_t wide[41] = u"untouched";
    struct Case {
        const char* name;
        ALG_ID algorithm;
        size_t capacity;
        std::u16string entry;
    };
    // Each capacity is one unit below what the digest and its terminator need: 40 instead of 41
    // for SHA-1, 32 instead of 33 for MD5.
    const Case cases[] = {
        {"SHA-256 id", 0x800C, 41, u"2|GenerateHash|(-2146893816)Invalid algorithm specified"},
        {"one unit short for SHA-1", CALG_SHA1, 40, u"2|GenerateHash|(122)The data area passed is too small"},
        {"one unit short for MD5", CALG_MD5, 32, u"2|GenerateHash|(122)The data area passed is too small"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(GenerateHash("abc", 3, c.algorithm, wide, c.capacity)) << c.name;
        // Exactly one entry per failing call, so Entries() must report only what was logged since
        // it was last read.
        EXPECT_EQ(Entries(), std::vector<std::u16string>{c.entry}) << c.name;
    }
    // Nothing was written past the capacity of the short buffers.
    EXPECT_EQ(std::u16string(wide), u"untouched");
}

TEST_F(DigestTest, HmacTextHoldsTwentyRawBytes)
{
    const LStringA jefe = GenerateHmacSha1("Jefe", "what do ya want for nothing?");
    EXPECT_EQ(systemtest::Hex(jefe), "ef fc df 6a e5 eb 2f a2 d2 74 16 d5 f1 84 df 9c 25 9a 7c 79");
    // This digest holds a NUL byte, and the text keeps all 20 bytes.
    const LStringA withNul = GenerateHmacSha1("key", "m32");
    // Byte 12 of this digest is zero, so the size must come from the digest length and not from
    // searching for a terminator.
    ASSERT_EQ(withNul.size(), 20u);
    EXPECT_EQ(systemtest::Hex(withNul), "c8 77 da 6e f7 df 0d 03 c9 80 a3 ea 00 9c 62 14 79 69 55 51");
}

}  // namespace
