// The fixture of the end-to-end tests: a controller on this thread, and the
// bounds that the browser host's watchdog is held to.
#pragma once

#include "tests/e2e/host_controller.h"
#include "tests/e2e/host_observation.h"
#include "tests/engine/engine_test_support.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace e2e {

// The watchdog ends the helper two to three and a half seconds after the
// last heartbeat arrived. Seen from here its end comes a little later: the
// helper still has to shut down and exit, and this process to notice.
constexpr double kWatchdogMinSeconds = 2.0;
constexpr double kWatchdogMaxSeconds = 3.5;
constexpr double kObservationSlackSeconds = 0.5;

inline double SecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The helper ended by itself with status 0.
inline ::testing::AssertionResult EndedCleanly(const HostProcess* helper)
{
    if (helper == nullptr)
        return ::testing::AssertionFailure() << "no such helper";
    if (!helper->exited)
        return ::testing::AssertionFailure() << "helper " << helper->pid << " still runs";
    if (!WIFEXITED(helper->status) || WEXITSTATUS(helper->status) != 0)
        return ::testing::AssertionFailure()
               << "helper " << helper->pid << " ended with wait status 0x" << std::hex << helper->status;
    return ::testing::AssertionSuccess();
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            FAIL() << "These tests need an X display: start Xvfb and set DISPLAY";
        controller_ = std::make_unique<HostController>();
        ASSERT_TRUE(controller_->IsReady()) << controller_->LastError();
    }
    void TearDown() override { controller_.reset(); }

    // Starts the helper; the test stops when it cannot.
    void StartHost(const std::u16string& heartbeat = HostController::kHeartbeat)
    {
        ASSERT_TRUE(controller_->StartHost(heartbeat)) << controller_->LastError();
    }

    HostController& controller() { return *controller_; }
    // What the helper (by default the one StartHost started) has logged.
    std::vector<LogEntry> HostLog(pid_t pid = -1)
    {
        const HostProcess* helper = controller_->Process(pid < 0 ? host() : pid);
        return helper == nullptr ? std::vector<LogEntry>()
                                 : LogEntriesOf(HostExecutable(), helper->pid, helper->startedWall);
    }
    // How many of the helper's entries have the kind, source and text.
    long CountLogEntries(int kind, const std::u16string& source, const std::u16string& text, pid_t pid = -1)
    {
        const std::vector<LogEntry> entries = HostLog(pid);
        return std::count_if(entries.begin(), entries.end(), [&](const LogEntry& entry) {
            return entry.kind == kind && entry.source == source && entry.text == text;
        });
    }
    pid_t host() const { return controller_->HostPid(); }

private:
    std::unique_ptr<HostController> controller_;
};

// With Chromium, a running helper, and a loopback HTTP server for its pages.
class HostPageTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (HasFatalFailure())
            return;
        ENGINETEST_REQUIRE_CHROMIUM();
        ASSERT_GT(server_.Port(), 0);
        StartHost();
    }

    // Opens a host window for the object id (objectIdJson: the id as JSON)
    // inside a new parent of the given size and waits until it stands there;
    // the host window, 0 when none came.
    HWND OpenHostWindow(const std::u16string& objectIdJson, int width = 640, int height = 480)
    {
        parent_ = controller().MakeParent(width, height);
        if (parent_ == 0)
            return 0;
        controller().Open(objectIdJson, parent_);
        std::vector<HWND> children;
        controller().PumpUntil(
            [&] {
                children = ChildWindows(parent_);
                return !children.empty();
            },
            10000);
        return children.size() == 1 ? children[0] : 0;
    }

    // The parent of the last host window opened.
    HWND parent() const { return parent_; }
    enginetest::HttpServer& server() { return server_; }

private:
    enginetest::HttpServer server_;
    HWND parent_ = 0;
};

}  // namespace e2e
