/*
 * Tests LFileStream's opening, sharing, transfer and position rules. The opening constructor
 * retries and then throws an LException naming the path, while Open makes one attempt and reports
 * through its result and GetLastError. Two streams on one file are checked share mode against
 * share mode, with the file's bytes checked afterwards, because a refused open must never have
 * truncated it. Each test works in a fresh TempFolder from the fixture, and the streamtest helpers
 * write and read files directly, so the stream under test is never used to check itself.
 */
#include "lib/core/streams/FileStream.h"

#include "lib/base/Exception.h"
#include "lib/base/text/LString.h"
#include "lib/base/paths/Utils.h"
#include "platform/win32/types/LastError.h"
#include "tests/lib/core/streams/stream_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using streamtest::ReadFile;
using streamtest::WriteFile;

constexpr UINT kLoad = LFileStream::kModeRead | LFileStream::kShareDenyNone;  // 0x40
constexpr UINT kSave = LFileStream::kModeCreate | LFileStream::kModeWrite;    // 0x1001
constexpr UINT kAppend = LFileStream::kModeReadWrite;                         // 0x0002
constexpr UINT kPlainRead = LFileStream::kModeRead;                           // 0

// The fixed seed makes every call return the same bytes for a given count, so a file written from
// it can be compared with a second call; each byte keeps the low 8 bits of one 32-bit draw.
std::string RandomBytes(size_t count)
{
    std::mt19937 generator(20160128);
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

// Used to check that an exception text ends with the narrow form of the path that failed.
bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class LFileStreamTest : public ::testing::Test {
protected:
    streamtest::TempFolder m_folder;
};

// ---- Opening --------------------------------------------------------------------------------------

TEST_F(LFileStreamTest, OpeningConstructorRetriesSevenTimesThenThrowsWithThePath)
{
    // Each case pairs the wide path handed to the constructor with the narrow text that must close
    // the exception's message.
    struct Case {
        std::u16string path;
        std::string narrowTail;
    };
    const Case cases[] = {
        {m_folder.WidePath("no such folder/a.txt"), m_folder.Path("no such folder/a.txt")},
        // The path in the text is in code page 54936.
        {m_folder.WidePath("missing") + u"/\u4E2D\u6587.txt", m_folder.Path("missing") + "/\xD6\xD0\xCE\xC4.txt"},
        // Paths of the other platform's forms never reach the system.
        {u"C:\\data\\a.txt", "C:\\data\\a.txt"},
    };
    for (const Case& c : cases) {
        // The timing brackets the retries: at least 550 ms shows the constructor waited between
        // attempts, and under 2 s bounds the total.
        const auto start = Clock::now();
        try {
            LFileStream stream(c.path, kLoad);
            ADD_FAILURE() << "opened " << c.narrowTail;
        } catch (const LException& e) {
            const auto elapsed = Clock::now() - start;
            EXPECT_GE(elapsed, 550ms) << c.narrowTail;
            EXPECT_LT(elapsed, 2s) << c.narrowTail;
            // The text must begin with "(" and be longer than the path plus three characters, so
            // something precedes the path in the message.
            const std::string text = e.what();
            EXPECT_TRUE(EndsWith(text, c.narrowTail)) << text;
            EXPECT_EQ(text.substr(0, 1), "(") << text;
            EXPECT_GT(text.size(), c.narrowTail.size() + 3) << text;
        }
    }
}

TEST_F(LFileStreamTest, OpenTriesOnceAndReportsByItsResult)
{
    LFileStream stream;
    // A default-constructed stream has no descriptor and reports -1.
    EXPECT_EQ(stream.GetHandle(), -1);
    const auto start = Clock::now();
    EXPECT_FALSE(stream.Open(m_folder.WidePath("missing.txt"), kLoad));
    // Under 90 ms shows that Open makes a single attempt without the constructor's waits between
    // retries.
    EXPECT_LT(Clock::now() - start, 90ms);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A path in the other platform's network form fails as a missing path, not as a missing file.
    EXPECT_FALSE(stream.Open(u"\\\\server\\share\\a.txt", kLoad));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // Access bits 3 mean nothing.
    WriteFile(m_folder.Path("a.txt"), "x");
    EXPECT_FALSE(stream.Open(m_folder.WidePath("a.txt"), 3));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // After every failed Open the stream still holds no descriptor.
    EXPECT_EQ(stream.GetHandle(), -1);
}

TEST_F(LFileStreamTest, DirectoryIsAFailedOpen)
{
    ::mkdir(m_folder.Path("dir").c_str(), 0700);
    // Each of the three access modes fails on a directory with ERROR_ACCESS_DENIED and leaves no
    // handle behind.
    for (const UINT flags : {kLoad, kPlainRead, kAppend}) {
        LFileStream stream;
        EXPECT_FALSE(stream.Open(m_folder.WidePath("dir"), flags)) << flags;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << flags;
        EXPECT_EQ(stream.GetHandle(), -1);
    }
    // A directory exists, so loading it tries to open it, and fails.
    LMemoryStream memory;
    // LoadFromFile reports the failed open by throwing, not through a result.
    EXPECT_THROW(memory.LoadFromFile(m_folder.WidePath("dir")), LException);
}

TEST_F(LFileStreamTest, CreateTruncatesAndPlainOpensDoNotCreate)
{
    WriteFile(m_folder.Path("a.txt"), "old content");
    {
        // kSave truncates an existing file as it opens, so the size is already 0 before anything
        // is written.
        LFileStream stream(m_folder.WidePath("a.txt"), kSave);
        EXPECT_EQ(stream.GetSize(), 0u);
        stream.WriteBuffer("new", 3);
    }
    EXPECT_EQ(ReadFile(m_folder.Path("a.txt")), "new");
    {
        // With kNoTruncate the 3 bytes written just before survive the create open.
        LFileStream stream(m_folder.WidePath("a.txt"), kSave | LFileStream::kNoTruncate);
        EXPECT_EQ(stream.GetSize(), 3u);
    }
    {
        LFileStream stream(m_folder.WidePath("b.txt"), kSave);  // made when missing
    }
    EXPECT_EQ(ReadFile(m_folder.Path("b.txt")), "");
    LFileStream stream;
    // Neither kAppend nor kLoad carries kModeCreate, so opening a missing file fails and does not
    // make it.
    EXPECT_FALSE(stream.Open(m_folder.WidePath("c.txt"), kAppend));
    EXPECT_FALSE(stream.Open(m_folder.WidePath("c.txt"), kLoad));
}

TEST_F(LFileStreamTest, OpenOnAnOpenStreamClosesTheOldFileFirst)
{
    WriteFile(m_folder.Path("a.txt"), "a");
    WriteFile(m_folder.Path("b.txt"), "bb");
    LFileStream stream(m_folder.WidePath("a.txt"), kAppend);
    // The second Open on the same object moves it to b.txt, whose 2 bytes the size reflects.
    ASSERT_TRUE(stream.Open(m_folder.WidePath("b.txt"), kAppend));
    EXPECT_EQ(stream.GetSize(), 2u);
    // The exclusive lock on the first file went with it.
    LFileStream other;
    EXPECT_TRUE(other.Open(m_folder.WidePath("a.txt"), kAppend));
}

// ---- Sharing --------------------------------------------------------------------------------------

TEST_F(LFileStreamTest, ShareModesDecideWhetherASecondOpenSucceeds)
{
    struct Case {
        UINT first;
        UINT second;
        bool opens;
    };
    // The first stream stays open while the second tries; both are locals of one loop pass, so
    // each case starts with the file closed. Every refused second open must set
    // ERROR_SHARING_VIOLATION.
    const Case cases[] = {
        {kLoad, kLoad, true},                                                  // readers share
        {LFileStream::kModeWrite | LFileStream::kShareDenyNone, kLoad, true},  // writer sharing all
        {LFileStream::kShareDenyWrite, kLoad, true},                           // reader denying writes
        {kAppend, kLoad, false},                                               // compatibility mode is exclusive
        {kLoad, kAppend, false},
        {kPlainRead, kPlainRead, false},  // the file-length query excludes others too
        {kLoad, kPlainRead, false},
        {LFileStream::kShareExclusive, kLoad, false},
        {kSave | LFileStream::kNoTruncate, kLoad, false},
        {kAppend | LFileStream::kShareDenyWrite, kLoad, false},
        {LFileStream::kShareDenyRead, kLoad, false},
    };
    WriteFile(m_folder.Path("a.txt"), "shared");
    for (const Case& c : cases) {
        LFileStream first;
        ASSERT_TRUE(first.Open(m_folder.WidePath("a.txt"), c.first)) << std::hex << c.first;
        LFileStream second;
        EXPECT_EQ(second.Open(m_folder.WidePath("a.txt"), c.second), c.opens) << std::hex << c.first << " " << c.second;
        if (!c.opens) {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
    }
    // No case in the table changed the file, including the first open with kSave and kNoTruncate.
    EXPECT_EQ(ReadFile(m_folder.Path("a.txt")), "shared");
}

TEST_F(LFileStreamTest, AFileLockedElsewhereIsNotTruncated)
{
    WriteFile(m_folder.Path("a.txt"), "precious");
    LFileStream holder(m_folder.WidePath("a.txt"), kAppend);
    LFileStream stream;
    // The create open is refused while another stream holds the file exclusively, and the file
    // keeps its 8 bytes, so truncation did not happen on the failed attempt.
    EXPECT_FALSE(stream.Open(m_folder.WidePath("a.txt"), kSave));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ReadFile(m_folder.Path("a.txt")), "precious");
    holder.Close();
    // Once the holder has closed, the same create open succeeds and truncates the file to nothing.
    EXPECT_TRUE(stream.Open(m_folder.WidePath("a.txt"), kSave));
    EXPECT_EQ(ReadFile(m_folder.Path("a.txt")), "");
}

// ---- Transfers and positions ----------------------------------------------------------------------

TEST_F(LFileStreamTest, ReadingPastTheEndReturnsWhatTheFileHolds)
{
    const std::string bytes = RandomBytes(100000);
    WriteFile(m_folder.Path("random.bin"), bytes);
    LFileStream stream(m_folder.WidePath("random.bin"), kLoad);
    // The buffer is prefilled with 0x5A so the test can show that Read leaves every byte past the
    // file's 100000 untouched.
    std::string buffer(200000, '\x5A');
    EXPECT_EQ(stream.Read(buffer.data(), 200000), 100000u);
    EXPECT_EQ(buffer.substr(0, 100000), bytes);
    EXPECT_EQ(buffer.substr(100000), std::string(100000, '\x5A'));
    EXPECT_EQ(stream.GetPosition(), 100000u);
    // At the end of the file a further Read returns 0.
    EXPECT_EQ(stream.Read(buffer.data(), 10), 0u);
}

TEST_F(LFileStreamTest, WritesOfEverySizeArriveWhole)
{
    const std::string bytes = RandomBytes(200001);
    LFileStream stream(m_folder.WidePath("out.bin"), kSave);
    // An odd total above 200000 goes out in one call and the full count comes back; a zero-length
    // write with a null buffer returns 0.
    EXPECT_EQ(stream.Write(bytes.data(), 200001), 200001u);
    EXPECT_EQ(stream.Write(nullptr, 0), 0u);
    EXPECT_EQ(stream.Write("!", 1), 1u);
    stream.Close();
    EXPECT_EQ(ReadFile(m_folder.Path("out.bin")), bytes + "!");
}

TEST_F(LFileStreamTest, SeekAndSizeRules)
{
    WriteFile(m_folder.Path("a.bin"), std::string(100, 'a'));
    LFileStream stream(m_folder.WidePath("a.bin"), kAppend);
    struct Case {
        int64_t offset;
        int origin;
        uint64_t position;
    };
    // Origin 0 counts from the start, 1 from the current position and 2 from the end, and each
    // case starts where the last one left off: from 100, -10 relative gives 90, then 5 from the
    // start gives 5, then 3 relative gives 8.
    const Case cases[] = {
        {0, 2, 100},
        {-10, 1, 90},
        {5, 0, 5},
        {3, 1, 8},
        {-1, 2, 99},
        {-4, 9, 96},   // any other origin counts from the end
        {50, 2, 150},  // past the end is allowed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stream.Seek(c.offset, c.origin), c.position) << c.offset << "," << c.origin;
        EXPECT_EQ(stream.GetPosition(), c.position);
    }
    // A seek whose result would be before the start throws.
    EXPECT_THROW(stream.Seek(-1, 0), LException);

    // SetSize below the position leaves the position beyond the end.
    stream.SetPosition(80);
    // SetSize does not move the position, so after cutting to 50 the position of 80 lies past the
    // end, and growing to 60 leaves it at 80 too.
    stream.SetSize(50);
    EXPECT_EQ(stream.GetSize(), 50u);
    EXPECT_EQ(stream.GetPosition(), 80u);
    stream.SetSize(60);
    EXPECT_EQ(stream.GetPosition(), 80u);
    EXPECT_EQ(stream.GetStreamType(), stFile);
}

TEST_F(LFileStreamTest, ClosedStreamThrowsTheSystemText)
{
    LFileStream stream;
    // Every member called on the closed stream must throw exactly the system text for
    // ERROR_INVALID_HANDLE.
    const std::string text = SysErrorMessageA(ERROR_INVALID_HANDLE);
    char byte = 0;
    struct Case {
        const char* name;
        void (*call)(LFileStream&, char&);
    };
    // The lambdas capture nothing, so they convert to the plain function pointers in Case; each
    // one calls a single member on the closed stream.
    const Case cases[] = {
        {"GetPosition", [](LFileStream& s, char&) { s.GetPosition(); }},
        {"SetPosition", [](LFileStream& s, char&) { s.SetPosition(0); }},
        {"GetSize", [](LFileStream& s, char&) { s.GetSize(); }},
        {"SetSize", [](LFileStream& s, char&) { s.SetSize(0); }},
        {"Read", [](LFileStream& s, char& b) { s.Read(&b, 1); }},
        {"Write", [](LFileStream& s, char& b) { s.Write(&b, 1); }},
        {"Seek", [](LFileStream& s, char&) { s.Seek(0, 0); }},
    };
    for (const Case& c : cases) {
        try {
            c.call(stream, byte);
            ADD_FAILURE() << c.name;
        } catch (const LException& e) {
            EXPECT_EQ(std::string(e.what()), text) << c.name;
        }
    }
    // Closing a stream that is not open does not throw.
    EXPECT_NO_THROW(stream.Close());
}

TEST_F(LFileStreamTest, CopiesBetweenFilesAndMemory)
{
    const std::string bytes = RandomBytes(150000);
    WriteFile(m_folder.Path("in.bin"), bytes);
    LFileStream in(m_folder.WidePath("in.bin"), kLoad);
    LFileStream out(m_folder.WidePath("out.bin"), kSave);
    // With a count of 0, CopyFrom copied all 150000 bytes from the input's current position at 0.
    EXPECT_EQ(out.CopyFrom(in, 0), 150000u);
    out.Close();
    EXPECT_EQ(ReadFile(m_folder.Path("out.bin")), bytes);

    // The memory stream's own CopyFrom reads the file straight into its block.
    LMemoryStream memory;
    // From position 100 with a count of 1000, the memory stream receives bytes 100 through 1099 of
    // the file.
    in.SetPosition(100);
    EXPECT_EQ(memory.CopyFrom(in, 1000), 1000u);
    EXPECT_EQ(streamtest::Contents(memory), bytes.substr(100, 1000));
}

}  // namespace
