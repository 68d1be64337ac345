// The process channel between two processes, beside a Unix-domain-socket
// ping-pong of the same payload.
//
// The second process is this binary started again through /proc/self/exe
// with LHOST_CHANNEL_BENCH_PEER set to its role; descriptor 3 is a socket
// pair to the benchmark. Roles:
//   sink NAME        receives strings on endpoint NAME; on the string "END"
//                    writes the number of strings before it (8 bytes) to
//                    descriptor 3
//   echo NAME BACK   receives strings on NAME and sends each back on BACK
//   socket           echoes every 48-byte record read from descriptor 3
//                    whose first byte is 'P'; answers 'E' records with one
//                    byte; drops the rest
//   xecho            plain Xlib, no window layer: makes a window, writes its
//                    id (4 bytes) to descriptor 3 and sends every client
//                    message it gets back to the window in its data.l[1]
//                    (the X server's own cost, the floor under the channel)
// Endpoint names hold no blanks, since the role is split at blanks.
// Needs an X display (DISPLAY); without one the channel benchmarks skip
// (scripts/xvfb.sh starts one).
#include "lib/window/channel/ProcCommun.h"
#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxWnd.h"
#include "platform/win32/x11/WinUser.h"

#include <benchmark/benchmark.h>
// After the benchmark library: Xlib's macros (None, Bool, Status) clash
// with other headers.
#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kPeerVariable = "LHOST_CHANNEL_BENCH_PEER";
constexpr int kControlFd = 3;
// 24 UTF-16 units, the payload of every benchmark (48 bytes).
constexpr size_t kUnits = 24;
constexpr size_t kRecordBytes = kUnits * sizeof(char16_t);

std::u16string Payload(char16_t first)
{
    std::u16string text(kUnits, u'x');
    text[0] = first;
    return text;
}

bool HasDisplay()
{
    const char* name = std::getenv("DISPLAY");
    return name != nullptr && *name != '\0';
}

std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Runs io(offset) until size bytes went through; false when it fails or
// meets the end.
template <typename Io>
bool Transfer(size_t size, Io io)
{
    for (size_t done = 0; done < size;) {
        const ssize_t n = io(done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    return Transfer(size, [&](size_t done) { return write(fd, p + done, size - done); });
}

bool ReadAll(int fd, void* data, size_t size)
{
    char* p = static_cast<char*>(data);
    return Transfer(size, [&](size_t done) { return read(fd, p + done, size - done); });
}

// ---- peer roles ---------------------------------------------------------------

class SinkNotify : public LProcCommunNotifyEvent {
public:
    void OnProcString(int, std::u16string text) override
    {
        if (text != u"END") {
            ++received_;
            return;
        }
        WriteAll(kControlFd, &received_, sizeof received_);
        received_ = 0;
    }

private:
    int64_t received_ = 0;
};

class EchoNotify : public LProcCommunNotifyEvent {
public:
    explicit EchoNotify(LProcCommunSend* back) : back_(back) {}
    void OnProcString(int, std::u16string text) override { back_->SendString(text); }

private:
    LProcCommunSend* back_;
};

[[noreturn]] void PumpForever()
{
    // The benchmark closing the control socket ends the peer.
    signal(SIGPIPE, SIG_DFL);
    MSG msg;
    while (GetMessageW(&msg, 0, 0, 0) > 0)
        DispatchMessageW(&msg);
    _exit(0);
}

void MakeMainWindow()
{
    static CWnd mainWindow;
    mainWindow.CreateEx(0, nullptr, u"channel bench peer", WS_OVERLAPPED, 0, 0, 10, 10, 0, nullptr);
    CWinApp::m_pMainWnd = &mainWindow;
}

[[noreturn]] void SocketPeer()
{
    char record[kRecordBytes];
    while (ReadAll(kControlFd, record, sizeof record)) {
        if (record[0] == 'P' && !WriteAll(kControlFd, record, sizeof record))
            break;
        if (record[0] == 'E' && !WriteAll(kControlFd, "d", 1))
            break;
    }
    _exit(0);
}

// One window of its own, made with plain Xlib; 0 when none.
Window MakeBareWindow(Display* display)
{
    XSetWindowAttributes attributes{};
    const Window window =
        XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &attributes);
    XSync(display, False);
    return window;
}

[[noreturn]] void XEchoPeer()
{
    Display* display = XOpenDisplay(nullptr);
    const auto window = static_cast<uint32_t>(display != nullptr ? MakeBareWindow(display) : 0);
    WriteAll(kControlFd, &window, sizeof window);
    if (window == 0)
        _exit(1);
    // Ends when the benchmark kills it.
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != ClientMessage)
            continue;
        const auto back = static_cast<Window>(event.xclient.data.l[1]);
        event.xclient.window = back;
        XSendEvent(display, back, False, NoEventMask, &event);
        XFlush(display);
    }
}

[[noreturn]] void RunPeer(const std::string& role)
{
    std::istringstream words(role);
    std::string kind, name, back;
    words >> kind >> name >> back;
    if (kind == "socket")
        SocketPeer();
    if (kind == "xecho")
        XEchoPeer();
    MakeMainWindow();
    try {
        if (kind == "sink") {
            static SinkNotify notify;
            static LProcCommunIncept receiver(Widen(name), &notify);
            WriteAll(kControlFd, "r", 1);
            PumpForever();
        }
        if (kind == "echo") {
            static LProcCommunSend sender(Widen(back));
            static EchoNotify notify(&sender);
            static LProcCommunIncept receiver(Widen(name), &notify);
            WriteAll(kControlFd, "r", 1);
            PumpForever();
        }
    } catch (const std::exception&) {}
    WriteAll(kControlFd, "f", 1);
    _exit(1);
}

// ---- the benchmark's side -----------------------------------------------------

// A peer process with its control socket; killed and reaped on destruction.
class Peer {
public:
    explicit Peer(const std::string& role)
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return;
        std::vector<std::string> variables;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, kPeerVariable, std::strlen(kPeerVariable)) != 0)
                variables.emplace_back(*e);
        }
        variables.push_back(std::string(kPeerVariable) + "=" + role);
        std::vector<char*> envp;
        for (std::string& v : variables)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], kControlFd);
        char path[] = "/proc/self/exe";
        char* argv[] = {path, nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, path, &actions, nullptr, argv, envp.data()) == 0)
            pid_ = pid;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        socket_ = fds[0];
    }
    ~Peer()
    {
        if (socket_ >= 0)
            close(socket_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int socket() const { return socket_; }

    // One byte from the peer, serving this thread's messages meanwhile; 0 on
    // failure or after 30 s.
    char Answer()
    {
        for (int waited = 0; waited < 30000; ++waited) {
            MSG msg;
            while (PeekMessageW(&msg, 0, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            pollfd fd{socket_, POLLIN, 0};
            if (poll(&fd, 1, 1) > 0) {
                char c = 0;
                return read(socket_, &c, 1) == 1 ? c : 0;
            }
        }
        return 0;
    }

private:
    pid_t pid_ = -1;
    int socket_ = -1;
};

std::string UniqueName(const char* tag) { return std::string("channel_bench_") + tag + "_" + std::to_string(getpid()); }

void BM_ChannelOneWay(benchmark::State& state)
{
    if (!HasDisplay())
        return state.SkipWithError("no X display (DISPLAY is unset)");
    const std::string name = UniqueName("sink");
    Peer peer("sink " + name);
    if (peer.Answer() != 'r')
        return state.SkipWithError("the receiver did not start");
    LProcCommunSend sender(Widen(name));
    const std::u16string text = Payload(u'S');
    for (auto _ : state)
        sender.SendString(text);
    // Counted once every string has been taken by the receiver; strings the
    // sender dropped for want of a free slot do not count. The end mark
    // itself may find every slot taken: it goes again until answered.
    int64_t received = -1;
    for (int attempt = 0; attempt < 20 && received < 0; ++attempt) {
        sender.SendString(u"END");
        pollfd fd{peer.socket(), POLLIN, 0};
        if (poll(&fd, 1, 1000) > 0 && !ReadAll(peer.socket(), &received, sizeof received))
            break;
    }
    if (received < 0)
        return state.SkipWithError("the receiver did not confirm");
    state.SetItemsProcessed(received);
    state.counters["dropped"] = static_cast<double>(static_cast<int64_t>(state.iterations()) - received);
}

// Bursts of state.range(0) strings, each burst waited for: with fewer
// strings in flight than the area has slots, the sender never pauses, so
// this shows what the path itself carries.
void BM_ChannelOneWayBurst(benchmark::State& state)
{
    if (!HasDisplay())
        return state.SkipWithError("no X display (DISPLAY is unset)");
    const std::string name = UniqueName("burst");
    Peer peer("sink " + name);
    if (peer.Answer() != 'r')
        return state.SkipWithError("the receiver did not start");
    LProcCommunSend sender(Widen(name));
    const std::u16string text = Payload(u'S');
    const auto burst = static_cast<int64_t>(state.range(0));
    int64_t total = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < burst; ++i)
            sender.SendString(text);
        sender.SendString(u"END");
        int64_t received = 0;
        pollfd fd{peer.socket(), POLLIN, 0};
        if (poll(&fd, 1, 5000) <= 0 || !ReadAll(peer.socket(), &received, sizeof received)) {
            return state.SkipWithError("the receiver did not confirm");
        }
        total += received;
    }
    state.SetItemsProcessed(total);
}

// The notify of the benchmark's own receiver: counts the strings that came
// back.
class CountNotify : public LProcCommunNotifyEvent {
public:
    void OnProcString(int, std::u16string) override { ++received; }
    long received = 0;
};

void BM_ChannelRoundTrip(benchmark::State& state)
{
    if (!HasDisplay())
        return state.SkipWithError("no X display (DISPLAY is unset)");
    static CWnd mainWindow;
    if (mainWindow.GetSafeHwnd() == 0) {
        mainWindow.CreateEx(0, nullptr, u"channel bench", WS_OVERLAPPED, 0, 0, 10, 10, 0, nullptr);
        CWinApp::m_pMainWnd = &mainWindow;
    }
    const std::string out = UniqueName("out");
    const std::string back = UniqueName("back");
    CountNotify notify;
    LProcCommunIncept receiver(Widen(back), &notify);
    Peer peer("echo " + out + " " + back);
    if (peer.Answer() != 'r')
        return state.SkipWithError("the echoing peer did not start");
    LProcCommunSend sender(Widen(out));
    const std::u16string text = Payload(u'P');
    // A timer wakes the loop now and then, so that a lost string ends the
    // benchmark instead of hanging it.
    constexpr UINT_PTR kTimer = 1;
    SetTimer(mainWindow.GetSafeHwnd(), kTimer, 1000, nullptr);
    long expected = 0;
    MSG msg;
    for (auto _ : state) {
        sender.SendString(text);
        ++expected;
        const auto start = std::chrono::steady_clock::now();
        while (notify.received < expected && GetMessageW(&msg, 0, 0, 0) > 0) {
            if (msg.message == WM_TIMER && std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) {
                KillTimer(mainWindow.GetSafeHwnd(), kTimer);
                return state.SkipWithError("a string did not come back");
            }
            DispatchMessageW(&msg);
        }
    }
    KillTimer(mainWindow.GetSafeHwnd(), kTimer);
}

// A client message to a plain Xlib peer and back, as any X client would do
// it: what two hops through the X server cost without the window layer and
// the channel.
void BM_XServerRoundTrip(benchmark::State& state)
{
    if (!HasDisplay())
        return state.SkipWithError("no X display (DISPLAY is unset)");
    Peer peer("xecho");
    uint32_t target = 0;
    if (!ReadAll(peer.socket(), &target, sizeof target) || target == 0) {
        return state.SkipWithError("the X peer did not start");
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return state.SkipWithError("no X display");
    XClientMessageEvent ping{};
    ping.type = ClientMessage;
    ping.window = target;
    ping.message_type = XInternAtom(display, "L_BENCH_PING", False);
    ping.format = 32;
    ping.data.l[1] = static_cast<long>(MakeBareWindow(display));
    for (auto _ : state) {
        XSendEvent(display, target, False, NoEventMask, reinterpret_cast<XEvent*>(&ping));
        XFlush(display);
        while (XPending(display) == 0) {
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            if (poll(&fd, 1, 5000) <= 0) {
                XCloseDisplay(display);
                return state.SkipWithError("the X peer did not answer");
            }
        }
        XEvent reply;
        XNextEvent(display, &reply);
    }
    XCloseDisplay(display);
}

void BM_UnixSocketOneWay(benchmark::State& state)
{
    Peer peer("socket");
    char record[kRecordBytes] = {'S'};
    for (auto _ : state) {
        if (!WriteAll(peer.socket(), record, sizeof record))
            return state.SkipWithError("the socket failed");
    }
    record[0] = 'E';
    WriteAll(peer.socket(), record, sizeof record);
    char done = 0;
    if (!ReadAll(peer.socket(), &done, 1))
        return state.SkipWithError("the socket peer did not confirm");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_UnixSocketRoundTrip(benchmark::State& state)
{
    Peer peer("socket");
    char record[kRecordBytes] = {'P'};
    for (auto _ : state) {
        if (!WriteAll(peer.socket(), record, sizeof record) || !ReadAll(peer.socket(), record, sizeof record)) {
            return state.SkipWithError("the socket failed");
        }
    }
}

BENCHMARK(BM_ChannelOneWay)->UseRealTime();
BENCHMARK(BM_ChannelOneWayBurst)->Arg(50)->UseRealTime();
BENCHMARK(BM_UnixSocketOneWay)->UseRealTime();
// The round trips run five times each, so that their medians can be set
// side by side.
constexpr int kRepetitions = 5;
BENCHMARK(BM_ChannelRoundTrip)->UseRealTime()->Repetitions(kRepetitions);
BENCHMARK(BM_XServerRoundTrip)->UseRealTime()->Repetitions(kRepetitions);
BENCHMARK(BM_UnixSocketRoundTrip)->UseRealTime()->Repetitions(kRepetitions);

// The console report, keeping the median real time of each round trip for
// the ratios printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
                m_medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const
    {
        const double channel = Median("BM_ChannelRoundTrip");
        const double x = Median("BM_XServerRoundTrip");
        const double socket = Median("BM_UnixSocketRoundTrip");
        if (channel <= 0 || x <= 0 || socket <= 0)
            return;
        std::printf("\nRound trip, medians of %d repetitions in this run: channel/bare X %.2fx, "
                    "channel/Unix socket %.2fx\n",
                    kRepetitions,
                    channel / x,
                    channel / socket);
    }

private:
    double Median(const char* name) const
    {
        const auto it = m_medians.find(name);
        return it == m_medians.end() ? 0.0 : it->second;
    }

    std::map<std::string, double> m_medians;
};

}  // namespace

int main(int argc, char** argv)
{
    if (const char* role = std::getenv(kPeerVariable))
        RunPeer(role);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
