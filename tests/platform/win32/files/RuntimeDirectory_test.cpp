/*
 * Tests OpenUserRuntimeDirectory. It tries the runtime directory, /run/user, a per-user folder in
 * /dev/shm and a folder under the cache root, in that order, and returns a close-on-exec
 * descriptor to the first one that passes its checks. It creates the last two places when they are
 * absent. Each case plants files under a fresh temporary root, then reads the outcome back through
 * RuntimeDirectoryPath and RuntimeDirectoryProblem, which hold the chosen path and the text saying
 * why each place was refused. A total failure sets ERROR_ACCESS_DENIED, and refusing the /dev/shm
 * folder writes one line to stderr.
 */
#include "platform/win32/files/RuntimeDirectory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/types/LastError.h"
#include "platform/win32/types/UniqueFd.h"

namespace {

namespace fs = std::filesystem;

// Each case builds its places under a fresh temporary root: "run" stands for
// $XDG_RUNTIME_DIR, "runuser" for /run/user/<uid>, "devshm" for /dev/shm
// (missing unless a case makes it) and "cache" for the home cache folder.
class RuntimeDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the Xs in place and creates the folder with mode 0700, so pattern then
        // holds the new root's path.
        char pattern[] = "/tmp/lhost-rtdir-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        places_ = {
            root_ + "/run", root_ + "/runuser", root_ + "/devshm/lhost-" + std::to_string(geteuid()), root_ + "/cache"};
        cacheFolder_ = root_ + "/cache/lhost-runtime";
    }
    void TearDown() override
    {
        // Uses the error_code overload, so a missing or half-made root doesn't throw; the case
        // loops also call TearDown directly.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    void MakeDir(const std::string& path, mode_t mode) const
    {
        // Made 0700 and then chmod-ed to the exact mode, so the umask can't strip bits and modes
        // such as 01777 apply in full.
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
        ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
    }
    // Creates an empty file; the UniqueFd closes it at once.
    void MakeFile(const std::string& path) const { win32::UniqueFd fd(open(path.c_str(), O_CREAT | O_WRONLY, 0600)); }
    // The stand-in for /dev/shm: everyone may write in it, sticky.
    void MakeShm() const { MakeDir(root_ + "/devshm", 01777); }
    // The target is private and owned by us, so the only thing wrong with path is that it is a
    // link. Call it at most once per root, because a second mkdir of real fails.
    void MakeLinkToPrivate(const std::string& path) const
    {
        MakeDir(root_ + "/real", 0700);
        ASSERT_EQ(symlink((root_ + "/real").c_str(), path.c_str()), 0);
    }

    std::string root_;
    win32::RuntimeDirectoryPlaces places_;
    std::string cacheFolder_;
};

// Compares device and inode: fstat on the descriptor against stat on the path, which follows
// links.
bool SameFile(int fd, const std::string& path)
{
    struct stat a {};
    struct stat b {};
    return fd >= 0 && fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Root is needed only by the cases that chown a folder to another uid.
bool IsRoot() { return geteuid() == 0; }

TEST_F(RuntimeDirectoryTest, TakesTheFirstPrivatePlaceInOrder)
{
    enum Expect { kRuntime, kRunUser, kShm, kCache };
    struct Case {
        const char* what;
        std::function<void()> plant;
        Expect expect;
    };
    // A runtime directory is taken only if its path is absolute, it is a real directory and not a
    // link, and its mode is exactly 0700, so 0500 and 0750 are refused alike; a /run/user open to
    // all is refused too. The /dev/shm folder is used or made only while /dev/shm exists, and
    // anything wrong with it falls through to the cache folder. That folder is made when needed
    // and is reached even through a linked cache root.
    const Case cases[] = {
        {"private runtime directory", [&] { MakeDir(places_.runtimeDir, 0700); }, kRuntime},
        {"runtime directory open to the group",
         [&] {
             MakeDir(places_.runtimeDir, 0750);
             MakeDir(places_.runUser, 0700);
         },
         kRunUser},
        {"runtime directory open to all",
         [&] {
             MakeDir(places_.runtimeDir, 0777);
             MakeDir(places_.runUser, 0700);
         },
         kRunUser},
        {"runtime directory behind a link",
         [&] {
             MakeLinkToPrivate(places_.runtimeDir);
             MakeDir(places_.runUser, 0700);
         },
         kRunUser},
        {"runtime path is a file",
         [&] {
             MakeFile(places_.runtimeDir);
             MakeDir(places_.runUser, 0700);
         },
         kRunUser},
        {"relative runtime directory",
         [&] {
             places_.runtimeDir = "run";
             MakeDir(places_.runUser, 0700);
         },
         kRunUser},
        {"no runtime directory, /run/user open to all",
         [&] {
             places_.runtimeDir.clear();
             MakeDir(places_.runUser, 0777);
         },
         kCache},
        {"runtime directory with fewer rights, no /run/user", [&] { MakeDir(places_.runtimeDir, 0500); }, kCache},
        {"no /run/user, /dev/shm", [&] { MakeShm(); }, kShm},
        {"no /run/user, our folder in /dev/shm already there",
         [&] {
             MakeShm();
             MakeDir(places_.shmFolder, 0700);
         },
         kShm},
        {"our folder in /dev/shm open to all",
         [&] {
             MakeShm();
             MakeDir(places_.shmFolder, 0777);
         },
         kCache},
        {"our folder in /dev/shm is a link",
         [&] {
             MakeShm();
             MakeLinkToPrivate(places_.shmFolder);
         },
         kCache},
        {"our folder in /dev/shm is a file",
         [&] {
             MakeShm();
             MakeFile(places_.shmFolder);
         },
         kCache},
        {"nothing but a cache folder", [&] { MakeDir(root_ + "/cache", 0755); }, kCache},
        {"not even a cache folder", [] {}, kCache},
        {"a cache folder behind a link",
         [&] {
             MakeDir(root_ + "/realcache", 0700);
             ASSERT_EQ(symlink((root_ + "/realcache").c_str(), (root_ + "/cache").c_str()), 0);
         },
         kCache},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the root SetUp made and builds a new one. This also resets places_, which a case
        // may have edited.
        TearDown();
        SetUp();
        c.plant();
        win32::UniqueFd dir(win32::OpenUserRuntimeDirectory(places_));
        // RuntimeDirectoryProblem explains a failure; after a success it must be empty.
        ASSERT_TRUE(dir) << win32::RuntimeDirectoryProblem();
        EXPECT_EQ(win32::RuntimeDirectoryProblem(), "");
        // The descriptor must not leak into spawned processes.
        EXPECT_EQ(fcntl(dir.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        const std::string expected = c.expect == kRuntime   ? places_.runtimeDir
                                     : c.expect == kRunUser ? places_.runUser
                                     : c.expect == kShm     ? places_.shmFolder
                                                            : cacheFolder_;
        EXPECT_TRUE(SameFile(dir.get(), expected)) << expected;
        EXPECT_EQ(win32::RuntimeDirectoryPath(), expected);
        // Folders the code creates itself are checked with lstat: each must be a real directory,
        // mode 0700, owned by the effective uid.
        if (c.expect == kCache || c.expect == kShm) {
            struct stat status {};
            ASSERT_EQ(lstat(expected.c_str(), &status), 0);
            EXPECT_TRUE(S_ISDIR(status.st_mode));
            EXPECT_EQ(status.st_mode & 07777, 0700u);
            EXPECT_EQ(status.st_uid, geteuid());
        }
    }
}

// Every folder made on the way gets its mode whatever the umask: under 0277 a
// cache folder made 0500 could hold nothing, not even our folder.
TEST_F(RuntimeDirectoryTest, MadeFolderIsPrivateWhateverTheUmask)
{
    for (const bool shm : {false, true}) {
        SCOPED_TRACE(shm ? "in /dev/shm" : "in the cache folder");
        TearDown();
        SetUp();
        if (shm)
            MakeShm();
        // Under umask 0277 a plain mkdir with mode 0700 would give 0500. The old mask is restored
        // before any assertion can return early.
        const mode_t old = umask(0277);
        win32::UniqueFd dir(win32::OpenUserRuntimeDirectory(places_));
        umask(old);
        ASSERT_TRUE(dir) << win32::RuntimeDirectoryProblem();
        // Without /dev/shm the cache root doesn't exist either, so both the root and our folder
        // inside it are made; with /dev/shm only our folder there is made.
        const std::vector<std::string> made = shm ? std::vector<std::string>{places_.shmFolder}
                                                  : std::vector<std::string>{root_ + "/cache", cacheFolder_};
        EXPECT_EQ(win32::RuntimeDirectoryPath(), made.back());
        for (const std::string& path : made) {
            struct stat status {};
            ASSERT_EQ(stat(path.c_str(), &status), 0) << path;
            EXPECT_EQ(status.st_mode & 07777, 0700u) << path;
        }
    }
}

// A folder in /dev/shm that is not ours sends the objects to the disk, and
// the user is told once why.
TEST_F(RuntimeDirectoryTest, AFolderPlantedInShmIsRefusedWithANote)
{
    const std::string uid = std::to_string(geteuid());
    struct Case {
        const char* what;
        bool needsRoot;
        std::function<void()> plant;
        std::string why;
    };
    const Case cases[] = {
        {"planted by another account",
         true,
         [&] {
             MakeDir(places_.shmFolder, 0700);
             // 65534 is just some other uid here; the expected text quotes it back.
             ASSERT_EQ(chown(places_.shmFolder.c_str(), 65534, 65534), 0);
         },
         "owned by uid 65534, not by uid " + uid},
        {"a link to a private folder", false, [&] { MakeLinkToPrivate(places_.shmFolder); }, "a symbolic link"},
        {"open to all", false, [&] { MakeDir(places_.shmFolder, 0777); }, "mode 0777, not 0700"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !IsRoot()) {
            continue;  // only root can give a folder away
        }
        TearDown();
        SetUp();
        MakeShm();
        c.plant();
        // Captures stderr around the call alone, so errors holds only the refusal note.
        testing::internal::CaptureStderr();
        win32::UniqueFd dir(win32::OpenUserRuntimeDirectory(places_));
        const std::string errors = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(dir) << win32::RuntimeDirectoryProblem();
        // Refusing the /dev/shm folder is not fatal: the cache folder is used instead, and exactly
        // one line names the folder, the reason and the fallback.
        EXPECT_TRUE(SameFile(dir.get(), cacheFolder_));
        EXPECT_EQ(errors,
                  "lhost: " + places_.shmFolder + " is refused for named objects: " + c.why + "; using " +
                      cacheFolder_ + "\n");
    }
}

// With no usable runtime directory, a cache folder or a folder of ours that
// another account could write to or has planted is refused, with a text that
// names each place and why.
TEST_F(RuntimeDirectoryTest, RefusesPlacesOthersCouldWriteToAndSaysWhy)
{
    const std::string uid = std::to_string(geteuid());
    struct Case {
        const char* what;
        bool needsRoot;
        std::function<void()> plant;
        std::string path;  // the refused folder, from the root
        std::string why;
    };
    // A cache root that group or others can write to is refused, even though only our folder
    // inside it must be 0700. A 0755 root owned by us is fine; one owned by another uid is not.
    const Case cases[] = {
        {"cache folder open to all",
         false,
         [&] { MakeDir(root_ + "/cache", 0777); },
         "/cache",
         "mode 0777 lets others write in it"},
        {"cache folder writable by the group",
         false,
         [&] { MakeDir(root_ + "/cache", 0775); },
         "/cache",
         "mode 0775 lets others write in it"},
        {"our folder open to all",
         false,
         [&] {
             MakeDir(root_ + "/cache", 0700);
             MakeDir(cacheFolder_, 0777);
         },
         "/cache/lhost-runtime",
         "mode 0777, not 0700"},
        {"our folder is a link",
         false,
         [&] {
             MakeDir(root_ + "/cache", 0700);
             MakeLinkToPrivate(cacheFolder_);
         },
         "/cache/lhost-runtime",
         "a symbolic link"},
        {"our folder is a file",
         false,
         [&] {
             MakeDir(root_ + "/cache", 0700);
             MakeFile(cacheFolder_);
         },
         "/cache/lhost-runtime",
         "not a directory"},
        {"our folder planted by another account",
         true,
         [&] {
             MakeDir(root_ + "/cache", 0700);
             MakeDir(cacheFolder_, 0700);
             ASSERT_EQ(chown(cacheFolder_.c_str(), 65534, 65534), 0);
         },
         "/cache/lhost-runtime",
         "owned by uid 65534, not by uid " + uid},
        {"cache folder of another account",
         true,
         [&] {
             MakeDir(root_ + "/cache", 0755);
             ASSERT_EQ(chown((root_ + "/cache").c_str(), 65534, 65534), 0);
         },
         "/cache",
         "owned by uid 65534, not by uid " + uid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !IsRoot()) {
            continue;  // only root can give a folder away
        }
        TearDown();
        SetUp();
        // A runtime directory open to all is refused, and neither /run/user nor /dev/shm exists,
        // so the cache folder is the last chance and refusing it ends the search.
        MakeDir(places_.runtimeDir, 0777);
        c.plant();
        SetLastError(0);
        // When every place is refused, the call returns -1 and sets ERROR_ACCESS_DENIED.
        EXPECT_EQ(win32::OpenUserRuntimeDirectory(places_), -1);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        // The problem text lists each place in the order tried, joined by "; ". A missing place
        // shows the strerror text, and the refused cache path and its reason come last.
        EXPECT_EQ(win32::RuntimeDirectoryProblem(),
                  "no private folder for named objects: XDG_RUNTIME_DIR " + places_.runtimeDir +
                      ": mode 0777, not 0700; " + places_.runUser + ": No such file or directory; " +
                      places_.shmFolder + ": No such file or directory; cache folder " + root_ + c.path + ": " + c.why);
    }
}

}  // namespace
