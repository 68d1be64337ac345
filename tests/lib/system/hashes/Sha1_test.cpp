/*
 * Checks the streaming SHA-1 calls (SHA1Init, SHA1Update, SHA1Final) against published digests and
 * against libcrypto's one-shot SHA1, with messages fed whole and in random pieces, then drives
 * each block function directly over messages that BlocksHex pads itself. Further tests check that
 * SHA1Final zeroes the context, that eight threads hashing at once all get correct digests, and
 * how HmacSha1 treats long keys and the digest length it is given. Digests are compared as hex
 * with the separating spaces removed.
 */
#include "lib/system/hashes/Sha1.h"

#include "lib/system/hashes/Sha1Internal.h"

#include "tests/lib/system/system_test_support.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using systemtest::Hex;

// Hex separates bytes with spaces, as in "ef fc df"; removing them gives the unbroken 40-character
// form the expectations use.
std::string DigestHex(const uint8_t* digest, size_t length = kSha1DigestSize)
{
    std::string text = Hex(digest, length);
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

std::string Sha1Hex(const std::string& message)
{
    SHA1_CTX context;
    SHA1Init(&context);
    SHA1Update(&context, message.data(), message.size());
    uint8_t digest[kSha1DigestSize];
    SHA1Final(digest, &context);
    return DigestHex(digest);
}

// Reads two characters per byte; an odd trailing character is dropped because the loop needs both
// of a pair.
std::string Unhex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

std::string ReferenceSha1(const std::string& message)
{
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest);
    return DigestHex(digest);
}

TEST(Sha1Test, PublishedVectors)
{
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sha1Hex(c.message), c.digest) << "length " << c.message.size();
}

TEST(Sha1Test, EqualsTheReferenceForEveryShortLengthWholeAndSplit)
{
    // A fixed seed keeps the messages, and so any failure, the same on every run.
    std::mt19937 random(180);
    // Every length up to 200 crosses the point where padding needs a second final block (after 55
    // bytes) and the ends of whole 64-byte blocks.
    for (size_t length = 0; length <= 200; ++length) {
        std::string message(length, '\0');
        for (char& c : message)
            c = static_cast<char>(random() & 0xFF);
        const std::string expected = ReferenceSha1(message);
        ASSERT_EQ(Sha1Hex(message), expected) << Hex(message);

        // The same bytes fed in random pieces, empty pieces included.
        SHA1_CTX context;
        SHA1Init(&context);
        for (size_t fed = 0; fed < length;) {
            // Pieces run from 0 to 69 bytes, clipped to what is left, so empty updates, partial
            // blocks and pieces spanning a block boundary all occur; for length 0 no update is
            // made at all.
            const size_t piece = std::min<size_t>(random() % 70, length - fed);
            SHA1Update(&context, message.data() + fed, piece);
            fed += piece;
        }
        uint8_t digest[kSha1DigestSize];
        SHA1Final(digest, &context);
        ASSERT_EQ(DigestHex(digest), expected) << Hex(message);
    }
}

// The digest of message through one block function, padded here.
std::string BlocksHex(sha1::BlocksFunction blocks, const std::string& message)
{
    // Padding is one 0x80 byte, zeros up to 56 mod 64, then the bit length in eight big-endian
    // bytes: "abc" becomes 4 bytes, padded to 56, plus 8 for one 64-byte block; a 56-byte message
    // becomes 57, padded to 120, plus 8 for two blocks.
    std::string padded = message;
    padded += '\x80';
    while (padded.size() % 64 != 56)
        padded += '\0';
    const uint64_t bits = static_cast<uint64_t>(message.size()) * 8;
    for (int shift = 56; shift >= 0; shift -= 8)
        padded += static_cast<char>(bits >> shift);
    // The standard SHA-1 starting state, which the block function updates in place.
    uint32_t state[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    blocks(state, reinterpret_cast<const uint8_t*>(padded.data()), padded.size() / 64);
    uint8_t digest[kSha1DigestSize];
    // Each state word becomes four digest bytes, most significant first.
    for (int i = 0; i < 5; ++i) {
        for (int k = 0; k < 4; ++k)
            digest[4 * i + k] = static_cast<uint8_t>(state[i] >> (24 - 8 * k));
    }
    return DigestHex(digest);
}

// Both block functions (the processor's SHA extensions only where it has
// them) give the published digests and libcrypto's over many lengths, many
// blocks in one call included.
TEST(Sha1Test, EveryBlockFunctionGivesTheSameDigests)
{
    std::vector<std::pair<const char*, sha1::BlocksFunction>> functions = {{"portable", sha1::PortableBlocks}};
    // The extension function is checked only when the call returns one; otherwise only the
    // portable function is tested.
    if (sha1::ShaExtensionBlocksIfPresent() != nullptr)
        functions.emplace_back("SHA extensions", sha1::ShaExtensionBlocksIfPresent());
    std::mt19937 random(1801);
    std::vector<std::string> messages = {
        "", "abc", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", std::string(1000000, 'a')};
    // Lengths on each side of the one- and two-block padding limits, plus longer messages whose
    // blocks are all handed over in a single call.
    for (size_t length : {55, 56, 63, 64, 65, 119, 120, 127, 128, 1000, 4099}) {
        std::string message(length, '\0');
        for (char& c : message)
            c = static_cast<char>(random() & 0xFF);
        messages.push_back(message);
    }
    for (const auto& [name, function] : functions) {
        SCOPED_TRACE(name);
        for (const std::string& message : messages)
            EXPECT_EQ(BlocksHex(function, message), ReferenceSha1(message)) << "length " << message.size();
        EXPECT_EQ(BlocksHex(function, "abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
        EXPECT_EQ(BlocksHex(function, std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    }
}

TEST(Sha1Test, FinalWipesTheContext)
{
    SHA1_CTX context;
    SHA1Init(&context);
    SHA1Update(&context, "secret message", 14);
    uint8_t digest[kSha1DigestSize];
    SHA1Final(digest, &context);
    // A value-initialized context is the all-zero image SHA1Final must leave behind, so no message
    // state survives.
    const SHA1_CTX zero{};
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0);
}

// Each thread hashes its own message 50 times and counts mismatches in its own slot, so the
// threads share nothing but the code under test.
TEST(Sha1ThreadTest, EightThreadsHashAtOnce)
{
    std::vector<std::string> messages;
    std::vector<std::string> expected;
    for (int t = 0; t < 8; ++t) {
        // The length grows by 977 and the fill byte changes per thread, so every thread has a
        // different expected digest.
        messages.push_back(std::string(10000 + 977 * t, static_cast<char>('a' + t)));
        expected.push_back(ReferenceSha1(messages.back()));
    }
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                if (Sha1Hex(messages[t]) != expected[t])
                    ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

std::string Hmac(const std::string& key, const std::string& message, int digestLength = 20)
{
    uint8_t digest[kSha1DigestSize];
    // Bytes HmacSha1 leaves unwritten stay 0xEE and show up as "ee" pairs in the result.
    std::memset(digest, 0xEE, sizeof digest);
    HmacSha1(key.data(), key.size(), message.data(), message.size(), digest, digestLength);
    return DigestHex(digest);
}

TEST(HmacSha1Test, PublishedCases)
{
    struct Case {
        std::string key;
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(80, '\xaa'),
         "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::string(80, '\xaa'),
         "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        // Exactly 64 bytes: used as it is, not hashed.
        {std::string(64, 'k'), "msg", "1b372955c5162b8ba20a1974833498d3f7ec728a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hmac(c.key, c.message), c.digest) << "key length " << c.key.size();
}

// A 65-byte key must give the same HMAC as its own 20-byte SHA-1 digest used as the key, while a
// 64-byte key is used as it is, so replacing it with its digest changes the result.
TEST(HmacSha1Test, KeyLongerThanABlockIsItsDigest)
{
    std::string key(65, '\0');
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<char>(i * 7 + 1);
    const std::string hashedKey = Unhex(Sha1Hex(key));
    ASSERT_EQ(hashedKey.size(), 20u);
    EXPECT_EQ(Hmac(key, "message"), Hmac(hashedKey, "message"));
    // 64 bytes are not hashed.
    EXPECT_NE(Hmac(key.substr(0, 64), "message"), Hmac(Unhex(Sha1Hex(key.substr(0, 64))), "message"));
}

TEST(HmacSha1Test, DigestLengthLimitsWhatIsWritten)
{
    const std::string full = Hmac("Jefe", "what do ya want for nothing?");
    struct Case {
        int digestLength;
        std::string written;
    };
    // 10 writes the first ten bytes (20 hex characters) and leaves the rest 0xEE; 0 and negative
    // lengths write nothing; 40 is more than the digest holds and still gives exactly the 20
    // digest bytes.
    const Case cases[] = {
        {10, full.substr(0, 20) + std::string(20, 'e')},
        {0, std::string(40, 'e')},
        {-5, std::string(40, 'e')},
        {40, full},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hmac("Jefe", "what do ya want for nothing?", c.digestLength), c.written) << c.digestLength;
}

}  // namespace
