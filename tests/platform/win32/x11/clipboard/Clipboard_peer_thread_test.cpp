// Clipboard text against hostile clients of the display, many threads and a
// restarted X server.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/base/text/LString.h"
#include "platform/win32/x11/Clipboard.h"
#include "platform/win32/x11/XErrorTrap.h"
#include "tests/platform/win32/x11/clipboard/hostile_owner.h"
#include "tests/platform/win32/x11/clipboard/no_text.h"
#include "tests/platform/win32/x11/clipboard/xclip_out.h"
#include "tests/support/eventually.h"
#include "tests/support/hex_text.h"
#include "tests/support/self_spawn.h"
#include "tests/support/x11_display.h"

using Clock = std::chrono::steady_clock;
using cliptest::HostileOwner;
using cliptest::XclipOut;
using testsupport::LowerHex;

// When a connection is lost and the I/O error handler returns, Debian 12's
// libX11 (1.8.4) unlocks the display in its error path and again in the call
// that met the error. That is the library's own, and harmless for a
// connection that is closed next; ThreadSanitizer ignores that report, and
// only that one, for the restarted server of these tests.
extern "C" const char* __tsan_default_suppressions() { return "mutex:libX11.so\n"; }

namespace {

constexpr int kColdCopyThreads = 8;

// ---- Memory of this process --------------------------------------------------

// The peak resident set size in KiB since the last ResetPeakMemory.
long PeakMemoryKib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Makes the peak the current resident set size.
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// ---- Peers: this binary started again ----------------------------------------

// Reads one byte from fd within the limit; 0 on time-out or end.
char ReadByte(int fd, std::chrono::milliseconds limit)
{
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(limit.count())) <= 0)
        return 0;
    char byte = 0;
    return read(fd, &byte, 1) == 1 ? byte : 0;
}

void WriteByte(int fd, char byte) { [[maybe_unused]] const ssize_t ignored = write(fd, &byte, 1); }

// First copies of this process from several threads at once; the exit
// status is the number of copies that failed.
const bool kColdCopiesPeer = [] {
    if (std::getenv("LHOST_CLIPBOARD_COLD_COPIES_PEER") == nullptr)
        return false;
    std::barrier start(kColdCopyThreads);
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kColdCopyThreads; ++i) {
        threads.emplace_back([&, i] {
            const LStringA text(("copy " + std::to_string(i)).c_str());
            start.arrive_and_wait();
            if (!text.CopyToClipboard())
                ++failed;
        });
    }
    for (auto& thread : threads)
        thread.join();
    _exit(failed.load());
}();

// Copies, waits while the parent restarts the X server, copies again. Steps
// come on fd 3; results ('1' or '0') go out on fd 4.
const bool kRestartPeer = [] {
    if (std::getenv("LHOST_CLIPBOARD_RESTART_PEER") == nullptr)
        return false;
    const auto limit = std::chrono::seconds(60);
    WriteByte(4, LStringA("before restart").CopyToClipboard() ? '1' : '0');
    if (ReadByte(3, limit) != 'g')
        _exit(2);
    WriteByte(4, LStringA("after restart").CopyToClipboard() ? '1' : '0');
    // The parent reads the text with xclip; the owner lives until then.
    ReadByte(3, limit);
    _exit(0);
}();

// One read of the clipboard with the read deadline given in the variable;
// prints "<result> <milliseconds> <peak memory growth in KiB> <hex text>".
const bool kReadPeer = [] {
    const char* deadline = std::getenv("LHOST_CLIPBOARD_READ_PEER");
    if (deadline == nullptr)
        return false;
    win32::clipboard::SetReadDeadlineForTesting(std::atoi(deadline));
    LStringA text("kept");
    ResetPeakMemory();
    const long before = PeakMemoryKib();
    const auto start = Clock::now();
    const bool read = text.GetFromClipboard();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    printf("%d %lld %ld %s\n",
           read ? 1 : 0,
           static_cast<long long>(waited),
           PeakMemoryKib() - before,
           LowerHex(text).c_str());
    fflush(stdout);
    _exit(0);
}();

struct ReadResult {
    bool read = false;
    long long milliseconds = -1;
    long memoryGrowthKib = -1;
    std::string hexText;
};

// Waits for the child with a limit; kills it when the limit passes.
int WaitForChild(pid_t child, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    int status = -1;
    const bool ended = testsupport::Eventually([&] { return waitpid(child, &status, WNOHANG) == child; }, limit);
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return -1;
    }
    return status;
}

// A read made by a child process, so that its time and memory are its own;
// the child is given 30 s. Sanitizer builds keep freed memory back for a
// while; the child keeps none, so that its peak shows what the read holds.
bool ReadInChild(int deadlineMilliseconds, ReadResult* result)
{
    std::string sanitizer = "ASAN_OPTIONS=";
    if (const char* options = std::getenv("ASAN_OPTIONS"))
        sanitizer += std::string(options) + ":";
    sanitizer += "quarantine_size_mb=0";
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    pid_t child = -1;
    const int spawned = testsupport::SpawnSelf(
        &child, {"LHOST_CLIPBOARD_READ_PEER=" + std::to_string(deadlineMilliseconds), sanitizer}, {{out[1], 1}});
    close(out[1]);
    std::string output;
    bool ended = false;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (char buffer[256]; spawned == 0 && !ended && Clock::now() < deadline;) {
        pollfd fd{out[0], POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0)
            continue;
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got > 0)
            output.append(buffer, static_cast<size_t>(got));
        ended = got <= 0;
    }
    close(out[0]);
    if (spawned != 0)
        return false;
    // A child that did not end its output in time is killed at once.
    const int status = WaitForChild(child, ended ? std::chrono::seconds(30) : std::chrono::milliseconds(0));
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    int read = 0;
    char hex[256] = {};
    if (sscanf(output.c_str(), "%d %lld %ld %255s", &read, &result->milliseconds, &result->memoryGrowthKib, hex) != 4)
        return false;
    result->read = read != 0;
    result->hexText = hex;
    return true;
}

// ---- A private X server, to restart --------------------------------------------

class PrivateXvfb {
public:
    ~PrivateXvfb() { Stop(); }

    // Starts Xvfb on a free display number; false when none starts.
    bool Start()
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int number = 300 + (getpid() + attempt) % 200;
            struct stat info;
            if (stat(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), &info) == 0)
                continue;
            if (StartOn(number))
                return true;
        }
        return false;
    }

    // Stops the server and starts it again on the same display.
    bool Restart()
    {
        const int number = m_number;
        Stop();
        return StartOn(number);
    }

    std::string name() const { return ":" + std::to_string(m_number); }

private:
    bool StartOn(int number)
    {
        m_number = number;
        const std::string display = name();
        char program[] = "Xvfb";
        char screen[] = "-screen", zero[] = "0", size[] = "640x480x24", nolisten[] = "-nolisten", tcp[] = "tcp";
        std::string displayArg = display;
        char* argv[] = {program, displayArg.data(), screen, zero, size, nolisten, tcp, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            m_pid = -1;
            return false;
        }
        // Up when it takes a connection; gone when another server held the
        // number.
        bool up = false;
        bool exited = false;
        testsupport::Eventually(
            [&] {
                if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                    exited = true;
                    return true;
                }
                if (Display* connection = XOpenDisplay(display.c_str())) {
                    XCloseDisplay(connection);
                    up = true;
                }
                return up;
            },
            std::chrono::seconds(30));
        if (exited)
            m_pid = -1;
        if (!up)
            Stop();
        return up;
    }

    void Stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        if (WaitForChild(m_pid, std::chrono::seconds(30)) == -1)
            ADD_FAILURE() << "Xvfb did not end on SIGTERM";
        m_pid = -1;
    }

    pid_t m_pid = -1;
    int m_number = -1;
};

// ---- The tests -------------------------------------------------------------------

class ClipboardPeerThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!xtest::HasDisplay())
            GTEST_SKIP() << "no X display";
        if (system("command -v xclip > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "xclip is not installed";
        // The error handler of the library covers this test's connections
        // too: a hostile peer's requests to windows that went fail quietly.
        win32::x11::InitializeXlib();
        m_display = xtest::OpenDisplay();
        ASSERT_NE(m_display, nullptr);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        m_incr = XInternAtom(m_display, "INCR", False);
    }

    void TearDown() override
    {
        win32::clipboard::SetReadDeadlineForTesting(0);
        if (m_display)
            XCloseDisplay(m_display);
    }

    Window NewWindow() { return XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0); }

    // Asks for the clipboard as UTF8_STRING into the window's property and
    // waits for the notice; the property it names, or -1 without a notice.
    long Request(Window window, Atom property)
    {
        XConvertSelection(m_display, m_clipboard, m_utf8, property, window, CurrentTime);
        XFlush(m_display);
        // Woken by the connection rather than polled, so that many requests
        // fit in the time before a transfer goes stale.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        XEvent event;
        while (!XCheckTypedWindowEvent(m_display, window, SelectionNotify, &event)) {
            if (Clock::now() > deadline)
                return -1;
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            poll(&fd, 1, 10);
        }
        return static_cast<long>(event.xselection.property);
    }

    Atom PropertyType(Window window, Atom property)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(
            m_display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &count, &after, &data);
        if (data)
            XFree(data);
        return type;
    }

    Display* m_display = nullptr;
    Atom m_clipboard = None, m_utf8 = None, m_incr = None;
};

TEST_F(ClipboardPeerThreadTest, ManyLargeTransfersShareOneTextAndAreCapped)
{
    // The largest text published; requestors that never take a chunk.
    const std::string large(win32::clipboard::kMaxTextBytes, 'x');
    {
        LStringA text;
        text.assign(large);
        ASSERT_TRUE(text.CopyToClipboard());
    }
    constexpr long kGrowthBoundKib = 64 << 10;
    constexpr int kRequests = 200;
    constexpr int kPerWindow = static_cast<int>(win32::clipboard::kMaxTransfersPerRequestor) + 2;
    ResetPeakMemory();
    const long before = PeakMemoryKib();
    ASSERT_GT(before, 0);
    const auto start = Clock::now();
    std::vector<Window> windows;
    int accepted = 0, refused = 0;
    long growth = 0;
    for (int i = 0; i < kRequests && growth < kGrowthBoundKib; ++i) {
        if (i % kPerWindow == 0)
            windows.push_back(NewWindow());
        const Window window = windows.back();
        const Atom property = XInternAtom(m_display, ("L_TEST_TRANSFER_" + std::to_string(i)).c_str(), False);
        const long answer = Request(window, property);
        ASSERT_NE(answer, -1) << "request " << i << " got no notice";
        if (answer == static_cast<long>(None)) {
            ++refused;
        } else {
            ++accepted;
            EXPECT_EQ(PropertyType(window, property), m_incr) << "request " << i;
        }
        // The first window's requests beyond the cap per requestor are
        // refused.
        if (i == kPerWindow - 1) {
            EXPECT_EQ(accepted, static_cast<int>(win32::clipboard::kMaxTransfersPerRequestor));
            EXPECT_EQ(refused, kPerWindow - accepted);
        }
        growth = PeakMemoryKib() - before;
    }
    EXPECT_LT(growth, kGrowthBoundKib) << "after " << accepted << " transfers";
    EXPECT_EQ(accepted + refused, kRequests);
    // Transfers go stale after a while and free their place; until then at
    // most the cap in all is accepted.
    if (Clock::now() - start < std::chrono::milliseconds(win32::clipboard::kTimeoutMilliseconds)) {
        EXPECT_LE(accepted, static_cast<int>(win32::clipboard::kMaxTransfers));
    }
    EXPECT_GT(refused, 0);

    // A stalled transfer is dropped on the clock, while the owner is kept
    // busy with events of a window it follows: a new request is taken.
    const Window noisy = windows.front();
    const Atom noise = XInternAtom(m_display, "L_TEST_NOISE", False);
    const Window late = NewWindow();
    const Atom lateProperty = XInternAtom(m_display, "L_TEST_TRANSFER_LATE", False);
    const bool taken = testsupport::Eventually(
        [&] {
            for (int i = 0; i < 2000; ++i)
                XChangeProperty(m_display,
                                noisy,
                                noise,
                                XA_STRING,
                                8,
                                PropModeReplace,
                                reinterpret_cast<const unsigned char*>("n"),
                                1);
            XSync(m_display, False);
            return Request(late, lateProperty) == static_cast<long>(lateProperty);
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(taken);
    for (Window window : windows)
        XDestroyWindow(m_display, window);
    XDestroyWindow(m_display, late);
    XSync(m_display, False);
    // The owner still serves the whole text.
    EXPECT_TRUE(testsupport::Eventually([&] { return XclipOut() == large; }, std::chrono::seconds(60)));
}

TEST_F(ClipboardPeerThreadTest, AnswersThatAreNotTextOfTheTargetAskedForReadAsNoText)
{
    const struct {
        HostileOwner::Answer answer;
        const char* name;
    } cases[] = {
        {HostileOwner::Answer::WrongType, "wrong type"},
        {HostileOwner::Answer::WrongFormat, "wrong format"},
        {HostileOwner::Answer::MissingProperty, "missing property"},
        {HostileOwner::Answer::WrongChunkType, "wrong chunk type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostileOwner owner(c.answer);
        ASSERT_TRUE(owner.Start());
        const auto start = Clock::now();
        cliptest::ExpectNoTextInEitherWidth();
        EXPECT_GE(owner.requests(), 2);
        // Refused on the answer, not left to time out.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2 * win32::clipboard::kTimeoutMilliseconds));
    }
}

TEST_F(ClipboardPeerThreadTest, AnOwnerDrippingBytesIsGivenUpAtTheReadDeadline)
{
    constexpr int kDeadline = 1500;
    win32::clipboard::SetReadDeadlineForTesting(kDeadline);
    HostileOwner owner(HostileOwner::Answer::Drip);
    ASSERT_TRUE(owner.Start());
    const auto start = Clock::now();
    LStringW wide(u"kept");
    EXPECT_FALSE(wide.GetFromClipboard());
    const auto waited = Clock::now() - start;
    EXPECT_EQ(std::u16string(wide), u"kept");
    EXPECT_GT(owner.chunks(), 1);
    EXPECT_GE(waited, std::chrono::milliseconds(kDeadline));
    EXPECT_LT(waited, std::chrono::milliseconds(kDeadline + 1000));
}

TEST_F(ClipboardPeerThreadTest, AFloodOfForeignEventsKeepsAReadInItsTimeAndMemory)
{
    // The owner keeps the read going with 1-byte chunks until its deadline;
    // meanwhile a million foreign events reach the reader's window.
    constexpr int kDeadline = 6000;
    HostileOwner owner(HostileOwner::Answer::DripAndFlood, 1'000'000);
    ASSERT_TRUE(owner.Start());
    ReadResult result;
    ASSERT_TRUE(ReadInChild(kDeadline, &result));
    EXPECT_TRUE(owner.flooded()) << "the flood was not all sent within the read";
    EXPECT_FALSE(result.read);
    EXPECT_EQ(result.hexText, LowerHex("kept"));
    // At the deadline, or earlier when a chunk is held up behind the flood
    // for longer than the wait for one chunk.
    EXPECT_LT(result.milliseconds, kDeadline + 1000);
    EXPECT_LT(result.memoryGrowthKib, 16 << 10);
    (void)kReadPeer;
}

TEST_F(ClipboardPeerThreadTest, TheAnswerIsFoundAmongForeignEvents)
{
    HostileOwner owner(HostileOwner::Answer::FloodThenText, 5000, "found");
    ASSERT_TRUE(owner.Start());
    LStringA narrow("kept");
    EXPECT_TRUE(narrow.GetFromClipboard());
    EXPECT_EQ(std::string(narrow), "found");
}

TEST_F(ClipboardPeerThreadTest, FirstCopiesFromManyThreadsAtOnceAllSucceed)
{
    pid_t child = -1;
    ASSERT_EQ(testsupport::SpawnSelf(&child, {"LHOST_CLIPBOARD_COLD_COPIES_PEER=1"}, {}, true), 0);
    const int status = WaitForChild(child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "copies that failed";
    (void)kColdCopiesPeer;
}

TEST_F(ClipboardPeerThreadTest, ACopyAfterTheServerRestartedStartsANewOwner)
{
    if (system("command -v Xvfb > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    PrivateXvfb server;
    ASSERT_TRUE(server.Start());
    int steps[2], results[2];
    ASSERT_EQ(pipe2(steps, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(results, O_CLOEXEC), 0);
    pid_t child = -1;
    const int spawned = testsupport::SpawnSelf(
        &child, {"LHOST_CLIPBOARD_RESTART_PEER=1", "DISPLAY=" + server.name()}, {{steps[0], 3}, {results[1], 4}}, true);
    close(steps[0]);
    close(results[1]);
    const auto limit = std::chrono::seconds(60);
    if (spawned == 0) {
        EXPECT_EQ(ReadByte(results[0], limit), '1');
        EXPECT_EQ(XclipOut(server.name()), "before restart");
        EXPECT_TRUE(server.Restart());
        WriteByte(steps[1], 'g');
        EXPECT_EQ(ReadByte(results[0], limit), '1');
        EXPECT_EQ(XclipOut(server.name()), "after restart");
        WriteByte(steps[1], 'e');
        const int status = WaitForChild(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    close(steps[1]);
    close(results[0]);
    ASSERT_EQ(spawned, 0);
    (void)kRestartPeer;
}

}  // namespace
