// Tree walkers: the date window of DeleteDirectory, emptying trees with
// read-only files and links, copies of trees and of matching files, the
// failures that hold even for root, and trees that someone else changes
// during the walk (directories swapped for links, links planted in copy
// targets, FIFOs).
#include "lib/system/files/DirectoryTree.h"

#include "tests/lib/system/system_test_support.h"
#include "tests/support/wall_time.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using systemtest::Wide;
using Names = std::vector<std::u16string>;

// The moment of a local wall time.
time_t LocalMoment(int year, int month, int day, int hour, int minute, int second)
{
    // WallTime fills in the broken-down fields, and mktime reads them as local time. The window
    // checks below therefore follow the machine's time zone, and moments before the epoch come out
    // negative.
    tm fields = testsupport::WallTime(year, month, day, hour, minute, second);
    return mktime(&fields);
}

// Helpers over the private folder that Path resolves into. Entries gives the log lines the walkers
// wrote, so a test that ends with it empty proves its calls logged nothing.
class DirectoryTreeTest : public systemtest::UtilityTest {
protected:
    void Write(const std::string& name, const std::string& text = "x")
    {
        // Parents are made first, so one call can plant a file at any depth. The default text
        // gives every file one byte.
        std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
        std::ofstream(Path(name)) << text;
    }
    void SetWriteTime(const std::string& name, time_t moment)
    {
        // The first entry leaves the access time alone through UTIME_OMIT. The second sets the
        // modification time to the given whole second. AT_SYMLINK_NOFOLLOW means a link would get
        // its own time, not its target's.
        const timespec times[2] = {{0, UTIME_OMIT}, {moment, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, Path(name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
    }
    bool Exists(const std::string& name) const
    {
        // lstat, not stat: a link counts as present even when it dangles, and a removed link reads
        // as gone even while its target lives.
        struct stat status {};
        return lstat(Path(name).c_str(), &status) == 0;
    }
    std::string Contents(const std::string& name) const
    {
        // Reads the whole file in binary. A missing file reads as the empty text.
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The wide form of the absolute path, which the walkers take and also write into their log
    // lines.
    std::u16string W(const std::string& name) const { return Wide(Path(name)); }
};

TEST_F(DirectoryTreeTest, DeleteDirectoryTakesTheFilesOfTheDayWindow)
{
    Write("tree/before");
    Write("tree/day/start");
    Write("tree/day/late");
    Write("tree/kept/next");
    Write("tree/kept/deeper/start");
    // The times straddle one local day: one second before its start, its first and last seconds,
    // and the first second after it. The deeper file sits below a directory that also holds a file
    // outside the window.
    SetWriteTime("tree/before", LocalMoment(2024, 3, 9, 23, 59, 59));
    SetWriteTime("tree/day/start", LocalMoment(2024, 3, 10, 0, 0, 0));
    SetWriteTime("tree/day/late", LocalMoment(2024, 3, 10, 23, 59, 59));
    SetWriteTime("tree/kept/next", LocalMoment(2024, 3, 11, 0, 0, 0));
    SetWriteTime("tree/kept/deeper/start", LocalMoment(2024, 3, 10, 0, 0, 0));
    // The same day is given as start and end, and the window still covers every second of it. So
    // an end given at midnight reaches 23:59:59 of that day, not just its first moment.
    const LDateTime day(2024, 3, 10, 0, 0, 0);

    EXPECT_TRUE(DeleteDirectory(W("tree"), day, day));
    EXPECT_TRUE(Exists("tree/before"));
    EXPECT_FALSE(Exists("tree/day"));  // emptied, so removed
    EXPECT_TRUE(Exists("tree/kept/next"));
    // deeper held only an in-window file, so it is emptied and removed. kept still holds next, so
    // it stays.
    EXPECT_FALSE(Exists("tree/kept/deeper"));
    EXPECT_TRUE(Exists("tree"));
    EXPECT_TRUE(Entries().empty());

    // A window of two days takes the rest but the top stays.
    EXPECT_TRUE(DeleteDirectory(W("tree"), LDateTime(2024, 3, 9, 0, 0, 0), LDateTime(2024, 3, 11, 0, 0, 0)));
    // The wider window also takes before and kept/next. kept is then empty and goes, but tree
    // itself is left standing, now empty.
    EXPECT_TRUE(std::filesystem::is_empty(Path("tree")));
    // An empty path fails at once.
    EXPECT_FALSE(DeleteDirectory(u"", day, day));
}

TEST_F(DirectoryTreeTest, ClearDirectoryDeletesReadOnlyFilesAndKeepsLinkedTargets)
{
    Write("tree/ro.txt");
    Write("tree/sub/ro2.txt");
    // Removing a file depends on its directory's write permission, not on the file's own mode, so
    // these read-only files must still go.
    ASSERT_EQ(chmod(Path("tree/ro.txt").c_str(), 0444), 0);
    ASSERT_EQ(chmod(Path("tree/sub/ro2.txt").c_str(), 0444), 0);
    Write("outside/keep.txt", "keep");
    // There is one absolute link to a directory outside the tree and one relative link to a file
    // outside it. Both links must go without the walk descending into them or deleting through
    // them.
    ASSERT_EQ(symlink(Path("outside").c_str(), Path("tree/linked").c_str()), 0);
    // The relative text resolves from tree/sub, two levels up, to outside/keep.txt.
    ASSERT_EQ(symlink("../../outside/keep.txt", Path("tree/sub/file-link").c_str()), 0);

    EXPECT_TRUE(ClearDirectory(W("tree")));
    EXPECT_TRUE(std::filesystem::is_empty(Path("tree")));
    // The file behind both links keeps its text.
    EXPECT_EQ(Contents("outside/keep.txt"), "keep");
    // A missing directory gives false, and the empty log at the end shows that no entry is written
    // for it.
    EXPECT_FALSE(ClearDirectory(W("missing")));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(DirectoryTreeTest, CopyDirectoryDependsOnWhatTheListingMeetsFirst)
{
    // A file first: the missing target cannot take it.
    Write("file-first/a.txt");
    Write("file-first/b/c.txt");
    // The listing meets a.txt before b, so copying a file into the not yet existing copy1 fails.
    // The error is logged against the source and the walk stops there, because b would have
    // created copy1.
    EXPECT_FALSE(CopyDirectory(W("file-first"), W("copy1")));
    EXPECT_EQ(Entries(), (Names{u"2|CopyDirectory|(2)No such file or directory:" + W("file-first") + u"/a.txt"}));
    EXPECT_FALSE(Exists("copy1"));

    // A directory first creates the target on the way.
    Write("dir-first/a/b/deep.txt", "deep");
    Write("dir-first/z.txt", "zed");
    // The two files get distinct whole-second times, so the checks below can tell that each copy
    // kept its own source's time.
    SetWriteTime("dir-first/z.txt", 1500000000);
    SetWriteTime("dir-first/a/b/deep.txt", 1400000000);
    EXPECT_TRUE(CopyDirectory(W("dir-first"), W("copy2")));
    EXPECT_EQ(Contents("copy2/a/b/deep.txt"), "deep");
    EXPECT_EQ(Contents("copy2/z.txt"), "zed");
    struct stat status {};
    ASSERT_EQ(stat(Path("copy2/z.txt").c_str(), &status), 0);
    // The copy carries the source's modification time, compared in seconds.
    EXPECT_EQ(status.st_mtim.tv_sec, 1500000000);
    ASSERT_EQ(stat(Path("copy2/a/b/deep.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1400000000);
    EXPECT_TRUE(Entries().empty());

    // Into an existing target, replacing what is there.
    Write("copy2/z.txt", "old and longer");
    EXPECT_TRUE(CopyDirectory(W("dir-first"), W("copy2")));
    EXPECT_EQ(Contents("copy2/z.txt"), "zed");
    // An empty source path gives false.
    EXPECT_FALSE(CopyDirectory(u"", W("copy2")));
}

TEST_F(DirectoryTreeTest, CopyingALinkToADirectoryFailsAsAFileCopy)
{
    Write("outside/keep.txt");
    std::filesystem::create_directories(Path("src"));
    ASSERT_EQ(symlink(Path("outside").c_str(), Path("src/link").c_str()), 0);
    std::filesystem::create_directories(Path("dst"));
    // CopyDirectory treats the link to a real directory as a file to copy and refuses it. It logs
    // Access denied against the link's path and creates nothing at dst/link.
    EXPECT_FALSE(CopyDirectory(W("src"), W("dst")));
    EXPECT_EQ(Entries(), (Names{u"2|CopyDirectory|(5)Access denied:" + W("src") + u"/link"}));
    EXPECT_FALSE(Exists("dst/link"));
}

TEST_F(DirectoryTreeTest, DeleteMatchingFilesTouchesOneDirectoryOnly)
{
    Write("d/a.log");
    Write("d/b.LOG");
    Write("d/c.txt");
    Write("d/sub/e.log");
    // The pattern matches case-insensitively, so b.LOG goes too, but only in d itself: sub/e.log
    // stays.
    EXPECT_TRUE(DeleteMatchingFiles(W("d") + u"/*.log"));
    EXPECT_FALSE(Exists("d/a.log"));
    EXPECT_FALSE(Exists("d/b.LOG"));
    EXPECT_TRUE(Exists("d/c.txt"));
    EXPECT_TRUE(Exists("d/sub/e.log"));
    // Both a pattern that matches nothing and a missing directory count as success, and neither
    // writes a log entry.
    EXPECT_TRUE(DeleteMatchingFiles(W("d") + u"/*.none"));
    EXPECT_TRUE(DeleteMatchingFiles(W("missing") + u"/*.*"));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(DirectoryTreeTest, CopyPathToPathGoesOnAfterAFailure)
{
    Write("src/a.txt", "a");
    Write("src/b.txt", "b");
    Write("src/c.txt", "c");
    Write("src/d.log", "d");
    // A directory sitting at dst/b.txt makes exactly one of the three copies fail.
    std::filesystem::create_directories(Path("dst/b.txt"));  // a directory in the way
    // The extension is given without a dot and picks only the .txt files. After the b.txt failure
    // the walk goes on to c.txt, and the overall result is false.
    EXPECT_FALSE(CopyPathToPath(W("src"), W("dst"), u"txt"));
    EXPECT_EQ(Contents("dst/a.txt"), "a");
    EXPECT_EQ(Contents("dst/c.txt"), "c");
    EXPECT_FALSE(Exists("dst/d.log"));
    // The single entry names the source and the target, joined by " To ".
    EXPECT_EQ(Entries(),
              (Names{u"2|CopyPathToPath|(87)Invalid parameter:" + W("src/b.txt") + u" To " + W("dst/b.txt")}));
}

TEST_F(DirectoryTreeTest, RemoveSubDirectoriesStopsAtTheFirstThatHoldsFiles)
{
    std::filesystem::create_directories(Path("t/a/deep"));
    Write("t/b/file");
    std::filesystem::create_directories(Path("t/c"));
    // Deepest first in name order: a/deep, a, b (fails), c never reached.
    EXPECT_FALSE(RemoveSubDirectories(W("t")));
    EXPECT_FALSE(Exists("t/a"));
    EXPECT_TRUE(Exists("t/b/file"));
    EXPECT_TRUE(Exists("t/c"));
    // A missing directory is false as well.
    EXPECT_FALSE(RemoveSubDirectories(W("missing")));
    std::filesystem::remove(Path("t/b/file"));
    // Once b is empty, the remaining directories b and c go too, while t itself stays.
    EXPECT_TRUE(RemoveSubDirectories(W("t")));
    EXPECT_TRUE(std::filesystem::is_empty(Path("t")));
    // None of the failures above was logged.
    EXPECT_TRUE(Entries().empty());
}

TEST_F(DirectoryTreeTest, FailuresThatHoldForRootAreLoggedWithTheirSource)
{
    Write("file");
    Write("src/x.txt");
    // The target's parent is a file.
    EXPECT_FALSE(CopyPathToPath(W("src"), W("file"), u""));
    EXPECT_EQ(Entries(), (Names{u"2|CopyPathToPath|(3)Path not found:" + W("src/x.txt") + u" To " + W("file/x.txt")}));
    // CopyDirectory logs the same failure but names only the source path.
    EXPECT_FALSE(CopyDirectory(W("src"), W("file")));
    EXPECT_EQ(Entries(), (Names{u"2|CopyDirectory|(3)Path not found:" + W("src/x.txt")}));
}

// A second account that can write the tree swaps a directory of it for a
// link to a folder it cannot write, between the listing and the deletions
// (the hook stands for it). Neither walker follows the link: the link goes
// as a link, the linked folder and its files stay.
TEST_F(DirectoryTreeTest, ADirectorySwappedForALinkDuringTheWalkLeadsNowhere)
{
    // One run for each walker and for each depth of the swap: a child of the top or a grandchild.
    struct Case {
        const char* walker;
        const char* swapAfterListing;  // the directory whose listing is followed by the swap
        const char* swapped;           // the directory of the tree that becomes a link
    };
    const Case cases[] = {
        {"ClearDirectory", "tree/", "tree/zzz"},
        {"ClearDirectory", "tree/zzz/", "tree/zzz/sub"},
        {"DeleteDirectory", "tree/", "tree/zzz"},
        {"DeleteDirectory", "tree/zzz/", "tree/zzz/sub"},
    };
    // Each case rebuilds tree, victim and moved from scratch, since the previous run has changed
    // them.
    for (const Case& c : cases) {
        std::filesystem::remove_all(Path("tree"));
        std::filesystem::remove_all(Path("victim"));
        std::filesystem::remove_all(Path("moved"));
        Write("tree/aaa.txt");
        Write("tree/zzz/f.txt");
        Write("tree/zzz/sub/g.txt");
        // victim holds files named like those in tree/zzz and tree/zzz/sub. A walker that followed
        // the link would therefore find exactly the names it expects and delete them.
        Write("victim/secret.txt", "secret");
        Write("victim/f.txt", "victim's f");
        Write("victim/sub/g.txt", "victim's g");
        std::filesystem::create_directories(Path("moved"));
        bool swapped = false;
        // The hook receives each directory path, with a trailing slash, after that directory is
        // listed. It acts once, at the chosen directory: it moves the real directory out and
        // plants the link under the same name.
        SetDirectoryWalkHook([&](const LStringW& directory) {
            if (swapped || std::u16string(directory) != W(c.swapAfterListing))
                return;
            swapped = true;
            // The rename comes first so the link can take the freed name. The moved directory
            // keeps files the walker must never reach.
            ASSERT_EQ(std::rename(Path(c.swapped).c_str(), Path("moved/away").c_str()), 0);
            ASSERT_EQ(symlink(Path("victim").c_str(), Path(c.swapped).c_str()), 0);
        });
        // DeleteDirectory gets a window wide enough to take every file, so both walkers should
        // remove everything they can reach.
        const bool result =
            std::string(c.walker) == "ClearDirectory"
                ? ClearDirectory(W("tree"))
                : DeleteDirectory(W("tree"), LDateTime(1990, 1, 1, 0, 0, 0), LDateTime(2999, 1, 1, 0, 0, 0));
        // The hook is cleared at once, so later cases and tests run without it.
        SetDirectoryWalkHook({});
        EXPECT_TRUE(swapped) << c.walker << " " << c.swapped;
        // The walker still reports success, with the link removed as an entry of its own.
        EXPECT_TRUE(result) << c.walker << " " << c.swapped;
        EXPECT_EQ(Contents("victim/secret.txt"), "secret") << c.walker << " " << c.swapped;
        EXPECT_EQ(Contents("victim/f.txt"), "victim's f") << c.walker << " " << c.swapped;
        EXPECT_EQ(Contents("victim/sub/g.txt"), "victim's g") << c.walker << " " << c.swapped;
        EXPECT_FALSE(Exists(c.swapped)) << c.walker << ": the link itself goes";
        EXPECT_FALSE(Exists("tree/aaa.txt")) << c.walker;
        EXPECT_TRUE(Exists("moved/away")) << c.walker << ": moved out of the tree before it was walked";
        EXPECT_TRUE(Entries().empty()) << c.walker;
    }
}

// A sub-directory listed as one and found a file when it is opened is
// deleted as the file it is now.
TEST_F(DirectoryTreeTest, ADirectorySwappedForAFileIsDeletedAsAFile)
{
    Write("tree/dir/inner.txt");
    // The hook fires once: after tree/ is listed and while tree/dir is still a directory. It moves
    // that directory away and writes a plain file under the same name.
    SetDirectoryWalkHook([&](const LStringW& directory) {
        if (std::u16string(directory) != W("tree/") || !std::filesystem::is_directory(Path("tree/dir")))
            return;
        std::filesystem::rename(Path("tree/dir"), Path("away"));
        Write("tree/dir", "a file now");
    });
    // The walker listed dir as a directory but finds a file when it opens it, and it deletes that
    // file.
    EXPECT_TRUE(ClearDirectory(W("tree")));
    SetDirectoryWalkHook({});
    EXPECT_TRUE(std::filesystem::is_empty(Path("tree")));
    // The moved directory keeps its file.
    EXPECT_TRUE(Exists("away/inner.txt"));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(DirectoryTreeTest, ClearDirectoryIsFalseWhileNamesItCannotAddressRemain)
{
    Write("tree/plain.txt");
    // A name holding a backslash can't be addressed by the walker. It stays and the result is
    // false, yet plain.txt is still deleted.
    Write("tree/back\\slash");
    EXPECT_FALSE(ClearDirectory(W("tree")));
    EXPECT_FALSE(Exists("tree/plain.txt"));
    EXPECT_TRUE(Exists("tree/back\\slash"));
    std::filesystem::remove(Path("tree/back\\slash"));

    Write("tree/sub/\xff\xfe.bin");  // not UTF-8
    // An undecodable name one level down has the same effect: false, and the file stays.
    EXPECT_FALSE(ClearDirectory(W("tree")));
    EXPECT_TRUE(Exists("tree/sub/\xff\xfe.bin"));
    std::filesystem::remove(Path("tree/sub/\xff\xfe.bin"));
    // With both odd names gone, clearing succeeds. The empty log at the end shows that none of the
    // three calls logged anything.
    EXPECT_TRUE(ClearDirectory(W("tree")));
    EXPECT_TRUE(std::filesystem::is_empty(Path("tree")));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(DirectoryTreeTest, DeleteDirectoryTakesFilesWrittenBefore1970)
{
    Write("tree/old.txt");
    Write("tree/older/deep.txt");
    Write("tree/kept.txt");
    // Moments before the epoch are negative time_t values. The one-day window must still take both
    // files of that day and spare the first second of the next.
    SetWriteTime("tree/old.txt", LocalMoment(1969, 7, 20, 12, 0, 0));
    SetWriteTime("tree/older/deep.txt", LocalMoment(1969, 7, 20, 23, 59, 59));
    SetWriteTime("tree/kept.txt", LocalMoment(1969, 7, 21, 0, 0, 0));
    const LDateTime day(1969, 7, 20, 0, 0, 0);
    EXPECT_TRUE(DeleteDirectory(W("tree"), day, day));
    EXPECT_FALSE(Exists("tree/old.txt"));
    // older held only its in-window file, so it is emptied and removed.
    EXPECT_FALSE(Exists("tree/older"));
    EXPECT_TRUE(Exists("tree/kept.txt"));
    EXPECT_TRUE(Entries().empty());
}

// Links planted in the target are never written through: a file link is
// replaced by the copy, its target untouched; a directory link is refused.
TEST_F(DirectoryTreeTest, CopiesNeverWriteThroughLinksInTheTarget)
{
    Write("src/a.txt", "source a");
    Write("src/sub/b.txt", "source b");
    Write("outside/victim.txt", "victim");
    std::filesystem::create_directories(Path("dst"));
    // A relative link, resolved from dst, that points at a file outside the tree.
    ASSERT_EQ(symlink("../outside/victim.txt", Path("dst/a.txt").c_str()), 0);

    // The copy replaces the link itself with a regular file, as the symlink_status check shows, so
    // the victim keeps its text.
    EXPECT_TRUE(CopyDirectory(W("src"), W("dst")));
    EXPECT_EQ(Contents("outside/victim.txt"), "victim");
    EXPECT_EQ(Contents("dst/a.txt"), "source a");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(Path("dst/a.txt"))));
    EXPECT_EQ(Contents("dst/sub/b.txt"), "source b");
    EXPECT_TRUE(Entries().empty());

    // A linked sub-directory of the target receives nothing.
    std::filesystem::remove_all(Path("dst"));
    std::filesystem::create_directories(Path("dst"));
    std::filesystem::create_directories(Path("elsewhere"));
    // dst/sub is now a link to a real directory. Copying into it is refused, elsewhere receives
    // nothing, and the Access denied entry names the target path, not the source.
    ASSERT_EQ(symlink(Path("elsewhere").c_str(), Path("dst/sub").c_str()), 0);
    EXPECT_FALSE(CopyDirectory(W("src"), W("dst")));
    EXPECT_TRUE(std::filesystem::is_empty(Path("elsewhere")));
    EXPECT_EQ(Entries(), (Names{u"2|CopyDirectory|(5)Access denied:" + W("dst/sub")}));

    // CopyPathToPath replaces a file link too.
    ASSERT_EQ(symlink("../outside/victim.txt", Path("elsewhere/a.txt").c_str()), 0);
    // Copying into elsewhere directly replaces its link a.txt with the source file and leaves the
    // victim untouched.
    EXPECT_TRUE(CopyPathToPath(W("src"), W("elsewhere"), u"txt"));
    EXPECT_EQ(Contents("outside/victim.txt"), "victim");
    EXPECT_EQ(Contents("elsewhere/a.txt"), "source a");
    EXPECT_TRUE(Entries().empty());
}

// A FIFO is never opened: copies leave it out with one entry each and go
// on, and one in the target is refused.
TEST_F(DirectoryTreeTest, CopiesLeaveFifosOutWithOneEntryEach)
{
    Write("src/a.txt", "a");
    Write("src/z.txt", "z");
    ASSERT_EQ(mkfifo(Path("src/fifo").c_str(), 0600), 0);
    std::filesystem::create_directories(Path("dst"));
    // There is one FIFO in the source and one where a copy target should be. Opening either
    // without a partner at the other end would block.
    ASSERT_EQ(mkfifo(Path("dst/z.txt").c_str(), 0600), 0);
    const std::vector<std::string> fifos{Path("src/fifo"), Path("dst/z.txt")};
    const std::u16string notRegular = u"(222)Not a regular file (a pipe, socket or device):";

    bool copied = true;
    // The walk must finish in time. A walker that opened a FIFO would hang waiting for the other
    // end.
    ASSERT_TRUE(systemtest::FinishesWithin([&] { copied = CopyDirectory(W("src"), W("dst")); }, fifos));
    EXPECT_FALSE(copied);
    EXPECT_EQ(Contents("dst/a.txt"), "a");
    EXPECT_FALSE(Exists("dst/fifo"));
    // There is one entry each, in listing order: src/fifo is left out, and src/z.txt is refused
    // because its target is a FIFO. Both entries name the source.
    EXPECT_EQ(
        Entries(),
        (Names{u"2|CopyDirectory|" + notRegular + W("src/fifo"), u"2|CopyDirectory|" + notRegular + W("src/z.txt")}));

    // CopyPathToPath with an empty extension meets the same two and logs each one with its source
    // and target.
    ASSERT_TRUE(systemtest::FinishesWithin([&] { copied = CopyPathToPath(W("src"), W("dst"), u""); }, fifos));
    EXPECT_FALSE(copied);
    EXPECT_EQ(Entries(),
              (Names{u"2|CopyPathToPath|" + notRegular + W("src/fifo") + u" To " + W("dst/fifo"),
                     u"2|CopyPathToPath|" + notRegular + W("src/z.txt") + u" To " + W("dst/z.txt")}));
}

}  // namespace
