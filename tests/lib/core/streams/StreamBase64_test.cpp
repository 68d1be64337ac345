// Base64 over streams. The encodings come from RFC 4648 and from Python's
// base64.b64encode with CR LF inserted after every 76 characters.
#include "lib/core/streams/Stream.h"

#include "tests/lib/core/streams/stream_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using streamtest::Contents;

// The encoder appends a NUL after the text, so expectations add kZero.
std::string Encoded(const std::string& bytes)
{
    LMemoryStream stream;
    stream.WriteBase64Encoded(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()));
    return Contents(stream);
}

std::string Decoded(const std::string& text)
{
    LMemoryStream stream;
    stream.WriteBase64Decoded(text.data(), static_cast<int>(text.size()));
    return Contents(stream);
}

// Byte i of the Python inputs: (i * 37 + 11) & 0xFF.
std::string Sample(size_t n)
{
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    return bytes;
}

// The single NUL the encoder writes after its text.
const std::string kZero(1, '\0');

TEST(StreamBase64Test, EncodesTheRfcVectors)
{
    const std::pair<const char*, const char*> vectors[] = {
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, text] : vectors) {
        EXPECT_EQ(Encoded(plain), text + kZero) << plain;
        EXPECT_EQ(Decoded(text), plain) << text;
    }
}

TEST(StreamBase64Test, BreaksLinesAfterEvery76CharactersAsPythonDoes)
{
    // 76 characters, which encode 57 bytes.
    const std::string line1 = "CzBVep/E6Q4zWH2ix+wRNluApcrvFDleg6jN8hc8YYar0PUaP2SJrtP4HUJnjLHW+yBFao+02f4";
    // 56 bytes end in one '=' and 57 fill the line exactly. Both are followed by CR LF, and 58
    // bytes start a second line.
    const std::pair<size_t, std::string> cases[] = {
        {1, "Cw=="},
        {2, "CzA="},
        {3, "CzBV"},
        {56, line1 + "=\r\n"},
        {57, line1 + "j\r\n"},
        {58, line1 + "j\r\nSA=="},
        {114, line1 + "j\r\nSG2St9wBJktwlbrfBClOc5i94gcsUXabwOUKL1R5nsPoDTJXfKHG6xA1Wn+kye4TOF2Cp8zxFjtg\r\n"},
    };
    for (const auto& [n, text] : cases) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Encoded(Sample(n)), text + kZero);
        EXPECT_EQ(Decoded(text), Sample(n));
    }
}

TEST(StreamBase64Test, WrittenLengthFollowsTheSizeRule)
{
    for (size_t n = 1; n <= 400; ++n) {
        const std::string text = Encoded(Sample(n));
        // Example: n = 58 gives 4 * 20 + 2 * 1 + 1 = 83, that is 76 characters, CR LF, 4
        // characters and the NUL.
        ASSERT_EQ(text.size(), 4 * ((n + 2) / 3) + 2 * ((n + 2) / 57) + 1) << n;
        ASSERT_EQ(text.back(), '\0') << n;
        ASSERT_EQ(Decoded(text), Sample(n)) << n;
    }
}

TEST(StreamBase64Test, TheSixteenBitFormTakesLowBytes)
{
    // Only the low bytes 0x61, 0x62 and 0x63 are encoded, which is "abc".
    const std::vector<uint16_t> elements = {0x1261, 0xFF62, 0x0063};
    LMemoryStream stream;
    stream.WriteBase64Encoded(elements.data(), 3);
    EXPECT_EQ(Contents(stream), "YWJj" + kZero);
}

TEST(StreamBase64Test, EmptyOrNullInputWritesNothing)
{
    LMemoryStream stream;
    const BYTE byte = 'a';
    // A count of zero or below, or a null pointer, writes nothing for both the encoder and the
    // decoder.
    stream.WriteBase64Encoded(&byte, 0);
    stream.WriteBase64Encoded(&byte, -1);
    stream.WriteBase64Encoded(static_cast<const BYTE*>(nullptr), 3);
    stream.WriteBase64Encoded(static_cast<const uint16_t*>(nullptr), 3);
    stream.WriteBase64Decoded(nullptr, 4);
    stream.WriteBase64Decoded("YWJj", 0);
    stream.WriteBase64Decoded("YWJj", -1);
    EXPECT_EQ(stream.GetSize(), 0u);
}

TEST(StreamBase64Test, DecodingIsLenient)
{
    struct Case {
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {"YW\r\nJj", "abc"},
        {"QQ==", "A"},
        {"QUI", "AB"},
        {"QQ", "A"},
        {"Q", ""},
        {" Y W\tJ j ", "abc"},
        {"=Y=WJj", "abc"},   // '=' in the first or second place is skipped
        {"YW=Jj", "a"},      // in the third place it ends the text
        {"QUI=YWJj", "AB"},  // and in the fourth
        {"QQ==YWJj", "A"},
        {"YW\xC3\xA9Jj", "abc"},  // bytes of 0x80 and above are skipped
        {"YWJjZA==", "abcd"},
        {"////", "\xFF\xFF\xFF"},
        {"+++", "\xFB\xEF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decoded(c.text), c.bytes) << c.text;
    }
    // Only length characters are read.
    LMemoryStream stream;
    stream.WriteBase64Decoded("YWJjZA==", 4);
    EXPECT_EQ(Contents(stream), "abc");
}

}  // namespace
