/*
 * Checks OpenUserRuntimeDirectory, which takes a runtime directory path or null and a root folder
 * and returns a close-on-exec descriptor. It uses the runtime directory only when it is absolute,
 * a real directory and mode 0700; otherwise it opens the folder root/lhost-<euid>, making it with
 * mode 0700 when absent. A per-user folder already there that is not a private directory of this
 * user gives -1 and ERROR_ACCESS_DENIED. Each case works in a fresh mkdtemp root that SetUp makes
 * and TearDown removes.
 */
#include "platform/win32/RuntimeDirectory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/win32/LastError.h"
#include "platform/win32/UniqueFd.h"

namespace {

namespace fs = std::filesystem;

class RuntimeDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lhost-rtdir-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // For euid 1000 this is <root>/lhost-1000, the folder the function falls back to.
        fallback_ = root_ + "/lhost-" + std::to_string(geteuid());
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // mkdir's mode is cut by the umask, chmod's is not, so the folder ends with exactly the given
    // mode.
    std::string MakeDir(const std::string& leaf, mode_t mode) const
    {
        const std::string path = root_ + "/" + leaf;
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }

    std::string root_;
    std::string fallback_;
};

// Compares device and inode, so the descriptor matches a path whatever name reached it; stat
// follows links.
bool SameFile(int fd, const std::string& path)
{
    struct stat a {};
    struct stat b {};
    return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TEST_F(RuntimeDirectoryTest, UsesAPrivateRuntimeDirectoryElseThePerUserFolder)
{
    struct Case {
        const char* what;
        std::function<std::string()> runtimeDir;  // made by the case; "" for none
        bool expectRuntime;
    };
    const Case cases[] = {
        {"private runtime directory", [&] { return MakeDir("run", 0700); }, true},
        {"runtime directory open to the group", [&] { return MakeDir("run", 0750); }, false},
        {"runtime directory open to all", [&] { return MakeDir("run", 0777); }, false},
        {"runtime directory with fewer rights", [&] { return MakeDir("run", 0500); }, false},
        {"no runtime directory", [] { return std::string(); }, false},
        {"relative runtime directory", [&] { MakeDir("run", 0700); return std::string("run"); }, false},
        {"missing runtime directory", [&] { return root_ + "/absent"; }, false},
        {"runtime directory behind a link", [&] {
             const std::string real = MakeDir("real", 0700);
             EXPECT_EQ(symlink(real.c_str(), (root_ + "/run").c_str()), 0);
             return root_ + "/run";
         }, false},
        {"runtime path is a file", [&] {
             const std::string path = root_ + "/run";
             win32::UniqueFd fd(open(path.c_str(), O_CREAT | O_WRONLY, 0700));
             return path;
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs TearDown then SetUp so each case starts from a new empty root, with root_ and
        // fallback_ updated, and nothing one case made is seen by the next.
        TearDown();
        SetUp();
        const std::string runtimeDir = c.runtimeDir();
        // A case returning "" stands for no runtime directory, passed on as nullptr.
        win32::UniqueFd dir(win32::OpenUserRuntimeDirectory(runtimeDir.empty() ? nullptr : runtimeDir.c_str(),
                                                            root_.c_str()));
        ASSERT_TRUE(dir);
        EXPECT_EQ(fcntl(dir.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        EXPECT_TRUE(SameFile(dir.get(), c.expectRuntime ? runtimeDir : fallback_));
        if (!c.expectRuntime) {
            struct stat status {};
            // lstat does not follow links, so a link at the fallback path would fail the directory
            // check.
            ASSERT_EQ(lstat(fallback_.c_str(), &status), 0);
            EXPECT_TRUE(S_ISDIR(status.st_mode));
            EXPECT_EQ(status.st_mode & 07777, 0700u);
            EXPECT_EQ(status.st_uid, geteuid());
        }
    }
}

TEST_F(RuntimeDirectoryTest, MadeFolderIsPrivateWhateverTheUmask)
{
    // Under umask 0277 a plain mkdir with 0700 would give 0700 & ~0277 = 0400; expecting 0700
    // requires the function to set the mode itself.
    const mode_t old = umask(0277);
    win32::UniqueFd dir(win32::OpenUserRuntimeDirectory(nullptr, root_.c_str()));
    umask(old);
    ASSERT_TRUE(dir);
    struct stat status {};
    ASSERT_EQ(stat(fallback_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

TEST_F(RuntimeDirectoryTest, RefusesAPerUserFolderThatIsNotPrivate)
{
    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"open to the group", [&] { MakeDir(fallback_.substr(root_.size() + 1), 0770); }},
        {"open to all", [&] { MakeDir(fallback_.substr(root_.size() + 1), 0777); }},
        {"a link to a private folder", [&] {
             const std::string real = MakeDir("real", 0700);
             EXPECT_EQ(symlink(real.c_str(), fallback_.c_str()), 0);
         }},
        {"a file", [&] { win32::UniqueFd fd(open(fallback_.c_str(), O_CREAT | O_WRONLY, 0600)); }},
        {"another user's", [&] {
             MakeDir(fallback_.substr(root_.size() + 1), 0700);
             EXPECT_EQ(chown(fallback_.c_str(), 4242, 4242), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Giving a folder to uid 4242 with chown needs root, so this case is skipped for other
        // users.
        if (std::string(c.what) == "another user's" && geteuid() != 0) {
            continue;  // only root can give a folder away
        }
        TearDown();
        SetUp();
        c.plant();
        SetLastError(0);
        // Each planted object must be refused rather than used or replaced.
        EXPECT_EQ(win32::OpenUserRuntimeDirectory(nullptr, root_.c_str()), -1);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
}

}  // namespace
