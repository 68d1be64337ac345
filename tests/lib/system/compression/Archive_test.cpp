// The archive wrappers: a round trip through the system's 7z, and the exact
// arguments and verdicts with a fake 7z beside the test binary. The fake is
// a fixed name beside the binary, so the tests of this directory hold a
// resource lock.
#include "lib/system/compression/Archive.h"

#include "lib/base/paths/Utils.h"
#include "tests/lib/system/system_test_support.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using systemtest::Wide;

// The path expected when no 7z lies beside the test binary.
constexpr const char16_t* kSystem7z = u"/usr/bin/7z";

// The whole file as bytes, or empty when it cannot be opened.
std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ArchiveTest : public systemtest::UtilityTest {
protected:
    void SetUp() override
    {
        UtilityTest::SetUp();
        // The fake's path, the folder of the running binary plus "7z", as UTF-8.
        m_beside = LStringW(IncludeTrailingBackslash(ExtractFilePath(GetApplicationFileName())) + u"7z").ToUTF8();
        // A 7z left by an earlier run would be picked up in place of the system's, so setup fails
        // instead.
        ASSERT_FALSE(std::filesystem::exists(m_beside)) << "a leftover 7z beside the test binary: " << m_beside;
    }
    void TearDown() override
    {
        std::error_code ignored;
        // Removing with an error code means a test that never installed the fake does not throw
        // here.
        std::filesystem::remove(m_beside, ignored);
        unsetenv("LHOST_FAKE7Z_LOG");
        unsetenv("LHOST_FAKE7Z_EXIT");
        UtilityTest::TearDown();
    }

    // A 7z beside the test binary that writes its arguments, one a line, to
    // a file of the private folder and exits with the given code.
    void InstallFake(int exitCode)
    {
        // The script writes each argument on its own line, overwriting the log on every run, and
        // exits with the code from LHOST_FAKE7Z_EXIT.
        std::ofstream(m_beside) << "#!/bin/sh\n"
                                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$LHOST_FAKE7Z_LOG\"\n"
                                   "exit $LHOST_FAKE7Z_EXIT\n";
        ASSERT_EQ(chmod(m_beside.c_str(), 0755), 0);
        setenv("LHOST_FAKE7Z_LOG", FakeLog().c_str(), 1);
        setenv("LHOST_FAKE7Z_EXIT", std::to_string(exitCode).c_str(), 1);
    }
    std::u16string WPath(const std::string& name) const { return Wide(Path(name)); }
    std::string FakeLog() const { return Path("fake7z.log"); }

    std::string m_beside;
};

TEST_F(ArchiveTest, TheSevenZipBesideTheApplicationComesFirst)
{
    EXPECT_EQ(std::u16string(ArchiveProgramPath()), kSystem7z);
    InstallFake(0);
    // Once the fake exists, it is chosen over the system's 7z.
    EXPECT_EQ(std::u16string(ArchiveProgramPath()), Wide(m_beside));
}

TEST_F(ArchiveTest, SendsTheArgumentsInOrderAfterADoubleDash)
{
    InstallFake(0);
    // The archive name starts with '-' and holds a blank. The "--" placed before it stops 7z from
    // reading it as a switch.
    const std::string archive = Path("-odd name.7z");
    const std::string target = Path("out dir/");
    EXPECT_TRUE(ExtractArchive(Wide(archive), Wide(target)));
    EXPECT_EQ(Contents(FakeLog()), "x\n-y\n-o" + target + "\n--\n" + archive + "\n");
    EXPECT_TRUE(AddToArchive(Wide(Path("src dir")), Wide(archive)));
    EXPECT_EQ(Contents(FakeLog()), "a\n--\n" + archive + "\n" + Path("src dir") + "\n");
    // A successful run logs nothing.
    EXPECT_TRUE(Entries().empty());
}

TEST_F(ArchiveTest, RefusedPathsRunNothing)
{
    InstallFake(0);
    const std::u16string good = WPath("a.7z");
    // An embedded quote could smuggle in a switch, so the path is refused before 7z runs, and the
    // log file is never created.
    const std::u16string quoted = WPath("a\" -p\"x.7z");
    EXPECT_FALSE(ExtractArchive(quoted, WPath("out")));
    EXPECT_FALSE(ExtractArchive(good, WPath("out\" -r")));
    EXPECT_FALSE(ExtractArchive(WPath("*.7z"), WPath("out")));
    EXPECT_FALSE(ExtractArchive(WPath("a?.7z"), WPath("out")));
    // 7z would put the archive's name in place of the '*'.
    EXPECT_FALSE(ExtractArchive(good, WPath("out/*")));
    EXPECT_FALSE(ExtractArchive(good, WPath("out?")));
    EXPECT_FALSE(AddToArchive(WPath("src\""), good));
    EXPECT_FALSE(AddToArchive(WPath("src"), quoted));
    EXPECT_FALSE(std::filesystem::exists(FakeLog()));
    EXPECT_TRUE(Entries().empty());
    // A path of the other platform's forms cannot be addressed: logged.
    EXPECT_FALSE(AddToArchive(u"C:\\src", good));
    // The entry has the form kind|source|text.
    EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"2|AddToArchive|(3)Path not found:C:\\src"}));
    EXPECT_FALSE(std::filesystem::exists(FakeLog()));
}

TEST_F(ArchiveTest, TheVerdictIsSevenZipsExitCode)
{
    const struct {
        int code;
        bool result;
    } cases[] = {{0, true}, {1, true}, {2, false}, {7, false}, {255, false}};
    for (const auto& c : cases) {
        InstallFake(c.code);
        EXPECT_EQ(AddToArchive(WPath("src"), WPath("a.7z")), c.result) << c.code;
        const std::vector<std::u16string> entries = Entries();
        if (c.code == 0) {
            EXPECT_TRUE(entries.empty());
        } else {
            // The logged line is the program path and its arguments joined by blanks, followed by
            // the exit code.
            const std::u16string line = Wide(m_beside) + u" a -- " + WPath("a.7z") + u" " + WPath("src") +
                                        u": exit code " + Wide(std::to_string(c.code));
            EXPECT_EQ(entries, (std::vector<std::u16string>{u"2|AddToArchive|" + line}));
        }
    }
}

TEST_F(ArchiveTest, RoundTripsATreeThroughTheSystemsSevenZip)
{
    // This round trip needs the real 7z, so the test is skipped without it.
    if (access("/usr/bin/7z", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/7z (Debian's p7zip-full; scripts/setup.sh installs it)";
    std::filesystem::create_directories(Path("src/sub"));
    std::ofstream(Path("src/a.txt")) << "alpha";
    std::ofstream(Path("src/sub/b.txt")) << "\xE4\xB8\xAD";
    const std::u16string archive = WPath("tree.7z");
    ASSERT_TRUE(AddToArchive(WPath("src"), archive));
    ASSERT_TRUE(ExtractArchive(archive, WPath("target with blank")));
    // The archive keeps "src" as its top folder, so the files come out below target/src, and the
    // UTF-8 bytes come back unchanged.
    EXPECT_EQ(Contents(Path("target with blank/src/a.txt")), "alpha");
    EXPECT_EQ(Contents(Path("target with blank/src/sub/b.txt")), "\xE4\xB8\xAD");
    EXPECT_TRUE(Entries().empty());

    // A damaged archive is 7z's fatal error: false, logged.
    std::ofstream(Path("broken.7z")) << "not an archive";
    EXPECT_FALSE(ExtractArchive(WPath("broken.7z"), WPath("out")));
    const std::vector<std::u16string> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    // Only the kind and source are checked, since the rest of the entry is 7z's own message.
    EXPECT_EQ(entries[0].substr(0, 17), u"2|ExtractArchive|");
}

}  // namespace
