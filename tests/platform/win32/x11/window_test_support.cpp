/*
 * Implements the window layer's test helpers on top of per-thread state: RecordingProc appends
 * each message it receives to tLog, and Messages, Sequence, Records and Count filter that log,
 * while tHook lets a test answer a message first. MakeWindow uses one recording class per class
 * style and remembers each window in tMadeWindows; CleanUpThread destroys them, drains the queue
 * and clears the hook and log, so one test's windows and records do not reach the next test on
 * that thread. ForeignClient drives its own raw Xlib connection and calls XSync after each change,
 * so the server has applied it before the test looks. Peer starts this binary again with a mode in
 * its environment and reads the child's stdout through a pipe, and PeerMode, built by the child's
 * static initializers, runs that mode's function and exits.
 */
#include "window_test_support.h"
#include "tests/support/x11_display.h"
#include "tests/support/self_spawn.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

extern char** environ;

namespace wintest {

namespace {

// The child's environment carries the mode name in the first variable and its space-separated
// arguments in the second; PeerMode reads both back.
constexpr const char* kPeerVariable = "LHOST_WIN32_TEST_PEER";
constexpr const char* kPeerArgsVariable = "LHOST_WIN32_TEST_PEER_ARGS";

// Per-thread state: each thread sees only what RecordingProc received on it, its own hook and the
// windows MakeWindow made on it.
thread_local std::vector<Record> tLog;
thread_local Hook tHook;
thread_local std::vector<HWND> tMadeWindows;

// The header keeps the connection as void*, without Xlib's types; this casts it back.
Display* Raw(void* display) { return static_cast<Display*>(display); }

using SteadyClock = std::chrono::steady_clock;

// Clamps at 0, so a deadline that has passed reads as no time left rather than a negative count.
int MillisecondsLeft(SteadyClock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

using xtest::OpenDisplay;

// Dispatches everything already queued without blocking, and returns once the queue is empty.
void PumpOnce()
{
    MSG msg;
    while (PeekMessageW(&msg, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace

bool HasDisplay() { return xtest::HasDisplay(); }

std::vector<Record>& Log() { return tLog; }

// hwnd 0 matches every window.
std::vector<UINT> Messages(HWND hwnd)
{
    std::vector<UINT> messages;
    for (const Record& r : tLog) {
        if (hwnd == 0 || r.hwnd == hwnd)
            messages.push_back(r.message);
    }
    return messages;
}

// Records whose message is in the list, in log order across all windows, so the interleaving of
// windows stays visible.
std::vector<std::pair<HWND, UINT>> Sequence(std::initializer_list<UINT> messages)
{
    std::vector<std::pair<HWND, UINT>> sequence;
    for (const Record& r : tLog) {
        if (std::find(messages.begin(), messages.end(), r.message) != messages.end()) {
            sequence.emplace_back(r.hwnd, r.message);
        }
    }
    return sequence;
}

std::vector<Record> Records(UINT message, HWND hwnd)
{
    std::vector<Record> records;
    for (const Record& r : tLog) {
        if (r.message == message && (hwnd == 0 || r.hwnd == hwnd))
            records.push_back(r);
    }
    return records;
}

size_t Count(UINT message, HWND hwnd) { return Records(message, hwnd).size(); }

// Logs before the hook runs, so messages the hook answers still appear in the log; the hook's
// result stands only when it returns true.
LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    tLog.push_back(Record{hwnd, message, wParam, lParam});
    LRESULT result = 0;
    if (tHook && tHook(hwnd, message, wParam, lParam, &result))
        return result;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void SetHook(Hook hook) { tHook = std::move(hook); }

// The mutex guards the map because several threads may make windows at once. Each style is
// registered once, e.g. style 3 becomes class "LTestRecording3". The returned pointer points into
// the map's string, which stays put because later map inserts do not move existing nodes.
LPCWSTR RecordingClass(UINT style)
{
    static std::mutex mutex;
    static std::map<UINT, std::u16string> names;
    std::lock_guard lock(mutex);
    auto it = names.find(style);
    if (it != names.end())
        return it->second.c_str();
    std::u16string name = u"LTestRecording";
    for (char c : std::to_string(style))
        name.push_back(static_cast<char16_t>(c));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = RecordingProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = name.c_str();
    // A failed registration is reported, but the name is still stored and returned.
    EXPECT_NE(RegisterClassExW(&wc), 0);
    return names.emplace(style, name).first->second.c_str();
}

HWND MakeWindow(DWORD style, int x, int y, int width, int height, HWND parent, UINT classStyle)
{
    // Only windows that were created are remembered for CleanUpThread.
    HWND hwnd = CreateWindowExW(
        0, RecordingClass(classStyle), u"", style, x, y, width, height, parent, nullptr, nullptr, nullptr);
    if (hwnd != 0)
        tMadeWindows.push_back(hwnd);
    return hwnd;
}

// Pumps at least once even when ms is 0 or less, and once more after the deadline, so messages
// posted at the end are still handled.
void PumpFor(int ms)
{
    auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
    do {
        PumpOnce();
        MSG msg;
        // Sleep in the layer's own wait: PeekMessage does not block, so wait on
        // a short thread timer.
        UINT_PTR timer = SetTimer(0, 0, USER_TIMER_MINIMUM, nullptr);
        // GetMessageW blocks until some message comes, at the latest the timer's WM_TIMER, so each
        // round waits about USER_TIMER_MINIMUM instead of spinning. A result of 0 means WM_QUIT
        // was taken; it is posted again so that the caller's own loop still sees it.
        if (GetMessageW(&msg, 0, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else {
            PostQuitMessage(static_cast<int>(msg.wParam));
        }
        // The timer is killed each round, so timers do not pile up.
        KillTimer(0, timer);
    } while (MillisecondsLeft(deadline) > 0);
    PumpOnce();
}

// With a period of 0, each try pumps for about 5 ms and then checks done at once; done is checked
// once more when the limit passes.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    // PumpFor waits in the layer's own message wait, so no sleep besides.
    return testsupport::EventuallyBetween(
        done, [] { PumpFor(5); }, std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(0));
}

void ExpectDestroyedFromOutside(HWND child, HWND grandchild)
{
    // Waits for child's WM_NCDESTROY, the last message expected, then pumps 50 ms more so that any
    // extra destruction messages would show up in the sequence.
    ASSERT_TRUE(PumpUntil([&] { return Count(WM_NCDESTROY, child) == 1; }));
    PumpFor(50);
    using Step = std::pair<HWND, UINT>;
    EXPECT_EQ(Sequence({WM_DESTROY, WM_NCDESTROY}),
              (std::vector<Step>{
                  {child, WM_DESTROY}, {grandchild, WM_DESTROY}, {grandchild, WM_NCDESTROY}, {child, WM_NCDESTROY}}));
    for (HWND hwnd : {child, grandchild}) {
        EXPECT_FALSE(IsWindow(hwnd));
        // Clearing the error first makes the check below see the error that DestroyWindow set, not
        // one left from earlier.
        SetLastError(0);
        EXPECT_FALSE(DestroyWindow(hwnd));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    }
}

// Windows are destroyed before the drain, so messages their destruction posts are drained too. The
// hook is cleared before dispatching, so it never sees those messages. The 100000 cap ends the
// drain if dispatching keeps posting. The log is cleared last, dropping this cleanup's own
// records.
void CleanUpThread()
{
    for (HWND hwnd : tMadeWindows)
        DestroyWindow(hwnd);
    tMadeWindows.clear();
    tHook = nullptr;
    MSG msg;
    for (int i = 0; i < 100000 && PeekMessageW(&msg, 0, 0, 0, PM_REMOVE); ++i)
        DispatchMessageW(&msg);
    tLog.clear();
}

// Syncs first so that replies the server has already queued reach this connection, then reads only
// what is pending, so it never blocks. Events other than replies are read and dropped. l[1] is cut
// to signed 32 bits, so a value stored as 0xFFFFFFFF comes back as -1.
std::vector<long> ForeignClient::TakeReplies()
{
    Display* d = Raw(display_);
    std::vector<long> values;
    if (d == nullptr)
        return values;
    const Atom reply = XInternAtom(d, "L_WIN32_REPLY", False);
    XSync(d, False);
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == ClientMessage && event.xclient.message_type == reply) {
            values.push_back(static_cast<long>(static_cast<int32_t>(event.xclient.data.l[1])));
        }
    }
    return values;
}

// Each message is checked, with its number in the failure text.
AllowFromOthers::AllowFromOthers(std::initializer_list<UINT> messages) : messages_(messages)
{
    for (UINT message : messages_)
        EXPECT_TRUE(ChangeWindowMessageFilter(message, MSGFLT_ADD)) << message;
}

// Removes every message, whether or not adding it succeeded.
AllowFromOthers::~AllowFromOthers()
{
    for (UINT message : messages_)
        ChangeWindowMessageFilter(message, MSGFLT_REMOVE);
}

// display_ is null when no display opens; TakeReplies and the destructor check for that.
ForeignClient::ForeignClient() : display_(OpenDisplay()) {}

ForeignClient::~ForeignClient()
{
    if (display_ != nullptr)
        XCloseDisplay(Raw(display_));
}

// Parent 0 means the root window; border width and colours are 0. The HWND returned is the X
// window id cast, and XSync makes the window exist on the server before the test uses the id.
HWND ForeignClient::CreateWindow(int x, int y, int width, int height, bool mapped, HWND parent)
{
    Display* d = Raw(display_);
    Window window = XCreateSimpleWindow(d,
                                        parent != 0 ? parent : DefaultRootWindow(d),
                                        x,
                                        y,
                                        static_cast<unsigned>(width),
                                        static_cast<unsigned>(height),
                                        0,
                                        0,
                                        0);
    if (mapped)
        XMapWindow(d, window);
    XSync(d, False);
    return static_cast<HWND>(window);
}

void ForeignClient::Destroy(HWND window)
{
    XDestroyWindow(Raw(display_), window);
    XSync(Raw(display_), False);
}

void ForeignClient::MoveResize(HWND window, int x, int y, int width, int height)
{
    XMoveResizeWindow(Raw(display_), window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(Raw(display_), False);
}

// Returns res_class, or "" when there is no class hint; both strings that XGetClassHint allocated
// are freed.
std::string ForeignClient::ClassName(HWND window)
{
    XClassHint hint{};
    if (XGetClassHint(Raw(display_), window, &hint) == 0)
        return "";
    std::string name = hint.res_class != nullptr ? hint.res_class : "";
    if (hint.res_name != nullptr)
        XFree(hint.res_name);
    if (hint.res_class != nullptr)
        XFree(hint.res_class);
    return name;
}

// Reads up to 1024 32-bit units without deleting the property. When the property is missing, data
// stays null and the title is "". count is in items, which are bytes for 8-bit UTF-8 data.
std::string ForeignClient::Title(HWND window)
{
    Display* d = Raw(display_);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d,
                       window,
                       XInternAtom(d, "_NET_WM_NAME", False),
                       0,
                       1024,
                       False,
                       AnyPropertyType,
                       &type,
                       &format,
                       &count,
                       &after,
                       &data);
    std::string title = data != nullptr ? std::string(reinterpret_cast<char*>(data), count) : "";
    if (data != nullptr)
        XFree(data);
    return title;
}

// If the query fails, the zeroed attributes read as unmapped.
bool ForeignClient::Mapped(HWND window)
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(Raw(display_), window, &attributes);
    return attributes.map_state != IsUnmapped;
}

// A failed query leaves both sizes at 0.
void ForeignClient::Geometry(HWND window, int* width, int* height)
{
    Window root;
    int x, y;
    unsigned w = 0, h = 0, border, depth;
    XGetGeometry(Raw(display_), window, &root, &x, &y, &w, &h, &border, &depth);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
}

void ForeignClient::Sync() { XSync(Raw(display_), False); }

namespace {

// A 32-bit client message of the named type to `target`, carrying `values`.
XClientMessageEvent ClientMessageTo(Display* d, HWND target, const char* atom, const long (&values)[5])
{
    XClientMessageEvent event{};
    event.type = ClientMessage;
    event.window = target;
    event.message_type = XInternAtom(d, atom, False);
    event.format = 32;
    for (int i = 0; i < 5; ++i)
        event.data.l[i] = values[i];
    return event;
}

}  // namespace

// Every event carries the same first, second, third and fifth values, while the fourth counts from
// 1 to count; count 3 sends l3 = 1, 2, 3. Xlib buffers the sends and the final XSync flushes them
// and waits for the server.
void ForeignClient::Flood(HWND target, const char* atom, long l0, long l1, long l2, long count, long l4)
{
    Display* d = Raw(display_);
    XClientMessageEvent event = ClientMessageTo(d, target, atom, {l0, l1, l2, 0, l4});
    for (long i = 0; i < count; ++i) {
        event.data.l[3] = i + 1;
        XSendEvent(d, target, False, NoEventMask, reinterpret_cast<XEvent*>(&event));
    }
    XSync(d, False);
}

void ForeignClient::SendClientMessage(HWND target, const char* atom, long l0, long l1, long l2, long l3, long l4)
{
    Display* d = Raw(display_);
    XClientMessageEvent event = ClientMessageTo(d, target, atom, {l0, l1, l2, l3, l4});
    XSendEvent(d, target, False, NoEventMask, reinterpret_cast<XEvent*>(&event));
    XSync(d, False);
}

// The pipe's write end becomes the child's stdout, and O_CLOEXEC keeps both ends out of the child
// otherwise. The parent closes its own write end so that reads see end of file once the child
// exits. If pipe2 fails, pid_ and out_ stay -1.
Peer::Peer(const std::string& mode, const std::string& args)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    pid_t pid = -1;
    if (testsupport::SpawnSelf(&pid,
                               {std::string(kPeerVariable) + "=" + mode, std::string(kPeerArgsVariable) + "=" + args},
                               {{fds[1], 1}}) == 0)
        pid_ = pid;
    close(fds[1]);
    out_ = fds[0];
}

// Kills before waiting, so destruction never blocks on a peer that keeps running; Wait then reaps
// it.
Peer::~Peer()
{
    Kill();
    Wait();
    if (out_ >= 0)
        close(out_);
}

// For example, the buffer "a\nb" yields "a" and keeps "b".
bool Peer::TakeBufferedLine(std::string* line)
{
    size_t end = buffer_.find('\n');
    if (end == std::string::npos)
        return false;
    *line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    return true;
}

// End of file or a read error closes the pipe and sets out_ to -1, which the readers take as the
// peer having gone. Each call reads at most 256 bytes.
void Peer::ReadAvailable(int timeoutMs)
{
    pollfd fd{out_, POLLIN, 0};
    if (out_ < 0 || poll(&fd, 1, timeoutMs) <= 0)
        return;
    char chunk[256];
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) {
        close(out_);
        out_ = -1;
    } else {
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

// Buffered lines come out first, even after the pipe has closed. Between tries it pumps this
// thread's messages, so a peer that waits on this thread's windows can go on.
std::string Peer::ReadLine(int timeoutMs)
{
    auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    for (;;) {
        if (TakeBufferedLine(&line))
            return line;
        if (out_ < 0 || MillisecondsLeft(deadline) == 0)
            return "";
        PumpOnce();
        ReadAvailable(5);
    }
}

// Tries one non-blocking read, and only when no whole line is buffered yet.
std::string Peer::TakeLine()
{
    std::string line;
    if (!TakeBufferedLine(&line)) {
        ReadAvailable(0);
        TakeBufferedLine(&line);
    }
    return line;
}

// Lines without the prefix are dropped. rfind(prefix, 0) == 0 tests for a match at the start. A
// peer that has gone ends the search at once.
std::string Peer::ReadLineStartingWith(const std::string& prefix, int timeoutMs)
{
    auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    while (MillisecondsLeft(deadline) > 0) {
        std::string line = ReadLine(MillisecondsLeft(deadline));
        if (line.rfind(prefix, 0) == 0)
            return line;
        if (line.empty() && out_ < 0)
            return "";
    }
    return "";
}

void Peer::Kill()
{
    if (pid_ > 0)
        kill(pid_, SIGKILL);
}

// pid_ is reset even on failure, so a later Kill or Wait does nothing. A peer ended by a signal,
// such as Kill's, gives -1.
int Peer::Wait()
{
    if (pid_ <= 0)
        return -1;
    int status = 0;
    pid_t waited = waitpid(pid_, &status, 0);
    pid_ = -1;
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs during static initialization in every process of the binary, but acts only when the mode
// variable equals name. _exit then skips the test runner and static destructors. Arguments are
// split on whitespace, so no argument can contain a space.
PeerMode::PeerMode(const char* name, int (*main)(const std::vector<std::string>& args))
{
    const char* mode = std::getenv(kPeerVariable);
    if (mode == nullptr || std::strcmp(mode, name) != 0)
        return;
    // Never outlive the test that started us.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<std::string> args;
    std::istringstream words(std::getenv(kPeerArgsVariable) != nullptr ? std::getenv(kPeerArgsVariable) : "");
    for (std::string word; words >> word;)
        args.push_back(word);
    _exit(main(args));
}

// Writes straight to descriptor 1 without stdio buffering, so the test can read the line at once;
// a short or failed write is ignored.
void PeerSay(const std::string& line)
{
    std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = write(1, text.data(), text.size());
}

HWND DeadWindowId()
{
    // The connection stays open, so that the server never hands the id to
    // another client.
    static Display* keeper = OpenDisplay();
    // Creating a window and destroying it at once gives an id that the server has used but that no
    // window now has.
    Window window = XCreateSimpleWindow(keeper, DefaultRootWindow(keeper), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(keeper, window);
    XSync(keeper, False);
    return static_cast<HWND>(window);
}

}  // namespace wintest
