/*
 * Tests CHostProcess against small shell scripts written into a scratch folder made for each test.
 * The cases cover refused starts (an empty path, a missing file, a folder, a file without execute
 * permission), reaping an exit and describing it as a status or a signal, refusing a second Start
 * on the same object, and keeping the controller's standard input away from the child. They also
 * cover Terminate ending a host that ignores TERM, and DefaultPathFor mapping a controller
 * executable's path to a host path.
 */
#include "tools/controller/HostProcess.h"

#include "tests/support/eventually.h"
#include "tests/tools/controller/controller_test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>

namespace {

class HostProcessTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Every case builds paths inside the folder, so the test stops here if mkdtemp failed.
        ASSERT_TRUE(m_scratch.ok());
        m_folder = m_scratch.path();
    }

    std::string Script(const std::string& name, const std::string& body, bool executable = true)
    {
        return m_scratch.Script(name, body, executable);
    }

    static bool WaitForExit(CHostProcess& process)
    {
        // Polls HasExited until it is true or Eventually gives up, and returns which of the two
        // happened.
        return testsupport::Eventually([&] { return process.HasExited(); });
    }

    controllertest::ScratchFolder m_scratch;
    std::string m_folder;
};

TEST_F(HostProcessTest, WhatCannotBeStartedIsRefused)
{
    // The last path is a script written with mode 0600, so a file that exists but cannot be
    // executed is refused with the same message as a missing one.
    const std::pair<std::string, std::string> cases[] = {
        {"", "no browser host executable at ''"},
        {m_folder + "/missing", "no browser host executable at '" + m_folder + "/missing'"},
        {m_folder, "no browser host executable at '" + m_folder + "'"},
        {Script("plain", "exit 0", false), "no browser host executable at '" + m_folder + "/plain'"},
    };
    for (const auto& [path, message] : cases) {
        CHostProcess process;
        std::string error;
        EXPECT_FALSE(process.Start(path, error)) << path;
        EXPECT_EQ(error, message);
        // A refused start leaves the object not Started.
        EXPECT_FALSE(process.Started());
    }
}

TEST_F(HostProcessTest, TheExitIsReapedAndDescribed)
{
    // "kill -9 $$" makes the shell kill itself, so the text names the signal instead of an exit
    // status.
    const std::pair<std::string, std::string> cases[] = {
        {"exit 0", "exit status 0"},
        {"exit 7", "exit status 7"},
        {"kill -9 $$", "killed by signal 9"},
    };
    for (const auto& [body, text] : cases) {
        CHostProcess process;
        std::string error;
        ASSERT_TRUE(process.Start(Script("host", body), error)) << error;
        EXPECT_GT(process.Pid(), 0);
        ASSERT_TRUE(WaitForExit(process)) << body;
        EXPECT_EQ(process.ExitText(), text) << body;
        std::string again;
        // A second Start on the same object is refused even though the first host has already
        // ended.
        EXPECT_FALSE(process.Start(Script("host", body), again));
        EXPECT_EQ(again, "the browser host was already started");
    }
}

TEST_F(HostProcessTest, TheHostDoesNotReadTheControllersInput)
{
    // The controller's standard input holds a line; the host must see none.
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    // Writes one whole line and then closes the write end, so a reader sees that line followed by
    // end of input.
    ASSERT_EQ(write(pipes[1], "open 1\n", 7), 7);
    close(pipes[1]);
    // Saves descriptor 0 and puts the pipe there, so the child would inherit the line if Start
    // passed standard input through.
    const int saved = dup(0);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(pipes[0], 0), 0);
    close(pipes[0]);

    CHostProcess process;
    std::string error;
    // The script exits 3 only when read gets a line, so exit status 0 means the host saw no line.
    const bool started = process.Start(Script("reader", "if read -r line; then exit 3; fi; exit 0"), error);
    // Descriptor 0 is restored right after Start, before any ASSERT can return early and leave the
    // pipe in its place.
    dup2(saved, 0);
    close(saved);
    ASSERT_TRUE(started) << error;
    ASSERT_TRUE(WaitForExit(process));
    EXPECT_EQ(process.ExitText(), "exit status 0");
}

TEST_F(HostProcessTest, TerminateEndsAHostThatWillNotStop)
{
    // Each script says it is ready (its trap set) by making a file, so that
    // the signal never comes before the shell has decided what to do with it.
    const std::string ready = m_folder + "/ready";
    // exec sleep replaces the shell, so TERM ends it with signal 15. The second script ignores
    // TERM and spins, so only the KILL that follows the 500 ms grace ends it, giving signal 9.
    const struct {
        std::string body;
        std::string text;
    } cases[] = {
        {": > '" + ready + "'; exec sleep 30", "killed by signal 15"},
        {"trap '' TERM; : > '" + ready + "'; while :; do :; done", "killed by signal 9"},
    };
    for (const auto& c : cases) {
        unlink(ready.c_str());
        CHostProcess process;
        std::string error;
        ASSERT_TRUE(process.Start(Script("stubborn", c.body), error)) << error;
        ASSERT_TRUE(testsupport::Eventually([&] { return access(ready.c_str(), F_OK) == 0 || process.HasExited(); }));
        // The wait above also ends if the host dies, so this separates a host that died early from
        // one that became ready.
        ASSERT_EQ(access(ready.c_str(), F_OK), 0) << c.body;
        EXPECT_FALSE(process.HasExited());
        const auto start = std::chrono::steady_clock::now();
        // HasExited is checked right after this call, so Terminate must return only once the host
        // has been reaped, and all of this must take under 5 s.
        process.Terminate(500);
        EXPECT_TRUE(process.HasExited());
        EXPECT_EQ(process.ExitText(), c.text) << c.body;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}

TEST(HostProcessPathTest, TheDefaultHostIsTheBuildTreesBrowserHost)
{
    // The build supplies both macros; the literal case shows the mapping, in which
    // /opt/x/tools/controller/sample_controller gives /opt/x/app/browser_host.
    EXPECT_EQ(CHostProcess::DefaultPathFor(LHOST_SAMPLE_CONTROLLER), LHOST_BROWSER_HOST);
    EXPECT_EQ(CHostProcess::DefaultPathFor("/opt/x/tools/controller/sample_controller"), "/opt/x/app/browser_host");
}

}  // namespace
