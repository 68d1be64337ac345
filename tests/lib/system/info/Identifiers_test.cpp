/*
 * Checks HashBuffer and HashString against fixed LPoint values, including how HashString clips its
 * count and treats null, then the shape of CreateGuidString's text and the byte order GuidToString
 * prints.
 */
#include "lib/system/info/Identifiers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

TEST(HashBufferTest, Values)
{
    struct Case {
        std::string bytes;
        int x;
        int y;
    };
    // "abc" gives the same pair here as HashString gives for u"abc", since HashString hashes the
    // narrow form.
    const Case cases[] = {
        {"\x41", 65, 65},
        {"\xFF", 100, 102},
        {"", 0, 0},
        {"abc", 0, 43},
        {"The quick brown fox jumps over the lazy dog", 1, 13},
        {std::string(10, '\x80'), 30, 26},
    };
    for (const Case& c : cases) {
        const LPoint p = HashBuffer(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(p.x, c.x) << c.bytes;
        EXPECT_EQ(p.y, c.y) << c.bytes;
    }
}

TEST(HashStringTest, HashesTheNarrowFormAndClipsTheCount)
{
    struct Case {
        const char16_t* text;
        int count;
        int x;
        int y;
    };
    // The count is in UTF-16 units before conversion: "abcdef" with 3 matches "abc", and counts
    // past the terminator stop there. Zero, negative counts and a null text all give 0 and 0.
    const Case cases[] = {
        {u"中文", 2, 1, 88},  // GB18030 D6 D0 CE C4
        {u"abc", 3, 0, 43},
        {u"abc", 1000, 0, 43},  // clipped at the terminator
        {u"abcdef", 3, 0, 43},
        {u"abc", 0, 0, 0},
        {u"abc", -4, 0, 0},
        {nullptr, 3, 0, 0},
    };
    for (const Case& c : cases) {
        const LPoint p = HashString(c.text, c.count);
        EXPECT_EQ(p.x, c.x) << c.count;
        EXPECT_EQ(p.y, c.y) << c.count;
    }
}

TEST(GuidStringTest, FormOfANewGuid)
{
    for (int round = 0; round < 20; ++round) {
        const std::string text = CreateGuidString();
        ASSERT_EQ(text.size(), 36u) << text;
        for (size_t i = 0; i < text.size(); ++i) {
            // Hyphens sit at 8, 13, 18 and 23 of the 36 characters; every other character is a
            // lowercase hex digit.
            if (i == 8 || i == 13 || i == 18 || i == 23)
                EXPECT_EQ(text[i], '-') << text;
            else
                EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(text[i])) && !std::isupper(text[i])) << text;
        }
        EXPECT_EQ(text[14], '4') << text;  // version 4
    }
    // Two new GUIDs must differ.
    EXPECT_NE(std::string(CreateGuidString()), std::string(CreateGuidString()));
}

TEST(GuidStringTest, TextOfKnownBytes)
{
    // The fields of GUID hold the bytes most significant first, so the text
    // is that of the 16 bytes in order.
    const GUID counting = {0x00010203, 0x0405, 0x0607, {0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}};
    EXPECT_EQ(std::string(GuidToString(counting)), "00010203-0405-0607-0809-0a0b0c0d0e0f");
    // Letters print lowercase, as in CreateGuidString's text.
    const GUID high = {0xdeadbeef, 0x0123, 0x4567, {0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98}};
    EXPECT_EQ(std::string(GuidToString(high)), "deadbeef-0123-4567-89ab-cdeffedcba98");
}

}  // namespace
