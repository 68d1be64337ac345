// Temporary files: names, extensions, clashes and an unusable folder.
#include "lib/system/files/TempFile.h"

#include "tests/lib/system/system_test_support.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using systemtest::Wide;
using Names = std::vector<std::u16string>;

// The temporary folder is the private folder during each test.
class TempFileTest : public systemtest::UtilityTest {
protected:
    // Saves TMPDIR if it is set and points it at a fresh tmp folder, so every file the code makes
    // lands where Files can see it.
    void SetUp() override
    {
        UtilityTest::SetUp();
        if (const char* old = getenv("TMPDIR")) {
            m_hadTmpDir = true;
            m_oldTmpDir = old;
        }
        std::filesystem::create_directory(Path("tmp"));
        setenv("TMPDIR", Path("tmp").c_str(), 1);
    }
    void TearDown() override
    {
        // Clears the rename hook, then restores TMPDIR, or removes it if it had been unset.
        SetTempFileRenameHook({});
        if (m_hadTmpDir)
            setenv("TMPDIR", m_oldTmpDir.c_str(), 1);
        else
            unsetenv("TMPDIR");
        UtilityTest::TearDown();
    }

    // The names in the temporary folder.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Path("tmp")))
            names.push_back(entry.path().filename().string());
        // Sorted so the result doesn't depend on directory order.
        std::sort(names.begin(), names.end());
        return names;
    }

    bool m_hadTmpDir = false;
    std::string m_oldTmpDir;
};

TEST_F(TempFileTest, MakesAQvFileInTheTemporaryFolder)
{
    const std::u16string path = CreateTempFile(u"");
    const std::u16string folder = Wide(Path("tmp")) + u"/";
    // The path is the folder, a slash and the name.
    ASSERT_EQ(path.substr(0, folder.size()), folder);
    const std::u16string name = path.substr(folder.size());
    EXPECT_EQ(name.substr(0, 2), u"qv");
    EXPECT_EQ(name.substr(name.size() - 4), u".tmp");
    // Exactly one file is made, and it is the one returned.
    EXPECT_EQ(Files(), std::vector<std::string>{LStringW(name).ToUTF8()});
}

TEST_F(TempFileTest, WithAnExtensionTheFileIsRenamedAndNoTmpFileStays)
{
    // With an extension the .tmp file is renamed to end in .dat. Only that file remains, and its
    // path equals the returned one.
    const std::u16string path = CreateTempFile(u".dat");
    ASSERT_GT(path.size(), 4u);
    EXPECT_EQ(path.substr(path.size() - 4), u".dat");
    EXPECT_TRUE(std::filesystem::exists(LStringW(path).ToUTF8()));
    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(Wide(Path("tmp/" + files[0])), path);
    EXPECT_TRUE(Entries().empty());
}

TEST_F(TempFileTest, ANameTakenMeanwhileIsNeverReplaced)
{
    std::string taken;
    // The hook runs with the .tmp path before the rename. It writes another file under the target
    // .dat name, which the rename would otherwise replace.
    SetTempFileRenameHook([&](const LStringW& tmpPath) {
        taken = LStringW(tmpPath).ToUTF8();
        taken.replace(taken.size() - 4, 4, ".dat");
        std::ofstream(taken) << "someone else's";
    });
    // CreateTempFile gives the empty text instead of replacing the other file.
    EXPECT_EQ(std::u16string(CreateTempFile(u".dat")), u"");
    std::ifstream in(taken);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "someone else's");
    // The .tmp file went; only the other file stays.
    EXPECT_EQ(Files().size(), 1u);
    EXPECT_EQ(Entries(), (Names{u"2|CreateTempFile|(183)Already exists:" + Wide(taken)}));
}

TEST_F(TempFileTest, AnUnusableTemporaryFolderGivesTheEmptyText)
{
    // TMPDIR points at a folder that doesn't exist: the result is the empty text and one entry
    // naming the folder with a trailing slash.
    setenv("TMPDIR", Path("missing").c_str(), 1);
    EXPECT_EQ(std::u16string(CreateTempFile(u".dat")), u"");
    EXPECT_EQ(Entries(), (Names{u"2|CreateTempFile|(2)No such file or directory:" + Wide(Path("missing")) + u"/"}));
}

}  // namespace
