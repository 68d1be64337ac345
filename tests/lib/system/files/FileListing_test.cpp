// Listings over one fixture tree:
//   a.htm b.html c.txt d.log README empty/ sub/e.log
#include "lib/system/files/FileListing.h"

#include "lib/system/files/DirectoryEntries.h"
#include "tests/lib/system/system_test_support.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using systemtest::Wide;
using Names = std::vector<std::u16string>;

// The fixture holds six files, each containing its own name, plus one empty directory. m_root is
// the folder in wide form, without a trailing slash.
class FileListingTest : public systemtest::UtilityTest {
protected:
    void SetUp() override
    {
        UtilityTest::SetUp();
        for (const char* name : {"a.htm", "b.html", "c.txt", "d.log", "README", "sub/e.log"}) {
            std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
            std::ofstream(Path(name)) << name;
        }
        std::filesystem::create_directory(Path("empty"));
        m_root = Wide(m_folder);
    }

    // The paths of the list, each with the fixture folder cut off.
    Names Relative(const LStringList& list) const
    {
        Names names;
        // Every path must start with the root and a slash before that prefix is cut. A path from
        // anywhere else fails the test.
        for (int i = 0; i < list.Count(); ++i) {
            const std::u16string path = list[i];
            EXPECT_EQ(path.substr(0, m_root.size() + 1), m_root + u"/");
            names.push_back(path.substr(m_root.size() + 1));
        }
        return names;
    }

    Names Find(const std::u16string& ext, BYTE mode, int maxCount = 0)
    {
        LStringList list;
        FindFiles(m_root, ext, &list, mode, maxCount);
        return Relative(list);
    }
    Names FindRecursive(const std::u16string& ext, BYTE mode)
    {
        LStringList list;
        FindFilesRecursive(m_root, ext, &list, mode);
        return Relative(list);
    }

    std::u16string m_root;
};

TEST_F(FileListingTest, FindFilesByExtensionPatternAndMode)
{
    // Mode 0 keeps the files with the given extension, matched case-insensitively. Mode 1 with a
    // bare extension keeps all the others. In modes 0, 1 and 7 a text holding * is used as a
    // pattern, and readme.* matches README even though it has no dot. An empty extension lists
    // every file but no directory, in upper-cased name order. maxCount stops the list after that
    // many names.
    const struct {
        std::u16string ext;
        BYTE mode;
        int maxCount;
        Names names;
    } cases[] = {
        // No short names here: b.html is no match for htm.
        {u"htm", 0, 0, {u"a.htm"}},
        {u"HTM", 0, 0, {u"a.htm"}},
        {u"htm", 1, 0, {u"b.html", u"c.txt", u"d.log", u"README"}},
        {u"*.txt", 0, 0, {u"c.txt"}},
        {u"*.txt", 1, 0, {u"c.txt"}},
        {u"*.txt", 7, 0, {u"c.txt"}},
        {u"readme.*", 1, 0, {u"README"}},
        {u"", 0, 0, {u"a.htm", u"b.html", u"c.txt", u"d.log", u"README"}},
        {u"", 0, 2, {u"a.htm", u"b.html"}},
        {u"htm", 1, 2, {u"b.html", u"c.txt"}},
        {u"", 5, 0, {u"a.htm", u"b.html", u"c.txt", u"d.log", u"README"}},
        {u"log", 2, 0, {}},
        {u"e.log", 0, 0, {}},  // not recursive
    };
    for (const auto& c : cases)
        EXPECT_EQ(Find(c.ext, c.mode, c.maxCount), c.names) << LStringW(c.ext).ToUTF8() << " mode " << int(c.mode);
    EXPECT_TRUE(Entries().empty());
}

TEST_F(FileListingTest, FindFilesRecursiveFiltersByExtensionInTheWholeTree)
{
    // Recursive search: mode 1 drops both log files, sub/e.log included. Mode 0 lists a
    // subdirectory's files after the top's files. Mode 3 lists nothing.
    EXPECT_EQ(FindRecursive(u"log", 1), (Names{u"a.htm", u"b.html", u"c.txt", u"README"}));
    EXPECT_EQ(FindRecursive(u"LOG", 0), (Names{u"d.log", u"sub/e.log"}));
    EXPECT_EQ(FindRecursive(u"", 0), (Names{u"a.htm", u"b.html", u"c.txt", u"d.log", u"README", u"sub/e.log"}));
    EXPECT_EQ(FindRecursive(u"log", 3), Names{});
    EXPECT_TRUE(Entries().empty());
}

TEST_F(FileListingTest, ListsAppendAndSubDirectoriesComeBeforeTheirParents)
{
    std::filesystem::create_directories(Path("sub/deeper/deepest"));
    std::filesystem::create_directories(Path("Sub2"));
    LStringList list;
    list.Add(u"kept");
    // The list is appended to, not cleared, so kept stays first.
    ListSubDirectories(m_root, &list);
    ASSERT_GT(list.Count(), 0);
    EXPECT_EQ(std::u16string(list[0]), u"kept");
    list.Delete(0);
    // Each directory comes after its own subdirectories, and siblings come in upper-cased name
    // order, so the whole sub branch precedes Sub2.
    EXPECT_EQ(Relative(list), (Names{u"empty", u"sub/deeper/deepest", u"sub/deeper", u"sub", u"Sub2"}));

    FindFiles(m_root, u"*.txt", &list, 0, 0);
    EXPECT_EQ(Relative(list).back(), u"c.txt");
    // Five directories and one file: FindFiles appends as well.
    EXPECT_EQ(list.Count(), 6);
}

TEST_F(FileListingTest, APatternWithASeparatorListsNothingAndLogsOnce)
{
    LStringList list;
    FindFiles(m_root, u"../*.txt", &list, 0, 0);
    FindFiles(m_root, u"sub\\e.log", &list, 1, 0);
    FindFilesRecursive(m_root, u"log/x", &list, 0);
    EXPECT_EQ(list.Count(), 0);
    const std::u16string text = u"(123)Invalid file name, directory name or volume label:";
    EXPECT_EQ(Entries(),
              (Names{u"2|FindFiles|" + text + u"../*.txt",
                     u"2|FindFiles|" + text + u"sub\\e.log",
                     u"2|FindFilesRecursive|" + text + u"log/x"}));
}

TEST_F(FileListingTest, MissingDirectoriesEmptyPathsAndNullListsGiveNothing)
{
    LStringList list;
    FindFiles(Wide(Path("missing")), u"", &list, 0, 0);
    FindFilesRecursive(Wide(Path("missing")), u"", &list, 0);
    ListSubDirectories(Wide(Path("missing")), &list);
    // Both an empty path and a drive-letter path list nothing.
    FindFiles(u"", u"", &list, 0, 0);
    ListSubDirectories(u"", &list);
    FindFiles(u"C:\\data", u"", &list, 0, 0);
    EXPECT_EQ(list.Count(), 0);
    // A null list is accepted, and none of these calls logs anything.
    FindFiles(m_root, u"", nullptr, 0, 0);
    FindFilesRecursive(m_root, u"", nullptr, 0);
    ListSubDirectories(m_root, nullptr);
    EXPECT_TRUE(Entries().empty());
}

TEST_F(FileListingTest, LinksAreFilesAndAreNeverFollowed)
{
    ASSERT_EQ(symlink("sub", Path("linked").c_str()), 0);
    EXPECT_EQ(FindRecursive(u"log", 0), (Names{u"d.log", u"sub/e.log"}));
    // FindFiles lists the link as a file, and LINKED sorts between D.LOG and README. The recursive
    // search doesn't go through the link, and ListSubDirectories leaves it out.
    EXPECT_EQ(Find(u"", 0), (Names{u"a.htm", u"b.html", u"c.txt", u"d.log", u"linked", u"README"}));
    LStringList list;
    ListSubDirectories(m_root, &list);
    EXPECT_EQ(Relative(list), (Names{u"empty", u"sub"}));
}

TEST_F(FileListingTest, EntriesAreSortedByUpperCasedNamesAndUnreachableNamesSkipped)
{
    testsupport::TempFolder folder("entries");
    // The backslash name and the bad-byte name can't be reached, so the listing leaves them out.
    for (const char* name : {"b", "B2", "a_", "A", "a", "\xE4\xB8\xAD", "Z", "we\\ird", "bad\xFF"})
        std::ofstream(folder / name) << "x";
    std::vector<std::u16string> names;
    for (const DirectoryEntryW& entry : ListDirectoryEntries(Wide(folder.Path()) + u"/", u"*"))
        names.push_back(entry.name);
    // Upper-cased: A, A, A_, B, B2, Z, U+4E2D; equal keys by the exact name.
    EXPECT_EQ(names, (Names{u"A", u"a", u"a_", u"b", u"B2", u"Z", u"\u4E2D"}));
}

}  // namespace
