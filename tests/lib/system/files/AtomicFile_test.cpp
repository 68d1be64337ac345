/*
 * Tests ReplaceFileContents, which writes a byte buffer to a path. A new file, or an existing file
 * with a single link, is replaced by a new file that takes the name and keeps the old mode, owner
 * and group. A file with a second hard link, or a file in a folder the caller cannot write, is
 * rewritten in place under its existing inode. When run as root, the tests that need a second
 * account start this binary again; the static initializer below switches that copy to uid 65534,
 * saves, and exits before any test runs. Each test works in its own TempFolder and lists it
 * afterwards to show that no temporary file was left.
 */
#include "lib/system/files/AtomicFile.h"

#include "tests/support/file_bytes.h"
#include "tests/support/self_spawn.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wide_text.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>
#include <string>

namespace {

// The uid and gid that the peer process takes, and that the root-only tests give to files.
constexpr uid_t kNobody = 65534;

using testsupport::Wide;

void Save(const std::string& path, const std::string& bytes)
{
    // The data pointer and size are passed explicitly, so embedded zero bytes such as
    // "first\0bytes" are written in full.
    ReplaceFileContents(Wide(path), bytes.data(), bytes.size());
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    // Sets up a starting file with plain stdio rather than ReplaceFileContents. An ASSERT failure
    // here returns only from this helper, not from the calling test.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

struct stat Stat(const std::string& path)
{
    // If stat fails, the failure is recorded and the zero-filled struct is still returned, so the
    // caller's later comparisons fail on known values.
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    // A folder that cannot be opened gives an empty set. The tests compare the result against
    // exact name sets to prove that no temporary file remains.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.insert(name);
        }
        ::closedir(dir);
    }
    return names;
}

// Started again with LHOST_ATOMICFILE_PEER=<path>, the binary becomes the
// account 65534 and saves "saved by 65534" at that path, before any test
// runs; it ends with 0 when the save succeeded.
const bool g_savesAsNobody = [] {
    const char* path = std::getenv("LHOST_ATOMICFILE_PEER");
    if (path == nullptr)
        return false;
    int code = 0;
    // setgroups must come first: once the uid is dropped, the process can no longer change its
    // groups. Clearing the supplementary groups also stops root's groups from granting access.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        code = 2;
    } else {
        try {
            Save(path, "saved by 65534");
        } catch (const std::exception& e) {
            std::printf("%s\n", e.what());
            code = 1;
        }
    }
    // std::_Exit does not flush stdio, so the exception text printed above would be lost without
    // this flush.
    std::fflush(stdout);
    std::_Exit(code);
}();

// Saves as the account 65534 in a process of its own.
bool SaveAsNobody(const std::string& path, std::string* output)
{
    // The path travels in the environment variable that g_savesAsNobody reads.
    return testsupport::RunSelfForOutput({"LHOST_ATOMICFILE_PEER=" + path}, output);
}

TEST(AtomicFileTest, ANewFileAndASingleLinkGoThroughARename)
{
    testsupport::TempFolder folder("lhost-atomic");
    const std::string path = folder / "data.bin";
    Save(path, std::string("first\0bytes", 11));
    EXPECT_EQ(testsupport::FileBytes(path), std::string("first\0bytes", 11));
    // The umask can only be read by setting it, so it is set to 0 and restored at once. A new file
    // must get 0666 minus the umask: with umask 022 that is 0644.
    const mode_t umask = ::umask(0);
    ::umask(umask);
    EXPECT_EQ(Stat(path).st_mode & 07777, 0666 & ~umask);

    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    // A different inode after the save shows that a new file took the name, and the 0604 mode set
    // just before must carry over to it.
    const ino_t before = Stat(path).st_ino;
    Save(path, "second");
    EXPECT_EQ(testsupport::FileBytes(path), "second");
    EXPECT_NE(Stat(path).st_ino, before);  // a new file took the name
    EXPECT_EQ(Stat(path).st_mode & 07777, 0604u);

    // A link is followed: its target gets the bytes, the link stays.
    const std::string link = folder / "link";
    // The relative target "data.bin" is resolved against the link's own folder.
    ASSERT_EQ(::symlink("data.bin", link.c_str()), 0);
    Save(link, "through the link");
    EXPECT_EQ(testsupport::FileBytes(path), "through the link");
    struct stat info {};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"data.bin", "link"}));
}

TEST(AtomicFileTest, KeepsTheOwnerAndGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another account";
    testsupport::TempFolder folder("lhost-atomic");
    const std::string path = folder / "users.ini";
    WriteFile(path, "old");
    // Changing a file's owner to another account needs root. The replacing file must come back
    // with uid and gid 65534 and mode 0640.
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    Save(path, "saved by root");
    const struct stat info = Stat(path);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_gid, kNobody);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(testsupport::FileBytes(path), "saved by root");
    EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"users.ini"}));
}

TEST(AtomicFileTest, AFileWithTwoLinksIsWrittenInPlace)
{
    testsupport::TempFolder folder("lhost-atomic");
    const std::string path = folder / "a";
    const std::string other = folder / "b";
    WriteFile(path, "the old bytes, longer than the new");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    // With a second name on the inode, a rename would split the two names. The checks show the
    // same inode, both names reading "new", and the longer old bytes cut off.
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    const ino_t inode = Stat(path).st_ino;
    Save(path, "new");
    EXPECT_EQ(testsupport::FileBytes(path), "new");
    EXPECT_EQ(testsupport::FileBytes(other), "new");
    EXPECT_EQ(Stat(path).st_ino, inode);
    EXPECT_EQ(Stat(other).st_nlink, 2u);
    EXPECT_EQ(Stat(path).st_mode & 07777, 0600u);
    EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"a", "b"}));
}

TEST(AtomicFileTest, AWritableFileInAFolderWithoutWriteRightsIsSaved)
{
    testsupport::TempFolder folder("lhost-atomic");
    const std::string path = folder / "settings.ini";
    WriteFile(path, "old settings");
    if (::geteuid() == 0) {
        // Root writes any folder: the account 65534 saves its own file in
        // root's folder instead.
        ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
        // The folder is 0755 and owned by root, so 65534 can write only the file itself and must
        // save in place.
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
        std::string output;
        EXPECT_TRUE(SaveAsNobody(path, &output)) << output;
        EXPECT_EQ(testsupport::FileBytes(path), "saved by 65534");
        EXPECT_EQ(Stat(path).st_uid, kNobody);
    } else {
        // Removing the folder's write bit means no file can be created beside the target, so Save
        // has to write into the existing file.
        ASSERT_EQ(::chmod(folder.Path().c_str(), 0555), 0);
        EXPECT_NO_THROW(Save(path, "saved"));
        ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
        EXPECT_EQ(testsupport::FileBytes(path), "saved");
    }
    EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"settings.ini"}));
    (void)g_savesAsNobody;
}

// A user who may write another account's file but not give files away
// saves it in place: it keeps its owner, and no temporary file is left.
TEST(AtomicFileTest, AnotherAccountsWritableFileKeepsItsOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second account";
    testsupport::TempFolder folder("lhost-atomic");
    // The subfolder belongs to 65534, so the peer could create a file there. The target, however,
    // is root's file, writable through group 65534. A replacing file would belong to 65534, so uid
    // 0 afterwards shows the save went in place.
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
    const std::string sub = folder / "shared";
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    ASSERT_EQ(::chown(sub.c_str(), kNobody, kNobody), 0);
    const std::string path = sub + "/group.ini";
    WriteFile(path, "root's old bytes");
    ASSERT_EQ(::chown(path.c_str(), 0, kNobody), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
    std::string output;
    EXPECT_TRUE(SaveAsNobody(path, &output)) << output;
    EXPECT_EQ(testsupport::FileBytes(path), "saved by 65534");
    const struct stat info = Stat(path);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, kNobody);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
    EXPECT_EQ(Names(sub), (std::set<std::string>{"group.ini"}));
}

TEST(AtomicFileTest, FailuresLeaveTheOldFileWhole)
{
    testsupport::TempFolder folder("lhost-atomic");
    // A folder in the file's place: the rename fails, nothing is left.
    const std::string path = folder / "taken";
    // A directory at the target path makes the save throw, and the folder must still hold only
    // that entry.
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    EXPECT_ANY_THROW(Save(path, "bytes"));
    EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"taken"}));
    // A path whose parent folder is missing also throws.
    EXPECT_ANY_THROW(Save(folder / "missing/file", "bytes"));
}

}  // namespace
