/*
 * Tests the emulated Win32 named mutex, whose name is backed by a lock file in the per-user
 * runtime directory at the path given by win32::PosixObjectName. CreateMutexW returns a handle
 * even when the name already exists, reporting that case as ERROR_ALREADY_EXISTS, and the name
 * stays taken while any handle in any process holds it. The MutexTest fixture opens the runtime
 * directory in SetUp; TearDown closes the handles passed to Keep and unlinks the lock file of
 * every name given by Name or passed to Track. The tests cover name rules, lock files that are
 * refused, peer processes and threads racing to create.
 */
#include "platform/win32/files/Mutex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/types/Handle.h"
#include "platform/win32/types/LastError.h"
#include "platform/win32/files/ObjectName.h"
#include "platform/win32/files/RuntimeDirectory.h"
#include "platform/win32/types/UniqueFd.h"
#include "tests/platform/win32/files/shm_peer.h"

namespace {

using testsupport::Utf8;
using shmtest::ShmPeer;

// Creates a mutex and returns its handle with the last error right after.
std::pair<HANDLE, DWORD> Create(const std::u16string& name)
{
    // A sentinel is set before the call so the returned error is the one CreateMutexW left.
    SetLastError(0xDEAD);
    HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
    return {h, GetLastError()};
}

std::string LockFileName(const std::u16string& name)
{
    return win32::PosixObjectName(name.c_str(), win32::ObjectKind::Mutex).value_or("");
}

class MutexTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running without a runtime directory.
    void SetUp() override
    {
        dir_ = win32::UniqueFd(win32::OpenUserRuntimeDirectory());
        ASSERT_TRUE(dir_);
    }
    void TearDown() override
    {
        for (HANDLE h : handles_) {
            CloseHandle(h);
        }
        for (const std::u16string& n : names_) {
            // The result is ignored because a name may have left no lock file.
            unlinkat(dir_.get(), LockFileName(n).c_str(), 0);
        }
    }
    std::u16string Name(const char* tag = "mutex")
    {
        names_.push_back(shmtest::UniqueName(tag));
        return names_.back();
    }
    // Names a lock file that the test makes up itself, so it is cleaned up.
    void Track(const std::u16string& name) { names_.push_back(name); }
    HANDLE Keep(HANDLE h)
    {
        handles_.push_back(h);
        return h;
    }
    bool LockFileExists(const std::u16string& name) const
    {
        return faccessat(dir_.get(), LockFileName(name).c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
    }

    win32::UniqueFd dir_;

private:
    std::vector<std::u16string> names_;
    std::vector<HANDLE> handles_;
};

TEST_F(MutexTest, SecondHandleSeesTheNameUntilTheLastOneCloses)
{
    const std::u16string name = Name();
    auto [first, firstError] = Create(name);
    ASSERT_TRUE(first);
    EXPECT_EQ(firstError, ERROR_SUCCESS);
    auto [second, secondError] = Create(name);
    ASSERT_TRUE(second);  // the handle comes back although the name existed
    EXPECT_NE(second, first);
    EXPECT_EQ(secondError, ERROR_ALREADY_EXISTS);

    EXPECT_TRUE(CloseHandle(first));
    auto [third, thirdError] = Create(name);
    EXPECT_EQ(thirdError, ERROR_ALREADY_EXISTS);  // second still holds it
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_TRUE(CloseHandle(third));
    // Closing a handle that is already closed fails.
    EXPECT_FALSE(CloseHandle(third));

    // With every handle closed, the same name counts as new again.
    auto [again, againError] = Create(name);
    EXPECT_EQ(againError, ERROR_SUCCESS);
    EXPECT_TRUE(CloseHandle(again));
}

TEST_F(MutexTest, NamesAreCaseSensitiveAndPrefixesNameTheSameMutex)
{
    struct Case {
        std::u16string first;
        std::u16string second;
        bool same;
    };
    const std::u16string base = Name();
    // Case matters, "Local\" and "Global\" prefixes drop away, names with spaces or non-ASCII text
    // work, and a shorter name is a different mutex.
    const Case cases[] = {
        {u"A" + base, u"a" + base, false},
        {u"Local\\L" + base, u"L" + base, true},
        {u"Global\\G" + base, u"G" + base, true},
        {u"Global\\B" + base, u"Local\\B" + base, true},
        {u"vorlane cef " + base, u"vorlane cef " + base, true},
        {u"互斥" + base, u"互斥" + base, true},
        {u"互斥" + base, u"互" + base, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.first) + " / " + Utf8(c.second));
        // Both names are tracked before creation so their lock files are unlinked even if an
        // ASSERT stops the loop early.
        Track(c.first);
        Track(c.second);
        auto [a, aError] = Create(c.first);
        ASSERT_TRUE(a);
        EXPECT_EQ(aError, ERROR_SUCCESS);
        auto [b, bError] = Create(c.second);
        ASSERT_TRUE(b);
        EXPECT_EQ(bError, c.same ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        CloseHandle(a);
        CloseHandle(b);
    }
}

TEST_F(MutexTest, UnnamedMutexesAreNewEveryTime)
{
    // A null name and an empty name each give a fresh mutex with no error, whether or not the
    // initial owner flag is set.
    for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u""}) {
        SetLastError(0xDEAD);
        HANDLE a = Keep(CreateMutexW(nullptr, FALSE, name));
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        SetLastError(0xDEAD);
        HANDLE b = Keep(CreateMutexW(nullptr, TRUE, name));
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        EXPECT_TRUE(a);
        EXPECT_TRUE(b);
        EXPECT_NE(a, b);
    }
}

TEST_F(MutexTest, InvalidNamesFail)
{
    struct Case {
        const char16_t* name;
        DWORD error;
    };
    // A backslash that does not follow a prefix means a missing path, and a prefix with nothing
    // after it is an invalid name.
    const Case cases[] = {
        {u"a\\b", ERROR_PATH_NOT_FOUND},
        {u"Local\\a\\b", ERROR_PATH_NOT_FOUND},
        {u"Local\\", ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(CreateMutexW(nullptr, FALSE, c.name), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(MutexTest, NamesNeverLeaveTheRuntimeDirectory)
{
    const std::u16string tag = Name();
    // Names containing "..", "/" or a leading slash still create a mutex whose lock file lies
    // inside the runtime directory.
    for (const std::u16string& name : {u"../" + tag, u"a/../../" + tag, std::u16string(u".."), u"/" + tag}) {
        SCOPED_TRACE(Utf8(name));
        Track(name);
        auto [h, error] = Create(name);
        ASSERT_TRUE(h);
        EXPECT_TRUE(LockFileExists(name));
        EXPECT_TRUE(CloseHandle(h));
    }
    // Nothing came into being beside or above the runtime directory.
    const std::string bare = Utf8(tag);
    // The bare tag must not appear in the parent or grandparent of the runtime directory.
    for (const char* parent : {"..", "../.."}) {
        win32::UniqueFd up(openat(dir_.get(), parent, O_RDONLY | O_DIRECTORY));
        ASSERT_TRUE(up);
        EXPECT_NE(faccessat(up.get(), bare.c_str(), F_OK, AT_SYMLINK_NOFOLLOW), 0);
    }
}

TEST_F(MutexTest, RefusesLockFilesThatAreNotPrivate)
{
    struct Case {
        const char* what;
        mode_t mode;  // a regular file with this mode, unless link or directory
        bool link;
        bool directory;
    };
    // A lock file with any group or other bit, a symbolic link or a directory must each be refused
    // with ERROR_ACCESS_DENIED.
    const Case cases[] = {
        {"mode 0644", 0644, false, false},
        {"mode 0666", 0666, false, false},
        {"mode 0620", 0620, false, false},
        {"link", 0, true, false},
        {"directory", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string name = Name();
        const std::string file = LockFileName(name);
        const std::string target = file + ".target";
        if (c.link) {
            // The link points at a relative name that does not exist yet, so following it would
            // create that target beside the lock file.
            ASSERT_EQ(symlinkat(target.c_str(), dir_.get(), file.c_str()), 0);
        } else if (c.directory) {
            ASSERT_EQ(mkdirat(dir_.get(), file.c_str(), 0700), 0);
        } else {
            win32::UniqueFd fd(openat(dir_.get(), file.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
            ASSERT_TRUE(fd);
            ASSERT_EQ(fchmod(fd.get(), c.mode), 0);
        }
        SetLastError(0);
        EXPECT_EQ(CreateMutexW(nullptr, FALSE, name.c_str()), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        // A link is not followed: its target never comes into being.
        EXPECT_NE(faccessat(dir_.get(), target.c_str(), F_OK, AT_SYMLINK_NOFOLLOW), 0);
        // A directory needs AT_REMOVEDIR to be removed.
        unlinkat(dir_.get(), file.c_str(), c.directory ? AT_REMOVEDIR : 0);
    }
}

TEST_F(MutexTest, RefusesALockFileOfAnotherUser)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a file to another user";
    }
    const std::u16string name = Name();
    {
        win32::UniqueFd fd(openat(dir_.get(), LockFileName(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
        ASSERT_TRUE(fd);
        // The lock file is handed to a different uid and gid, which requires root.
        ASSERT_EQ(fchown(fd.get(), 4242, 4242), 0);
    }
    SetLastError(0);
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(MutexTest, MutexAndMappingOfOneNameAreDifferentObjects)
{
    const std::u16string name = Name();
    // One name can be both a mutex and a mapping without the two objects colliding on disk.
    EXPECT_NE(win32::PosixObjectName(name.c_str(), win32::ObjectKind::Mutex),
              win32::PosixObjectName(name.c_str(), win32::ObjectKind::Mapping));
}

// ---- Across processes ----

TEST_F(MutexTest, HeldByAPeerUntilThePeerIsKilled)
{
    const std::u16string name = Name();
    ShmPeer peer;
    ASSERT_TRUE(peer.started());
    // The number after "ok" is the peer's last error: 0 means the peer made the mutex new.
    EXPECT_EQ(peer.Call("mutex " + Utf8(name)), "ok 0");
    auto [h, error] = Create(name);
    ASSERT_TRUE(h);
    EXPECT_EQ(error, ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(CloseHandle(h));
    // Killing the peer must free the name without any close.
    peer.Kill();
    auto [after, afterError] = Create(name);
    EXPECT_EQ(afterError, ERROR_SUCCESS);
    EXPECT_TRUE(CloseHandle(after));
}

TEST_F(MutexTest, PeerSeesTheNameThisProcessHolds)
{
    const std::u16string name = Name();
    HANDLE h = Keep(Create(name).first);
    ASSERT_TRUE(h);
    ShmPeer peer;
    ASSERT_TRUE(peer.started());
    EXPECT_EQ(peer.Call("mutex " + Utf8(name)), "ok " + std::to_string(ERROR_ALREADY_EXISTS));
}

TEST_F(MutexTest, ChildOfTheHolderDoesNotKeepTheName)
{
    const std::u16string name = Name();
    ShmPeer peer;
    ASSERT_TRUE(peer.started());
    EXPECT_EQ(peer.Call("mutex " + Utf8(name)), "ok 0");
    // The child exists while its parent holds the name, but after "unmutex" the name must be free
    // even though the child still runs.
    const pid_t child = peer.SpawnChild();
    ASSERT_GT(child, 0);
    EXPECT_EQ(peer.Call("unmutex " + Utf8(name)), "ok");
    EXPECT_TRUE(shmtest::IsRunning(child));
    auto [h, error] = Create(name);
    EXPECT_EQ(error, ERROR_SUCCESS);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(peer.Call("reap"), "ok");
}

// ---- Threads ----

// Creators racing on one name: in each round exactly one is first.
TEST(MutexThreadTest, ExactlyOneOfConcurrentCreatorsIsFirst)
{
    const std::u16string name = shmtest::UniqueName("mutex-threads");
    constexpr int kThreads = 6;
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        // The barrier releases all threads into CreateMutexW at once. A new barrier and new
        // handles for each round keep the rounds independent.
        std::barrier start(kThreads);
        std::vector<HANDLE> handles(kThreads, nullptr);
        std::vector<DWORD> errors(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                handles[t] = CreateMutexW(nullptr, FALSE, name.c_str());
                errors[t] = GetLastError();
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        int first = 0;
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_TRUE(handles[t]);
            first += errors[t] == ERROR_SUCCESS;
            EXPECT_TRUE(errors[t] == ERROR_SUCCESS || errors[t] == ERROR_ALREADY_EXISTS) << errors[t];
            // Every handle is closed before the next round so that round starts with the name free
            // again.
            CloseHandle(handles[t]);
        }
        EXPECT_EQ(first, 1) << "round " << round;
    }
    win32::UniqueFd dir(win32::OpenUserRuntimeDirectory());
    // This is not a fixture test, so it removes the name's lock file itself.
    unlinkat(dir.get(), LockFileName(name).c_str(), 0);
}

}  // namespace
