// INI configuration: parsing, key order, exact save bytes, the modified flag
// and the listener, files (atomic replacement included) and typed values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/core/streams/QuoteStream.h"
#include "lib/core/streams/Stream.h"
#include "lib/system/config/IniFileConfig.h"
#include "tests/lib/system/system_test_support.h"
#include "tests/support/file_bytes.h"

using namespace std::string_literals;
using systemtest::Wide;

namespace {

std::string Contents(const LMemoryStream& stream) { return testsupport::MemoryBytes(stream); }
std::string ReadFile(const std::string& path) { return testsupport::FileBytes(path); }

// UTF-16LE without a byte order mark; the expectations prepend \xFF\xFE themselves.
std::string Utf16(const std::u16string& text)
{
    std::string out;
    for (char16_t u : text) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

LStringW DataPath(const char* name) { return Wide(std::string(LHOST_TEST_DATA_DIR) + "/" + name); }

// Saves to a fresh memory stream at position 0, so a Unicode save gets the byte order mark.
std::string Saved(LIniFileConfig& config, bool unicode = true)
{
    LMemoryStream stream;
    config.SaveToStream(stream, unicode);
    return Contents(stream);
}

std::vector<std::u16string> Items(const LStringList& list)
{
    std::vector<std::u16string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.GetString(static_cast<uint32_t>(i)));
    return out;
}

class CountingListener : public LConfigListener {
public:
    // Counts OnConfigChanged calls, which tells operations that notify apart from those that only
    // set the modified flag.
    void OnConfigChanged(LConfig*) override { ++calls; }
    int calls = 0;
};

// A stream of another kind that records its writes.
class RecordingStream : public LStream {
public:
    // The position is always the number of bytes written, so a save starts at 0. Reads return
    // nothing, and the position and size setters do nothing.
    uint64_t GetPosition() const override { return bytes.size(); }
    void SetPosition(uint64_t) override {}
    uint64_t GetSize() const override { return bytes.size(); }
    void SetSize(uint64_t) override {}
    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void* buffer, uint32_t count) override
    {
        ++writes;
        bytes.append(static_cast<const char*>(buffer), count);
        return count;
    }
    // Reporting stFile makes SaveToStream treat this stream as something other than a memory
    // stream.
    LStreamType GetStreamType() const override { return stFile; }
    std::string bytes;
    int writes = 0;
};

TEST(LIniFileConfigTest, SaveBytes)
{
    LIniFileConfig config;
    config.WriteString(u"Paths", u"Root", u"D:\\Data");
    // The Unicode save starts with the mark FF FE and writes UTF-16LE with CRLF line ends; the
    // narrow save has no mark.
    EXPECT_EQ(Saved(config), "\xFF\xFE" + Utf16(u"[Paths]\r\nRoot=D:\\Data\r\n"));
    EXPECT_EQ(Saved(config, false), "[Paths]\r\nRoot=D:\\Data\r\n");

    LIniFileConfig chinese;
    chinese.WriteString(u"Paths", u"Root", u"中文");
    // In the narrow save the two non-ASCII characters become the four bytes shown.
    EXPECT_EQ(Saved(chinese, false), "[Paths]\r\nRoot=\xD6\xD0\xCE\xC4\r\n"s);

    // No mark after some bytes; another kind of stream gets one write.
    LMemoryStream later;
    later.WriteZeros(3);
    config.SaveToStream(later, true);
    EXPECT_EQ(Contents(later), std::string(3, '\0') + Utf16(u"[Paths]\r\nRoot=D:\\Data\r\n"));
    RecordingStream other;
    config.SaveToStream(other, true);
    // The mark and the text reach the other kind of stream in a single Write.
    EXPECT_EQ(other.writes, 1);
    EXPECT_EQ(other.bytes, "\xFF\xFE" + Utf16(u"[Paths]\r\nRoot=D:\\Data\r\n"));
}

// A target that takes fewer bytes than offered (a full quote stream) is a
// failed save, not a silently cut configuration.
TEST(LIniFileConfigTest, SaveToAShortTargetThrows)
{
    LIniFileConfig config;
    config.WriteString(u"Paths", u"Root", u"D:\\Data");
    char buffer[8] = {};
    // Eight bytes of room, fewer than the save needs.
    LQuoteStream small(buffer, sizeof buffer, false);
    EXPECT_THAT([&] { config.SaveToStream(small, false); },
                testing::ThrowsMessage<std::exception>(testing::StrEq("To write flow data error!")));
    // The bytes that fit are written before the error, so the buffer holds the start of the text.
    EXPECT_EQ(std::string(buffer, sizeof buffer), "[Paths]\r");
}

TEST(LIniFileConfigTest, ParsingEveryLineKind)
{
    LIniFileConfig config(DataPath("ini_lines.ini"));
    struct Case {
        const char16_t* section;
        const char16_t* name;
        const char16_t* expected;  // "?" is the default
    };
    // Sections and names match regardless of case, and blanks on either side of '=' stay part of
    // the name and the value.
    const Case cases[] = {
        {u"A", u"x", u"1"},
        {u"a", u"X", u"1"},
        {u"A", u"k", u"1"},  // k=1 then K=2: the first wins
        {u"A", u"e", u"a=b"},
        {u"A", u"empty", u""},
        {u"A", u"name ", u" value"},
        {u"A", u"name", u"?"},
        {u"A", u"#x", u"1"},
        {u"A", u"trail", u"kept  "},  // blanks kept except on the last line
        {u"A", u"after", u"header"},  // "[A]  " ends in blanks: no header, so A goes on
        {u"A", u"before", u"?"},      // lines before the first section are dropped
        {u"A", u"no equals here", u"?"},
        {u"A", u"", u"?"},  // a line without '=' is ignored
        {u"A", u" [X]", u"?"},
        {u"A", u"y", u"?"},  // the second [a] is dropped with its values
        {u"B", u"y", u"?"},
        {u"Last", u"z", u"end"},
        {u"", u"in", u"?"},  // [] is unreachable by name
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::u16string(config.ReadString(c.section, c.name, u"?")), c.expected)
            << LStringA(c.section) << "/" << LStringA(c.name);

    // The empty section counts as a section and is listed first.
    LStringList sections;
    config.ReadSections(u"", sections);
    EXPECT_EQ(Items(sections), (std::vector<std::u16string>{u"", u"A", u"B", u"Last"}));
    LStringList names;
    // Names come back once each, in the same key order the save uses.
    config.ReadSection(u"A", names);
    EXPECT_EQ(Items(names),
              (std::vector<std::u16string>{u"#x", u"after", u"e", u"empty", u"k", u"name ", u"trail", u"x"}));
    // Loading a file leaves the modified flag clear.
    EXPECT_FALSE(config.IsModified());

    // Comments, lines outside sections and the ignored lines are gone.
    EXPECT_EQ(Saved(config),
              "\xFF\xFE" + Utf16(u"[]\r\nin=empty\r\n[A]\r\n#x=1\r\nafter=header\r\ne=a=b\r\nempty=\r\nk=1\r\n"
                                 u"name = value\r\ntrail=kept  \r\nx=1\r\n[B]\r\n[Last]\r\nz=end\r\n"));
}

TEST(LIniFileConfigTest, SectionsAndNamesSaveInKeyOrder)
{
    // The expected order is neither byte order nor plain case-folded order: 'A1' saves before 'A'
    // and '_x' before any letter, so a change to the key comparison shows here.
    LIniFileConfig config;
    for (const char16_t* section : {u"A", u"A1", u"_x", u"b"})
        config.WriteString(section, u"v", u"1");
    for (const char16_t* name : {u"b", u"_", u"A"})
        config.WriteString(u"b", name, u"2");
    EXPECT_EQ(Saved(config, false), "[_x]\r\nv=1\r\n[A1]\r\nv=1\r\n[A]\r\nv=1\r\n[b]\r\n_=2\r\nA=2\r\nb=2\r\nv=1\r\n");
}

TEST(LIniFileConfigTest, LoadEquivalenceOfBothEncodings)
{
    // The two data files hold the same settings in the two encodings their names give, and both
    // must load to identical saves.
    LIniFileConfig utf16(DataPath("ini_utf16.ini"));
    LIniFileConfig gb(DataPath("ini_gb18030.ini"));
    EXPECT_EQ(std::u16string(utf16.ReadString(u"配置", u"名字", u"")), u"中文值");
    EXPECT_EQ(Saved(utf16), Saved(gb));
    LMemoryStream stream;
    utf16.SaveToStream(stream, true);
    stream.SetPosition(0);
    // A configuration loaded from a stream has no file name.
    LIniFileConfig fromStream(stream);
    EXPECT_EQ(Saved(fromStream), Saved(gb));
    EXPECT_EQ(std::u16string(fromStream.GetFileName()), u"");
}

TEST(LIniFileConfigTest, ModifiedFlagAndListener)
{
    LIniFileConfig other;
    other.WriteString(u"S", u"n", u"o");
    struct Row {
        const char* what;
        void (*operation)(LIniFileConfig& config, const LIniFileConfig& other);
        bool modified;
        int calls;
    };
    // Writes, deletes and clears that change content set the flag and notify once, and those that
    // change nothing do neither. Merge and Assign set the flag without notifying, SetModified only
    // sets the flag, and NotifyChange only notifies.
    const Row rows[] = {
        {"new value", [](LIniFileConfig& c, const LIniFileConfig&) { c.WriteString(u"S", u"n2", u"v"); }, true, 1},
        {"same text", [](LIniFileConfig& c, const LIniFileConfig&) { c.WriteString(u"S", u"n", u"abc"); }, false, 0},
        {"case only", [](LIniFileConfig& c, const LIniFileConfig&) { c.WriteString(u"S", u"N", u"ABC"); }, true, 1},
        {"empty section", [](LIniFileConfig& c, const LIniFileConfig&) { c.WriteString(u"", u"n", u"v"); }, false, 0},
        {"typed write", [](LIniFileConfig& c, const LIniFileConfig&) { c.WriteInteger(u"S", u"i", 5); }, true, 1},
        {"delete key", [](LIniFileConfig& c, const LIniFileConfig&) { c.DeleteKey(u"S", u"n"); }, true, 1},
        {"delete missing", [](LIniFileConfig& c, const LIniFileConfig&) { c.DeleteKey(u"S", u"x"); }, false, 0},
        {"clear section", [](LIniFileConfig& c, const LIniFileConfig&) { c.ClearSection(u"S"); }, true, 1},
        {"clear empty", [](LIniFileConfig& c, const LIniFileConfig&) { c.ClearSection(u"E"); }, false, 0},
        {"erase section", [](LIniFileConfig& c, const LIniFileConfig&) { c.EraseSection(u"s"); }, true, 1},
        {"erase missing", [](LIniFileConfig& c, const LIniFileConfig&) { c.EraseSection(u"Z"); }, false, 0},
        {"merge empty", [](LIniFileConfig& c, const LIniFileConfig&) { c.Merge(LIniFileConfig()); }, true, 0},
        {"assign", [](LIniFileConfig& c, const LIniFileConfig& o) { c.Assign(o); }, true, 0},
        {"assign itself", [](LIniFileConfig& c, const LIniFileConfig&) { c.Assign(c); }, false, 0},
        {"set modified", [](LIniFileConfig& c, const LIniFileConfig&) { c.SetModified(true); }, true, 0},
        {"notify", [](LIniFileConfig& c, const LIniFileConfig&) { c.NotifyChange(); }, false, 1},
        {"save to stream", [](LIniFileConfig& c, const LIniFileConfig&) { Saved(c); }, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        LMemoryStream source;
        const std::string text = "[S]\r\nn=abc\r\n[E]\r\n";
        source.WriteBuffer(text.data(), static_cast<uint32_t>(text.size()));
        // Loading from the stream leaves the flag clear, and the listener is attached afterwards,
        // so each row starts with no change and no calls.
        LIniFileConfig config(source);
        CountingListener listener;
        config.SetListener(&listener);
        row.operation(config, other);
        EXPECT_EQ(config.IsModified(), row.modified);
        EXPECT_EQ(listener.calls, row.calls);
    }

    // The case-only write is kept; Assign with itself kept everything.
    LIniFileConfig config;
    config.WriteString(u"S", u"n", u"ABC");
    config.WriteString(u"S", u"n", u"abc");
    EXPECT_EQ(std::u16string(config.ReadString(u"S", u"N", u"")), u"abc");
    // Assign with itself, and copy-assignment from a reference to itself, both keep the content.
    config.Assign(config);
    EXPECT_EQ(std::u16string(config.ReadString(u"S", u"n", u"")), u"abc");
    const LIniFileConfig& same = config;
    config = same;
    EXPECT_FALSE(config.IsEmpty());

    // Merge replaces and adds; the name keeps this configuration's spelling.
    LIniFileConfig target;
    target.WriteString(u"S", u"N", u"old");
    target.WriteString(u"S", u"keep", u"k");
    // other holds S/n=o. Its value replaces N's, but the saved name stays N, and keep sorts before
    // N.
    target.Merge(other);
    EXPECT_EQ(Saved(target, false), "[S]\r\nkeep=k\r\nN=o\r\n");
    // A copy is deep and never saves itself.
    LIniFileConfig copy(target);
    target.WriteString(u"S", u"keep", u"changed");
    EXPECT_EQ(std::u16string(copy.ReadString(u"S", u"keep", u"")), u"k");
    EXPECT_EQ(std::u16string(copy.GetFileName()), u"");
}

TEST(LIniFileConfigTest, TypedValues)
{
    LIniFileConfig config;
    // Only the text true, in any case, reads as true; "1" and "yes" read as false.
    for (const char16_t* text : {u"TRUE", u"true", u"True"}) {
        config.WriteString(u"S", u"b", text);
        EXPECT_TRUE(config.ReadBool(u"S", u"b", false)) << LStringA(text);
    }
    for (const char16_t* text : {u"1", u"yes", u"FALSE"}) {
        config.WriteString(u"S", u"b", text);
        EXPECT_FALSE(config.ReadBool(u"S", u"b", true)) << LStringA(text);
    }
    EXPECT_FALSE(config.ReadBool(u"S", u"missing", false));
    EXPECT_TRUE(config.ReadBool(u"S", u"missing", true));

    config.WriteString(u"S", u"i", u"abc");
    // Text that is not a number gives 0, not the default; only a missing key gives the default.
    EXPECT_EQ(config.ReadInteger(u"S", u"i", 7), 0);
    EXPECT_EQ(config.ReadInteger(u"S", u"missing", 7), 7);
    config.WriteString(u"S", u"i", u"3000000000");
    // A value above the int range saturates at 2147483647.
    EXPECT_EQ(config.ReadInteger(u"S", u"i", 7), 2147483647);
    config.WriteInteger(u"S", u"i", -12);
    EXPECT_EQ(std::u16string(config.ReadString(u"S", u"i", u"")), u"-12");
    config.WriteBool(u"S", u"b", true);
    EXPECT_EQ(std::u16string(config.ReadString(u"S", u"b", u"")), u"TRUE");

    // The texts are Python's '%.32g'; each reads back bit for bit.
    const std::pair<double, const char16_t*> floats[] = {
        {0.1, u"0.10000000000000000555111512312578"},
        {1.0 / 3, u"0.33333333333333331482961625624739"},
        {1e300, u"1.0000000000000000525047602552044e+300"},
        {5e-324, u"4.9406564584124654417656879286822e-324"},
        {-0.0, u"-0"},
    };
    for (const auto& [value, text] : floats) {
        config.WriteFloat(u"F", u"x", value);
        EXPECT_EQ(std::u16string(config.ReadString(u"F", u"x", u"")), text);
        const double back = config.ReadFloat(u"F", u"x", 99.0);
        // memcmp compares bits, so -0 must come back as -0, which == would accept as 0.
        EXPECT_EQ(std::memcmp(&back, &value, sizeof back), 0) << LStringA(text);
    }
    EXPECT_EQ(config.ReadFloat(u"F", u"missing", 0.25), 0.25);

    // Dates: the default passes through its text form (whole seconds).
    const LDateTime noon(2024, 5, 6, 12, 30, 15);
    // m_dt counts days, so 0.3 / 86400 adds 0.3 seconds, which the text form drops.
    const LDateTime withFraction(noon.m_dt + 0.3 / 86400.0);
    const LDateTime read = config.ReadDateTime(u"D", u"missing", withFraction);
    EXPECT_EQ(std::u16string(read.ToString()), u"2024-05-06 12:30:15");
    EXPECT_DOUBLE_EQ(read.m_dt, noon.m_dt);
    config.WriteDateTime(u"D", u"d", noon);
    EXPECT_EQ(std::u16string(config.ReadString(u"D", u"d", u"")), u"2024-05-06 12:30:15");
    EXPECT_DOUBLE_EQ(config.ReadDateTime(u"D", u"d", LDateTime()).m_dt, noon.m_dt);
}

class LIniFileConfigFileTest : public systemtest::UtilityTest {};

TEST_F(LIniFileConfigFileTest, FileRules)
{
    const std::string own = Path("own.ini");
    {
        LIniFileConfig config(Wide(own));  // missing: keeps the name
        EXPECT_TRUE(config.IsEmpty());
        EXPECT_EQ(std::u16string(config.GetFileName()), Wide(own));
        config.SaveToFile(u"", true);  // unmodified own file: nothing
        EXPECT_FALSE(std::filesystem::exists(own));
        config.WriteString(u"S", u"n", u"v");
        // UpdateFile writes the file but leaves the flag set, unlike SaveToFile, so the destructor
        // writes the file again.
        config.UpdateFile();
        EXPECT_TRUE(config.IsModified());
        EXPECT_EQ(ReadFile(own), "\xFF\xFE" + Utf16(u"[S]\r\nn=v\r\n"));
        std::filesystem::remove(own);
    }  // the destructor writes once more
    EXPECT_EQ(ReadFile(own), "\xFF\xFE" + Utf16(u"[S]\r\nn=v\r\n"));

    // Loaded from the file just written, so the configuration starts unmodified.
    LIniFileConfig config(Wide(own));
    config.SaveToFile(Wide(Path("other.ini")), false);  // another file: written, flag unchanged
    EXPECT_EQ(ReadFile(Path("other.ini")), "[S]\r\nn=v\r\n");
    EXPECT_FALSE(config.IsModified());
    // File names are case-sensitive: OWN.ini is another file.
    config.SaveToFile(Wide(Path("OWN.ini")), true);
    EXPECT_TRUE(std::filesystem::exists(Path("OWN.ini")));
    config.WriteString(u"S", u"n", u"w");
    // An empty name saves to the configuration's own file and clears the flag.
    config.SaveToFile(u"", true);
    EXPECT_FALSE(config.IsModified());
    EXPECT_EQ(ReadFile(own), "\xFF\xFE" + Utf16(u"[S]\r\nn=w\r\n"));

    // Unmodified, the destructor does not write.
    std::filesystem::remove(Path("OWN.ini"));
    {
        LIniFileConfig unchanged(Wide(Path("OWN.ini")));
    }
    EXPECT_FALSE(std::filesystem::exists(Path("OWN.ini")));

    LIniFileConfig unnamed;
    unnamed.WriteString(u"S", u"n", u"v");
    unnamed.SaveToFile(u"", true);  // no name anywhere: nothing
    EXPECT_TRUE(unnamed.IsModified());

    std::filesystem::remove(own);
    // Reloading a missing file empties the configuration, keeps its name and logs nothing.
    config.Reload();
    EXPECT_TRUE(config.IsEmpty());
    EXPECT_EQ(std::u16string(config.GetFileName()), Wide(own));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(LIniFileConfigFileTest, SavesReplaceTheFileWhole)
{
    const std::string target = Path("target.ini");
    // The target gets mode 0640 and is opened only through link.ini.
    std::ofstream(target) << "[Old]\r\n";
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    std::filesystem::create_symlink(target, Path("link.ini"));

    LIniFileConfig config(Wide(Path("link.ini")));
    // The empty [Old] section gives the default for an empty name, yet it is kept and saved.
    EXPECT_EQ(std::u16string(config.ReadString(u"Old", u"", u"?")), u"?");
    config.WriteString(u"New", u"n", u"v");
    config.SaveToFile(u"", false);
    // The link stays a link, and the file it points to gets the new text with its mode kept.
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link.ini")));
    EXPECT_EQ(ReadFile(target), "[New]\r\nn=v\r\n[Old]\r\n");
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // Nothing but the two names is left in the folder (and the log folder).
    int files = 0;
    // Not counting log, only target.ini and link.ini may remain, so the save leaves no temporary
    // file behind.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder))
        files += entry.path().filename() != "log";
    EXPECT_EQ(files, 2);
    EXPECT_TRUE(Entries().empty());
}

TEST_F(LIniFileConfigFileTest, AFailedSaveIsLoggedAndKeepsTheFlag)
{
    std::ofstream(Path("plain")) << "x";
    // A path below a regular file can be neither created nor opened.
    const std::string below = Path("plain/config.ini");  // below a regular file
    LIniFileConfig config;
    // Loading records the name without logging; the only entry comes from the save.
    config.LoadFromFile(Wide(below));
    config.WriteString(u"S", u"n", u"v");
    config.SaveToFile(u"", true);
    EXPECT_TRUE(config.IsModified());
    // SaveToFile catches the error, logs one exception entry naming the source file and keeps the
    // flag set.
    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(LStringA(entries[0]).find("2|Exception|IniFileConfig.cpp:"), 0u) << LStringA(entries[0]);
    // UpdateFile, by contrast, lets the error through as an exception.
    EXPECT_THROW(config.UpdateFile(), std::exception);
    config.SetModified(false);  // the destructor would log once more
}

}  // namespace
