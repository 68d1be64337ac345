/*
 * Pins down the bytes VariantListToStream writes and what DecodeVariantRecords and
 * VariantListFromStream read back from them. Golden cases compare written bytes with hex text
 * parsed by Hex. Round-trip cases write with Written, decode with Decoded and compare type and
 * payload with ExpectSameValue. Malformed inputs check what values are kept, where the stream
 * position ends and whether a problem text comes back. A logger fixture checks that a malformed
 * list is logged once and a well-formed one not at all.
 */
#include "lib/core/variants/LVariantList.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/core/streams/Stream.h"
#include "lib/core/variants/VariantListDecoder.h"
#include "lvariant_test_support.h"
#include "tests/support/exact_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::Exact;

using lvariant_test::Decimal;
using lvariant_test::Edges;
using lvariant_test::Extent;
using lvariant_test::Raw;

using Bytes = std::vector<uint8_t>;

// "02 00 FF" as bytes.
Bytes Hex(const char* text)
{
    // Spaces are skipped and each two following characters are read as one base-16 byte. Empty
    // text gives an empty vector, which the cases without records rely on.
    Bytes bytes;
    for (const char* p = text; *p != '\0';) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        bytes.push_back(static_cast<uint8_t>(std::strtoul(std::string(p, 2).c_str(), nullptr, 16)));
        p += 2;
    }
    return bytes;
}

// Writes into a fresh memory stream. A null memory pointer, when nothing was written, becomes an
// empty vector instead of a range built from null.
Bytes Written(const LVariantList& list)
{
    LMemoryStream stream;
    VariantListToStream(list, stream);
    const BYTE* memory = stream.GetMemory();
    return memory == nullptr ? Bytes() : Bytes(memory, memory + stream.GetSize());
}

// A stream holding bytes, positioned at its start.
void Load(LMemoryStream& stream, const Bytes& bytes)
{
    // The stream is cleared and filled only when there are bytes, then rewound so decoding starts
    // at byte 0.
    stream.Clear();
    if (!bytes.empty())
        stream.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    stream.SetPosition(0);
}

// Returns the decoded list and, when asked, the end position and the problem text; an empty text
// means no problem was found.
LVariantList Decoded(const Bytes& bytes, uint64_t* position = nullptr, std::u16string* problem = nullptr)
{
    LMemoryStream stream;
    Load(stream, bytes);
    LVariantList list;
    const std::u16string found = DecodeVariantRecords(stream, list);
    if (position != nullptr)
        *position = stream.GetPosition();
    if (problem != nullptr)
        *problem = found;
    return list;
}

// Same type and payload.
void ExpectSameValue(const LVariant& read, const LVariant& written)
{
    // The type must match first, and ASSERT stops here if it does not. The custom kinds compare
    // through their accessors, texts through Exact, decimals byte by byte with memcmp, and
    // everything else through ullVal.
    ASSERT_EQ(read.GetType(), written.GetType());
    EXPECT_EQ(read.vt, written.vt);
    switch (written.GetType()) {
    case vkRect:
        EXPECT_EQ(Edges(read.GetRect()), Edges(written.GetRect()));
        break;
    case vkPoint:
        EXPECT_EQ(read.GetPoint(), written.GetPoint());
        break;
    case vkSize:
        EXPECT_EQ(Extent(read.GetSize()), Extent(written.GetSize()));
        break;
    case vkImageUID:
        EXPECT_EQ(read.GetImageUID(), written.GetImageUID());
        break;
    case vk3DPoint:
        EXPECT_EQ(read.Get3DPoint(), written.Get3DPoint());
        break;
    case vk2DLine:
        EXPECT_EQ(read.Get2DLine(), written.Get2DLine());
        break;
    case VT_BSTR:
        EXPECT_EQ(Exact(read.ToWString()), Exact(written.ToWString()));
        break;
    case VT_DECIMAL:
        EXPECT_EQ(std::memcmp(&read.decVal, &written.decVal, sizeof(DECIMAL)), 0);
        break;
    default:
        EXPECT_EQ(read.ullVal, written.ullVal);
        break;
    }
}

// what names the case in the trace, list is written, and bytes is the expected output as hex text.
struct GoldenCase {
    const char* what;
    LVariantList list;
    const char* bytes;
};

// Expected bytes packed independently (little-endian struct packing).
TEST(LVariantListBinaryTest, GoldenBytesOfEveryKind)
{
    const GoldenCase cases[] = {
        {"short and text", {LVariant(short{1}), LVariant(u"ab")}, "02 00 01 00 08 00 02 00 00 00 61 00 62 00"},
        {"true", {LVariant(true)}, "0B 00 FF FF"},
        {"false", {LVariant(false)}, "0B 00 00 00"},
        {"point", {LVariant(LPoint(1, -1))}, "02 80 01 00 00 00 FF FF FF FF"},
        {"identifier", {LVariant(LImageUID("a", "b", ""))}, "04 80 01 00 00 00 61 01 00 00 00 62 00 00 00 00"},
        {"identifier in GB18030",
         {LVariant(LImageUID("\xD6\xD0", "", ""))},
         "04 80 02 00 00 00 D6 D0 00 00 00 00 00 00 00 00"},
        {"R8", {LVariant(0.1)}, "05 00 9A 99 99 99 99 99 B9 3F"},
        {"R4", {LVariant(0.1f)}, "04 00 CD CC CC 3D"},
        {"date", {LVariant(LDateTime(42397.5))}, "07 00 00 00 00 00 B0 B3 E4 40"},
        {"UINT has 8 bytes", {LVariant::MakeUInt(4294967295u)}, "17 00 FF FF FF FF 00 00 00 00"},
        {"decimal", {Decimal(15, 0, 1, false)}, "0E 00 0E 00 01 00 00 00 00 00 0F 00 00 00 00 00 00 00"},
        {"3-D point", {LVariant(L3DPoint(1.5f, 2, 0))}, "05 80 00 00 C0 3F 00 00 00 40 00 00 00 00"},
        {"rect", {LVariant(LRect(1, 2, 3, -4))}, "01 80 01 00 00 00 02 00 00 00 03 00 00 00 FC FF FF FF"},
        {"size", {LVariant(LSize(640, -480))}, "03 80 80 02 00 00 20 FE FF FF"},
        {"line", {LVariant(L2DLine(1, 2, 3, 4))}, "06 80 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00"},
        {"I8", {LVariant(-2LL)}, "14 00 FE FF FF FF FF FF FF FF"},
        {"UI8", {LVariant(~0ULL)}, "15 00 FF FF FF FF FF FF FF FF"},
        {"UI4", {LVariant(4294967295u)}, "13 00 FF FF FF FF"},
        {"I4", {LVariant(-1)}, "03 00 FF FF FF FF"},
        {"UI2", {LVariant(WORD{65535})}, "12 00 FF FF"},
        {"I1", {LVariant::MakeChar('\xC8')}, "10 00 C8"},
        {"UI1", {LVariant(BYTE{200})}, "11 00 C8"},
        {"LPSTR writes an empty text", {Raw(VT_LPSTR, 0)}, "1E 00 00 00 00 00"},
        {"text up to its first NUL", {LVariant(std::u16string(u"a\0b", 3))}, "08 00 01 00 00 00 61 00"},
        {"Chinese text", {LVariant(u"\u4E2D")}, "08 00 01 00 00 00 2D 4E"},
        {"values without a record",
         {LVariant(),
          Raw(VT_NULL, 0),
          Raw(VT_ERROR, 5),
          LVariant(CY{1}),
          LVariant::MakeInt(1),
          Raw(VT_VARIANT, 0),
          Raw(VT_DISPATCH, 0),
          LVariant(std::vector<BYTE>{1})},
         ""},
        {"empty list", {}, ""},
    };
    // Each case is written into its own fresh stream.
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Written(c.list), Hex(c.bytes));
    }
}

TEST(LVariantListBinaryTest, WritesAtThePositionAndGrowsOnlyAsNeeded)
{
    // Trace: six 'X' bytes, position 1. Writing true replaces four bytes, so the expected bytes
    // are "58 0B 00 FF FF 58", with position 5 and size still 6. The next record needs four bytes
    // from position 5, so the size grows to 9.
    LMemoryStream stream;
    stream.Write("XXXXXX", 6);
    stream.SetPosition(1);
    VariantListToStream({LVariant(true)}, stream);
    EXPECT_EQ(stream.GetPosition(), 5u);
    EXPECT_EQ(stream.GetSize(), 6u);
    EXPECT_EQ(Bytes(stream.GetMemory(), stream.GetMemory() + 6), Hex("58 0B 00 FF FF 58"));
    VariantListToStream({LVariant(short{7})}, stream);
    EXPECT_EQ(stream.GetSize(), 9u);
}

// The records are built from whole values: a read with fewer bytes left
// than the value needs changes neither the value nor the position.
TEST(LVariantListBinaryTest, TypedReadsTakeWholeValuesOnly)
{
    LMemoryStream stream;
    // With three bytes, the four-byte read fails and leaves 7 and position 0. The two-byte read
    // takes 01 02 little-endian as 0x0201 and moves to 2.
    Load(stream, Hex("01 02 03"));
    uint32_t four = 7;
    stream >> four;
    EXPECT_EQ(four, 7u);
    EXPECT_EQ(stream.GetPosition(), 0u);
    uint16_t two = 0;
    stream >> two;
    EXPECT_EQ(two, 0x0201);
    EXPECT_EQ(stream.GetPosition(), 2u);
}

// Every writable type comes back with its type and payload; texts lose
// trailing blanks and VT_LPSTR comes back as an (empty) VT_BSTR.
TEST(LVariantListBinaryTest, RoundTripOfEveryWrittenType)
{
    const LVariantList values = {
        LVariant(short{-2}),
        LVariant(-3),
        LVariant(0.1f),
        LVariant(0.1),
        LVariant(LDateTime(42397.5)),
        LVariant(u"\u4E2D text"),
        LVariant(std::u16string()),
        LVariant(true),
        Decimal(~0ull, 0xFFFFFFFF, 28, true),
        LVariant::MakeChar('\x80'),
        LVariant(BYTE{255}),
        LVariant(WORD{65534}),
        LVariant(4000000000u),
        LVariant(-5000000000LL),
        LVariant(~0ULL),
        LVariant::MakeUInt(123),
        LVariant(LRect(-1, -2, 3, 4)),
        LVariant(LPoint(INT32_MIN, INT32_MAX)),
        LVariant(LSize(0, -1)),
        LVariant(LImageUID("1.2.840", "\xD6\xD0", "")),
        LVariant(L3DPoint(-0.5f, 1e30f, 3)),
        LVariant(L2DLine(1, 2, 3, 4)),
    };
    // An end position equal to the byte count shows that the decoder consumed every record and
    // nothing more.
    uint64_t position = 0;
    const Bytes bytes = Written(values);
    const LVariantList back = Decoded(bytes, &position);
    EXPECT_EQ(position, bytes.size());
    ASSERT_EQ(back.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSameValue(back[i], values[i]);
    }

    // VT_LPSTR is decoded separately because its type does not survive: it comes back as an empty
    // VT_BSTR.
    const LVariantList lpstr = Decoded(Written({Raw(VT_LPSTR, 0)}));
    ASSERT_EQ(lpstr.size(), 1u);
    EXPECT_EQ(lpstr[0].GetType(), VT_BSTR);
    EXPECT_TRUE(lpstr[0].IsEmpty());
}

TEST(LVariantListBinaryTest, TextsLoseTrailingBlanksAndNuls)
{
    LImageUID padded("a  ", "b\0c", "");
    // second is reassigned with an explicit length of 3, so it really holds the NUL and the 'c'
    // after it. Decoding drops them, just as it drops the blanks after "a", while the leading
    // blank of " lead" stays.
    padded.second = std::string("b\0c", 3);
    const LVariantList back = Decoded(
        Written({LVariant(u"ab  "), LVariant(std::u16string(u"x\0\0", 3)), LVariant(u" lead"), LVariant(padded)}));
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(Exact(back[0].ToWString()), u"ab");
    EXPECT_EQ(Exact(back[1].ToWString()), u"x");
    EXPECT_EQ(Exact(back[2].ToWString()), u" lead");
    EXPECT_EQ(back[3].GetImageUID(), LImageUID("a", "b", ""));
}

TEST(LVariantListBinaryTest, ReadingAppendsAndEndsAfterTheLastRecord)
{
    LMemoryStream stream;
    Load(stream, Written({LVariant(L2DLine(1, 2, 3, 4)), LVariant(9)}));
    // The list already holds one value. Reading appends the two records after it, and an empty
    // stream appends nothing.
    LVariantList list = {LVariant(u"kept")};
    VariantListFromStream(stream, list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(Exact(list[0].ToWString()), u"kept");
    EXPECT_EQ(list[1].Get2DLine(), L2DLine(1, 2, 3, 4));
    EXPECT_EQ(list[2].AsInt(), 9);
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());

    LMemoryStream empty;
    VariantListFromStream(empty, list);
    EXPECT_EQ(list.size(), 3u);
}

// types are the decoded value types, text is VariantListToText of the list, position is where the
// stream stops, and problem says whether a problem text is expected.
struct MalformedCase {
    const char* what;
    const char* bytes;
    std::vector<uint16_t> types;
    std::u16string text;  // the text form of what was read
    uint64_t position;
    bool problem;
};

TEST(LVariantListBinaryTest, MalformedInputIsReadSafely)
{
    const MalformedCase cases[] = {
        {"a stray byte after a tag", "02 00 01", {}, u"", 2, true},
        {"one stray byte", "02", {}, u"", 0, false},
        {"I4 with 2 bytes", "03 00 01 02", {}, u"", 2, true},
        {"rect with 8 bytes", "01 80 01 00 00 00 02 00 00 00", {}, u"", 2, true},
        {"text length cut short", "08 00 01 00", {}, u"", 2, true},
        {"text length -1", "08 00 FF FF FF FF 63 00", {VT_BSTR}, u"STRING=;", 8, true},
        {"text length 0x7FFFFFFF with 4 bytes left",
         "08 00 FF FF FF 7F 61 00 62 00",
         {VT_BSTR},
         u"STRING=ab;",
         10,
         true},
        {"text of an odd byte count", "08 00 02 00 00 00 61 00 62", {VT_BSTR}, u"STRING=a;", 8, true},
        {"unknown tag, then a record", "63 00 03 00 05 00 00 00", {VT_I4}, u"INTEGER=5;", 8, false},
        {"unknown tags resynchronise on 2 bytes", "FF FF 00 00 02 00 07 00", {VT_I2}, u"SHORT=7;", 8, false},
        {"identifier length past the end", "04 80 05 00 00 00 61 62", {vkImageUID}, u"IMAGEUID=ab||;", 8, true},
        {"identifier length -1",
         "04 80 FF FF FF FF 01 00 00 00 61 00 00 00 00",
         {vkImageUID},
         u"IMAGEUID=|a|;",
         15,
         true},
        {"identifier without a length", "04 80 01 00", {}, u"", 2, true},
        {"identifier with a length cut short", "04 80 00 00 00 00 01 00", {vkImageUID}, u"IMAGEUID=||;", 6, true},
    };
    // Each row checks what survives and where reading stops. Examples: "I4 with 2 bytes" keeps
    // nothing, stops at 2 and reports a problem; "unknown tag, then a record" keeps one VT_I4,
    // reads all 8 bytes and reports none.
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t position = 0;
        std::u16string problem;
        const LVariantList list = Decoded(Hex(c.bytes), &position, &problem);
        EXPECT_EQ(lvariant_test::Types(list), c.types);
        std::u16string text;
        VariantListToText(list, text);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(position, c.position);
        EXPECT_EQ(!problem.empty(), c.problem);
    }
}

// The peer must not choose the type of a decimal record: with 08 00 in its
// first word it would otherwise become a text whose pointer the peer wrote.
TEST(LVariantListBinaryTest, DecimalRecordIsAlwaysADecimal)
{
    std::u16string problem;
    // The decoder forces the type to VT_DECIMAL whatever the payload's first word says, and it
    // reports a problem; the value still reads as "1.5".
    const LVariantList list = Decoded(Hex("0E 00 08 00 01 00 00 00 00 00 0F 00 00 00 00 00 00 00"), nullptr, &problem);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].vt, VT_DECIMAL);
    EXPECT_EQ(Exact(list[0].ToWString()), u"1.5");
    EXPECT_FALSE(problem.empty());

    // A scale beyond 28 is carried and evaluated, not trusted.
    const LVariantList scaled = Decoded(Hex("0E 00 0E 00 28 80 00 00 00 00 05 00 00 00 00 00 00 00"));
    ASSERT_EQ(scaled.size(), 1u);
    // Converting the scaled decimal gives 0 as an int and -5e-40 as a double.
    EXPECT_EQ(scaled[0].AsInt(), 0);
    EXPECT_EQ(scaled[0].AsDouble(), -5e-40);
}

// Points the process's logger at a private folder while a test runs.
class LVariantListLogTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The logger writes to "<temporary folder>/list" during the test. TearDown restores the
        // saved path and removes the folder.
        char pattern[] = "/tmp/lvariantlist_log_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_savedPath = GetLogPath();
        SetLogPath(std::u16string(m_folder.begin(), m_folder.end()) + u"/list");
    }

    void TearDown() override
    {
        SetLogPath(m_savedPath);
        std::filesystem::remove_all(m_folder);
    }

    std::string m_folder;
    std::u16string m_savedPath;
};

TEST_F(LVariantListLogTest, MalformedPayloadIsLoggedOnce)
{
    LFileLogger* logger = LFileLogger::GetInstance();
    // One record is expected, so the ring index must move on by exactly one, wrapping at
    // kRingSize, and the new record sits at the old index.
    const int slot = logger->GetRingIndex();
    LMemoryStream stream;
    Load(stream, Hex("08 00 FF FF FF 7F 61 00 03 00 01"));
    LVariantList list;
    VariantListFromStream(stream, list);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(logger->GetRingIndex(), (slot + 1) % LFileLogger::kRingSize);
    const LLogRecord record = logger->GetRingRecord(slot);
    EXPECT_EQ(record.kind, 2);
    EXPECT_EQ(record.source, u"VariantListFromStream");
    EXPECT_EQ(record.text, u"Malformed value list: length beyond the data, clipped (tag 0x0008 at byte 0)");

    // The stream is reloaded and the list is not cleared. A well-formed record must leave the ring
    // index where it was.
    Load(stream, Written({LVariant(1)}));
    VariantListFromStream(stream, list);
    EXPECT_EQ(logger->GetRingIndex(), (slot + 1) % LFileLogger::kRingSize) << "well-formed input logs nothing";
}

}  // namespace
