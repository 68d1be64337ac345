// Base64 of narrow texts: the standard vectors, round trips of every byte
// value against Python's base64 module, and the lenient decoder.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "lib/base/text/LString.h"
#include "tests/support/hex_text.h"

using namespace std::string_literals;

namespace {

// Reads two hex digits at a time: "00ff" gives the bytes 0x00 and 0xFF. The i + 1 < size bound
// drops an odd final digit, and a non-hex pair makes std::stoi throw.
std::string FromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

using testsupport::LowerHex;

// assign copies the whole std::string, NULs included. Reading the result through c_str is enough
// because Base64 output never holds a NUL.
std::string Encode(const std::string& bytes)
{
    LStringA text;
    text.assign(bytes);
    return LStringA(text.EncodeBase64().c_str());
}

// data and size keep NULs in the decoded bytes, which the "\0\0\0" vector needs.
std::string Decode(const std::string& text)
{
    LStringA base64;
    base64.assign(text);
    const LStringA decoded = base64.DecodeBase64();
    return std::string(decoded.data(), decoded.size());
}

TEST(LStringBase64Test, EncodesTheStandardVectors)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"A", "QQ=="},
        {"AB", "QUI="},
        {"ABC", "QUJD"},
        {"\0\0\0"s, "AAAA"},
    };
    for (const auto& [bytes, base64] : cases) {
        SCOPED_TRACE(LowerHex(bytes));
        EXPECT_EQ(Encode(bytes), base64);
        EXPECT_EQ(Decode(base64), bytes);
    }
}

TEST(LStringBase64Test, RoundTripsEveryByteAndEmbeddedNuls)
{
    // Each fixture line holds hex bytes, a tab, then their expected Base64 text.
    std::ifstream in(std::string(LHOST_TEST_DATA_DIR) + "/base64_fixture.txt");
    ASSERT_TRUE(in) << "base64_fixture.txt";
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        const std::string bytes = FromHex(line.substr(0, tab));
        const std::string base64 = line.substr(tab + 1);
        SCOPED_TRACE(line.substr(0, tab));
        EXPECT_EQ(Encode(bytes), base64);
        // Comparing as hex makes failures with NULs or high bytes print readably.
        EXPECT_EQ(LowerHex(Decode(base64)), LowerHex(bytes));
        ++count;
    }
    // The line count keeps an empty or truncated fixture from passing silently.
    EXPECT_EQ(count, 8);
}

TEST(LStringBase64Test, DecodingIsLenient)
{
    // "QR==": Q is 16 and R is 17, giving the bits 010000 010001. The first eight form 0x41 'A',
    // and the remaining 0001 is dropped. A lone "Q" holds only six bits, which is no whole byte,
    // so it decodes to nothing.
    const std::pair<std::string, std::string> cases[] = {
        {"QUJD", "ABC"},
        {"QUI=", "AB"},
        {"QUI", "AB"},
        {"QQ", "A"},
        {"Q", ""},
        {"QUJD QUJD", "ABC"},  // a blank stops decoding
        {"QUJD\r\nQUJD", "ABC"},
        {"QUJD=QUJD", "ABC"},
        {"=QUJD", ""},
        {"QR==", "A"},          // leftover bits ignored
        {"QUJ\xC3QUJD", "AB"},  // bytes from 0x80 stop decoding too
        {"\xFF", ""},
        {"Zm9v-_", "foo"},  // the URL-safe characters are foreign
    };
    for (const auto& [text, bytes] : cases) {
        SCOPED_TRACE(LowerHex(text));
        EXPECT_EQ(LowerHex(Decode(text)), LowerHex(bytes));
    }
}

TEST(LStringBase64Test, AlphabetAndCharacterClass)
{
    EXPECT_EQ(std::string(Base64Alphabet).size(), 64u);
    int members = 0;
    // The loop covers every char value, including the negative ones for bytes from 0x80. These
    // must never be members, hence the c >= 0 guard on the expected side.
    for (int c = -128; c < 128; ++c) {
        const bool member = IsBase64Char(static_cast<char>(c));
        members += member;
        EXPECT_EQ(member, c >= 0 && std::string(Base64Alphabet).find(static_cast<char>(c)) != std::string::npos) << c;
    }
    // Exactly 64 members means no character outside the alphabet is accepted.
    EXPECT_EQ(members, 64);
}

}  // namespace
