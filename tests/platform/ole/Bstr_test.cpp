#include "platform/ole/Bstr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

uint32_t Prefix(BSTR text)
{
    uint32_t prefix = 0;
    std::memcpy(&prefix, reinterpret_cast<const char*>(text) - 4, 4);
    return prefix;
}

TEST(BstrTest, LengthPrefixAndTerminator)
{
    const struct {
        BSTR text;
        uint32_t bytes;
        std::u16string units;
    } cases[] = {
        {SysAllocString(u"ab\u4E2D"), 6, u"ab\u4E2D"},
        {SysAllocString(u""), 0, u""},
        {SysAllocStringLen(u"a\0b", 3), 6, std::u16string(u"a\0b", 3)},  // embedded NUL kept
        {SysAllocStringLen(u"abcdef", 2), 4, u"ab"},
        {SysAllocStringLen(nullptr, 3), 6, std::u16string(3, u'\0')},
        {SysAllocStringByteLen("abc", 3), 3, u"\u6261"},  // odd byte count: one whole unit
        {SysAllocStringByteLen(nullptr, 4), 4, std::u16string(2, u'\0')},
    };
    for (const auto& c : cases) {
        ASSERT_NE(nullptr, c.text);
        EXPECT_EQ(c.bytes, Prefix(c.text));
        EXPECT_EQ(c.bytes, SysStringByteLen(c.text));
        EXPECT_EQ(c.bytes / 2, SysStringLen(c.text));
        EXPECT_EQ(c.units, std::u16string(c.text, SysStringLen(c.text)));
        // A NUL unit follows the bytes, even after an odd count.
        const char* bytes = reinterpret_cast<const char*>(c.text);
        EXPECT_EQ(0, bytes[c.bytes]);
        EXPECT_EQ(0, bytes[c.bytes + 1]);
        SysFreeString(c.text);
    }
}

TEST(BstrTest, NullAndOversizedTexts)
{
    EXPECT_EQ(nullptr, SysAllocString(nullptr));
    EXPECT_EQ(0u, SysStringLen(nullptr));
    EXPECT_EQ(0u, SysStringByteLen(nullptr));
    SysFreeString(nullptr);
    // Sizes whose prefix and terminator would not fit 32 bits are refused
    // before anything is allocated.
    EXPECT_EQ(nullptr, SysAllocStringLen(nullptr, 0x7FFFFFFF));
    EXPECT_EQ(nullptr, SysAllocStringByteLen(nullptr, 0xFFFFFFFF));
    EXPECT_EQ(nullptr, SysAllocStringByteLen(nullptr, 0xFFFFFFFA));
}

}  // namespace
