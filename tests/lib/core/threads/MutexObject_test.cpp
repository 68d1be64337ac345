/*
 * Checks how LMutexObject claims names. Create returns true when it made a new name and false when
 * the name already existed, yet keeps a handle in that case, and Close returns TRUE only while a
 * handle is held. The fixture hands out unique names, remembers each one, and in TearDown removes
 * the matching lock files from the user runtime directory. The cross-process cases start a ShmPeer
 * child, send it "mutex <name>" and compare its reply, and also spawn a sleep process to show that
 * a child of the holder does not keep the name.
 */
#include "lib/core/threads/MutexObject.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "lib/core/logging/GeneralLogger.h"
#include "tests/lib/core/logging/generallogger_test_support.h"
#include "platform/win32/files/ObjectName.h"
#include "platform/win32/files/RuntimeDirectory.h"
#include "platform/win32/types/UniqueFd.h"
#include "tests/platform/win32/files/shm_peer.h"

extern char** environ;

namespace {

using testsupport::Utf8;
using shmtest::ShmPeer;

class MutexObjectTest : public ::testing::Test {
protected:
    // Each tracked name is mapped to its file name. Names that map to nothing, or a directory that
    // did not open, are skipped, and unlink errors are ignored.
    void TearDown() override
    {
        // Lock files are never removed by the layer; the test's own go here.
        win32::UniqueFd dir(win32::OpenUserRuntimeDirectory());
        for (const std::u16string& n : names_) {
            const std::string file = win32::PosixObjectName(n.c_str(), win32::ObjectKind::Mutex).value_or("");
            if (dir && !file.empty()) {
                unlinkat(dir.get(), file.c_str(), 0);
            }
        }
    }
    // Each call makes a fresh name from the tag and tracks it for TearDown. Track adds names built
    // by the test itself.
    std::u16string Name(const char* tag = "mutexobject")
    {
        names_.push_back(shmtest::UniqueName(tag));
        return names_.back();
    }
    const std::u16string& Track(std::u16string name)
    {
        names_.push_back(std::move(name));
        return names_.back();
    }

private:
    std::vector<std::u16string> names_;
};

// first makes the name (true). second finds it (false) but holds a handle. first closes once
// (TRUE), and a second Close has nothing left (FALSE). third still finds the name held by second.
// Once second and third close, the name is free and Create returns true.
TEST_F(MutexObjectTest, SecondHolderSeesTheNameAndKeepsItAlive)
{
    const std::u16string name = Name();
    LMutexObject first;
    LMutexObject second;
    LMutexObject third;
    EXPECT_TRUE(first.Create(name));
    EXPECT_FALSE(second.Create(name));
    EXPECT_EQ(first.Close(), TRUE);
    EXPECT_EQ(first.Close(), FALSE);
    // The second object's handle holds the name on its own.
    EXPECT_FALSE(third.Create(name));
    EXPECT_EQ(third.Close(), TRUE);
    EXPECT_EQ(second.Close(), TRUE);
    EXPECT_EQ(second.Close(), FALSE);
    EXPECT_TRUE(third.Create(name));
}

TEST_F(MutexObjectTest, DestructorLetsTheNameGo)
{
    const std::u16string name = Name();
    {
        LMutexObject held;
        EXPECT_TRUE(held.Create(name));
    }
    LMutexObject next;
    EXPECT_TRUE(next.Create(name));
    LMutexObject never;
    EXPECT_EQ(never.Close(), FALSE);
}

// Re-creating on the same object releases the old handle first, so the same name is made afresh.
// After switching to other, probe can make name but finds other held.
TEST_F(MutexObjectTest, CreatingAgainClosesTheHeldHandleFirst)
{
    const std::u16string name = Name();
    const std::u16string other = Name();
    LMutexObject mutex;
    EXPECT_TRUE(mutex.Create(name));
    EXPECT_TRUE(mutex.Create(name)) << "the first handle was kept";
    EXPECT_TRUE(mutex.Create(other));
    LMutexObject probe;
    EXPECT_TRUE(probe.Create(name)) << "the first name is still held";
    EXPECT_FALSE(probe.Create(other));
}

TEST_F(MutexObjectTest, NamesAreExactAndMayHoldBlanksAndChinese)
{
    struct Case {
        std::u16string held;
        std::u16string probe;
        bool same;
    };
    const std::u16string base = Name("names");
    const std::u16string upper = Track(u"A" + base);
    const std::u16string lower = Track(u"a" + base);
    const std::u16string spaced = Track(u"host cef " + base);
    const std::u16string chinese = Track(u"互斥 " + base);
    const Case cases[] = {
        {upper, lower, false},
        {upper, upper, true},
        {spaced, spaced, true},
        {spaced, Track(u"host cef" + base), false},
        {chinese, chinese, true},
        {chinese, Track(u"互 " + base), false},
        {base, u"Local\\" + base, true},
        {base, u"Global\\" + base, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Utf8(c.probe));
        LMutexObject held;
        LMutexObject probe;
        ASSERT_TRUE(held.Create(c.held));
        // probe.Create returns true exactly when the two names differ.
        EXPECT_EQ(probe.Create(c.probe), !c.same);
    }
}

TEST_F(MutexObjectTest, UnnamedMutexIsNewEveryTime)
{
    LMutexObject first;
    LMutexObject second;
    // An empty name gives an unnamed mutex, so both Creates make a new one.
    EXPECT_TRUE(first.Create(u""));
    EXPECT_TRUE(second.Create(u""));
    EXPECT_EQ(second.Close(), TRUE);
}

TEST_F(MutexObjectTest, FailureIsLoggedOnlyFromLevelTwo)
{
    LFileLogger* logger = LFileLogger::GetInstance();
    const std::u16string savedPath = logger->GetLogPath();
    const int savedLevel = logger->GetLevel();
    // The logger is pointed at a private temporary folder; its path and level are restored
    // afterwards.
    char folder[] = "/tmp/lhost-mutexobject-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string prefix = std::string(folder) + "/test";
    logger->SetLogPath(std::u16string(prefix.begin(), prefix.end()));

    for (int level : {0, 1, 2, 3}) {
        SCOPED_TRACE(level);
        SetLogLevel(level);
        // The object name space has no folders.
        const std::u16string name = u"坏\\" + Name("bad");
        const int before = logger->GetRingIndex();
        LMutexObject mutex;
        EXPECT_FALSE(mutex.Create(name));
        EXPECT_EQ(mutex.Close(), FALSE) << "a failed Create kept a handle";
        // The ring index wraps, so the difference is taken modulo kRingSize. Example: before =
        // kRingSize-1 and after = 0 gives (0-(kRingSize-1)+kRingSize)%kRingSize = 1.
        const int logged = (logger->GetRingIndex() - before + LFileLogger::kRingSize) % LFileLogger::kRingSize;
        ASSERT_EQ(logged, level >= 2 ? 1 : 0);
        if (logged == 1) {
            const LLogRecord record = logger->GetRingRecord(before);
            EXPECT_EQ(record.kind, 2);
            EXPECT_EQ(record.source, u"Exception");
            const std::u16string head = u"MutexObject.cpp:";
            const std::u16string tail = u" Failed to create Mutex " + name;
            // Only the source-file head and the message tail are compared; the text between them
            // is not checked.
            EXPECT_EQ(record.text.substr(0, head.size()), head);
            ASSERT_GE(record.text.size(), head.size() + tail.size());
            EXPECT_EQ(record.text.substr(record.text.size() - tail.size()), tail);
        }
    }

    SetLogLevel(savedLevel);
    logger->SetLogPath(savedPath);
    logtest::RemoveFolder(folder);
}

// ---- Across processes -------------------------------------------------------------

TEST_F(MutexObjectTest, HeldByAnotherProcessUntilItIsKilled)
{
    // In the first block this process holds the name and the peer only sees it. In the second the
    // peer holds it: our Create returns false yet keeps a handle (Close TRUE), and after Kill the
    // name can be made again.
    const std::u16string name = Name();
    const std::string command = "mutex " + Utf8(name);
    {
        // Held here, seen there.
        LMutexObject mine;
        ASSERT_TRUE(mine.Create(name));
        ShmPeer peer;
        ASSERT_TRUE(peer.started());
        EXPECT_EQ(peer.Call(command), "ok 183");  // ERROR_ALREADY_EXISTS
    }

    ShmPeer holder;
    ASSERT_TRUE(holder.started());
    ASSERT_EQ(holder.Call(command), "ok 0");
    LMutexObject mutex;
    EXPECT_FALSE(mutex.Create(name));
    EXPECT_EQ(mutex.Close(), TRUE);
    holder.Kill();
    EXPECT_TRUE(mutex.Create(name));
}

TEST_F(MutexObjectTest, ChildOfTheHolderDoesNotKeepTheName)
{
    const std::u16string name = Name();
    LMutexObject mutex;
    ASSERT_TRUE(mutex.Create(name));
    ShmPeer peer;
    ASSERT_TRUE(peer.started());

    char sleepPath[] = "/bin/sleep";
    char seconds[] = "60";
    char* argv[] = {sleepPath, seconds, nullptr};
    pid_t child = -1;
    // sleep is spawned while the name is held. After our Close the peer creates the name afresh
    // ("ok 0"), so the living child kept nothing. The child is then killed and reaped, and waitpid
    // is retried on EINTR.
    ASSERT_EQ(posix_spawn(&child, sleepPath, nullptr, nullptr, argv, environ), 0);
    EXPECT_EQ(mutex.Close(), TRUE);
    EXPECT_TRUE(shmtest::IsRunning(child));
    EXPECT_EQ(peer.Call("mutex " + Utf8(name)), "ok 0") << "the child inherited the name";

    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
}

}  // namespace
