/*
 * Tests a named shared-memory stream in which the owner constructor (name, size) creates an area
 * and the opener constructor (name) attaches to it. Each area holds a header before the data, with
 * the size word at offset 0 and the position word at offset 16, so every holder sees one size and
 * one position. The tests check that reads, writes and positions are clipped to the size, how the
 * owner resizes, the string operators, header words written by a second view or a peer process,
 * the failure texts, and how long an area lives. RawView maps the area a second time in this
 * process, ShmPeer is driven by text commands, and AreaName gives each test its own name and
 * removes what is left of the area.
 */
#include "lib/core/streams/SharedMemoryStream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "lib/core/streams/Stream.h"
#include "lib/base/text/LString.h"
#include "platform/win32/files/FileMapping.h"
#include "platform/win32/types/Handle.h"
#include "platform/win32/files/MemoryArea.h"
#include "platform/win32/types/UniqueFd.h"
#include "tests/platform/win32/files/shm_peer.h"

namespace {

using shmtest::AreaExists;
using testsupport::Utf8;
using shmtest::ShmPeer;

constexpr uint32_t kChannelSize = 983524;
// A size whose area ends exactly on a page, so that a copy reaching past the
// mapping leaves the mapped memory at once.
constexpr uint32_t kPageDataSize = 4096 - LSharedMemoryStream::kHeaderSize;

// A peer command on a name: "<verb> <name> <rest>".
std::string Command(const char* verb, const std::u16string& name, const std::string& rest = "")
{
    // Example: Command("read", name, "0 4") gives "read <UTF-8 name> 0 4", and an empty rest adds
    // no trailing blank, so the result is "open <name>".
    return std::string(verb) + " " + Utf8(name) + (rest.empty() ? "" : " " + rest);
}

std::string ReadAll(LSharedMemoryStream& stream)
{
    // Rewinds first, so the read covers the whole size. Because the position is shared, every
    // holder of the area is left at the end afterwards.
    stream.SetPosition(0);
    std::string bytes(stream.GetSize(), '\0');
    // Cuts the string to the count Read returns, so a clamped or emptied stream yields a shorter
    // string rather than trailing NULs.
    bytes.resize(stream.Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return bytes;
}

// The message of the exception the call throws, "" when it throws none.
template <class F>
std::string ThrownText(F&& call)
{
    // Only std::exception is caught, and anything else propagates. The "" returned when nothing is
    // thrown makes a comparison against an expected message fail visibly.
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// A failure text is the call's prefix, the system's error text, ":" and the
// name in code page 54936.
void ExpectFailureText(const std::string& text, const std::string& prefix, const std::u16string& name)
{
    const std::string suffix = ":" + static_cast<std::string>(LStringA(name));
    // rfind(prefix, 0) == 0 is a starts-with test.
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    // Guards the substr below, which would underflow on a text shorter than prefix plus suffix.
    ASSERT_GE(text.size(), prefix.size() + suffix.size()) << text;
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix) << text;
    // Strictly longer means some error text must sit between the prefix and the ":name" suffix.
    EXPECT_GT(text.size(), prefix.size() + suffix.size()) << "no error text: " << text;
}

// A second view of an area beside the stream, as another process has it.
class RawView {
public:
    // Opens the mapping by name for reading and writing and maps all of it, since a length of 0
    // maps to the end. If either step fails, view_ stays null and ok() is false.
    explicit RawView(const std::u16string& name)
        : handle_(OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name.c_str())),
          view_(handle_ ? static_cast<BYTE*>(MapViewOfFile(handle_, FILE_MAP_WRITE, 0, 0, 0)) : nullptr)
    {}
    // Unmaps the view before closing the handle, which is the reverse of the order in which they
    // were acquired.
    ~RawView()
    {
        if (view_) {
            UnmapViewOfFile(view_);
        }
        if (handle_) {
            CloseHandle(handle_);
        }
    }
    // Copying is deleted because the destructor releases the handle and the view, and a copy would
    // release them twice.
    RawView(const RawView&) = delete;
    RawView& operator=(const RawView&) = delete;

    bool ok() const { return view_ != nullptr; }
    // memcpy lets offsets be unaligned. Callers must keep offset + 4 within the mapped extent.
    uint32_t Word(size_t offset) const
    {
        uint32_t value;
        std::memcpy(&value, view_ + offset, sizeof value);
        return value;
    }
    void SetWord(size_t offset, uint32_t value) { std::memcpy(view_ + offset, &value, sizeof value); }

private:
    HANDLE handle_;
    BYTE* view_;
};

// A name no other test uses; what is left of its area goes with it.
class AreaName : public std::u16string {
public:
    // prefix: any text, Chinese included, before the unique part.
    explicit AreaName(const char16_t* prefix = u"") : std::u16string(prefix + shmtest::UniqueName("sms")) {}
    // The name is declared before the streams that use it, so it is destroyed after them and the
    // leftovers are removed only once those holders have let go.
    ~AreaName() { shmtest::RemoveAreaLeftovers(*this); }
    AreaName(const AreaName&) = delete;
    AreaName& operator=(const AreaName&) = delete;
};

// ---- One process ----------------------------------------------------------------

TEST(SharedMemoryStreamTest, ChannelSizedAreaHoldsEveryByte)
{
    const AreaName name;
    LSharedMemoryStream stream(name, kChannelSize);
    EXPECT_EQ(stream.GetStreamType(), stSharedMemory);
    EXPECT_EQ(stream.GetSize(), kChannelSize);
    // The extent is the data size plus the 20 header bytes.
    EXPECT_EQ(stream.GetMappedExtent(), kChannelSize + 20u);
    EXPECT_EQ(stream.GetPosition(), 0u);

    std::string pattern(kChannelSize, '\0');
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Example: i = 1 gives 131 >> 3 = 16 and i = 2 gives 32. Bytes vary along the area, so a
        // shifted copy would fail the memcmp.
        pattern[i] = static_cast<char>((i * 131) >> 3);
    }
    EXPECT_EQ(stream.Write(pattern.data(), kChannelSize), kChannelSize);
    EXPECT_EQ(stream.GetPosition(), kChannelSize);
    EXPECT_EQ(stream.Write("x", 1), 0u) << "the area grew by writing";
    // GetMemory points at the first data byte, past the header.
    EXPECT_EQ(std::memcmp(stream.GetMemory(), pattern.data(), kChannelSize), 0);
    EXPECT_EQ(ReadAll(stream), pattern);
}

TEST(SharedMemoryStreamTest, ReadAndWriteClipToWhatRemains)
{
    struct Case {
        uint32_t position;
        uint32_t count;
        uint32_t moved;
    };
    // Each case gives the expected moved = min(count, size - position). The last case uses a count
    // that overflows position + count in 32 bits and still moves only the 8 bytes left.
    const Case cases[] = {
        {6, 10, 4},  // 4 left
        {3, 7, 7},   // exactly what is left
        {10, 5, 0},  // at the end
        {0, 0, 0},   // nothing asked
        {2, 0xFFFFFFFFu, 8},
    };
    const std::string digits = "0123456789";
    const std::string letters = "abcdefghijklmnop";  // more than any copy takes
    const AreaName name;
    LSharedMemoryStream stream(name, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "position " << c.position << " count " << c.count);
        // Restores the digits each round, because the write half of the previous case overwrote
        // them.
        std::memcpy(stream.GetMemory(), digits.data(), 10);
        // The buffer is longer than the area and filled with '.', so bytes past moved prove that
        // Read left them alone.
        std::string buffer(16, '.');
        stream.SetPosition(c.position);
        EXPECT_EQ(stream.Read(buffer.data(), c.count), c.moved);
        EXPECT_EQ(stream.GetPosition(), c.position + c.moved);
        EXPECT_EQ(buffer.substr(0, c.moved), digits.substr(c.position, c.moved));
        EXPECT_EQ(buffer.substr(c.moved), std::string(16 - c.moved, '.'));

        stream.SetPosition(c.position);
        EXPECT_EQ(stream.Write(letters.data(), c.count), c.moved);
        EXPECT_EQ(stream.GetPosition(), c.position + c.moved);
        // Example {6, 10, 4}: "012345" + "abcd", with nothing of the digits after position 10.
        EXPECT_EQ(ReadAll(stream),
                  digits.substr(0, c.position) + letters.substr(0, c.moved) + digits.substr(c.position + c.moved));
    }
}

TEST(SharedMemoryStreamTest, PositionStopsAtTheSize)
{
    const AreaName name;
    LSharedMemoryStream stream(name, 50);
    // 2^40 does not fit the size, so the position clamps to 50.
    stream.SetPosition(uint64_t{1} << 40);
    EXPECT_EQ(stream.GetPosition(), 50u);
    stream.SetPosition(7u);  // the 32-bit form
    EXPECT_EQ(stream.GetPosition(), 7u);
    stream.SetPosition(8);  // a plain int takes the 64-bit slot
    EXPECT_EQ(stream.GetPosition(), 8u);
    EXPECT_EQ(stream.Seek(-3, LStream::kFromEnd), 47u);
    // Seek from the end lands on 50 - 3 = 47. From there 47 + 10 = 57 clamps to 50.
    EXPECT_EQ(stream.Seek(10, LStream::kFromCurrent), 50u);
}

TEST(SharedMemoryStreamTest, OpenerSharesSizeDataAndPosition)
{
    const AreaName name;
    LSharedMemoryStream owner(name, 64);
    owner.Write("shared", 6);
    LSharedMemoryStream opener(name);
    EXPECT_EQ(opener.GetSize(), 64u);
    // Attaching keeps the header, so the owner's position of 6 is what the opener sees.
    EXPECT_EQ(opener.GetPosition(), 6u) << "the opener rewrote the header";
    EXPECT_EQ(opener.GetMappedExtent(), 84u);
    EXPECT_EQ(ReadAll(opener).substr(0, 6), "shared");

    // The position lives in the shared header, so each stream's SetPosition moves the other.
    opener.SetPosition(20);
    EXPECT_EQ(owner.GetPosition(), 20u);
    owner.SetPosition(3);
    EXPECT_EQ(opener.GetPosition(), 3u);
    opener.Write("ED", 2);
    owner.SetPosition(0);
    char seen[6];
    owner.Read(seen, 6);
    // "ED" at position 3 overwrote "re" of "shared".
    EXPECT_EQ(std::string(seen, 6), "shaEDd");

    // SetSize on an opener is ignored: size, extent and header all stay as they were.
    opener.SetSize(10);
    EXPECT_EQ(opener.GetSize(), 64u);
    EXPECT_EQ(opener.GetMappedExtent(), 84u);
    EXPECT_EQ(owner.GetPosition(), 6u) << "SetSize of an opener touched the header";
    EXPECT_EQ(ReadAll(opener).substr(0, 6), "shaEDd");
}

TEST(SharedMemoryStreamTest, OwnerSetSizeMakesANewAreaWhenAloneAndKeepsAHeldOne)
{
    const AreaName name;
    LSharedMemoryStream owner(name, 32);
    owner.Write("old", 3);

    // Alone: a new, zeroed area of the new size.
    owner.SetSize(200);
    EXPECT_EQ(owner.GetSize(), 200u);
    EXPECT_EQ(owner.GetMappedExtent(), 220u);
    EXPECT_EQ(owner.GetPosition(), 0u);
    EXPECT_EQ(ReadAll(owner), std::string(200, '\0'));

    // Held by an opener: the same area comes back with its extent, the size
    // written is what fits, and the opener sees it.
    owner.SetPosition(0);
    ASSERT_EQ(owner.Write("kept", 4), 4u);
    LSharedMemoryStream opener(name);
    struct Case {
        uint64_t asked;
        uint64_t size;
    };
    // While held, the extent stays 220, so the size becomes min(asked, 200). Example: 500 gives
    // 200. Each call resets the shared position to 0 and keeps the data.
    for (const Case& c : {Case{50, 50}, Case{500, 200}, Case{200, 200}}) {
        SCOPED_TRACE(c.asked);
        owner.SetSize(c.asked);
        EXPECT_EQ(owner.GetSize(), c.size);
        EXPECT_EQ(owner.GetMappedExtent(), 220u);
        EXPECT_EQ(opener.GetSize(), c.size);
        EXPECT_EQ(opener.GetPosition(), 0u);
        EXPECT_EQ(ReadAll(opener).substr(0, 4), "kept");
    }

    // A size the header cannot carry is refused, and the area stays.
    const std::string text = ThrownText([&] { owner.SetSize(uint64_t{1} << 32); });
    ExpectFailureText(text, "CreateFileMapping() failed with error ", name);
    EXPECT_EQ(owner.GetSize(), 200u);
    EXPECT_EQ(ReadAll(owner).substr(0, 4), "kept");
}

// A copy that must grow the area makes it anew: the old bytes are gone and
// the copy lands at position 0, not where the position stood. With another
// holder the area keeps its extent and the copy is cut to what fits.
TEST(SharedMemoryStreamTest, ACopyThatGrowsTheAreaLosesItsBytesAndLandsAtZero)
{
    LMemoryStream source;
    source.Write("WXYZ", 4);

    const AreaName alone;
    LSharedMemoryStream owner(alone, 4);
    owner.Write("abcd", 4);
    owner.SetPosition(2);
    // Position 2 plus 4 bytes needs 6 > 4, so the area is made anew at size 6. The four bytes land
    // at 0 and leave position 4 and two zero bytes after them.
    owner.CopyFrom(source, 0);  // needs 2 + 4 bytes
    EXPECT_EQ(owner.GetSize(), 6u);
    EXPECT_EQ(owner.GetPosition(), 4u);
    EXPECT_EQ(ReadAll(owner), std::string("WXYZ\0\0", 6));

    const AreaName held;
    LSharedMemoryStream heldOwner(held, 4);
    heldOwner.Write("abcd", 4);
    LSharedMemoryStream opener(held);
    heldOwner.SetPosition(2);
    heldOwner.CopyFrom(source, 0);
    EXPECT_EQ(heldOwner.GetSize(), 4u);
    EXPECT_EQ(ReadAll(opener), "WXYZ");

    // Within the size nothing is made anew: the copy lands at the position.
    owner.SetPosition(1);
    source.SetPosition(0);
    // Copies 2 bytes "WX" at position 1, overwriting "XY" of "WXYZ".
    owner.CopyFrom(source, 2);
    EXPECT_EQ(ReadAll(owner), std::string("WWXZ\0\0", 6));
}

TEST(SharedMemoryStreamTest, CreatorAttachingRewritesTheHeaderWithinTheExtent)
{
    struct Case {
        uint32_t asked;
        uint32_t size;
    };
    // A second creator of an existing name attaches rather than creating. The size becomes
    // min(asked, 100), because the data room of the extent is fixed at 100, and the shared
    // position goes back to 0 for both streams.
    for (const Case& c : {Case{60, 60}, Case{100, 100}, Case{1000, 100}}) {
        SCOPED_TRACE(c.asked);
        const AreaName name;
        LSharedMemoryStream first(name, 100);
        first.Write("first", 5);
        first.SetPosition(90);
        LSharedMemoryStream second(name, c.asked);
        EXPECT_EQ(second.GetMappedExtent(), 120u) << "attaching changed the extent";
        EXPECT_EQ(second.GetSize(), c.size);
        EXPECT_EQ(first.GetSize(), c.size);
        EXPECT_EQ(first.GetPosition(), 0u);
        EXPECT_EQ(ReadAll(second).substr(0, 5), "first") << "attaching cleared the data";
        // The stream never reaches past the smaller area.
        std::vector<char> buffer(c.asked);
        second.SetPosition(0);
        EXPECT_EQ(second.Read(buffer.data(), c.asked), c.size);
    }
}

TEST(SharedMemoryStreamTest, StringReadersTakeWholeStringsOrThrow)
{
    const std::string beyond = "Attempting to read beyond end of buffer";
    const AreaName name;
    LSharedMemoryStream stream(name, 12);
    // A narrow field of 4 bytes, then a wide one of 4 units (UTF-16LE).
    std::memcpy(stream.GetMemory(), "a\0b x\0y\0\0\0 \0", 12);

    // The readers take as many bytes as the target string's current length: 4 narrow bytes, then 4
    // wide units of 2 bytes each, ending at 12.
    std::string narrow(4, '?');
    std::u16string wide(4, u'?');
    stream >> narrow >> wide;
    EXPECT_EQ(narrow, "a");  // cut at the NUL
    EXPECT_EQ(wide, u"xy");  // the blank, then the NUL, dropped
    EXPECT_EQ(stream.GetPosition(), 12u);

    // 3 bytes left: 4 narrow bytes and 2 wide units are too many.
    stream.SetPosition(9);
    std::string shortNarrow(4, '?');
    std::u16string shortWide(2, u'?');
    EXPECT_EQ(ThrownText([&] { stream >> shortNarrow; }), beyond);
    EXPECT_EQ(ThrownText([&] { stream >> shortWide; }), beyond);
    // A throwing read leaves both the string and the position untouched.
    EXPECT_EQ(shortNarrow, "????");
    EXPECT_EQ(shortWide, u"??");
    EXPECT_EQ(stream.GetPosition(), 9u);

    std::string empty;
    // An empty string reads nothing and does not throw.
    stream >> empty;
    EXPECT_EQ(stream.GetPosition(), 9u);
}

TEST(SharedMemoryStreamTest, StringWritersPutWholeStringsOrThrow)
{
    const std::string beyond = "Attempting to read beyond end of buffer";
    const AreaName name;
    LSharedMemoryStream stream(name, 12);

    // 5 bytes left: 6 narrow bytes, or 3 wide units, are too many.
    stream.SetPosition(7);
    EXPECT_EQ(ThrownText([&] { stream << std::string("abcdef"); }), beyond);
    EXPECT_EQ(ThrownText([&] { stream << std::u16string(u"abc"); }), beyond);
    EXPECT_EQ(stream.GetPosition(), 7u);
    // A refused write leaves the data all zero and the position at 7.
    EXPECT_EQ(ReadAll(stream), std::string(12, '\0'));

    stream.SetPosition(0);
    // Writers put the string's full length, embedded NUL included. The wide unit goes
    // little-endian as 0x2D, 0x4E, the empty string adds nothing, and the position ends at 4 + 2 =
    // 6.
    stream << std::string("ab\0c", 4) << std::u16string(u"\u4e2d") << std::string();
    EXPECT_EQ(stream.GetPosition(), 6u);
    stream.SetPosition(7);
    stream << std::string("vwxyz");  // exactly what is left
    EXPECT_EQ(stream.GetPosition(), 12u);
    // Byte 6 stays zero because the second write started at 7.
    EXPECT_EQ(ReadAll(stream), std::string("ab\0c\x2d\x4e\0vwxyz", 12));
}

TEST(SharedMemoryStreamTest, NameComesBackAsNarrowText)
{
    // The prefix has non-ASCII characters and a blank, so the narrow conversion differs from
    // UTF-8.
    const AreaName name(u"共享 区");
    LSharedMemoryStream owner(name, 4);
    LSharedMemoryStream opener(name);
    EXPECT_EQ(owner.GetName(), static_cast<std::string>(LStringA(name)));
    EXPECT_EQ(opener.GetName(), owner.GetName());
    EXPECT_NE(owner.GetName(), Utf8(name)) << "not converted with code page 54936";
}

// ---- Header words written elsewhere ----------------------------------------------

TEST(SharedMemoryStreamTest, HeaderWordsAreClampedToTheMappedExtent)
{
    struct Case {
        const char* what;
        uint32_t sizeWord;
        uint32_t positionWord;
        uint32_t size;      // GetSize
        uint32_t position;  // GetPosition
    };
    // room is the data size that fills the one mapped page exactly, so any copy past it would
    // leave the mapping.
    const uint32_t room = kPageDataSize;
    // Expected GetSize = min(sizeWord, room) and GetPosition = min(positionWord, size). Example:
    // size 10 with position 50 gives position 10.
    const Case cases[] = {
        {"size past the extent", 0x7FFFFFF0u, 0, room, 0},
        {"size of all ones", 0xFFFFFFFFu, room - 2, room, room - 2},
        {"position past the size", 10, 50, 10, 10},
        {"position past the extent", room, 0xFFFFFFFFu, room, room},
        {"both past the extent", 0xFFFFFFFFu, 0xFFFFFFFFu, room, room},
        {"honest words", 100, 40, 100, 40},
    };
    const AreaName name;
    LSharedMemoryStream stream(name, kPageDataSize);
    ASSERT_EQ(stream.GetMappedExtent(), 4096u);
    RawView peer(name);
    ASSERT_TRUE(peer.ok());
    // Three pages, which is more than any clamped transfer can move.
    std::vector<char> buffer(3 * 4096);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The words are written through the second view, so the stream only sees them when it
        // reads its header.
        peer.SetWord(0, c.sizeWord);
        peer.SetWord(16, c.positionWord);
        EXPECT_EQ(stream.GetSize(), c.size);
        EXPECT_EQ(stream.GetPosition(), c.position);
        // Example, "size of all ones": room - (room - 2) = 2 bytes left.
        const uint32_t left = c.size - c.position;
        EXPECT_EQ(stream.Read(buffer.data(), static_cast<uint32_t>(buffer.size())), left);
        // Put back because the Read just moved the shared position.
        peer.SetWord(16, c.positionWord);
        EXPECT_EQ(stream.Write(buffer.data(), static_cast<uint32_t>(buffer.size())), left);
        peer.SetWord(16, c.positionWord);
        std::string text(2 * 4096, 'x');
        // 8192 bytes exceed the room in every case, so both string operators throw.
        EXPECT_EQ(ThrownText([&] { stream << text; }), "Attempting to read beyond end of buffer");
        EXPECT_EQ(ThrownText([&] { stream >> text; }), "Attempting to read beyond end of buffer");
        // SetPosition clamps to the clamped size and writes that into the position word, never
        // touching the size word.
        stream.SetPosition(uint64_t{1} << 33);
        EXPECT_EQ(peer.Word(16), c.size) << "SetPosition went past the clamped size";
        EXPECT_EQ(peer.Word(0), c.sizeWord) << "the size word was rewritten";
    }
}

TEST(SharedMemoryStreamTest, PeerProcessWritingHugeHeaderWordsIsHarmless)
{
    const AreaName name;
    LSharedMemoryStream stream(name, kPageDataSize);
    ShmPeer peer;
    ASSERT_TRUE(peer.started());
    // The last field of the reply is the mapped extent, one page.
    ASSERT_EQ(peer.Call(Command("open", name)), "ok 0 4096");
    // "zzzz" is 0x7A7A7A7A, far past the 4096 bytes mapped.
    ASSERT_EQ(peer.Call(Command("write", name, "0 zzzz")), "ok");
    std::vector<char> buffer(64 * 1024);
    EXPECT_EQ(stream.GetSize(), kPageDataSize);
    // The size word far past the extent clamps to the data room.
    EXPECT_EQ(stream.Read(buffer.data(), static_cast<uint32_t>(buffer.size())), kPageDataSize);
    ASSERT_EQ(peer.Call(Command("write", name, "16 yyyy")), "ok");
    // The position word is also far past the extent and clamps to the size, so the stream is at
    // its end and moves nothing.
    EXPECT_EQ(stream.GetPosition(), kPageDataSize);
    EXPECT_EQ(stream.Read(buffer.data(), 1), 0u);
    EXPECT_EQ(stream.Write(buffer.data(), 1), 0u);
    stream.SetPosition(0);
    // After a rewind the write is cut to the data room, which is less than the 64 KiB buffer.
    EXPECT_EQ(stream.Write(buffer.data(), static_cast<uint32_t>(buffer.size())), kPageDataSize);
}

// ---- Failures ---------------------------------------------------------------------

TEST(SharedMemoryStreamTest, FailuresThrowTheCallTheErrorTextAndTheName)
{
    struct Case {
        const char* what;
        bool create;                       // the owner constructor, else the opener
        std::optional<uint64_t> peerArea;  // an area the peer makes first, of this extent
        const char* prefix;
    };
    // Areas of 12 and 19 bytes are smaller than the 20-byte header, so the name opens but the view
    // fails.
    const Case cases[] = {
        {"open of a name nobody made", false, std::nullopt, "OpenFileMapping() failed with error "},
        {"create under an invalid name", true, std::nullopt, "CreateFileMapping() failed with error "},
        {"open under an invalid name", false, std::nullopt, "OpenFileMapping() failed with error "},
        {"open of an area too small for the header", false, 12, "MapViewOfFile() failed with error "},
        {"create over an area too small for the header", true, 19, "MapViewOfFile() failed with error "},
    };
    ShmPeer peer;
    ASSERT_TRUE(peer.started());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Names without a peer area carry a non-ASCII prefix, which also tests the narrow
        // conversion in the failure suffix.
        const AreaName base(c.peerArea ? u"" : u"失败");  // peer commands carry ASCII
        // The object name space has no folders.
        const bool invalid = std::string(c.what).find("invalid") != std::string::npos;
        const std::u16string name = invalid ? u"bad\\" + base : std::u16string(base);
        if (c.peerArea) {
            // rfind(..., 0) == 0 checks that the reply starts with "ok 0 ".
            ASSERT_EQ(peer.Call(Command("create", name, std::to_string(*c.peerArea))).rfind("ok 0 ", 0), 0u);
        }
        const std::string text = ThrownText([&] {
            if (c.create) {
                // The stream is built inside the lambda, so its exception reaches ThrownText.
                LSharedMemoryStream stream(name, 100);
            } else {
                LSharedMemoryStream stream(name);
            }
        });
        ExpectFailureText(text, c.prefix, name);
        if (c.peerArea) {
            // Once the peer lets go, the area must vanish; it would remain if the failed
            // constructor still held a handle.
            EXPECT_EQ(peer.Call(Command("close", name)), "ok");
            EXPECT_FALSE(AreaExists(name)) << "the failed constructor kept a hold";
        }
    }
}

TEST(SharedMemoryStreamTest, ObjectsOthersCouldReachAreRefused)
{
    struct Case {
        const char* what;
        mode_t mode;
        bool foreignOwner;
    };
    const Case cases[] = {
        {"readable by others", 0644, false},
        {"writable by the group", 0620, false},
        {"owned by another user", 0600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The foreign-owner case is skipped unless the effective user id is 0.
        if (c.foreignOwner && geteuid() != 0) {
            continue;  // only root can give an object away
        }
        const AreaName name;
        // NamesOf gives the names behind an area name, and ->area is the object file that fchmod
        // and fchown act on.
        auto names = win32::MemoryArea::NamesOf(name.c_str());
        ASSERT_TRUE(names);
        // O_EXCL plants a fresh object file before any stream exists.
        win32::UniqueFd planted(win32::MemoryArea::OpenObjectFile(names->area, O_RDWR | O_CREAT | O_EXCL, 0600));
        ASSERT_TRUE(planted);
        // 120 bytes fit 100 data bytes plus the header, so only the mode or owner can cause the
        // refusal.
        ASSERT_EQ(ftruncate(planted.get(), 120), 0);
        // fchmod sets the mode exactly, without the umask that applies to the open mode.
        ASSERT_EQ(fchmod(planted.get(), c.mode), 0);
        if (c.foreignOwner) {
            ASSERT_EQ(fchown(planted.get(), 65534, 65534), 0);
        }
        // Both the creating and the opening constructor must refuse the planted object.
        ExpectFailureText(
            ThrownText([&] { LSharedMemoryStream stream(name, 100); }), "CreateFileMapping() failed with error ", name);
        ExpectFailureText(
            ThrownText([&] { LSharedMemoryStream stream(name); }), "OpenFileMapping() failed with error ", name);
    }
}

TEST(SharedMemoryStreamTest, FailedRecreateLeavesAnEmptyStream)
{
    const AreaName name;
    LSharedMemoryStream owner(name, 40);
    LSharedMemoryStream opener(name);  // keeps the area while the owner lets go
    auto names = win32::MemoryArea::NamesOf(name.c_str());
    ASSERT_TRUE(names);
    win32::UniqueFd raw(win32::MemoryArea::OpenObjectFile(names->area, O_RDWR));
    ASSERT_TRUE(raw);
    ASSERT_EQ(fchmod(raw.get(), 0644), 0);  // now refused at the next create

    // SetSize lets go of the old area before it creates the new one, so a failed create leaves
    // this stream holding nothing.
    ExpectFailureText(ThrownText([&] { owner.SetSize(80); }), "CreateFileMapping() failed with error ", name);
    EXPECT_EQ(owner.GetMemory(), nullptr);
    EXPECT_EQ(owner.GetMappedExtent(), 0u);
    EXPECT_EQ(owner.GetSize(), 0u);
    EXPECT_EQ(owner.GetPosition(), 0u);
    char buffer[8] = {};
    EXPECT_EQ(owner.Read(buffer, 8), 0u);
    EXPECT_EQ(owner.Write(buffer, 8), 0u);
    // With size 0, position 5 clamps to 0, and the one-byte write then has no room and throws.
    owner.SetPosition(5);
    EXPECT_EQ(ThrownText([&] { owner << std::string("x"); }), "Attempting to read beyond end of buffer");
    // The opener keeps the old area and its size.
    EXPECT_EQ(opener.GetSize(), 40u);
}

// ---- Across processes -------------------------------------------------------------

TEST(SharedMemoryStreamTest, CreatedHereIsReadThereByteForByte)
{
    const AreaName name;
    LSharedMemoryStream stream(name, 100);
    stream.Write("hello", 5);
    stream.SetPosition(65);
    ShmPeer peer;
    ASSERT_TRUE(peer.started());
    ASSERT_EQ(peer.Call(Command("open", name)), "ok 0 120");
    // Replies show printable bytes as themselves and other bytes as '.', for example the NUL after
    // "hello" below.
    EXPECT_EQ(peer.Call(Command("read", name, "0 4")), "ok d...");           // size 100
    EXPECT_EQ(peer.Call(Command("read", name, "4 12")), "ok ............");  // reserved, zero
    EXPECT_EQ(peer.Call(Command("read", name, "16 4")), "ok A...");          // position 65
    EXPECT_EQ(peer.Call(Command("read", name, "20 6")), "ok hello.");
    // '!' (0x21) replaces the low byte of the little-endian position word 65, whose other bytes
    // are zero, giving 33.
    ASSERT_EQ(peer.Call(Command("write", name, "16 !")), "ok");
    EXPECT_EQ(stream.GetPosition(), 33u);
}

TEST(SharedMemoryStreamTest, CreatedThereIsOpenedHereWithItsHeaderAsFound)
{
    const AreaName name;
    ShmPeer peer;
    ASSERT_TRUE(peer.started());
    ASSERT_EQ(peer.Call(Command("create", name, "60")), "ok 0 60");
    ASSERT_EQ(peer.Call(Command("write", name, "0 (")), "ok");   // size 40
    ASSERT_EQ(peer.Call(Command("write", name, "16 #")), "ok");  // position 35
    ASSERT_EQ(peer.Call(Command("write", name, "20 peerdata")), "ok");

    // An opener takes the header as it finds it and rewrites nothing, which the peer's read below
    // confirms.
    LSharedMemoryStream stream(name);
    EXPECT_EQ(stream.GetMappedExtent(), 60u);
    EXPECT_EQ(stream.GetSize(), 40u);
    EXPECT_EQ(stream.GetPosition(), 35u);
    EXPECT_EQ(peer.Call(Command("read", name, "0 20")), "ok (...............#...");
    stream.SetPosition(0);
    char seen[8];
    ASSERT_EQ(stream.Read(seen, 8), 8u);
    EXPECT_EQ(std::string(seen, 8), "peerdata");
    // 33 is 0x21, which the peer shows as '!' in the position word's low byte.
    stream.SetPosition(33);
    EXPECT_EQ(peer.Call(Command("read", name, "16 1")), "ok !");
}

TEST(SharedMemoryStreamTest, AreaLivesUntilItsLastHolderLetsGo)
{
    const AreaName name;
    ShmPeer peer;
    ASSERT_TRUE(peer.started());
    {
        LSharedMemoryStream stream(name, 100);
        stream.Write("hello", 5);
        ASSERT_EQ(peer.Call(Command("open", name)), "ok 0 120");
    }
    // The creator is gone; the peer still holds it.
    EXPECT_TRUE(AreaExists(name));
    EXPECT_EQ(peer.Call(Command("read", name, "20 5")), "ok hello");
    {
        LSharedMemoryStream opener(name);
        EXPECT_EQ(ReadAll(opener).substr(0, 5), "hello");
    }
    // After the peer closes, no holder remains, so the area is gone and a later open fails.
    EXPECT_EQ(peer.Call(Command("close", name)), "ok");
    EXPECT_FALSE(AreaExists(name));
    ExpectFailureText(
        ThrownText([&] { LSharedMemoryStream stream(name); }), "OpenFileMapping() failed with error ", name);
}

TEST(SharedMemoryStreamTest, AreaOfKilledHoldersIsGone)
{
    const AreaName name;
    {
        ShmPeer peer;
        ASSERT_TRUE(peer.started());
        ASSERT_EQ(peer.Call(Command("create", name, "120")), "ok 0 120");
        ASSERT_EQ(peer.Call(Command("write", name, "20 leftover")), "ok");
        LSharedMemoryStream opener(name);
        // The peer is killed without closing, so only this process's opener keeps the area.
        peer.Kill();
        // This process still holds it.
        EXPECT_TRUE(AreaExists(name));
        // GetMemory starts at the data, which the peer wrote at offset 20.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(opener.GetMemory()), 8), "leftover");
    }
    // Leaving the block destroys the opener, which is the last holder.
    EXPECT_FALSE(AreaExists(name));

    {
        ShmPeer peer;
        ASSERT_TRUE(peer.started());
        ASSERT_EQ(peer.Call(Command("create", name, "120")), "ok 0 120");
        ASSERT_EQ(peer.Call(Command("write", name, "20 leftover")), "ok");
        peer.Kill();  // every holder killed
    }
    // With every holder killed, the area is gone and the name opens nothing.
    ExpectFailureText(
        ThrownText([&] { LSharedMemoryStream stream(name); }), "OpenFileMapping() failed with error ", name);
    // Creating again under the same name gives a new, zeroed area.
    LSharedMemoryStream fresh(name, 100);
    EXPECT_EQ(fresh.GetMappedExtent(), 120u);
    EXPECT_EQ(ReadAll(fresh), std::string(100, '\0'));
}

}  // namespace
