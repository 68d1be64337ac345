// String lists: items, the name index, the text forms and the stream and file
// forms, wide and narrow.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/core/lists/LStringList.h"
#include "lib/core/streams/QuoteStream.h"
#include "lib/core/streams/Stream.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wide_text.h"

using namespace std::string_literals;

namespace {

std::vector<std::u16string> Items(const LStringList& list)
{
    std::vector<std::u16string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.GetString(static_cast<uint32_t>(i)));
    return out;
}

std::vector<std::string> Items(const LStringListA& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.GetString(static_cast<uint32_t>(i)));
    return out;
}

std::string Contents(const LMemoryStream& stream) { return testsupport::MemoryBytes(stream); }
std::string ReadFile(const std::string& path) { return testsupport::FileBytes(path); }

std::string DataPath(const char* name) { return std::string(LHOST_TEST_DATA_DIR) + "/" + name; }

using testsupport::Wide;

// 'k=中文\r\nx\r\n' as the Python script in data/ wrote it.
const std::string kUtf16File = "\xFF\xFE"
                               "k\0=\0\x2D\x4E\x87\x65\r\0\n\0x\0\r\0\n\0"s;
const std::string kGbFile = "k=\xD6\xD0\xCE\xC4\r\nx\r\n"s;

// A stream of another kind that records its writes.
class RecordingStream : public LStream {
public:
    uint64_t GetPosition() const override { return m_position; }
    void SetPosition(uint64_t position) override { m_position = position; }
    uint64_t GetSize() const override { return bytes.size(); }
    void SetSize(uint64_t size) override { bytes.resize(static_cast<size_t>(size)); }
    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void* buffer, uint32_t count) override
    {
        ++writes;
        bytes.append(static_cast<const char*>(buffer), count);
        m_position += count;
        return count;
    }
    LStreamType GetStreamType() const override { return stFile; }

    std::string bytes;
    int writes = 0;

private:
    uint64_t m_position = 0;
};

// ---- Items -----------------------------------------------------------------------

TEST(LStringListTest, ItemsValuesDataAndRanges)
{
    LStringList list;
    EXPECT_EQ(list.Add(u"a"), 0);
    EXPECT_EQ(list.Add(u"b", u"vb"), 1);
    EXPECT_EQ(list.Add(u"c", 7), 2);
    list << u"d" << std::u16string(u"e") << static_cast<const char16_t*>(nullptr);
    EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"a", u"b", u"c", u"d", u"e", u""}));
    EXPECT_EQ(std::u16string(list.GetValue(1)), u"vb");
    EXPECT_EQ(list.GetData(2), 7);
    EXPECT_EQ(list.GetData(0), 0);

    // Insert before an item; at Count it is refused.
    EXPECT_EQ(list.Insert(0, u"z", u"vz"), 0);
    EXPECT_EQ(list.Insert(static_cast<uint32_t>(list.Count()), u"end"), -1);
    EXPECT_EQ(list.Count(), 7);
    EXPECT_EQ(std::u16string(list.GetValue(0)), u"vz");

    EXPECT_EQ(list.Put(0, u"y"), 0);
    EXPECT_EQ(list.SetValue(1, u"va"), 1);
    EXPECT_EQ(list.SetData(1, -3), 1);
    list.Exchange(0, 1);
    EXPECT_EQ(std::u16string(list.GetString(0)), u"a");
    EXPECT_EQ(std::u16string(list.GetValue(0)), u"va");
    EXPECT_EQ(list.GetData(0), -3);
    EXPECT_EQ(std::u16string(list.GetValue(1)), u"vz");
    list.Exchange(0, 99);  // nothing
    EXPECT_EQ(std::u16string(list.GetString(0)), u"a");
    EXPECT_EQ(list.Delete(1), 1);
    EXPECT_EQ(std::u16string(list.GetString(1)), u"b");

    // Out of range: -1, "", 0, null; a huge index is out of range too.
    const uint32_t out = 1000, huge = 0xFFFFFFFFu;
    EXPECT_EQ(list.Put(out, u"x"), -1);
    EXPECT_EQ(list.Delete(huge), -1);
    EXPECT_EQ(list.SetValue(out, u"x"), -1);
    EXPECT_EQ(list.SetData(huge, 1), -1);
    EXPECT_EQ(std::u16string(list.GetString(out)), u"");
    EXPECT_EQ(std::u16string(list.GetValue(out)), u"");
    EXPECT_EQ(list.GetData(out), 0);
    EXPECT_EQ(list.CStr(out), nullptr);
    EXPECT_EQ(std::u16string(list.CStr(0)), u"a");
    EXPECT_EQ(std::u16string(list.GetName(out)), u"");

    EXPECT_EQ(std::u16string(list[0]), u"a");
    EXPECT_THROW(list[list.Count()], std::out_of_range);
    EXPECT_THROW(list[-1], std::out_of_range);
    LStringList empty;
    EXPECT_EQ(std::u16string(empty[5]), u"");

    // IndexOf: the wide list ignores ASCII case, the narrow one compares bytes.
    EXPECT_EQ(list.IndexOf(u"B"), 1);
    EXPECT_EQ(list.IndexOf(u"nothing"), -1);
    LStringListA narrow;
    narrow << "a"
           << "B";
    EXPECT_EQ(narrow.IndexOf("b"), -1);
    EXPECT_EQ(narrow.IndexOf("B"), 1);

    // Copies are independent.
    LStringList copy;
    copy.Assign(list);
    copy.Assign(copy);
    copy.Put(0, u"changed");
    EXPECT_EQ(std::u16string(list.GetString(0)), u"a");
    EXPECT_EQ(copy.Count(), list.Count());
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(LStringListTest, NarrowItemsKeepEveryByte)
{
    LStringListA list;
    list.Add("a\0b"s);
    EXPECT_EQ(std::string(list.GetString(0)), "a\0b"s);
    EXPECT_EQ(std::string(list.GetText()), "a\0b\r\n"s);
}

// ---- The name index --------------------------------------------------------------

TEST(LStringListTest, NameIndexWalk)
{
    LStringList list;
    list.Add(u"k=1");
    list.Add(u"K=2");
    // Names are filled by the first lookup only.
    EXPECT_EQ(std::u16string(list.GetString(0)), u"k=1");
    EXPECT_EQ(std::u16string(list.GetValueByName(u"k")), u"1");
    EXPECT_EQ(list.IndexOfName(u"K"), 0);
    EXPECT_EQ(std::u16string(list.GetName(1)), u"K");
    EXPECT_EQ(std::u16string(list.GetValueByName(u"missing")), u"");
    EXPECT_EQ(list.IndexOfName(u"missing"), -1);

    // Deleting the K=2 item removes its own entry, not k=1's.
    LStringList deleted = list;
    EXPECT_EQ(deleted.Delete(1), 1);
    EXPECT_EQ(std::u16string(deleted.GetValueByName(u"k")), u"1");
    EXPECT_EQ(deleted.Delete(0), 0);
    EXPECT_EQ(std::u16string(deleted.GetValueByName(u"k")), u"");

    // Put on K=2 likewise; the new text has no '=', so the item keeps its name.
    LStringList put = list;
    EXPECT_EQ(put.Put(1, u"x"), 1);
    EXPECT_EQ(std::u16string(put.GetValueByName(u"k")), u"1");
    EXPECT_EQ(std::u16string(put.GetName(1)), u"K");

    // Insert with a built index files the new entry at once.
    EXPECT_EQ(list.Insert(0, u"q=5"), 0);
    EXPECT_EQ(list.IndexOfName(u"q"), 0);
    EXPECT_EQ(std::u16string(list.GetValueByName(u"Q")), u"5");
    // Put(0, z): q leaves the index, but the item's name stays q.
    EXPECT_EQ(list.Put(0, u"z"), 0);
    EXPECT_EQ(std::u16string(list.GetValueByName(u"q")), u"");
    EXPECT_EQ(std::u16string(list.GetName(0)), u"q");
    // Put with a new name=value refiles the item.
    EXPECT_EQ(list.Put(0, u"r=7"), 0);
    EXPECT_EQ(std::u16string(list.GetValueByName(u"r")), u"7");

    // The entry of an item survives moves: after an exchange and a sort,
    // deleting the item that holds K=2 still leaves k at 1.
    list.Add(u"a=0");
    list.Exchange(1, 2);
    list.Sort();
    ASSERT_EQ(Items(list), (std::vector<std::u16string>{u"a=0", u"k=1", u"K=2", u"r=7"}));
    EXPECT_EQ(list.Delete(2), 2);
    EXPECT_EQ(std::u16string(list.GetValueByName(u"k")), u"1");
    EXPECT_EQ(std::u16string(list.GetValueByName(u"a")), u"0");

    // An item without an entry removes nothing: "=v" keeps its empty name.
    LStringList blank;
    blank.Add(u"=v");
    blank.Add(u"plain");
    EXPECT_EQ(std::u16string(blank.GetValueByName(u"")), u"v");
    blank.Delete(1);
    EXPECT_EQ(std::u16string(blank.GetValueByName(u"")), u"v");
}

TEST(LStringListTest, NarrowIndexKeepsChineseNamesApart)
{
    LStringListA list;
    list.Add("\xD5\x66=1"s);  // 說
    list.Add("\xD5\x46=2"s);  // 誇
    EXPECT_EQ(std::string(list.GetValueByName("\xD5\x46"s)), "2");
    EXPECT_EQ(std::string(list.GetValueByName("\xD5\x66"s)), "1");
    EXPECT_EQ(list.IndexOfName("\xD5\x46"s), 1);
    EXPECT_EQ(std::string(list.GetValueByName("\xD5\x66"s)), "1");
}

// ---- Text forms ------------------------------------------------------------------

TEST(LStringListTest, SetTextLineRule)
{
    struct Case {
        std::u16string text;
        std::vector<std::u16string> items;
    };
    const Case cases[] = {
        {u"a\r\n\r\nb\r\n", {u"a", u"b"}},
        {u"x\ny  ", {u"x", u"y"}},
        {u"x\r", {u"x\r"}},
        {u"\r\n\n\r\n", {}},
        {u"", {}},
        {u"a\r\r\nb", {u"a\r", u"b"}},
        {u"tail\0\0"s, {u"tail"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text.begin(), c.text.end())));
        LStringList list;
        list.Add(u"old");
        list.SetText(c.text);
        EXPECT_EQ(Items(list), c.items);
    }
    // The narrow last piece ends at its first NUL.
    LStringListA narrow;
    narrow.SetText("a\nb\0c"s);
    EXPECT_EQ(Items(narrow), (std::vector<std::string>{"a", "b"}));

    // Assignment from text: narrow text converted from code page 54936.
    LStringList wide;
    wide = "k=\xD6\xD0\xCE\xC4\r\nx";
    EXPECT_EQ(Items(wide), (std::vector<std::u16string>{u"k=中文", u"x"}));
    wide = std::u16string(u"one\ntwo");
    EXPECT_EQ(Items(wide), (std::vector<std::u16string>{u"one", u"two"}));
}

TEST(LStringListTest, GetTextAndCommaText)
{
    LStringList list;
    list << u"a" << u"b" << u"c";
    EXPECT_EQ(std::u16string(list.GetText()), u"a\r\nb\r\nc\r\n");
    EXPECT_EQ(std::u16string(list.GetCommaText()), u"a,b,c");
    list.Put(1, u"x,\"y\"");
    EXPECT_EQ(std::u16string(list.GetCommaText()), u"a,x,\"y\",c");
    EXPECT_EQ(std::u16string(LStringList().GetText()), u"");
}

TEST(LStringListTest, SetDelimitedText)
{
    struct Case {
        std::u16string text;
        std::u16string delimiter;  // one ASCII unit goes through the char form too
        std::vector<std::u16string> items;
    };
    const Case cases[] = {
        {u"a,,b,", u",", {u"a", u"", u"b"}},
        {u",a", u",", {u"", u"a"}},
        {u"::a::::b", u"::", {u"a", u"b"}},
        {u"::", u"::", {}},
        {u"ab", u"::", {}},
        {u"abc", u"::", {u"abc"}},
        {u"a::b::", u"::", {u"a", u"b"}},
        {u"abc", u"", {}},
        // A one-unit wide delimiter matches that unit exactly.
        {u"甲，乙", u"，", {u"甲", u"乙"}},
        {u"a\fb", u"，", {u"a\fb"}},
        {u"a、\u0001b", u"、", {u"a", u"\u0001b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text.begin(), c.text.end())));
        LStringList list;
        list.Add(u"old");
        list.SetDelimitedText(c.text, c.delimiter);
        EXPECT_EQ(Items(list), c.items);
        if (c.delimiter.size() == 1 && c.delimiter[0] < 0x80) {
            list.SetDelimitedText(c.text, static_cast<char>(c.delimiter[0]));
            EXPECT_EQ(Items(list), c.items);
        }
    }
    // A char delimiter is widened with its sign: 0xA3 matches U+FFA3 only.
    LStringList list;
    list.SetDelimitedText(u"a\uFFA3b\u00A3c", '\xA3');
    EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"a", u"b\u00A3c"}));

    // Narrow: the char form cuts the UTF-16 form, so a trail byte '|' (0x7C)
    // inside a two-byte character is no delimiter.
    LStringListA narrow;
    narrow.SetDelimitedText("\x81\x7C|b"s, '|');
    EXPECT_EQ(Items(narrow), (std::vector<std::string>{"\x81\x7C"s, "b"}));
    narrow.SetDelimitedText("a||b"s, "||"s);
    EXPECT_EQ(Items(narrow), (std::vector<std::string>{"a", "b"}));
    narrow.SetDelimitedText("a,,b"s, ","s);
    EXPECT_EQ(Items(narrow), (std::vector<std::string>{"a", "", "b"}));
}

TEST(LStringListTest, SortIsStableAndOrdersByEachWidthsRule)
{
    LStringList wide;
    wide.Add(u"b", 1);
    wide.Add(u"ABC", 2);
    wide.Add(u"_", 3);
    wide.Add(u"abc", 4);
    wide.Add(u"A", 5);
    wide.Sort();
    EXPECT_EQ(Items(wide), (std::vector<std::u16string>{u"_", u"A", u"ABC", u"abc", u"b"}));
    EXPECT_EQ(wide.GetData(2), 2);
    EXPECT_EQ(wide.GetData(3), 4);

    LStringListA narrow;
    narrow << "abc"
           << "\xD6\xD0"s
           << "_"
           << "ABC"
           << "A";
    narrow.Sort();
    EXPECT_EQ(Items(narrow), (std::vector<std::string>{"A", "ABC", "_", "abc", "\xD6\xD0"s}));

    // Forty keys equal but for ASCII case, interleaved with others: more
    // than an insertion sort's run, so only a stable sort keeps their order.
    LStringList many;
    for (int i = 0; i < 40; ++i) {
        many.Add(i % 2 == 0 ? u"key" : u"KEY", i);
        many.Add(i % 3 == 0 ? u"z" : u"a", 100 + i);
    }
    many.Sort();
    std::vector<int> keyOrder;
    std::vector<int> aOrder;
    for (int i = 0; i < many.Count(); ++i) {
        const std::u16string text = many[i];
        if (text == u"key" || text == u"KEY")
            keyOrder.push_back(static_cast<int>(many.GetData(i)));
        else if (text == u"a")
            aOrder.push_back(static_cast<int>(many.GetData(i)));
    }
    std::vector<int> expectedKeys(40);
    for (int i = 0; i < 40; ++i)
        expectedKeys[i] = i;
    EXPECT_EQ(keyOrder, expectedKeys);
    ASSERT_EQ(aOrder.size(), 26u);
    EXPECT_TRUE(std::is_sorted(aOrder.begin(), aOrder.end()));
    EXPECT_EQ(std::u16string(many[0]), u"a");
    EXPECT_EQ(std::u16string(many[many.Count() - 1]), u"z");

    LStringListA narrowMany;
    for (int i = 0; i < 40; ++i) {
        narrowMany.Add("k", i);
        narrowMany.Add("a", 100 + i);
    }
    narrowMany.Sort();
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(narrowMany.GetData(i), 100 + i) << i;
        EXPECT_EQ(narrowMany.GetData(40 + i), i) << i;
    }
}

// A target that takes fewer bytes than offered (a full quote stream) is a
// failed save, not a silently cut list; what fits has been written.
TEST(LStringListTest, SaveToAShortTargetThrows)
{
    LStringList list;
    list << u"first line" << u"second line";
    char buffer[12] = {};
    LQuoteStream small(buffer, sizeof buffer, false);
    EXPECT_THAT([&] { list.SaveToStream(small, false); },
                testing::ThrowsMessage<std::exception>(testing::StrEq("To write flow data error!")));
    EXPECT_EQ(std::string(buffer, sizeof buffer), "first line\r\n");
    EXPECT_EQ(small.GetSize(), 12u);

    char exact[12] = {};
    LQuoteStream fits(exact, sizeof exact, false);
    LStringList one;
    one << u"first line";
    EXPECT_NO_THROW(one.SaveToStream(fits, false));
    EXPECT_EQ(std::string(exact, sizeof exact), "first line\r\n");
}

// ---- Streams and files -----------------------------------------------------------

TEST(LStringListTest, SaveToStreamBytes)
{
    LStringList list;
    list << u"k=中文" << u"x";

    LMemoryStream unicode;
    list.SaveToStream(unicode, true);
    EXPECT_EQ(Contents(unicode), kUtf16File);

    LMemoryStream narrow;
    list.SaveToStream(narrow, false);
    EXPECT_EQ(Contents(narrow), kGbFile);

    // The mark only at position 0.
    LMemoryStream later;
    later.WriteZeros(10);
    list.SaveToStream(later, true);
    EXPECT_EQ(Contents(later), std::string(10, '\0') + kUtf16File.substr(2));

    LMemoryStream lf;
    list.SaveToStreamLF(lf, true);
    EXPECT_EQ(Contents(lf),
              "\xFF\xFE"
              "k\0=\0\x2D\x4E\x87\x65\n\0x\0\n\0"s);
    LMemoryStream lfNarrow;
    list.SaveToStreamLF(lfNarrow, false);
    EXPECT_EQ(Contents(lfNarrow), "k=\xD6\xD0\xCE\xC4\nx\n"s);

    // Another kind of target gets one write of everything.
    RecordingStream other;
    list.SaveToStream(other, true);
    EXPECT_EQ(other.writes, 1);
    EXPECT_EQ(other.bytes, kUtf16File);

    // Wide texts are saved whole; narrow conversion stops at a NUL.
    LStringList nul;
    nul.Add(u"a\0b"s);
    LMemoryStream whole;
    nul.SaveToStream(whole, true);
    EXPECT_EQ(Contents(whole),
              "\xFF\xFE"
              "a\0\0\0b\0\r\0\n\0"s);
    LMemoryStream cut;
    nul.SaveToStream(cut, false);
    EXPECT_EQ(Contents(cut), "a\r\n");

    LStringListA bytes;
    bytes << "k=\xD6\xD0\xCE\xC4"
          << "x";
    LMemoryStream narrowList;
    narrowList.WriteZeros(0);
    bytes.SaveToStream(narrowList);
    EXPECT_EQ(Contents(narrowList), kGbFile);
    LMemoryStream narrowLF;
    bytes.SaveToStreamLF(narrowLF);
    EXPECT_EQ(Contents(narrowLF), "k=\xD6\xD0\xCE\xC4\nx\n"s);
}

TEST(LStringListTest, LoadFromStreamChoosesTheEncodingByTheMark)
{
    const std::vector<std::u16string> expected{u"k=中文", u"x"};
    for (const std::string& bytes : {kUtf16File, kGbFile}) {
        LMemoryStream stream;
        stream.WriteBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
        stream.SetPosition(0);
        LStringList list;
        list.LoadFromStream(stream);
        EXPECT_EQ(Items(list), expected);
        EXPECT_EQ(std::u16string(list.GetValueByName(u"K")), u"中文");
    }

    // No mark: the whole stream from 0 as code page 54936, up to its NUL.
    // UTF-8 and unmarked UTF-16 are not recognised.
    struct Case {
        std::string bytes;
        std::vector<std::u16string> items;
    };
    const Case cases[] = {
        {"a\r\nb\0c\r\n"s, {u"a", u"b"}},
        {"\xEF\xBB\xBFok"s, {u"\u9518\u7E2Ak"}},  // as Python's gb18030 reads it
        {"a\0b\0"s, {u"a"}},
        {"\xFF"s, {u"\uFFFD"}},
        {"\xFE\xFF"
         "a\0"s,
         {u"\uFFFD\uFFFDa"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        LMemoryStream stream;
        stream.WriteBuffer(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        LStringList list;
        list.LoadFromStream(stream);
        EXPECT_EQ(Items(list), c.items);
    }

    // A mark in the middle counts at the position; short data reads as zeros.
    LMemoryStream marked;
    const std::string text = "zz\xFF\xFE"
                             "a\0b\0"s;
    marked.WriteBuffer(text.data(), static_cast<uint32_t>(text.size()));
    marked.SetPosition(2);
    LStringList list;
    list.LoadFromStream(marked);
    EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"ab"}));

    // Size 0 keeps the items; a one-byte source has no mark.
    LMemoryStream empty;
    list.LoadFromStream(empty);
    EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"ab"}));
    LMemoryStream one;
    one.WriteBuffer("\xFF", 1);
    list.LoadFromStream(one);
    EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"\uFFFD"}));

    // The narrow list takes the bytes as they are, mark included.
    LMemoryStream raw;
    raw.WriteBuffer(kGbFile.data(), static_cast<uint32_t>(kGbFile.size()));
    LStringListA narrow;
    narrow.LoadFromStream(raw);
    EXPECT_EQ(Items(narrow), (std::vector<std::string>{"k=\xD6\xD0\xCE\xC4", "x"}));
}

TEST(LStringListTest, FilesRoundTripAgainstTheFixtures)
{
    EXPECT_EQ(ReadFile(DataPath("stringlist_utf16.txt")), kUtf16File);
    EXPECT_EQ(ReadFile(DataPath("stringlist_gb18030.txt")), kGbFile);

    const std::vector<std::u16string> expected{u"k=中文", u"x"};
    LStringList fromUtf16, fromGb;
    fromUtf16.LoadFromFile(Wide(DataPath("stringlist_utf16.txt")));
    fromGb.LoadFromFile(Wide(DataPath("stringlist_gb18030.txt")));
    EXPECT_EQ(Items(fromUtf16), expected);
    EXPECT_EQ(Items(fromGb), expected);

    testsupport::TempFolder folder("lstringlist_test");
    ASSERT_FALSE(folder.Path().empty());
    fromUtf16.SaveToFile(Wide(folder / "u.txt"), true);
    EXPECT_EQ(ReadFile(folder / "u.txt"), kUtf16File);
    fromUtf16.SaveToFile(Wide(folder / "u.txt"), false);  // truncates
    EXPECT_EQ(ReadFile(folder / "u.txt"), kGbFile);
    fromUtf16.SaveToFileLF(Wide(folder / "lf.txt"), false);
    EXPECT_EQ(ReadFile(folder / "lf.txt"), "k=\xD6\xD0\xCE\xC4\nx\n"s);

    // An empty file leaves the list as it was; a missing one clears it.
    std::ofstream(folder / "empty.txt").close();
    fromGb.LoadFromFile(Wide(folder / "empty.txt"));
    EXPECT_EQ(Items(fromGb), expected);
    fromGb.LoadFromFile(Wide(folder / "missing.txt"));
    EXPECT_EQ(fromGb.Count(), 0);

    // Narrow paths are code page 54936 text: "中.txt".
    LStringListA narrow;
    narrow << "k=\xD6\xD0\xCE\xC4"
           << "x";
    const std::string gbPath = folder / "\xD6\xD0.txt";
    narrow.SaveToFile(gbPath);
    EXPECT_EQ(ReadFile(folder / "\xE4\xB8\xAD.txt"), kGbFile);  // the same name in UTF-8
    LStringListA back;
    back.LoadFromFile(gbPath);
    EXPECT_EQ(Items(back), Items(narrow));
    narrow.SaveToFileLF(gbPath);
    EXPECT_EQ(ReadFile(folder / "\xE4\xB8\xAD.txt"), "k=\xD6\xD0\xCE\xC4\nx\n"s);
}

}  // namespace
