// The archive wrappers: a round trip through the system's 7z, and the exact
// arguments and verdicts with a fake 7z beside the test binary. The fake is
// a fixed name beside the binary, so the tests of this directory hold a
// resource lock.
#include "lib/system/Archive.h"

#include "lib/system/base/Utils.h"
#include "tests/lib/system/system_test_support.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// The test expects ArchiveProgramPath to return this path when no 7z lies beside the test binary.
constexpr const char16_t* kSystem7z = u"/usr/bin/7z";

std::string Contents(const std::string& path)
{
    // A file that cannot be opened yields an empty string, so a missing log compares as empty.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ArchiveTest : public systest::SystemTest {
protected:
    void SetUp() override
    {
        SystemTest::SetUp();
        // The binary's folder with a trailing separator plus 7z, converted from UTF-16 to UTF-8
        // for the filesystem and chmod calls.
        m_beside = LStringW(IncludeTrailingBackslash(ExtractFilePath(GetApplicationFileName())) + u"7z").ToUTF8();
        // A leftover fake would silently replace the system 7z in every test, so setup stops
        // instead of deleting it.
        ASSERT_FALSE(std::filesystem::exists(m_beside)) << "a leftover 7z beside the test binary: " << m_beside;
    }
    void TearDown() override
    {
        // Removal errors are ignored because tests that never installed the fake have nothing to
        // remove. Unsetting the variables stops a later test from inheriting a log path or an exit
        // code.
        std::error_code ignored;
        std::filesystem::remove(m_beside, ignored);
        unsetenv("LHOST_FAKE7Z_LOG");
        unsetenv("LHOST_FAKE7Z_EXIT");
        SystemTest::TearDown();
    }

    // A 7z beside the test binary that writes its arguments, one a line, to
    // a file of the private folder and exits with the given code.
    void InstallFake(int exitCode)
    {
        // The script rewrites the log on every run, so each check sees only the latest call's
        // arguments. The exit code comes from the environment, so one script serves every case.
        std::ofstream(m_beside) << "#!/bin/sh\n"
                                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$LHOST_FAKE7Z_LOG\"\n"
                                   "exit $LHOST_FAKE7Z_EXIT\n";
        // Mode 0755 lets the script be started as a program.
        ASSERT_EQ(chmod(m_beside.c_str(), 0755), 0);
        setenv("LHOST_FAKE7Z_LOG", FakeLog().c_str(), 1);
        setenv("LHOST_FAKE7Z_EXIT", std::to_string(exitCode).c_str(), 1);
    }
    // The log sits in the test's own folder, m_folder, not beside the binary.
    std::string FakeLog() const { return m_folder / "fake7z.log"; }

    std::string m_beside;
};

TEST_F(ArchiveTest, TheSevenZipBesideTheApplicationComesFirst)
{
    // Before the fake exists the system 7z is chosen. Installing the fake switches the result to
    // the path beside the binary.
    EXPECT_EQ(std::u16string(ArchiveProgramPath()), kSystem7z);
    InstallFake(0);
    EXPECT_EQ(std::u16string(ArchiveProgramPath()), Wide(m_beside));
}

TEST_F(ArchiveTest, SendsTheArgumentsInOrderAfterADoubleDash)
{
    InstallFake(0);
    // A leading dash and blanks in the names; the expected log shows each path as one argument
    // after --, the usual end of switches.
    const std::string archive = m_folder / "-odd name.7z";
    const std::string target = m_folder / "out dir/";
    EXPECT_TRUE(ExtractArchive(Wide(archive), Wide(target)));
    // Extraction order: x, -y, -o joined to the target, --, then the archive.
    EXPECT_EQ(Contents(FakeLog()), "x\n-y\n-o" + target + "\n--\n" + archive + "\n");
    EXPECT_TRUE(AddToArchive(Wide(m_folder / "src dir"), Wide(archive)));
    // Adding puts the archive before the source, both after --.
    EXPECT_EQ(Contents(FakeLog()), "a\n--\n" + archive + "\n" + (m_folder / "src dir") + "\n");
    EXPECT_TRUE(Entries().empty());
}

TEST_F(ArchiveTest, RefusedPathsRunNothing)
{
    InstallFake(0);
    const std::u16string good = PathOf("a.7z");
    // A double quote, * or ? in either path is refused before 7z starts; the log file never
    // appearing proves nothing ran.
    const std::u16string quoted = PathOf("a\" -p\"x.7z");
    EXPECT_FALSE(ExtractArchive(quoted, PathOf("out")));
    EXPECT_FALSE(ExtractArchive(good, PathOf("out\" -r")));
    EXPECT_FALSE(ExtractArchive(PathOf("*.7z"), PathOf("out")));
    EXPECT_FALSE(ExtractArchive(PathOf("a?.7z"), PathOf("out")));
    EXPECT_FALSE(AddToArchive(PathOf("src\""), good));
    EXPECT_FALSE(AddToArchive(PathOf("src"), quoted));
    EXPECT_FALSE(std::filesystem::exists(FakeLog()));
    EXPECT_TRUE(Entries().empty());
    // A path of the other platform's forms cannot be addressed: logged.
    EXPECT_FALSE(AddToArchive(u"C:\\src", good));
    // The expected entry pairs the refusing function's name with a message that ends in the
    // rejected path.
    EXPECT_EQ(Entries(), (std::vector<Entry>{{u"AddToArchive", u"(3)Path not found:C:\\src"}}));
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
        EXPECT_EQ(AddToArchive(PathOf("src"), PathOf("a.7z")), c.result) << c.code;
        const std::vector<Entry> entries = Entries();
        // Exit code 1 still succeeds but is logged like a failure; only 0 leaves no entry.
        if (c.code == 0) {
            EXPECT_TRUE(entries.empty());
        } else {
            // Program path, the arguments joined by single blanks, then ": exit code" and the
            // number, for example "<beside>/7z a -- <folder>/a.7z <folder>/src: exit code 7".
            const std::u16string line = Wide(m_beside) + u" a -- " + PathOf("a.7z") + u" " + PathOf("src") +
                                        u": exit code " + Wide(std::to_string(c.code));
            EXPECT_EQ(entries, (std::vector<Entry>{{u"AddToArchive", line}}));
        }
    }
}

TEST_F(ArchiveTest, RoundTripsATreeThroughTheSystemsSevenZip)
{
    // Without an executable system 7z the real round trip cannot run, so the test is skipped.
    if (access("/usr/bin/7z", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/7z (Debian's p7zip-full; scripts/setup.sh installs it)";
    std::filesystem::create_directories(m_folder / "src/sub");
    std::ofstream(m_folder / "src/a.txt") << "alpha";
    // Non-ASCII bytes check that file contents pass through unchanged.
    std::ofstream(m_folder / "src/sub/b.txt") << "\xE4\xB8\xAD";
    const std::u16string archive = PathOf("tree.7z");
    ASSERT_TRUE(AddToArchive(PathOf("src"), archive));
    ASSERT_TRUE(ExtractArchive(archive, PathOf("target with blank")));
    // The expected paths put the tree under src inside the target, so the source folder's own name
    // is kept.
    EXPECT_EQ(Contents(m_folder / "target with blank/src/a.txt"), "alpha");
    EXPECT_EQ(Contents(m_folder / "target with blank/src/sub/b.txt"), "\xE4\xB8\xAD");
    EXPECT_TRUE(Entries().empty());

    // A damaged archive is 7z's fatal error: false, logged.
    std::ofstream(m_folder / "broken.7z") << "not an archive";
    EXPECT_FALSE(ExtractArchive(PathOf("broken.7z"), PathOf("out")));
    const std::vector<Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    // Only the function name of the entry is pinned; its message is not checked.
    EXPECT_EQ(entries[0].first, u"ExtractArchive");
}

}  // namespace
