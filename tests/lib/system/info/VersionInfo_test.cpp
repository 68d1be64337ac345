/*
 * Tests how version data is read from executable images. A table covers CompareVersion. Fixture
 * images in LHOST_TEST_DATA_DIR are read through GetVersionString and GetOriginalFileName,
 * checking both the result text and the log lines each call leaves. Further tests cover a FIFO,
 * images padded out to 600 MiB and the default for the sibling module. A last group queries the
 * version block through GetFileVersionInfoSizeW, GetFileVersionInfoW and VerQueryValueW, then
 * feeds truncated and byte-flipped fixtures through the same three calls to check that every
 * returned pointer stays inside the block.
 */
#include "lib/system/info/VersionInfo.h"

#include "platform/win32/types/LastError.h"
#include "platform/win32/system/VersionResource.h"
#include "tests/lib/system/system_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using systemtest::Wide;

// Only joins the directory and the name and never checks for the file, so the "missing.exe" case
// below gets a path to nothing.
std::string Fixture(const std::string& name) { return std::string(LHOST_TEST_DATA_DIR) + "/" + name; }

// A file that cannot be opened yields an empty string, because both stream iterators are already
// at end.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string SelfPath()
{
    char buffer[4096];
    // readlink writes no terminating NUL, so the returned length bounds the string. On failure
    // (-1) or an empty link the result is an empty path.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// The expectations fix these rules. Components compare as numbers, so "1.10" is above "1.9".
// Missing trailing components count as zero ("1.2" equals "1.2.0"). A non-digit tail is ignored
// ("1.2b" equals "1.2"). An empty component reads as 0 ("2..1" equals "2.0.1"). An empty string is
// below anything, even another empty string.
TEST(CompareVersionTest, Table)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int expected;
    };
    const Case cases[] = {
        {u"1.10", u"1.9", 1},
        {u"1.2", u"1.2", 0},
        {u"", u"1.0", -1},
        {u"1.0", u"", 1},
        {u"", u"", -1},
        {u"1.2", u"1.2.5", -1},
        {u"1.2.5", u"1.2", 1},
        {u"1.2", u"1.2.0", 0},
        {u"1.2.0", u"1.2", 0},
        {u"1.2.5", u"1.3", -1},
        {u"1.2b", u"1.2", 0},
        {u"2..1", u"2.0.1", 0},
    };
    // Both operands are narrowed with LStringA only so that a failure message shows readable text.
    for (const Case& c : cases)
        EXPECT_EQ(CompareVersion(c.a, c.b), c.expected)
            << std::string(LStringA(c.a)) << " vs " << std::string(LStringA(c.b));
}

class VersionTextTest : public systemtest::UtilityTest {};

TEST_F(VersionTextTest, TextsOfFixtures)
{
    // Kept apart because the ELF case below expects this exact line from GetVersionString.
    const std::u16string notPe = u"2|GetVersionString|(193)The file is not a valid PE image";
    struct Case {
        const char* name;
        std::string path;
        std::u16string version;
        std::u16string originalName;
        std::vector<std::u16string> entries;  // of both calls
    };
    const Case cases[] = {
        {"PE32, key as written", Fixture("pe32_version.exe"), u"1.0.0.3", u"Sample.exe", {}},
        {"PE32+, upper-case key in the file", Fixture("pe64_upper_key.dll"), u"2.5.1.0", u"Upper.dll", {}},
        {"no translation table",
         Fixture("pe32_no_translation.exe"),
         u"",
         u"",
         {u"2|GetVersionString|(1813)The image file holds no version resource",
          u"2|GetOriginalFileName|(1813)The image file holds no version resource"}},
        {"no version resource",
         Fixture("pe32_no_version.exe"),
         u"",
         u"",
         {u"2|GetVersionString|(1813)The image file holds no version resource",
          u"2|GetOriginalFileName|(1813)The image file holds no version resource"}},
        {"the test binary (ELF)",
         SelfPath(),
         u"",
         u"",
         {notPe, u"2|GetOriginalFileName|(193)The file is not a valid PE image"}},
        {"a missing file", Fixture("missing.exe"), u"1.0.0.0", u"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::u16string(GetVersionString(Wide(c.path))), c.version) << c.name;
        EXPECT_EQ(std::u16string(GetOriginalFileName(Wide(c.path))), c.originalName) << c.name;
        // Each case expects only its own lines, so these checks rely on Entries() returning just
        // what was logged since the previous call.
        EXPECT_EQ(Entries(), c.entries) << c.name;
    }
}

// A FIFO given as a module is refused without being opened (the open would
// wait for a writer for ever).
TEST_F(VersionTextTest, AFifoIsRefusedWithoutWaiting)
{
    const std::string fifo = Path("module.dll");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Starting from "unset" shows that the lambda really assigned both results, since the expected
    // results are empty strings.
    std::u16string version = u"unset";
    std::u16string originalName = u"unset";
    // The calls run under FinishesWithin, so an open that blocks on the FIFO fails this assertion
    // instead of hanging the run.
    ASSERT_TRUE(systemtest::FinishesWithin(
        [&] {
            version = GetVersionString(Wide(fifo));
            originalName = GetOriginalFileName(Wide(fifo));
        },
        {fifo}));
    EXPECT_EQ(version, u"");
    EXPECT_EQ(originalName, u"");
    // Both functions log the same error 222 text, each under its own name.
    const std::u16string text = u"(222)Not a regular file (a pipe, socket or device)";
    EXPECT_EQ(Entries(),
              (std::vector<std::u16string>{u"2|GetVersionString|" + text, u"2|GetOriginalFileName|" + text}));
}

// Only the headers and the resource tree are read: an image with a large
// tail (sparse, so nothing is written) is read as quickly as the small one,
// and a large file that is no image is refused after its first bytes.
TEST_F(VersionTextTest, OnlyThePartsTheResourceWalkNeedsAreRead)
{
    const std::string large = Path("large.exe");
    std::filesystem::copy_file(Fixture("pe32_version.exe"), large);
    // 600 << 20 is 629,145,600 bytes. The resize extends the copied fixture with a hole, so the
    // version bytes stay where they were and the read must not depend on the file size.
    std::filesystem::resize_file(large, 600ull << 20);
    EXPECT_EQ(std::u16string(GetVersionString(Wide(large))), u"1.0.0.3");
    const std::string notPe = Path("data.bin");
    // Eight bytes of text, then padded like the image above. The reader must refuse this from its
    // first bytes.
    std::ofstream(notPe, std::ios::binary) << "no image";
    std::filesystem::resize_file(notPe, 600ull << 20);
    EXPECT_EQ(std::u16string(GetVersionString(Wide(notPe))), u"");
    // Only the non-image logs. The large valid image read without any entry.
    EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"2|GetVersionString|(193)The file is not a valid PE image"}));
}

TEST_F(VersionTextTest, SiblingModuleIsMissingBesideTheTests)
{
    EXPECT_EQ(std::u16string(GetSiblingModuleVersion()), u"1.0.0.0");
    EXPECT_TRUE(Entries().empty());
}

TEST(VersionResourceTest, QueriesOfTheTree)
{
    const std::string path = Fixture("pe32_version.exe");
    // Seeded with 7 to prove that the size call overwrites it with 0.
    DWORD handle = 7;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(handle, 0u);
    std::vector<uint8_t> block(size);
    SetLastError(0);
    // SetLastError(0) just before means the error checked next can only come from this call. A
    // buffer one byte short is refused.
    EXPECT_FALSE(GetFileVersionInfoW(path.c_str(), 0, size - 1, block.data()));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    const void* value = nullptr;
    UINT length = 0;
    // The root query "\\" returns the fixed file information: 52 bytes starting with the signature
    // 0xFEEF04BD.
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    EXPECT_EQ(length, 52u);  // the fixed file information
    uint32_t signature = 0;
    std::memcpy(&signature, value, 4);
    EXPECT_EQ(signature, 0xFEEF04BDu);

    // The upper-case "VARFILEINFO" and lower-case "translation" still match, so the keys compare
    // without case. The 4 bytes are one language and code-page pair.
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VARFILEINFO\\translation", &value, &length));
    EXPECT_EQ(length, 4u);

    // String values report their length in UTF-16 units. That is why the copy takes length * 2
    // bytes, 14 for "Fixture".
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\CompanyName", &value, &length));
    std::u16string company(length, u'\0');
    std::memcpy(company.data(), value, length * 2);
    EXPECT_EQ(company, u"Fixture");

    SetLastError(0);
    // This query fails, and the last error is set to ERROR_RESOURCE_TYPE_NOT_FOUND.
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\FileDescription", &value, &length));
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    // A path deeper than the tree also fails. Its error code is not checked.
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\a\\b\\c\\d\\e", &value, &length));
}

// Every fixture cut at every length, and with bytes of its resource section
// changed, is read without touching memory outside the file's bytes.
TEST(VersionResourceTest, DamagedImagesNeverCrashTheReader)
{
    // A memory-backed folder when there is one: the loop writes the file
    // thousands of times.
    char inMemory[] = "/dev/shm/lhost-pe-XXXXXX";
    char onDisk[] = "/tmp/lhost-pe-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so both templates are writable arrays. When /dev/shm
    // cannot be used, the on-disk template is tried.
    const char* folder = ::mkdtemp(inMemory);
    if (folder == nullptr)
        folder = ::mkdtemp(onDisk);
    ASSERT_NE(folder, nullptr);
    const std::string pattern = folder;
    const std::string damaged = pattern + "/damaged.exe";
    // Rewrites the one file with the given bytes and runs the full read path. Returning early on a
    // zero size or a refused read is accepted; only a value pointer outside the block fails.
    auto readAll = [&](const std::string& bytes) {
        std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeW(damaged.c_str(), &handle);
        if (size == 0)
            return;
        std::vector<uint8_t> block(size);
        // Passes on the handle from the size call, as a normal caller would.
        if (!GetFileVersionInfoW(damaged.c_str(), handle, size, block.data()))
            return;
        const void* value = nullptr;
        UINT length = 0;
        for (const char16_t* query : {u"\\",
                                      u"\\VarFileInfo\\Translation",
                                      u"\\StringFileInfo\\040904b0\\ProductVersion",
                                      u"\\StringFileInfo\\080404b0\\OriginalFilename"}) {
            if (VerQueryValueW(block.data(), query, &value, &length)) {
                const auto* start = static_cast<const uint8_t*>(value);
                ASSERT_GE(start, block.data());
                // Texts count units, the other values bytes.
                const bool text = std::u16string_view(query).starts_with(u"\\StringFileInfo");
                // Text lengths count char16_t, so a length of 7 spans 14 bytes. Every other value
                // length is already in bytes.
                const size_t extent = text ? 2 * size_t{length} : length;
                ASSERT_LE(start + extent, block.data() + block.size());
            }
        }
    };
    // The fixed seed makes the mutations repeatable, so a failing round can be run again.
    std::mt19937 random(1104);
    for (const char* name : {"pe32_version.exe", "pe64_upper_key.dll", "pe32_no_translation.exe"}) {
        const std::string original = ReadBytes(Fixture(name));
        // The offsets below assume 1024-byte fixtures: headers below 0x200 and the resource
        // section from 0x200 to 0x3FF.
        ASSERT_EQ(original.size(), 1024u) << name;
        // Every prefix, from zero bytes up to one byte short of the whole image.
        for (size_t length = 0; length < original.size(); ++length)
            readAll(original.substr(0, length));
        for (int round = 0; round < 5000; ++round) {
            std::string bytes = original;
            // Between one and four bytes change in each round.
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < flips; ++i) {
                // Mostly the resource section at 0x200; now and then the headers.
                const size_t at = random() % 8 == 0 ? random() % 0x200 : 0x200 + random() % 0x200;
                bytes[at] = static_cast<char>(random());
            }
            readAll(bytes);
            // An ASSERT inside the lambda only leaves the lambda, so the fatal failure is checked
            // here. The loop then stops with the bytes in hex so the case can be reproduced.
            if (::testing::Test::HasFatalFailure()) {
                ADD_FAILURE() << name << " round " << round << ": " << systemtest::Hex(bytes);
                return;
            }
        }
    }
    // Removes the temporary folder and the damaged file inside it.
    std::filesystem::remove_all(pattern);
}

}  // namespace
