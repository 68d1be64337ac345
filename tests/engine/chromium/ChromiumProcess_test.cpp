// Starting and ending the Chromium child process: against the real headless
// Chromium, and against small shell scripts that stand in for it where a test
// needs a child that misbehaves on purpose.
//
// The parent-death test starts this binary again (/proc/self/exe) with
// LHOST_CEF_TEST_ROLE=orphan-launcher in its environment; a static
// initializer sees the variable, launches Chromium, reports its pid, its pipe
// descriptors and its profile folder on standard output, and waits to be
// killed.
#include "engine/chromium/ChromiumProcess.h"
#include "tests/support/eventually.h"
#include "tests/support/self_spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

using cef::ChromiumExit;
using cef::ChromiumLaunchOptions;
using cef::ChromiumProcess;
using cef::DevToolsPipe;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kRoleVariable = "LHOST_CEF_TEST_ROLE";
constexpr const char* kGetVersion = R"({"id":1,"method":"Browser.getVersion"})";
constexpr const char* kBrowserClose = R"({"id":2,"method":"Browser.close"})";
// How long a real Chromium is given to end after Browser.close.
constexpr int kCloseWaitMs = 30000;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Polls the pipe (flushing queued writes as it goes) until a message holding
// needle arrives; returns it, or nullopt on time-out or a dead pipe.
std::optional<std::string> WaitForMessage(DevToolsPipe& pipe, const std::string& needle, int timeoutMs)
{
    const Clock::time_point start = Clock::now();
    std::vector<std::string> messages;
    while (pipe.IsOpen() && MsSince(start) < timeoutMs) {
        pollfd fds[2] = {{pipe.ReadFd(), POLLIN, 0}, {pipe.WriteFd(), POLLOUT, 0}};
        const nfds_t count = pipe.HasPendingWrites() ? 2 : 1;
        if (poll(fds, count, 50) < 0) {
            continue;
        }
        if (count == 2 && (fds[1].revents & POLLOUT)) {
            pipe.FlushAvailable();
        }
        if (fds[0].revents) {
            messages.clear();
            const bool alive = pipe.ReadAvailable(messages);
            for (const std::string& m : messages) {
                if (m.find(needle) != std::string::npos) {
                    return m;
                }
            }
            if (!alive) {
                break;
            }
        }
    }
    return std::nullopt;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string> CommandLine(pid_t pid)
{
    std::vector<std::string> args;
    std::string all = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    size_t begin = 0;
    while (begin < all.size()) {
        size_t end = all.find('\0', begin);
        if (end == std::string::npos) {
            end = all.size();
        }
        args.push_back(all.substr(begin, end - begin));
        begin = end + 1;
    }
    return args;
}

// Live (not zombie) processes that belong to one launch: members of the
// process group, or processes whose command line names its profile folder.
std::vector<pid_t> LiveProcessesOf(pid_t group, const std::string& profile)
{
    std::vector<pid_t> found;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        const std::string stat = ReadFile("/proc/" + name + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;  // gone meanwhile
        }
        std::istringstream fields(stat.substr(close + 1));
        char state = '?';
        long parent = 0;
        long pgrp = 0;
        fields >> state >> parent >> pgrp;
        if (state == 'Z' || state == 'X') {
            continue;
        }
        const std::string cmdline = ReadFile("/proc/" + name + "/cmdline");
        if (pgrp == group || (!profile.empty() && cmdline.find(profile) != std::string::npos)) {
            found.push_back(pid);
        }
    }
    return found;
}

// Waits until nothing of the launch runs; true when that happened in time.
bool WaitUntilGone(pid_t group, const std::string& profile)
{
    return testsupport::Eventually([&] { return LiveProcessesOf(group, profile).empty(); });
}

long long Median(std::vector<long long> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Sets (or, with nullptr, removes) an environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = getenv(name)) {
            old_ = old;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv()
    {
        if (old_) {
            setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A private folder, removed at the end of the test.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "lhost-cef-test-XXXXXX").string();
        if (mkdtemp(pattern.data())) {
            path_ = pattern;
        }
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }

    // Writes a file with the given mode and returns its path.
    std::string Write(const std::string& name, const std::string& text, mode_t mode = 0700) const
    {
        const std::string file = path_ + "/" + name;
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << text;
        chmod(file.c_str(), mode);
        return file;
    }

private:
    std::string path_;
};

// ---- The orphan launcher: this binary started again by the parent-death test.

[[noreturn]] void RunOrphanLauncher()
{
    // Deliberately leaked: this process is killed, never ended.
    auto* chromium = new ChromiumProcess;
    std::string error;
    if (!chromium->Launch({}, &error)) {
        std::printf("fail %s\n", error.c_str());
        std::fflush(stdout);
        _exit(1);
    }
    // Report only once Chromium answers, so that its helpers have started.
    chromium->Pipe().Send(kGetVersion);
    if (!WaitForMessage(chromium->Pipe(), "\"id\":1", 30000)) {
        std::printf("fail no reply: %s\n", chromium->Pipe().Error().c_str());
        std::fflush(stdout);
        _exit(1);
    }
    std::printf("ok %d %d %d %s\n",
                static_cast<int>(chromium->Pid()),
                chromium->Pipe().WriteFd(),
                chromium->Pipe().ReadFd(),
                chromium->ProfileDir().c_str());
    std::fflush(stdout);
    for (;;) {
        pause();
    }
}

[[maybe_unused]] const bool kRoleHandled = [] {
    const char* role = getenv(kRoleVariable);
    if (role && std::strcmp(role, "orphan-launcher") == 0) {
        RunOrphanLauncher();
    }
    return true;
}();

// ---- Tests against the real Chromium.

class ChromiumProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        if (ChromiumProcess::FindExecutable("", &error).empty()) {
            FAIL() << "This test needs Chromium and found none: " << error;
        }
    }
};

bool Contains(const std::vector<std::string>& args, const std::string& arg)
{
    return std::find(args.begin(), args.end(), arg) != args.end();
}

TEST_F(ChromiumProcessTest, AnswersGetVersionAndShutsDownLeavingNothing)
{
    constexpr int kRuns = 5;
    std::vector<long long> startUp;
    std::vector<long long> shutDown;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ChromiumLaunchOptions options;
        options.locale = "zh-CN";
        if (run % 2 == 1) {
            options.proxyServer = "127.0.0.1:9";
        }
        ChromiumProcess chromium;
        std::string error;
        const Clock::time_point start = Clock::now();
        ASSERT_TRUE(chromium.Launch(options, &error)) << error;
        ASSERT_TRUE(chromium.Pipe().Send(kGetVersion)) << chromium.Pipe().Error();
        const std::optional<std::string> reply = WaitForMessage(chromium.Pipe(), "\"id\":1", 30000);
        ASSERT_TRUE(reply) << "no reply to Browser.getVersion: " << chromium.Pipe().Error();
        startUp.push_back(MsSince(start));
        EXPECT_NE(reply->find("\"result\""), std::string::npos) << *reply;
        EXPECT_NE(reply->find("\"product\""), std::string::npos) << *reply;

        const pid_t pid = chromium.Pid();
        const std::string profile = chromium.ProfileDir();
        struct stat st {};
        ASSERT_EQ(stat(profile.c_str(), &st), 0) << profile;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, geteuid());

        // What reached Chromium (the launcher script has exec'd it by now).
        const std::vector<std::string> args = CommandLine(pid);
        EXPECT_TRUE(Contains(args, "--headless"));
        EXPECT_TRUE(Contains(args, "--remote-debugging-pipe"));
        EXPECT_TRUE(Contains(args, "--user-data-dir=" + profile));
        EXPECT_TRUE(Contains(args, "--accept-lang=zh-CN"));
        EXPECT_TRUE(Contains(args, "--lang=zh-CN"));
        EXPECT_EQ(Contains(args, "--no-sandbox"), geteuid() == 0);
        EXPECT_EQ(chromium.SandboxDisabled(), geteuid() == 0);
        if (options.proxyServer.empty()) {
            EXPECT_TRUE(Contains(args, "--no-proxy-server"));
        } else {
            EXPECT_TRUE(Contains(args, "--proxy-server=127.0.0.1:9"));
            EXPECT_FALSE(Contains(args, "--no-proxy-server"));
        }
        for (const std::string& arg : args) {
            EXPECT_EQ(arg.find("--remote-debugging-port"), std::string::npos) << arg;
        }
        EXPECT_FALSE(LiveProcessesOf(pid, profile).empty());
        // Chromium's per-user state goes into the profile, which shutdown deletes.
        const std::string environment = ReadFile("/proc/" + std::to_string(pid) + "/environ");
        EXPECT_NE(environment.find(std::string("XDG_CONFIG_HOME=") + profile + "/config" + '\0'), std::string::npos);
        EXPECT_NE(environment.find(std::string("XDG_CACHE_HOME=") + profile + "/cache" + '\0'), std::string::npos);
        EXPECT_NE(environment.find(std::string("TMPDIR=") + profile + "/tmp" + '\0'), std::string::npos);
        // The live profile is locked: a sweep leaves it alone.
        EXPECT_TRUE(fs::exists(profile + "/" + ChromiumProcess::kProfileLockName));
        ChromiumProcess::SweepLeftoverProfiles(fs::path(profile).parent_path().string());
        EXPECT_TRUE(fs::exists(profile));

        const Clock::time_point closing = Clock::now();
        // Browser.close itself must end it. The wait is generous because a
        // loaded two-core machine can take seconds to shut Chromium down; the
        // SIGTERM and SIGKILL steps after a short wait are tested with stand-in
        // executables below.
        const ChromiumExit how = chromium.Shutdown(kBrowserClose, kCloseWaitMs);
        shutDown.push_back(MsSince(closing));
        EXPECT_EQ(how, ChromiumExit::Exited) << static_cast<int>(how);
        EXPECT_TRUE(WIFEXITED(chromium.ExitStatus())) << chromium.ExitStatus();
        EXPECT_FALSE(chromium.IsRunning());
        EXPECT_EQ(chromium.Pid(), -1);
        EXPECT_FALSE(chromium.Pipe().IsOpen());
        EXPECT_FALSE(fs::exists(profile)) << "profile folder left: " << profile;
        EXPECT_TRUE(WaitUntilGone(pid, profile)) << "Chromium processes left: " << LiveProcessesOf(pid, profile).size();
        EXPECT_EQ(chromium.Shutdown(kBrowserClose), ChromiumExit::NotRunning);
    }
    const long long startMedian = Median(startUp);
    const long long closeMedian = Median(shutDown);
    std::printf("[ timing   ] start-up to first reply: median %lld ms of %d runs; shutdown: median %lld ms\n",
                startMedian,
                kRuns,
                closeMedian);
    RecordProperty("startup_median_ms", std::to_string(startMedian));
    RecordProperty("shutdown_median_ms", std::to_string(closeMedian));
}

// Headful for visible pages: an app window on the launcher page in the
// profile, no headless switch, no blank first page; it answers and ends
// leaving nothing, as the headless one does.
TEST_F(ChromiumProcessTest, VisibleLaunchRunsTheLauncherAppHeadful)
{
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "a visible Chromium needs an X display";
    }
    ChromiumLaunchOptions options;
    options.visible = true;
    ChromiumProcess chromium;
    std::string error;
    ASSERT_TRUE(chromium.Launch(options, &error)) << error;
    const std::string profile = chromium.ProfileDir();
    const std::string launcher = profile + "/launcher.html";
    EXPECT_EQ(chromium.LauncherUrl(), "file://" + launcher);
    struct stat st {};
    ASSERT_EQ(stat(launcher.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::vector<std::string>& args = chromium.Arguments();
    EXPECT_FALSE(Contains(args, "--headless"));
    EXPECT_TRUE(Contains(args, "--ozone-platform=x11"));
    EXPECT_TRUE(Contains(args, "--disable-backgrounding-occluded-windows"));
    EXPECT_FALSE(Contains(args, "about:blank"));
    EXPECT_EQ(args.back(), "--app=file://" + launcher);

    ASSERT_TRUE(chromium.Pipe().Send(R"({"id":1,"method":"Target.getTargets"})"));
    const std::optional<std::string> reply = WaitForMessage(chromium.Pipe(), "\"id\":1", 30000);
    ASSERT_TRUE(reply) << chromium.Pipe().Error();
    EXPECT_NE(reply->find("file://" + launcher), std::string::npos) << *reply;

    const pid_t pid = chromium.Pid();
    EXPECT_EQ(chromium.Shutdown(kBrowserClose, kCloseWaitMs), ChromiumExit::Exited);
    EXPECT_FALSE(fs::exists(profile));
    EXPECT_TRUE(WaitUntilGone(pid, profile));
}

TEST_F(ChromiumProcessTest, DestructorEndsChromiumWithoutWaitingForTheTimeOut)
{
    // A Chromium that has answered on its pipe.
    auto launch = [](ChromiumProcess& chromium) {
        std::string error;
        ASSERT_TRUE(chromium.Launch({}, &error)) << error;
        chromium.Pipe().Send(kGetVersion);
        ASSERT_TRUE(WaitForMessage(chromium.Pipe(), "\"id\":1", 30000)) << chromium.Pipe().Error();
    };
    // End of file on its command input is enough for Chromium to exit: the
    // destructor's shutdown (no final message) ends it without a signal. The
    // wait is generous because a loaded machine can take seconds to shut
    // Chromium down; a Chromium that ignored the end would be terminated.
    {
        ChromiumProcess chromium;
        ASSERT_NO_FATAL_FAILURE(launch(chromium));
        EXPECT_EQ(chromium.Shutdown({}, kCloseWaitMs), ChromiumExit::Exited);
    }
    // The destructor itself leaves nothing.
    pid_t pid = -1;
    std::string profile;
    {
        ChromiumProcess chromium;
        ASSERT_NO_FATAL_FAILURE(launch(chromium));
        pid = chromium.Pid();
        profile = chromium.ProfileDir();
    }
    EXPECT_FALSE(fs::exists(profile));
    EXPECT_TRUE(WaitUntilGone(pid, profile));
}

TEST_F(ChromiumProcessTest, ChromiumDiesWithItsParent)
{
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    pid_t launcher = -1;
    const int spawned =
        testsupport::SpawnSelf(&launcher, {std::string(kRoleVariable) + "=orphan-launcher"}, {{out[1], 1}});
    close(out[1]);
    ASSERT_EQ(spawned, 0) << std::strerror(spawned);

    std::string line;
    const Clock::time_point start = Clock::now();
    while (line.find('\n') == std::string::npos && MsSince(start) < 60000) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buffer[512];
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            line.append(buffer, static_cast<size_t>(n));
        }
    }
    close(out[0]);
    std::istringstream words(line);
    std::string status;
    int chromiumPid = -1;
    int commandFd = -1;
    int outputFd = -1;
    std::string profile;
    words >> status >> chromiumPid >> commandFd >> outputFd >> profile;

    // Hold the launcher's ends of the DevTools pipe open through /proc, so
    // that its death does not reach Chromium as end of file: only the
    // parent-death signal can end Chromium then.
    const std::string launcherFds = "/proc/" + std::to_string(launcher) + "/fd/";
    const int heldCommand = open((launcherFds + std::to_string(commandFd)).c_str(), O_WRONLY | O_CLOEXEC);
    const int heldOutput = open((launcherFds + std::to_string(outputFd)).c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(heldCommand, 0) << std::strerror(errno);
    EXPECT_GE(heldOutput, 0) << std::strerror(errno);

    kill(launcher, SIGKILL);
    int launcherStatus = 0;
    waitpid(launcher, &launcherStatus, 0);
    ASSERT_EQ(status, "ok") << "the launcher said: " << line;
    ASSERT_GT(chromiumPid, 1);

    const Clock::time_point killed = Clock::now();
    const bool gone = WaitUntilGone(chromiumPid, profile);
    std::printf("[ timing   ] Chromium gone %lld ms after its parent was killed\n", MsSince(killed));
    EXPECT_TRUE(gone) << "Chromium outlived its parent: " << LiveProcessesOf(chromiumPid, profile).size()
                      << " processes left";
    close(heldCommand);
    close(heldOutput);
    WaitUntilGone(chromiumPid, profile);
    // The killed launcher could not delete its profile folder.
    std::error_code ec;
    fs::remove_all(profile, ec);
}

// ---- Tests with stand-ins for Chromium (no Chromium needed).

TEST(ChromiumLaunchTest, MissingOrUnusableExecutableFailsCleanly)
{
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    ScopedEnv privateTemp("TMPDIR", dir.path().c_str());
    const std::string plain = dir.Write("plain-file", "not a program", 0600);
    const std::string garbage = dir.Write("garbage", "\x01\x02 not a program either", 0700);
    fs::create_directory(dir.path() + "/folder");
    struct Case {
        std::string executable;
        std::string expectInError;
    };
    const std::vector<Case> cases = {
        {"/nonexistent/chromium", "/nonexistent/chromium"},
        {dir.path() + "/folder", dir.path() + "/folder"},
        {plain, plain},
        {"no-such-chromium-program", "no \"no-such-chromium-program\" on PATH"},
        {garbage, "execve: Exec format error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable);
        ChromiumProcess chromium;
        ChromiumLaunchOptions options;
        options.executable = c.executable;
        std::string error;
        const Clock::time_point start = Clock::now();
        EXPECT_FALSE(chromium.Launch(options, &error));
        EXPECT_LT(MsSince(start), 2000);
        EXPECT_NE(error.find(c.expectInError), std::string::npos) << error;
        EXPECT_FALSE(chromium.IsRunning());
        EXPECT_FALSE(chromium.Pipe().IsOpen());
        // No profile folder and no child are left behind.
        EXPECT_TRUE(chromium.ProfileDir().empty());
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
            EXPECT_NE(entry.path().filename().string().rfind("lhost-chromium-", 0), 0u) << entry.path();
        }
        errno = 0;
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
}

TEST(ChromiumLaunchTest, ExecutableComesFromSettingThenEnvironmentThenAbsolutePathEntries)
{
    TempDir dir;
    const std::string inBin = dir.Write("bin/chromium", "#!/bin/sh\n");
    const std::string other = dir.Write("other/chromium", "#!/bin/sh\n");
    dir.Write("rel/chromium", "#!/bin/sh\n");
    dir.Write("chromium", "#!/bin/sh\n");
    const fs::path oldCwd = fs::current_path();
    fs::current_path(dir.path());

    std::string error;
    {
        ScopedEnv noSetting(ChromiumProcess::kExecutableVariable, nullptr);
        // Relative and empty PATH entries (the current folder) are never searched.
        ScopedEnv path("PATH", "rel::.");
        EXPECT_EQ(ChromiumProcess::FindExecutable("", &error), "");
        EXPECT_NE(error.find("on PATH"), std::string::npos) << error;
    }
    {
        ScopedEnv noSetting(ChromiumProcess::kExecutableVariable, nullptr);
        ScopedEnv path("PATH", ("rel::" + dir.path() + "/bin/").c_str());
        EXPECT_EQ(ChromiumProcess::FindExecutable("", &error), dir.path() + "/bin/chromium");
    }
    {
        ScopedEnv setting(ChromiumProcess::kExecutableVariable, other.c_str());
        ScopedEnv path("PATH", (dir.path() + "/bin").c_str());
        EXPECT_EQ(ChromiumProcess::FindExecutable("", &error), other);
        EXPECT_EQ(ChromiumProcess::FindExecutable(inBin, &error), inBin);
    }
    {
        ScopedEnv setting(ChromiumProcess::kExecutableVariable, "/nonexistent/from-environment");
        EXPECT_EQ(ChromiumProcess::FindExecutable("", &error), "");
        EXPECT_NE(error.find("/nonexistent/from-environment"), std::string::npos) << error;
    }
    fs::current_path(oldCwd);
}

// Descriptor set-up, exactly: the stand-in becomes sleep, which opens nothing
// of its own, so its descriptors are what the launch gave it.
// Profile folders left by hosts that ended without their shutdown: a launch
// removes those of this user whose lock nobody holds, and nothing else.
TEST(ChromiumLaunchTest, LaunchSweepsOnlyUnlockedProfilesOfThisUser)
{
    TempDir root;
    ASSERT_FALSE(root.path().empty());
    const std::string lockName = ChromiumProcess::kProfileLockName;
    auto profile = [&](const std::string& name) { return root.path() + "/" + name; };
    auto makeProfile = [&](const std::string& name, bool withLock) {
        fs::create_directories(profile(name) + "/Default");
        root.Write(name + "/Default/Cookies", "cookies", 0600);
        if (withLock)
            root.Write(name + "/" + lockName, "", 0600);
    };
    auto age = [&](const std::string& name, int seconds) {
        const timeval times[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
        ASSERT_EQ(utimes(profile(name).c_str(), times), 0);
    };
    // A folder without a lock file may be a live host's of an older build,
    // however old it looks.
    makeProfile("lhost-chromium-dead01", true);   // owner gone: its lock is free
    makeProfile("lhost-chromium-live01", true);   // owner runs: the test holds the lock
    makeProfile("lhost-chromium-old001", false);  // no lock, untouched for a week
    makeProfile("lhost-chromium-new001", false);  // no lock, just made
    makeProfile("other-chromium-dead01", true);   // not a profile's name
    makeProfile("outside", true);                 // a symbolic link's target
    fs::create_directory_symlink(profile("outside"), profile("lhost-chromium-link01"));
    age("lhost-chromium-old001", 7 * 24 * 3600);
    age("lhost-chromium-dead01", 0);
    const bool otherUser = geteuid() == 0;  // only root can give a folder away
    if (otherUser) {
        makeProfile("lhost-chromium-user01", true);
        ASSERT_EQ(chown(profile("lhost-chromium-user01").c_str(), 12345, 12345), 0);
    }
    const int held = open((profile("lhost-chromium-live01") + "/" + lockName).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

    // A launch sweeps its own temporary root (a stand-in that exits at once).
    const std::string quitter = root.Write("quitting-chromium", "#!/bin/sh\nexit 0\n");
    const std::string oldTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", root.path().c_str(), 1);
    {
        ChromiumProcess chromium;
        ChromiumLaunchOptions options;
        options.executable = quitter;
        std::string error;
        EXPECT_TRUE(chromium.Launch(options, &error)) << error;
        EXPECT_EQ(fs::path(chromium.ProfileDir()).parent_path().string(), root.path());
    }
    if (oldTmp.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", oldTmp.c_str(), 1);

    const struct {
        const char* name;
        bool kept;
    } expected[] = {
        {"lhost-chromium-dead01", false},
        {"lhost-chromium-live01", true},
        {"lhost-chromium-old001", true},
        {"lhost-chromium-new001", true},
        {"other-chromium-dead01", true},
        {"lhost-chromium-link01", true},
        {"outside/Default/Cookies", true},
        {"lhost-chromium-user01", otherUser},
    };
    for (const auto& entry : expected)
        EXPECT_EQ(fs::exists(fs::symlink_status(profile(entry.name))), entry.kept) << entry.name;
    // The launch's own profile went with its shutdown.
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(root.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> wanted = {"lhost-chromium-link01",
                                       "lhost-chromium-live01",
                                       "lhost-chromium-new001",
                                       "lhost-chromium-old001",
                                       "other-chromium-dead01",
                                       "outside",
                                       "quitting-chromium"};
    if (otherUser)
        wanted.insert(wanted.begin() + 4, "lhost-chromium-user01");
    EXPECT_EQ(left, wanted);

    // Once its owner lets go, the live one is a leftover too.
    close(held);
    EXPECT_EQ(ChromiumProcess::SweepLeftoverProfiles(root.path()), 1);
    EXPECT_FALSE(fs::exists(profile("lhost-chromium-live01")));
}

TEST(ChromiumLaunchTest, ChildGetsExactlyTheDevToolsPipeAndTheNullDevice)
{
    TempDir dir;
    const std::string sleeper = dir.Write("sleeping-chromium", "#!/bin/sh\nexec sleep 600\n");
    // A descriptor of the host that is not close-on-exec must not leak, and
    // the host's ignored and blocked signals must not be inherited.
    const int leaky = open(sleeper.c_str(), O_RDONLY);
    ASSERT_GE(leaky, 0);
    struct sigaction ignore {};
    struct sigaction oldPipe {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &oldPipe);
    sigset_t term;
    sigset_t oldMask;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, &oldMask);

    ChromiumProcess chromium;
    ChromiumLaunchOptions options;
    options.executable = sleeper;
    std::string error;
    const bool launched = chromium.Launch(options, &error);
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    close(leaky);
    ASSERT_TRUE(launched) << error;
    auto program = [&] {
        const std::vector<std::string> args = CommandLine(chromium.Pid());
        return args.empty() ? std::string() : args.front();
    };
    testsupport::Eventually([&] { return program() == "sleep"; });
    ASSERT_EQ(program(), "sleep");

    auto inode = [](int fd) {
        struct stat st {};
        fstat(fd, &st);
        return "pipe:[" + std::to_string(st.st_ino) + "]";
    };
    const std::string fdDir = "/proc/" + std::to_string(chromium.Pid()) + "/fd";
    // The descriptor table as it stands; entries that close while it is read
    // are left out.
    auto descriptors = [&fdDir] {
        std::vector<std::pair<int, std::string>> fds;
        std::error_code ec;
        for (const fs::directory_entry& entry : fs::directory_iterator(fdDir, ec)) {
            std::error_code linkError;
            const fs::path target = fs::read_symlink(entry.path(), linkError);
            if (!linkError)
                fds.emplace_back(std::stoi(entry.path().filename().string()), target.string());
        }
        std::sort(fds.begin(), fds.end());
        return fds;
    };
    const std::vector<std::pair<int, std::string>> expected = {
        {0, "/dev/null"},
        {1, "/dev/null"},
        {2, "/dev/null"},
        {3, inode(chromium.Pipe().WriteFd())},
        {4, inode(chromium.Pipe().ReadFd())},
    };
    // The program may still be settling right after its exec (the wrapper
    // script's own descriptor closing); the table must reach the expected
    // state and hold only those descriptors.
    std::vector<std::pair<int, std::string>> fds;
    testsupport::Eventually([&] {
        fds = descriptors();
        return fds == expected;
    });
    EXPECT_EQ(fds, expected);

    const pid_t pid = chromium.Pid();
    EXPECT_EQ(getpgid(pid), pid) << "Chromium must lead a process group of its own";
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    EXPECT_NE(status.find("SigBlk:\t0000000000000000"), std::string::npos) << "signals left blocked";
    EXPECT_NE(status.find("SigIgn:\t0000000000000000"), std::string::npos) << "signals left ignored";

    // sleep ignores end of input; SIGTERM ends it.
    EXPECT_EQ(chromium.Shutdown({}, 100), ChromiumExit::Terminated);
}

TEST(ChromiumLaunchTest, LogFileTakesOutputAndError)
{
    TempDir dir;
    const std::string noisy =
        dir.Write("noisy-chromium", "#!/bin/sh\necho to-output\necho to-error >&2\nexec cat <&3 >&4\n");
    ChromiumProcess chromium;
    ChromiumLaunchOptions options;
    options.executable = noisy;
    options.logFile = dir.path() + "/chromium.log";
    std::string error;
    ASSERT_TRUE(chromium.Launch(options, &error)) << error;
    ASSERT_TRUE(chromium.Pipe().Send("{\"id\":1}"));
    ASSERT_TRUE(WaitForMessage(chromium.Pipe(), "\"id\":1", 10000));
    chromium.Shutdown();
    EXPECT_EQ(ReadFile(options.logFile), "to-output\nto-error\n");
    struct stat st {};
    ASSERT_EQ(stat(options.logFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u) << "the log is private";

    ChromiumLaunchOptions badLog = options;
    badLog.logFile = dir.path() + "/no-such-folder/chromium.log";
    EXPECT_FALSE(chromium.Launch(badLog, &error));
    EXPECT_NE(error.find("log file"), std::string::npos) << error;
}

TEST(ChromiumLaunchTest, ShutdownEscalatesAndSweepsTheProcessGroup)
{
    TempDir dir;
    struct Case {
        const char* name;
        const char* script;
        ChromiumExit expected;
        bool exitedNormally;
    };
    // Each stand-in first reports the pid of a helper it leaves in its group,
    // as Chromium's zygotes and renderers are; the helper must not survive.
    const std::vector<Case> cases = {
        {"exits at end of input", "exec cat <&3 >/dev/null", ChromiumExit::Exited, true},
        {"ignores end of input, dies on SIGTERM", "exec sleep 600", ChromiumExit::Terminated, false},
        {"ignores SIGTERM", "trap '' TERM\nwhile :; do sleep 1; done", ChromiumExit::Killed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script = dir.Write(
            "stand-in", std::string("#!/bin/sh\nsleep 600 &\nprintf 'helper %s\\0' $! >&4\n") + c.script + "\n");
        ChromiumProcess chromium;
        ChromiumLaunchOptions options;
        options.executable = script;
        std::string error;
        ASSERT_TRUE(chromium.Launch(options, &error)) << error;
        const std::optional<std::string> helper = WaitForMessage(chromium.Pipe(), "helper ", 10000);
        ASSERT_TRUE(helper);
        const pid_t helperPid = std::stoi(helper->substr(7));
        const pid_t pid = chromium.Pid();
        ASSERT_EQ(getpgid(helperPid), pid);

        const Clock::time_point start = Clock::now();
        EXPECT_EQ(chromium.Shutdown({}, 200), c.expected);
        const long long took = MsSince(start);
        EXPECT_LT(took, 200 + ChromiumProcess::kTerminateGraceMs + 1000);
        EXPECT_EQ(WIFEXITED(chromium.ExitStatus()), c.exitedNormally) << chromium.ExitStatus();
        EXPECT_TRUE(WaitUntilGone(pid, "")) << LiveProcessesOf(pid, "").size() << " processes left";
    }
}

TEST(ChromiumLaunchTest, ChildThatDiesAtOnceShowsAsDeadPipe)
{
    TempDir dir;
    ChromiumProcess chromium;
    ChromiumLaunchOptions options;
    options.executable = dir.Write("dying-chromium", "#!/bin/sh\nexit 3\n");
    std::string error;
    ASSERT_TRUE(chromium.Launch(options, &error)) << error;
    EXPECT_FALSE(WaitForMessage(chromium.Pipe(), "\"id\"", 10000));
    EXPECT_FALSE(chromium.Pipe().IsOpen());
    EXPECT_NE(chromium.Pipe().Error().find("closed its output"), std::string::npos) << chromium.Pipe().Error();
    EXPECT_FALSE(chromium.Pipe().Send(kGetVersion));

    std::string again;
    EXPECT_FALSE(chromium.Launch(options, &again)) << "a second launch while the first is not shut down";
    EXPECT_NE(again.find("already running"), std::string::npos) << again;

    EXPECT_EQ(chromium.Shutdown(kBrowserClose), ChromiumExit::Exited);
    ASSERT_TRUE(WIFEXITED(chromium.ExitStatus()));
    EXPECT_EQ(WEXITSTATUS(chromium.ExitStatus()), 3);
}

// The host is multi-threaded: launching forks while other threads run (and
// hold allocator locks at random moments). Launches must neither hang nor
// race; this suite also runs under the thread sanitizer.
TEST(ChromiumLaunchThreadTest, LaunchesWhileOtherThreadsAllocate)
{
    TempDir dir;
    const std::string echo = dir.Write("echo-chromium", "#!/bin/sh\nexec cat <&3 >&4\n");
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int t = 0; t < 4; ++t) {
        busy.emplace_back([&stop] {
            std::vector<std::string> keep;
            while (!stop.load(std::memory_order_relaxed)) {
                keep.emplace_back(1 + keep.size() % 4000, 'x');
                if (keep.size() > 256) {
                    keep.clear();
                }
            }
        });
    }
    const Clock::time_point start = Clock::now();
    int launched = 0;
    for (int round = 0; round < 20; ++round) {
        ChromiumProcess chromium;
        ChromiumLaunchOptions options;
        options.executable = echo;
        std::string error;
        if (!chromium.Launch(options, &error)) {
            ADD_FAILURE() << "round " << round << ": " << error;
            break;
        }
        const std::string message = "{\"id\":" + std::to_string(round) + "}";
        chromium.Pipe().Send(message);
        EXPECT_EQ(WaitForMessage(chromium.Pipe(), message, 10000).value_or(""), message);
        EXPECT_EQ(chromium.Shutdown(), ChromiumExit::Exited);
        ++launched;
    }
    stop = true;
    for (std::thread& t : busy) {
        t.join();
    }
    EXPECT_EQ(launched, 20);
    EXPECT_LT(MsSince(start), 60000);
}

}  // namespace
