// Process lookups and kills, with a private victim: a copy of the system's
// sleep program under a name of this test run (never the test binary).
#include "lib/system/processes/Processes.h"

#include "platform/win32/process/ChildProcess.h"
#include "tests/lib/system/system_test_support.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>

namespace {

using systemtest::Wide;

class ProcessesTest : public systemtest::UtilityTest {
protected:
    void SetUp() override
    {
        UtilityTest::SetUp();
        // Upper and lower case in the name, so that a lookup in another case
        // is a real test; the pid makes it this run's own.
        m_victimName = "Victim" + std::to_string(getpid());
        // The copy gives the victim an executable path of its own, so path lookups can match only
        // this process.
        m_victimPath = Path(m_victimName);
        std::filesystem::copy_file(SleepProgram(), m_victimPath);
        // Start must return 0. The victim sleeps 60 seconds, which outlasts every test here.
        ASSERT_EQ(m_victim.Start({m_victimPath, "60"}, false), 0);
        // The exec has happened once the process runs the copy.
        testsupport::Eventually(
            [&] { return GetProcessPath(static_cast<uint32_t>(m_victim.Pid())) == Wide(m_victimPath); });
    }
    void TearDown() override
    {
        // A victim still running is killed and waited for, up to 60000 ms, so no child outlives
        // its test.
        if (m_victim.Running()) {
            kill(m_victim.Pid(), SIGKILL);
            m_victim.Wait(60000);
        }
        UtilityTest::TearDown();
    }

    static std::string SleepProgram()
    {
        // canonical resolves symlinks, so the copy is made from the real file.
        for (const char* candidate : {"/usr/bin/sleep", "/bin/sleep"}) {
            if (access(candidate, X_OK) == 0)
                return std::filesystem::canonical(candidate).string();
        }
        // When neither candidate is executable this path is returned anyway, and the copy in SetUp
        // then fails.
        return "/bin/sleep";
    }

    // Narrowed to uint32_t, the type the lookup functions take and return.
    uint32_t VictimId() const { return static_cast<uint32_t>(m_victim.Pid()); }

    std::string m_victimName;
    std::string m_victimPath;
    win32::ChildProcess m_victim;
};

TEST_F(ProcessesTest, FindsTheVictimByPathInAnyLetterCase)
{
    EXPECT_EQ(GetProcessIdByPath(Wide(m_victimPath)), VictimId());
    // Upper- and lower-cased paths still find the victim, so path lookup ignores letter case.
    EXPECT_EQ(GetProcessIdByPath(LStringW(Wide(m_victimPath)).Upper()), VictimId());
    EXPECT_EQ(GetProcessIdByPath(LStringW(Wide(m_victimPath)).Lower()), VictimId());
    EXPECT_EQ(std::u16string(GetProcessPath(VictimId())), Wide(m_victimPath));
    // A path one character longer, or an empty path, finds nothing and returns 0.
    EXPECT_EQ(GetProcessIdByPath(Wide(m_victimPath + "x")), 0u);
    EXPECT_EQ(GetProcessIdByPath(u""), 0u);
}

TEST_F(ProcessesTest, NamesAreAppendedAndLetterCaseIsIgnored)
{
    // The seed value 12345 survives, so matches are appended to the vector, not written over it.
    std::vector<uint32_t> ids{12345};
    GetProcessIdsByName(LStringW(Wide(m_victimName)).Upper(), ids);
    EXPECT_EQ(ids, (std::vector<uint32_t>{12345, VictimId()}));
    // A whole path counts by its file name.
    GetProcessIdsByName(u"/elsewhere/" + Wide(m_victimName), ids);
    EXPECT_EQ(ids, (std::vector<uint32_t>{12345, VictimId(), VictimId()}));
}

TEST_F(ProcessesTest, ListsHoldThisProcessAndTheVictim)
{
    std::vector<uint32_t> ids{1, 2, 3};
    ASSERT_TRUE(GetProcessIdList(ids));
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_NE(std::find(ids.begin(), ids.end(), static_cast<uint32_t>(getpid())), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), VictimId()), ids.end());

    // "stale" must be gone afterwards, so the path list replaces the vector's contents.
    std::vector<LStringW> paths{u"stale"};
    ASSERT_TRUE(GetProcessPathList(paths));
    // Copied into std::u16string so that the find below compares with exact letter case.
    std::vector<std::u16string> exact(paths.begin(), paths.end());
    EXPECT_NE(std::find(exact.begin(), exact.end(), Wide(m_victimPath)), exact.end());
    EXPECT_EQ(std::find(exact.begin(), exact.end(), u"stale"), exact.end());
}

TEST_F(ProcessesTest, KillEndsTheVictimAndItsPathIsGone)
{
    const uint32_t id = VictimId();
    // Right after the kill returns, the path no longer finds a process.
    EXPECT_TRUE(KillProcessByPath(Wide(m_victimPath)));
    EXPECT_EQ(GetProcessIdByPath(Wide(m_victimPath)), 0u);
    const win32::ChildProcess::Outcome outcome = m_victim.Wait(60000);
    EXPECT_EQ(outcome.end, win32::ChildProcess::End::Signalled);
    EXPECT_EQ(outcome.code, SIGKILL);
    // The dead process's id maps to no path, and the kill logged nothing.
    EXPECT_EQ(std::u16string(GetProcessPath(id)), u"");
    EXPECT_TRUE(Entries().empty());
}

TEST_F(ProcessesTest, KillingAPathNobodyRunsIsDoneAtOnce)
{
    const auto start = std::chrono::steady_clock::now();
    // A path that nobody runs counts as success and returns within 10 seconds, leaving the victim
    // running. Wait(0) confirms it has not ended.
    EXPECT_TRUE(KillProcessByPath(Wide(Path("nobody-runs-this"))));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(m_victim.Running());
    EXPECT_EQ(m_victim.Wait(0).end, win32::ChildProcess::End::TimedOut);
}

TEST(ProcessesPlainTest, TheBuildIsNoThirtyTwoBitProcessOnASixtyFourBitKernel) { EXPECT_FALSE(IsWow64()); }

}  // namespace
