#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <string>
#include <vector>

#include "lib/imaging/LViewLayout.h"

namespace {

struct CellFields {
    float left, top, right, bottom;
    int a, b;
};

std::vector<CellFields> Fields(const LViewLayout& layout)
{
    std::vector<CellFields> fields;
    for (const LLayoutCell& c : layout.GetCells()) {
        fields.push_back({c.left, c.top, c.right, c.bottom, c.a, c.b});
    }
    return fields;
}

void ExpectCells(const LViewLayout& layout, const std::vector<CellFields>& expected)
{
    const std::vector<CellFields> actual = Fields(layout);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].left, expected[i].left) << i;
        EXPECT_EQ(actual[i].top, expected[i].top) << i;
        EXPECT_EQ(actual[i].right, expected[i].right) << i;
        EXPECT_EQ(actual[i].bottom, expected[i].bottom) << i;
        EXPECT_EQ(actual[i].a, expected[i].a) << i;
        EXPECT_EQ(actual[i].b, expected[i].b) << i;
    }
}

TEST(LViewLayoutTest, StandardTexts)
{
    struct Case {
        const char* text;
        int count;
        std::vector<CellFields> cells;
        const char* printed;
    };
    const Case cases[] = {
        {"2,3", 6, {{0, 0, 0, 0, 2, 3}}, "2,3"},
        {"0,3", 0, {}, ""},
        {"4", 0, {}, ""},                           // one number is the second: a stays 0
        {"2,3,", 6, {{0, 0, 0, 0, 2, 3}}, "2,3"},   // a trailing "," ends the second number
        {"1,2,3", 6, {{0, 0, 0, 0, 2, 3}}, "2,3"},  // every "," sets the first number
        {"", 0, {}, ""},
        {"99999999999,2", 2147483647, {{0, 0, 0, 0, 2147483647, 2}}, "2147483647,2"},
    };
    for (const Case& c : cases) {
        LViewLayout layout;
        ASSERT_TRUE(layout.FromString("STANDARD", c.text)) << c.text;
        EXPECT_EQ(layout.GetCount(), c.count) << c.text;
        ExpectCells(layout, c.cells);
        EXPECT_EQ(std::string(layout.ToString()), c.printed) << c.text;
    }
}

TEST(LViewLayoutTest, CustomTexts)
{
    const std::string two = "2|0.0,0.0,0.5,1.0,1,1|0.5,0.0,1.0,1.0,1,1|";
    LViewLayout layout;
    ASSERT_TRUE(layout.FromString("CUSTOM", two));
    EXPECT_EQ(layout.GetCount(), 2);
    ExpectCells(layout, {{0.0f, 0.0f, 0.5f, 1.0f, 1, 1}, {0.5f, 0.0f, 1.0f, 1.0f, 1, 1}});
    EXPECT_EQ(std::string(layout.ToString()), two);

    ASSERT_TRUE(layout.FromString("MY CUSTOM VIEW", "1|0.0,0.0,1.0,1.0,2,2|"));
    EXPECT_EQ(layout.GetCount(), 1);
    ExpectCells(layout, {{0.0f, 0.0f, 1.0f, 1.0f, 2, 2}});
    EXPECT_EQ(std::string(layout.ToString()), "1|0.0,0.0,1.0,1.0,2,2|");

    // A cell with a or b of 0 is skipped; the next cell keeps the values its
    // tokens do not give.
    ASSERT_TRUE(layout.FromString("CUSTOM", "3|0.1,0.2,0.3,0.4,0,2|0.5,0.6,0.7,0.8,3,4|0.9|"));
    EXPECT_EQ(layout.GetCount(), 3);
    // The last token "0.9|" is read as b only (0): that cell is skipped too.
    ExpectCells(layout, {{0.5f, 0.6f, 0.7f, 0.8f, 3, 4}});
    ASSERT_TRUE(layout.FromString("CUSTOM", "3|0.1,0.2,0.3,0.4,0,2|0.5,0.6,0.7,0.8,3,4|0.9,5|"));
    ExpectCells(layout, {{0.5f, 0.6f, 0.7f, 0.8f, 3, 4}, {0.9f, 0.6f, 0.7f, 0.8f, 3, 5}});

    // A text whose only "|" is its last character sets no count.
    ASSERT_TRUE(layout.FromString("CUSTOM", "2|"));
    EXPECT_EQ(layout.GetCount(), 0);
    EXPECT_TRUE(layout.IsEmpty());

    // Edges beyond the float range saturate, and the text form takes the
    // largest float there and back.
    ASSERT_TRUE(layout.FromString("CUSTOM", "1|1e39,-1e39,0.0,1.0,1,1|"));
    ExpectCells(layout, {{FLT_MAX, -FLT_MAX, 0.0f, 1.0f, 1, 1}});
    LViewLayout again;
    ASSERT_TRUE(again.FromString("CUSTOM", layout.ToString()));
    EXPECT_TRUE(again == layout);

    // One decimal: the tie 0.25 prints as "0.2", 0.75 as "0.8".
    ASSERT_TRUE(layout.FromString("CUSTOM", "1|0.25,0.75,1,1,1,1|"));
    EXPECT_EQ(std::string(layout.ToString()), "1|0.2,0.8,1.0,1.0,1,1|");
}

TEST(LViewLayoutTest, KindsAndEquality)
{
    LViewLayout layout;
    ASSERT_TRUE(layout.FromString("STANDARD", "2,2"));
    EXPECT_FALSE(layout.FromString("GRID", "2,2"));
    EXPECT_EQ(std::string(layout.GetKind()), "GRID");
    EXPECT_TRUE(layout.IsEmpty());
    EXPECT_EQ(layout.GetCount(), 0);
    EXPECT_EQ(std::string(layout.ToString()), "");
    // The kind test is a case-sensitive substring test, standard first.
    EXPECT_FALSE(layout.FromString("standard", "2,2"));
    ASSERT_TRUE(layout.FromString("NONSTANDARD", "2,2"));
    EXPECT_EQ(layout.GetCount(), 4);
    ASSERT_TRUE(layout.FromString("STANDARD CUSTOM", "2,2"));
    EXPECT_EQ(std::string(layout.ToString()), "2,2");

    LViewLayout standard;
    LViewLayout custom;
    ASSERT_TRUE(standard.FromString("STANDARD", "1,1"));
    ASSERT_TRUE(custom.FromString("CUSTOM", "1|0.0,0.0,0.0,0.0,1,1|"));
    EXPECT_TRUE(standard == custom);
    ASSERT_TRUE(custom.FromString("CUSTOM", "1|0.0,0.0,0.0,0.1,1,1|"));
    EXPECT_TRUE(standard != custom);

    // Parsing again replaces what the layout held.
    ASSERT_TRUE(layout.FromString("STANDARD", "1,1"));
    ASSERT_TRUE(layout.FromString("STANDARD", "2,3"));
    EXPECT_EQ(std::string(layout.ToString()), "2,3");
    EXPECT_EQ(layout.GetCells().size(), 1u);
    layout.Clear();
    EXPECT_TRUE(layout.IsEmpty());
    EXPECT_EQ(std::string(layout.GetKind()), "");

    const LLayoutCell cell(0.1f, 0.9f, 0.2f, 0.8f, 1, 2);  // left, right, top, bottom
    EXPECT_EQ(cell.left, 0.1f);
    EXPECT_EQ(cell.top, 0.2f);
    EXPECT_EQ(cell.right, 0.9f);
    EXPECT_EQ(cell.bottom, 0.8f);
}

// Needs the de_DE.UTF-8 locale (Debian's locales-all); skipped without it.
TEST(LViewLayoutTest, TextFormIgnoresTheProcessLocale)
{
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    }
    const std::string text = "2|0.0,0.0,0.5,1.0,1,1|0.5,0.0,1.0,1.0,1,1|";
    LViewLayout layout;
    const bool parsed = layout.FromString("CUSTOM", text);
    const std::string printed = layout.ToString();
    std::setlocale(LC_ALL, previous.c_str());
    ASSERT_TRUE(parsed);
    ExpectCells(layout, {{0.0f, 0.0f, 0.5f, 1.0f, 1, 1}, {0.5f, 0.0f, 1.0f, 1.0f, 1, 1}});
    EXPECT_EQ(printed, text);
}

}  // namespace
