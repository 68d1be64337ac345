/*
 * Tests LFragmentStream, which presents a list of streams as one stream whose size is the sum of
 * theirs: the fixture's memory parts hold "abc" and "12345", so 3 + 5 = 8. Reads and writes walk
 * the parts in order from the fragment's own position, and each part's own position is the same
 * afterwards as before. The size cannot change, a position beyond it is clamped to it, and a part
 * that moves fewer bytes than asked ends the whole transfer there.
 */
#include "lib/core/streams/FragmentStream.h"

#include "tests/lib/core/streams/stream_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using streamtest::Contents;
using streamtest::Filled;

// Two memory parts of 3 and 5 bytes, each left at a position of its own.
class LFragmentStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The parts' positions of 1 and 4 are what the tests check after each transfer, to show
        // that the fragment puts them back.
        Filled(m_first, "abc").SetPosition(1);
        Filled(m_second, "12345").SetPosition(4);
    }
    LMemoryStream m_first;
    LMemoryStream m_second;
    // The fragment keeps pointers to the two members declared before it, so they are built before
    // it and destroyed after it.
    LFragmentStream m_fragment{{&m_first, &m_second}};
};

TEST_F(LFragmentStreamTest, SizeIsTheSumAndPositionIsClamped)
{
    EXPECT_EQ(m_fragment.GetSize(), 8u);
    EXPECT_EQ(m_fragment.GetStreamType(), stFragment);
    m_fragment.SetPosition(100);
    EXPECT_EQ(m_fragment.GetPosition(), 8u);
    m_fragment.SetSize(2);
    EXPECT_EQ(m_fragment.GetSize(), 8u);
    // Three back from the end of 8 is 5.
    EXPECT_EQ(m_fragment.Seek(-3, LStream::kFromEnd), 5u);
}

TEST_F(LFragmentStreamTest, ReadWalksThePartsAndKeepsTheirPositions)
{
    m_fragment.SetPosition(2);
    char buffer[8] = {};
    // From fragment position 2 the read takes the last byte of the first part, then all five bytes
    // of the second.
    EXPECT_EQ(m_fragment.Read(buffer, 6), 6u);
    EXPECT_EQ(std::string(buffer, 6), "c12345");
    EXPECT_EQ(m_fragment.GetPosition(), 8u);
    EXPECT_EQ(m_first.GetPosition(), 1u);
    EXPECT_EQ(m_second.GetPosition(), 4u);
    // Clipped at the end.
    m_fragment.SetPosition(6);
    EXPECT_EQ(m_fragment.Read(buffer, 8), 2u);
    EXPECT_EQ(std::string(buffer, 2), "45");
    EXPECT_EQ(m_fragment.Read(buffer, 8), 0u);
}

TEST_F(LFragmentStreamTest, WriteFillsEachPartWithinItsSize)
{
    m_fragment.SetPosition(2);
    EXPECT_EQ(m_fragment.Write("WXYZ", 4), 4u);
    EXPECT_EQ(Contents(m_first), "abW");
    EXPECT_EQ(Contents(m_second), "XYZ45");
    EXPECT_EQ(m_fragment.GetPosition(), 6u);
    // A growing part still takes only what it holds: the rest goes on.
    m_fragment.SetPosition(0);
    // Ten bytes are offered but only 8 are taken, because each part takes no more than the size it
    // already has.
    EXPECT_EQ(m_fragment.Write("0123456789", 10), 8u);
    EXPECT_EQ(Contents(m_first), "012");
    EXPECT_EQ(Contents(m_second), "34567");
    EXPECT_EQ(m_first.GetPosition(), 1u);
    EXPECT_EQ(m_second.GetPosition(), 4u);
}

TEST_F(LFragmentStreamTest, APartThatTakesLessShortensTheResult)
{
    // PatternSource hands out at most maxPiece bytes per call, so it returns fewer bytes than it
    // is asked for.
    streamtest::PatternSource slow(5);
    slow.maxPiece = 2;
    LFragmentStream fragment({&m_first, &slow, &m_second});
    fragment.SetPosition(1);
    char buffer[16] = {};
    // 2 bytes of the first part, then only 2 of the slow one's 5.
    EXPECT_EQ(fragment.Read(buffer, 10), 4u);
    EXPECT_EQ(std::string(buffer, 4), "bc" + streamtest::PatternBytes(0, 2));
    EXPECT_EQ(fragment.GetPosition(), 5u);
    // The fake's own position is back at 0 after the read.
    EXPECT_EQ(slow.GetPosition(), 0u);
    // The fake's Write takes nothing.
    fragment.SetPosition(2);
    // One byte goes into the first part at offset 2; the fake then takes nothing, which stops the
    // write after 1 byte.
    EXPECT_EQ(fragment.Write("xyz", 3), 1u);
    EXPECT_EQ(Contents(m_first), "abx");
    EXPECT_EQ(fragment.GetPosition(), 3u);
}

TEST(LFragmentStreamEmptyTest, NoPartsIsAnEmptyStream)
{
    // A fragment built from an empty list has size 0 and moves nothing either way.
    LFragmentStream fragment({});
    char byte = 0;
    EXPECT_EQ(fragment.GetSize(), 0u);
    EXPECT_EQ(fragment.Read(&byte, 1), 0u);
    EXPECT_EQ(fragment.Write("a", 1), 0u);
}

}  // namespace
