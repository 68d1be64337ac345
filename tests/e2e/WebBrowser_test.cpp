// The page drawn inside the controller's window: what the screen shows there,
// and the mouse and keys that reach the page, with the real browser host and
// a headful Chromium on the test's display. The controller (this process)
// owns the windows; a panel of its window is the host window's parent, so
// that the controller's own colour shows around it.
#include "tests/e2e/host_test_fixture.h"

#include "lib/core/threads/MutexObject.h"
#include "platform/afx/AfxWnd.h"
#include "tests/support/eventually.h"
#include "tests/support/input_lock.h"
#include "tests/support/x11_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/windows/WindowQueries.h"
#include "platform/win32/x11/XErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace e2e {
namespace {

constexpr unsigned long kControllerColour = 0x336633;
constexpr unsigned long kPageColour = 0x0080ff;
constexpr unsigned long kClickedColour = 0xff8000;
constexpr unsigned long kMarkerColour = 0xff0000;
constexpr int kPanelX = 100;
constexpr int kPanelY = 80;

// Solid colour, a marker fixed to the bottom-right corner, and the page's
// input reported through alerts.
constexpr const char* kColourPage = R"(<!DOCTYPE html>
<html><head><style>
html, body { margin: 0; height: 100%; overflow: hidden; background: rgb(0, 128, 255); }
#marker { position: fixed; right: 0; bottom: 0; width: 24px; height: 24px; background: rgb(255, 0, 0); }
</style></head><body><div id="marker"></div><script>
function say(o) { alert(JSON.stringify(o)); }
addEventListener('mousedown', function (e) {
  if (e.button != 0) return;
  document.body.style.background = 'rgb(255, 128, 0)';
  say({command: 1, x: e.clientX, y: e.clientY});
});
addEventListener('keydown', function (e) { say({command: 2, key: e.key}); });
addEventListener('contextmenu', function () { say({command: 3}); });
addEventListener('resize', function () { say({command: 10, width: innerWidth, height: innerHeight}); });
onload = function () { say({command: 9}); };
</script></body></html>)";

bool Near(unsigned long pixel, unsigned long colour)
{
    for (int shift : {0, 8, 16}) {
        const long a = static_cast<long>((pixel >> shift) & 0xff);
        const long b = static_cast<long>((colour >> shift) & 0xff);
        if (std::labs(a - b) > 8)
            return false;
    }
    return true;
}

class HostVisibleTest : public HostPageTest {
protected:
    void SetUp() override
    {
        // The clicks and keys faked here must not mix with another test's,
        // and the host's browser must not take the focus from a test that
        // fakes input: the lock comes before the host.
        inputLock_ = std::make_unique<xtest::InputLock>();
        HostPageTest::SetUp();
        if (HasFatalFailure())
            return;
        display_ = xtest::OpenDisplay();
        ASSERT_NE(display_, nullptr);
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        ASSERT_TRUE(XTestQueryExtension(display_, &event, &error, &major, &minor)) << "no XTEST on the display";
        server().Page("/colour.html", "text/html", kColourPage);
    }
    void TearDown() override
    {
        if (display_ != nullptr)
            XCloseDisplay(display_);
        panel_.reset();
        HostPageTest::TearDown();
        inputLock_.reset();
    }

    // The controller's window in its own colour, with a panel inside that
    // holds the host window, and the page loaded in it.
    bool OpenPage(int width, int height)
    {
        const int outerWidth = width + 2 * kPanelX;
        const int outerHeight = height + 2 * kPanelY;
        controllerWindow_ = controller().MakeParent(outerWidth, outerHeight);
        if (controllerWindow_ == 0)
            return false;
        XSetWindowBackground(display_, controllerWindow_, kControllerColour);
        XClearWindow(display_, controllerWindow_);
        XSync(display_, False);
        panel_ = std::make_unique<CWnd>();
        if (!panel_->CreateEx(0,
                              nullptr,
                              u"panel",
                              WS_CHILD | WS_VISIBLE,
                              kPanelX,
                              kPanelY,
                              width,
                              height,
                              controllerWindow_,
                              nullptr))
            return false;
        controller().Open(u"\"v\"", panel_->GetSafeHwnd());
        if (!controller().PumpUntil([&] { return !ChildWindows(panel_->GetSafeHwnd()).empty(); }, 10000))
            return false;
        controller().LoadUrl(u"v", server().Url("/colour.html"));
        return controller().WaitForEvent(u"v", u"{\"command\":9}");
    }

    unsigned long Pixel(int x, int y)
    {
        XImage* image = XGetImage(display_, controllerWindow_, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return ~0ul;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return pixel;
    }
    // Pumps until the controller's window shows colour at x, y.
    bool WaitForPixel(int x, int y, unsigned long colour, unsigned long* last = nullptr)
    {
        XRaiseWindow(display_, controllerWindow_);
        unsigned long seen = 0;
        bool ok = controller().PumpUntil(
            [&] {
                seen = Pixel(x, y);
                return Near(seen, colour);
            },
            15000);
        if (last != nullptr)
            *last = seen;
        return ok;
    }

    // How many pixels of the controller's window in the rectangle are white,
    // as Chromium's dialogs are and the test pages are not.
    int WhitePixels(int x, int y, int width, int height)
    {
        XImage* image = XGetImage(display_, controllerWindow_, x, y, width, height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return -1;
        int count = 0;
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                if (Near(XGetPixel(image, column, row) & 0xffffff, 0xffffff))
                    ++count;
            }
        }
        XDestroyImage(image);
        return count;
    }
    // Pumps until the page's top part (where Chromium puts its dialogs) does
    // or does not show a dialog.
    bool WaitForDialog(bool shown, int width)
    {
        XRaiseWindow(display_, controllerWindow_);
        const int area = width * 100;
        return controller().PumpUntil(
            [&] {
                const int white = WhitePixels(kPanelX, kPanelY, width, 100);
                return shown ? white > area / 4 : white == 0;
            },
            15000);
    }
    // Presses Enter until the page's dialog has gone: on a busy machine
    // Chromium may draw its dialog a while before its button takes the keys.
    // A click below the dialog gives the page's window the keys first (the
    // page itself takes no input while its dialog shows).
    bool AnswerDialogWithEnter(int width)
    {
        Clock::time_point next = Clock::now();
        int presses = 0;
        return controller().PumpUntil(
            [&] {
                if (WhitePixels(kPanelX, kPanelY, width, 100) == 0)
                    return true;
                if (Clock::now() >= next) {
                    // Now and then the click again, should a window of
                    // another test have taken the keys meanwhile.
                    if (presses++ % 4 == 0)
                        Click(200, 250, 1);
                    Key(XK_Return);
                    next += std::chrono::milliseconds(700);
                }
                return false;
            },
            15000);
    }
    // Pumps until the page's events, old or new, include data.
    bool WaitForAnyEvent(const std::u16string& objectId, const std::u16string& data)
    {
        return controller().PumpUntil(
            [&] {
                const std::vector<std::u16string> events = controller().Events(objectId);
                return std::find(events.begin(), events.end(), data) != events.end();
            },
            15000);
    }
    // Pumps until the helper has logged the entry.
    bool WaitForLogEntry(int kind, const std::u16string& source, const std::u16string& text)
    {
        return controller().PumpUntil([&] { return CountLogEntries(kind, source, text) > 0; }, 15000);
    }

    // A point of the panel on the screen.
    void ScreenPoint(int x, int y, int* screenX, int* screenY)
    {
        Window child = 0;
        XTranslateCoordinates(
            display_, panel_->GetSafeHwnd(), DefaultRootWindow(display_), x, y, screenX, screenY, &child);
    }
    // Clicks until the page reports the event: on a loaded display a window
    // of another test may be mapped over the panel for a moment.
    bool ClickUntil(int x, int y, unsigned button, const std::u16string& event)
    {
        for (int attempt = 0; attempt < 15; ++attempt) {
            Click(x, y, button);
            if (controller().WaitForEvent(u"v", event, 2000))
                return true;
        }
        return false;
    }
    void Click(int x, int y, unsigned button)
    {
        XRaiseWindow(display_, controllerWindow_);
        int sx = 0;
        int sy = 0;
        ScreenPoint(x, y, &sx, &sy);
        XTestFakeMotionEvent(display_, -1, sx, sy, 0);
        XTestFakeButtonEvent(display_, button, True, 0);
        XTestFakeButtonEvent(display_, button, False, 0);
        XSync(display_, False);
    }
    // Presses key with the modifiers held (ControlMask, Mod1Mask for Alt,
    // ShiftMask).
    void Key(KeySym key, unsigned modifiers = 0)
    {
        const std::pair<unsigned, KeySym> held[] = {
            {ControlMask, XK_Control_L}, {Mod1Mask, XK_Alt_L}, {ShiftMask, XK_Shift_L}};
        for (const auto& [mask, modifier] : held) {
            if ((modifiers & mask) != 0)
                XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, modifier), True, 0);
        }
        const KeyCode code = XKeysymToKeycode(display_, key);
        XTestFakeKeyEvent(display_, code, True, 0);
        XTestFakeKeyEvent(display_, code, False, 0);
        for (const auto& [mask, modifier] : held) {
            if ((modifiers & mask) != 0)
                XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, modifier), False, 0);
        }
        XSync(display_, False);
    }

    // Chromium's window inside the host window's view, and its place there.
    bool PageWindowAt(int* x, int* y)
    {
        const std::vector<HWND> hosts = ChildWindows(panel_->GetSafeHwnd());
        if (hosts.size() != 1)
            return false;
        const std::vector<HWND> views = ChildWindows(hosts[0]);
        if (views.size() != 1)
            return false;
        const std::vector<HWND> pages = ChildWindows(views[0]);
        if (pages.size() != 1)
            return false;
        Window root = 0;
        unsigned width = 0;
        unsigned height = 0;
        unsigned border = 0;
        unsigned depth = 0;
        return XGetGeometry(display_, pages[0], &root, x, y, &width, &height, &border, &depth) != 0;
    }

    // Viewable top-level windows of the host's Chromium (menus, new windows);
    // the pages inside views are not top-level.
    size_t ChromiumTopLevels()
    {
        const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
        size_t count = 0;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned n = 0;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &n) == 0)
            return 0;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display_, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display_,
                                   children[i],
                                   pidAtom,
                                   0,
                                   1,
                                   False,
                                   AnyPropertyType,
                                   &type,
                                   &format,
                                   &items,
                                   &after,
                                   &data) == Success &&
                data != nullptr) {
                for (const ProcessInfo& process : DescendantsOf(host()))
                    if (format == 32 && items == 1 && *reinterpret_cast<long*>(data) == process.pid)
                        ++count;
            }
            if (data != nullptr)
                XFree(data);
        }
        XFree(children);
        return count;
    }

    Display* display_ = nullptr;
    HWND controllerWindow_ = 0;
    std::unique_ptr<CWnd> panel_;
    std::unique_ptr<xtest::InputLock> inputLock_;
};

std::u16string Event(const std::string& json) { return Wide(json); }

// One busy process a core for as long as the object lives.
class CpuLoad {
public:
    CpuLoad()
    {
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        for (long i = 0; i < std::max(cores, 1L); ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long spins = 0;
                for (;;)
                    spins = spins + 1;
            }
            if (pid > 0)
                pids_.push_back(pid);
        }
    }
    ~CpuLoad()
    {
        for (pid_t pid : pids_)
            kill(pid, SIGKILL);
        for (pid_t pid : pids_)
            waitpid(pid, nullptr, 0);
    }
    size_t Count() const { return pids_.size(); }
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;

private:
    std::vector<pid_t> pids_;
};

// Every window made and mapped on the root, and one level below it (inside a
// window manager's frames), from construction until Stop, each with the
// process of the client that made it as the server knows it. A connection
// and a thread of its own, so that nothing is missed while the test waits.
class MapWatcher {
public:
    struct Mapped {
        Window window = 0;
        Window parent = 0;  // the root, or a child of the root
        long pid = -1;
        long parentPid = -1;
        bool overrideRedirect = false;
        int width = 0;
        int height = 0;
    };
    struct Created {
        Window window = 0;
        long pid = -1;
        bool overrideRedirect = false;
    };

    MapWatcher()
    {
        win32::x11::InitializeXlib();
        display_ = xtest::OpenDisplay();
        if (display_ == nullptr || pipe2(stop_, O_CLOEXEC) != 0)
            return;
        if (!cef::detail::HasClientIds(display_))
            return;
        root_ = DefaultRootWindow(display_);
        XSelectInput(display_, root_, SubstructureNotifyMask);
        // Children of the root made earlier (a window manager's frames).
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        {
            win32::x11::XErrorTrap trap(display_);
            if (XQueryTree(display_, root_, &rootReturn, &parent, &children, &count) != 0 && children != nullptr) {
                for (unsigned i = 0; i < count; ++i)
                    XSelectInput(display_, children[i], SubstructureNotifyMask);
            }
            if (children != nullptr)
                XFree(children);
            trap.Sync();
        }
        thread_ = std::thread([this] { Watch(); });
    }
    ~MapWatcher()
    {
        Stop();
        if (display_ != nullptr)
            XCloseDisplay(display_);
        for (int fd : stop_)
            if (fd >= 0)
                close(fd);
    }
    MapWatcher(const MapWatcher&) = delete;
    MapWatcher& operator=(const MapWatcher&) = delete;

    bool IsWatching() const { return thread_.joinable(); }
    // Ends the watch once every event the server has sent so far is read.
    void Stop()
    {
        if (!thread_.joinable())
            return;
        const char byte = 1;
        ssize_t written = write(stop_[1], &byte, 1);
        (void)written;
        thread_.join();
    }
    std::vector<Mapped> Maps() const
    {
        std::lock_guard lock(mutex_);
        return maps_;
    }
    std::vector<Created> Creations() const
    {
        std::lock_guard lock(mutex_);
        return created_;
    }

private:
    long ClientPid(Window window)
    {
        auto known = pids_.find(window);
        if (known != pids_.end())
            return known->second;
        const long pid = cef::detail::ClientPid(display_, window);
        if (pid > 0)
            pids_[window] = pid;
        return pid;
    }
    void Handle(const XEvent& event)
    {
        win32::x11::XErrorTrap trap(display_);
        if (event.type == CreateNotify && event.xcreatewindow.parent == root_) {
            Created created;
            created.window = event.xcreatewindow.window;
            created.pid = ClientPid(created.window);
            created.overrideRedirect = event.xcreatewindow.override_redirect != 0;
            XSelectInput(display_, created.window, SubstructureNotifyMask);
            std::lock_guard lock(mutex_);
            created_.push_back(created);
        } else if (event.type == MapNotify) {
            Mapped mapped;
            mapped.window = event.xmap.window;
            mapped.parent = event.xmap.event;
            mapped.overrideRedirect = event.xmap.override_redirect != 0;
            mapped.pid = ClientPid(mapped.window);
            mapped.parentPid = mapped.parent == root_ ? -1 : ClientPid(mapped.parent);
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display_, mapped.window, &attributes) != 0) {
                mapped.width = attributes.width;
                mapped.height = attributes.height;
            }
            std::lock_guard lock(mutex_);
            maps_.push_back(mapped);
        }
        trap.Sync();
    }
    void Watch()
    {
        for (;;) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                Handle(event);
            }
            pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if ((fds[1].revents & POLLIN) != 0) {
                // What the server sent before the stop was asked for.
                XSync(display_, False);
                while (XPending(display_) > 0) {
                    XEvent event;
                    XNextEvent(display_, &event);
                    Handle(event);
                }
                return;
            }
        }
    }

    Display* display_ = nullptr;
    Window root_ = 0;
    int stop_[2] = {-1, -1};
    std::thread thread_;
    std::map<Window, long> pids_;  // the watch thread's own
    mutable std::mutex mutex_;
    std::vector<Mapped> maps_;
    std::vector<Created> created_;
};

// The page fills the host window and takes the clicks and keys given there;
// the controller's colour stays around it.
TEST_F(HostVisibleTest, PageIsDrawnInTheHostWindowAndTakesMouseAndKeys)
{
    ASSERT_TRUE(OpenPage(400, 300));
    unsigned long seen = 0;
    EXPECT_TRUE(WaitForPixel(kPanelX + 200, kPanelY + 150, kPageColour, &seen)) << std::hex << seen;
    EXPECT_TRUE(WaitForPixel(kPanelX / 2, kPanelY / 2, kControllerColour, &seen)) << std::hex << seen;

    ASSERT_TRUE(ClickUntil(50, 60, 1, Event(R"({"command":1,"x":50,"y":60})")));
    EXPECT_TRUE(WaitForPixel(kPanelX + 200, kPanelY + 150, kClickedColour, &seen)) << std::hex << seen;

    Key(XK_a);
    EXPECT_TRUE(controller().WaitForEvent(u"v", Event(R"({"command":2,"key":"a"})")));
}

// The page follows its window's size; its own moves and the browser's
// window shortcuts change nothing; a right click shows no menu.
TEST_F(HostVisibleTest, PageFollowsTheResizeAndKeepsItsPlaceAndWindows)
{
    ASSERT_TRUE(OpenPage(400, 300));
    unsigned long seen = 0;
    ASSERT_TRUE(WaitForPixel(kPanelX + 400 - 8, kPanelY + 300 - 8, kMarkerColour, &seen)) << std::hex << seen;
    const size_t topLevels = ChromiumTopLevels();

    MoveWindow(panel_->GetSafeHwnd(), kPanelX, kPanelY, 300, 200, TRUE);
    EXPECT_TRUE(WaitForPixel(kPanelX + 300 - 8, kPanelY + 200 - 8, kMarkerColour, &seen)) << std::hex << seen;
    bool narrowed = controller().PumpUntil(
        [&] {
            controller().ExecuteJS(u"v", u"say({command: 4, width: innerWidth})");
            return controller().WaitForEvent(u"v", Event(R"({"command":4,"width":300})"), 300);
        },
        15000);
    EXPECT_TRUE(narrowed);

    // The click gives the page the keys; Ctrl+N is the page's and opens no
    // window (checked below), b comes through after it.
    ASSERT_TRUE(ClickUntil(20, 20, 1, Event(R"({"command":1,"x":20,"y":20})")));
    Key(XK_n, ControlMask);
    ASSERT_TRUE(controller().WaitForEvent(u"v", Event(R"({"command":2,"key":"n"})")));
    Key(XK_b);
    ASSERT_TRUE(controller().WaitForEvent(u"v", Event(R"({"command":2,"key":"b"})")));

    // The page sees the right click (it reports the contextmenu event).
    ASSERT_TRUE(ClickUntil(40, 40, 3, Event(R"({"command":3})")));
    controller().ExecuteJS(u"v", u"moveTo(100, 100); resizeTo(50, 50); say({command: 5})");
    ASSERT_TRUE(controller().WaitForEvent(u"v", Event(R"({"command":5})")));
    // One more round trip through the page, so that what Chromium did about
    // the menu and the move has reached the server.
    controller().ExecuteJS(u"v", u"setTimeout(function () { say({command: 6}); }, 100)");
    ASSERT_TRUE(controller().WaitForEvent(u"v", Event(R"({"command":6})")));
    int x = -1;
    int y = -1;
    ASSERT_TRUE(PageWindowAt(&x, &y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_TRUE(WaitForPixel(kPanelX + 300 - 8, kPanelY + 200 - 8, kMarkerColour, &seen)) << std::hex << seen;
    EXPECT_EQ(ChromiumTopLevels(), topLevels) << "a menu or a new window appeared";
    // The page saw its window's sizes only, never the one it asked for.
    for (const std::u16string& data : controller().Events(u"v"))
        EXPECT_EQ(data.find(u"\"width\":50"), std::u16string::npos) << std::string(data.begin(), data.end());
}

// A page that reports every key with an alert gets every key typed at a
// quick pace on a busy machine: the alerts it raises meanwhile take none.
TEST_F(HostVisibleTest, APageAlertingOnEveryKeyGetsEveryKeyOnABusyMachine)
{
    ASSERT_TRUE(OpenPage(400, 300));
    ASSERT_TRUE(ClickUntil(20, 20, 1, Event(R"({"command":1,"x":20,"y":20})")));
    const std::string keys = "abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwx";
    ASSERT_EQ(keys.size(), 60u);
    auto keysSeen = [&] {
        std::string seen;
        for (const std::u16string& data : controller().Events(u"v")) {
            const std::u16string prefix = u"{\"command\":2,\"key\":\"";
            if (data.rfind(prefix, 0) == 0 && data.size() == prefix.size() + 3)
                seen.push_back(static_cast<char>(data[prefix.size()]));
        }
        return seen;
    };
    CpuLoad load;
    ASSERT_GT(load.Count(), 0u);
    size_t typed = 0;
    Clock::time_point next = Clock::now();
    ASSERT_TRUE(controller().PumpUntil(
        [&] {
            if (Clock::now() >= next) {
                Key(XStringToKeysym(keys.substr(typed, 1).c_str()));
                ++typed;
                next += std::chrono::milliseconds(30);
            }
            return typed == keys.size();
        },
        30000));
    controller().PumpUntil([&] { return keysSeen().size() >= keys.size(); }, 20000);
    EXPECT_EQ(keysSeen(), keys);
}

// The keys of the browser's own commands (find, history, print, save, open,
// downloads, source, developer tools, help, new windows and tabs, closing,
// quitting, full screen, zoom, back and forward) are the page's like any
// other: each reaches it, and none opens a window, draws over the page,
// zooms it, moves it off its address or takes the next key.
TEST_F(HostVisibleTest, BrowserCommandKeysReachThePageAndDoNothingElse)
{
    constexpr int kWidth = 400;
    constexpr int kHeight = 300;
    ASSERT_TRUE(OpenPage(kWidth, kHeight));
    unsigned long seen = 0;
    ASSERT_TRUE(WaitForPixel(kPanelX + kWidth - 8, kPanelY + kHeight - 8, kMarkerColour, &seen)) << std::hex << seen;
    const size_t topLevels = ChromiumTopLevels();
    ASSERT_TRUE(ClickUntil(20, 20, 1, Event(R"({"command":1,"x":20,"y":20})")));
    ASSERT_TRUE(WaitForPixel(kPanelX + 40, kPanelY + 40, kClickedColour, &seen)) << std::hex << seen;

    struct Case {
        KeySym key;
        unsigned modifiers;
        const char* pageKey;  // the keydown event's key
    };
    const Case cases[] = {
        {XK_f, ControlMask, "f"},
        {XK_g, ControlMask, "g"},
        {XK_F3, 0, "F3"},
        {XK_Left, Mod1Mask, "ArrowLeft"},
        {XK_Right, Mod1Mask, "ArrowRight"},
        {XK_Home, Mod1Mask, "Home"},
        {XK_s, ControlMask, "s"},
        {XK_o, ControlMask, "o"},
        {XK_p, ControlMask, "p"},
        {XK_p, ControlMask | ShiftMask, "P"},
        {XK_h, ControlMask, "h"},
        {XK_j, ControlMask, "j"},
        {XK_u, ControlMask, "u"},
        {XK_d, ControlMask, "d"},
        {XK_l, ControlMask, "l"},
        {XK_F12, 0, "F12"},
        {XK_i, ControlMask | ShiftMask, "I"},
        {XK_j, ControlMask | ShiftMask, "J"},
        {XK_c, ControlMask | ShiftMask, "C"},
        {XK_F1, 0, "F1"},
        {XK_F7, 0, "F7"},
        {XK_F10, 0, "F10"},
        {XK_F11, 0, "F11"},
        {XK_f, Mod1Mask, "f"},
        {XK_equal, ControlMask, "="},
        {XK_minus, ControlMask, "-"},
        {XK_0, ControlMask, "0"},
        {XK_b, ControlMask | ShiftMask, "B"},
        {XK_o, ControlMask | ShiftMask, "O"},
        {XK_Delete, ControlMask | ShiftMask, "Delete"},
        {XK_Escape, ShiftMask, "Escape"},
        {XK_n, ControlMask, "n"},
        {XK_n, ControlMask | ShiftMask, "N"},
        {XK_t, ControlMask, "t"},
        {XK_Tab, ControlMask, "Tab"},
        {XK_q, ControlMask | ShiftMask, "Q"},
        {XK_w, ControlMask, "w"},
        {XK_F4, Mod1Mask, "F4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("key ") + c.pageKey + " with modifiers " + std::to_string(c.modifiers));
        Key(c.key, c.modifiers);
        EXPECT_TRUE(
            controller().WaitForEvent(u"v", Event(std::string(R"({"command":2,"key":")") + c.pageKey + "\"}"), 10000));
        // The next key still goes to the page (no find bar or dialog took it).
        Key(XK_x);
        ASSERT_TRUE(controller().WaitForEvent(u"v", Event(R"({"command":2,"key":"x"})"), 10000));
    }

    // Still at its address, its own size (no zoom: the marker's edge is where
    // it was), nothing drawn over it, no window of its own.
    const std::u16string url = server().Url("/colour.html");
    controller().ExecuteJS(u"v", u"say({command: 12, href: location.href, ratio: devicePixelRatio})");
    EXPECT_TRUE(controller().WaitForEvent(u"v", u"{\"command\":12,\"href\":\"" + url + u"\",\"ratio\":1}"));
    EXPECT_TRUE(WaitForPixel(kPanelX + kWidth - 23, kPanelY + kHeight - 23, kMarkerColour, &seen)) << std::hex << seen;
    EXPECT_TRUE(WaitForPixel(kPanelX + kWidth - 26, kPanelY + kHeight - 26, kClickedColour, &seen)) << std::hex << seen;
    EXPECT_EQ(WhitePixels(kPanelX, kPanelY, kWidth, kHeight), 0);
    EXPECT_EQ(ChromiumTopLevels(), topLevels) << "the browser opened a window";
}

// An alert that the host does not take shows Chromium's own dialog in the
// page, which waits for the user: the script after it runs only once the
// dialog is answered. Alerts the host takes are answered at once. Closing the
// page with a dialog open goes through, and the next page loads and runs.
TEST_F(HostVisibleTest, AnAlertTheHostDoesNotTakeWaitsAtTheBrowsersDialog)
{
    ASSERT_TRUE(OpenPage(400, 300));
    ASSERT_TRUE(WaitForDialog(false, 400));

    controller().ExecuteJS(u"v", u"say({command: 7}); alert('plain text'); say({command: 8})");
    ASSERT_TRUE(controller().WaitForEvent(u"v", Event(R"({"command":7})")));
    ASSERT_TRUE(WaitForLogEntry(0, u"engine alert", u"plain text"));
    ASSERT_TRUE(WaitForDialog(true, 400)) << "no dialog in the page";
    for (const std::u16string& data : controller().Events(u"v"))
        EXPECT_NE(data, Event(R"({"command":8})")) << "the page went on past its dialog";

    // Enter presses the dialog's button.
    ASSERT_TRUE(AnswerDialogWithEnter(400));
    // Its answer lets the page go on (perhaps while Enter was pressed).
    EXPECT_TRUE(WaitForAnyEvent(u"v", Event(R"({"command":8})")));
    EXPECT_EQ(CountLogEntries(0, u"engine alert", u"plain text"), 1);

    // A message from a frame that the host does not trust (a document of
    // its own without an address of the page's origin) is not taken either:
    // it reaches the user at the dialog, once.
    controller().ExecuteJS(u"v", uR"(var f = document.createElement('iframe');
f.srcdoc = '<script>alert(JSON.stringify({command: 11}));</' + 'script>';
document.body.appendChild(f);)");
    ASSERT_TRUE(WaitForLogEntry(0, u"engine alert", u"{\"command\":11}"));
    ASSERT_TRUE(WaitForDialog(true, 400)) << "no dialog in the page";
    EXPECT_TRUE(AnswerDialogWithEnter(400));
    EXPECT_EQ(CountLogEntries(0, u"engine alert", u"{\"command\":11}"), 1);
    for (const std::u16string& data : controller().Events(u"v"))
        EXPECT_EQ(data.find(u"\"command\":11"), std::u16string::npos) << "the frame's message was taken";

    controller().ExecuteJS(u"v", u"alert('left open')");
    ASSERT_TRUE(WaitForDialog(true, 400));
    controller().Close(u"v");
    EXPECT_TRUE(controller().PumpUntil([&] { return ChildWindows(panel_->GetSafeHwnd()).empty(); }, 15000));
    // Nothing of that dialog holds up the next page.
    ASSERT_NE(OpenHostWindow(u"\"w\""), 0u);
    controller().LoadUrl(u"w", server().Url("/colour.html"));
    ASSERT_TRUE(controller().WaitForEvent(u"w", u"{\"command\":9}"));

    // Nor does a dialog whose page went with its window.
    controller().ExecuteJS(u"w", u"alert('gone with the window')");
    ASSERT_TRUE(WaitForLogEntry(0, u"engine alert", u"gone with the window"));
    DestroyWindow(parent());
    ASSERT_NE(OpenHostWindow(u"\"x\""), 0u);
    controller().LoadUrl(u"x", server().Url("/colour.html"));
    EXPECT_TRUE(controller().WaitForEvent(u"x", u"{\"command\":9}"));
    // The browser's end reported no error (no refused answer, no failure).
    for (const LogEntry& entry : HostLog())
        EXPECT_FALSE(entry.kind == 2 && entry.source == u"CefBrowser") << ::testing::PrintToString(entry.text);
}

// The helper's watchdog shuts it down with a dialog open in its page: it
// ends cleanly and takes its Chromium with it.
TEST_F(HostVisibleTest, ShutdownWithTheBrowsersDialogOpenEndsCleanly)
{
    ASSERT_TRUE(OpenPage(400, 300));
    controller().ExecuteJS(u"v", u"alert('left open'); say({command: 8})");
    ASSERT_TRUE(WaitForLogEntry(0, u"engine alert", u"left open"));
    ASSERT_TRUE(WaitForDialog(true, 400));

    ASSERT_GT(ChromiumOf(host()).pid, 0) << "the helper runs no Chromium of its own";
    const std::vector<ProcessInfo> started = DescendantsOf(host());

    controller().StopHeartbeat();
    ASSERT_TRUE(controller().WaitForExit(host(), 15000));
    EXPECT_TRUE(EndedCleanly(controller().Process(host())));
    for (const ProcessInfo& process : started)
        EXPECT_FALSE(IsAlive(process)) << process.pid << " " << process.commandLine;
    // The dialog was still open: the page never went on past it.
    for (const std::u16string& data : controller().Events(u"v"))
        EXPECT_NE(data, Event(R"({"command":8})")) << "the page went on past its dialog";
}

// The root is watched from before the host starts until after it ends.
class HostStrayWindowTest : public HostVisibleTest {
protected:
    void SetUp() override
    {
        watcher_ = std::make_unique<MapWatcher>();
        ASSERT_TRUE(watcher_->IsWatching()) << "the root cannot be watched (no X-Resource extension?)";
        HostVisibleTest::SetUp();
    }
    void TearDown() override
    {
        HostVisibleTest::TearDown();
        watcher_.reset();
    }

    // How many of the engine's entries tell of a page window it closed.
    long ClosedWindows()
    {
        const std::u16string prefix = u"A page window the engine did not open was closed:";
        long count = 0;
        for (const LogEntry& entry : HostLog())
            count += entry.source == u"Engine" && entry.text.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    std::unique_ptr<MapWatcher> watcher_;
};

// No window of Chromium's is ever mapped on the root, nor inside a window
// manager's frame: not at the host's start, nor for each new page, nor for a
// help window or a page's popup that the engine closes, nor for a dialog or a
// resize. Each stays inside the controller's windows or out of sight.
TEST_F(HostStrayWindowTest, NoWindowOfChromiumIsEverMappedOutsideTheControllersWindows)
{
    ASSERT_TRUE(OpenPage(400, 300));
    const pid_t chromium = ChromiumOf(host()).pid;
    ASSERT_GT(chromium, 0);
    // Two more pages, one after another, each in a controller's window.
    for (const char16_t* id : {u"w", u"x"}) {
        const std::u16string quoted = u"\"" + std::u16string(id) + u"\"";
        ASSERT_NE(OpenHostWindow(quoted, 320, 240), 0u);
        controller().LoadUrl(id, server().Url("/colour.html"));
        ASSERT_TRUE(controller().WaitForEvent(id, u"{\"command\":9}"));
    }

    // F1 and Ctrl+F are the page's keys: no help window, no find bar.
    ASSERT_TRUE(ClickUntil(20, 20, 1, Event(R"({"command":1,"x":20,"y":20})")));
    Key(XK_F1);
    ASSERT_TRUE(controller().WaitForEvent(u"v", Event(R"({"command":2,"key":"F1"})")));
    Key(XK_f, ControlMask);
    ASSERT_TRUE(controller().WaitForEvent(u"v", Event(R"({"command":2,"key":"f"})")));

    // A click opens a popup of the page's own, which the engine closes.
    const long closedBefore = ClosedWindows();
    controller().ExecuteJS(
        u"v",
        u"addEventListener('click', function () { say({command: 12}); window.open('about:blank', '_blank', "
        u"'popup,width=300,height=200'); }, {once: true})");
    controller().ExecuteJS(u"v", u"say({command: 13})");
    ASSERT_TRUE(controller().WaitForEvent(u"v", Event(R"({"command":13})")));
    ASSERT_TRUE(ClickUntil(60, 60, 1, Event(R"({"command":12})")));
    EXPECT_TRUE(controller().PumpUntil([&] { return ClosedWindows() > closedBefore; }, 15000))
        << "the page's popup was not closed; closed before: " << closedBefore << [&] {
               std::string all;
               for (const LogEntry& entry : HostLog())
                   all += "\n" + std::string(entry.source.begin(), entry.source.end()) + ": " +
                          std::string(entry.text.begin(), entry.text.end());
               return all;
           }();

    // An alert the host does not take: Chromium's dialog, answered.
    controller().ExecuteJS(u"v", u"alert('plain text'); say({command: 8})");
    ASSERT_TRUE(WaitForDialog(true, 400)) << "no dialog in the page";
    ASSERT_TRUE(AnswerDialogWithEnter(400));
    // Its answer lets the page go on (perhaps while Enter was pressed).
    ASSERT_TRUE(WaitForAnyEvent(u"v", Event(R"({"command":8})")));

    // A resize of the controller's panel, which the page sees.
    MoveWindow(panel_->GetSafeHwnd(), kPanelX, kPanelY, 300, 200, TRUE);
    EXPECT_TRUE(controller().PumpUntil(
        [&] {
            controller().ExecuteJS(u"v", u"say({command: 4, width: innerWidth})");
            return controller().WaitForEvent(u"v", Event(R"({"command":4,"width":300})"), 300);
        },
        15000));

    std::set<long> chromiumPids;
    for (const ProcessInfo& process : DescendantsOf(chromium))
        chromiumPids.insert(process.pid);
    chromiumPids.insert(chromium);
    controller().StopHeartbeat();
    ASSERT_TRUE(controller().WaitForExit(host(), 15000));
    EXPECT_TRUE(EndedCleanly(controller().Process(host())));
    watcher_->Stop();

    const long self = static_cast<long>(getpid());
    // Windows of other clients mapped on the root: a window manager's frames
    // (a window never mapped, as the engine's hidden ones, shows nothing).
    std::set<Window> shownByOthers;
    for (const MapWatcher::Mapped& mapped : watcher_->Maps())
        if (mapped.parentPid < 0 && mapped.pid != self && chromiumPids.count(mapped.pid) == 0)
            shownByOthers.insert(mapped.window);
    size_t made = 0;
    for (const MapWatcher::Created& created : watcher_->Creations())
        made += chromiumPids.count(created.pid) != 0 && !created.overrideRedirect ? 1 : 0;
    size_t stray = 0;
    for (const MapWatcher::Mapped& mapped : watcher_->Maps()) {
        if (chromiumPids.count(mapped.pid) == 0)
            continue;
        // Inside a window of the controller's (this process) or of Chromium's
        // own a level below the root (part of a window already counted), or
        // inside a window that is never shown.
        if (mapped.parentPid >= 0 && shownByOthers.count(mapped.parent) == 0)
            continue;
        ++stray;
        ADD_FAILURE() << "Chromium's window 0x" << std::hex << mapped.window << std::dec << " (" << mapped.width << "x"
                      << mapped.height << (mapped.overrideRedirect ? ", override-redirect" : "") << ") was mapped "
                      << (mapped.parentPid < 0 ? "on the root" : "in another client's window");
    }
    std::cout << "Chromium made " << made << " windows on the root; " << stray << " were mapped there\n";
}

// A controller killed while its page shows: its windows go with it, the host
// closes the page and runs on without an error until its watchdog ends it,
// leaving no Chromium and no profile. The controller here is the sample
// controller, a process of its own.
TEST(HostOrphanTest, KilledControllerLeavesTheHostToItsWatchdog)
{
    if (std::getenv("DISPLAY") == nullptr)
        FAIL() << "This test needs an X display: start Xvfb and set DISPLAY";
    ENGINETEST_REQUIRE_CHROMIUM();
    enginetest::HttpServer server;
    ASSERT_GT(server.Port(), 0);
    server.Page("/orphan.html", "text/html", R"(<script>onload = function () { alert('{"command":1}'); };</script>)");
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/orphan.html";
    const auto wallStart = std::chrono::system_clock::now();

    // Made before the fork: the child only duplicates and executes.
    const std::string hostPath = HostExecutable();
    const std::string load = "url 1 " + url;
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    const pid_t controllerPid = fork();
    ASSERT_GE(controllerPid, 0);
    if (controllerPid == 0) {
        dup2(output[1], 1);
        execl(LHOST_SAMPLE_CONTROLLER,
              LHOST_SAMPLE_CONTROLLER,
              "--host",
              hostPath.c_str(),
              "open 1",
              load.c_str(),
              "wait-event 60000",
              "wait 600000",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(output[1]);
    // The page's event on the controller's output: the page shows.
    std::string printed;
    const Clock::time_point start = Clock::now();
    while (printed.find("comJSONEvent") == std::string::npos && SecondsBetween(start, Clock::now()) < 60) {
        pollfd fd{output[0], POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(output[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        printed.append(buffer, static_cast<size_t>(got));
    }
    close(output[0]);
    std::vector<ProcessInfo> hosts;
    for (const ProcessInfo& process : DescendantsOf(controllerPid))
        if (process.commandLine.rfind(HostExecutable(), 0) == 0)
            hosts.push_back(process);
    std::vector<ProcessInfo> chromium;
    for (const ProcessInfo& process : hosts.empty() ? std::vector<ProcessInfo>() : DescendantsOf(hosts[0].pid))
        if (process.parent == hosts[0].pid && process.commandLine.find("--remote-debugging-pipe") != std::string::npos)
            chromium.push_back(process);
    const std::string profile = chromium.size() == 1 ? enginetest::ProfileOf(chromium[0].pid) : std::string();
    kill(controllerPid, SIGKILL);
    int status = 0;
    waitpid(controllerPid, &status, 0);
    const Clock::time_point killed = Clock::now();
    ASSERT_NE(printed.find("comJSONEvent"), std::string::npos) << printed;
    ASSERT_EQ(hosts.size(), 1u);
    ASSERT_EQ(chromium.size(), 1u);
    ASSERT_FALSE(profile.empty());

    // The last heartbeat came at most a second before the kill; the
    // watchdog waits at least two seconds after it.
    const ProcessInfo host = hosts[0];
    ASSERT_TRUE(testsupport::Eventually([&] { return !IsAlive(host); })) << "the host outlived its watchdog";
    const Clock::time_point ended = Clock::now();
    EXPECT_GT(SecondsBetween(killed, ended), kWatchdogMinSeconds - 1.0);
    EXPECT_TRUE(testsupport::Eventually([&] { return !IsAlive(chromium[0]); }));
    EXPECT_FALSE(std::filesystem::exists(profile)) << profile;
    for (const LogEntry& entry : LogEntriesOf(HostExecutable(), host.pid, wallStart))
        EXPECT_NE(entry.kind, 2) << std::string(entry.text.begin(), entry.text.end());
    // The next test's host needs the instance name: what is left of this one
    // (the leak checker's tracer shares its descriptors) lets it go first.
    EXPECT_TRUE(testsupport::Eventually([] {
        LMutexObject probe;
        return probe.Create(u"vorlane cef");
    })) << "the instance name stayed taken";
}

}  // namespace
}  // namespace e2e
