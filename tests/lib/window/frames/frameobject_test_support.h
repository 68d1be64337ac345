// Shared by the frame-window and user-message tests: the display check,
// message pumping with a deadline, a raw X client whose windows are foreign
// to the window layer, and helper processes (this binary started again).
// Injected input comes from tests/support/xtest_injector.h.
#pragma once

// gtest before Xlib: Xlib defines None, Bool and Status as macros.
#include <gtest/gtest.h>

#include "lib/core/logging/GeneralLogger.h"
#include "lib/window/frames/FrameObject.h"
#include "platform/win32/x11/WinUser.h"
#include "tests/support/eventually.h"
#include "tests/support/x11_display.h"
#include "tests/support/self_spawn.h"
#include "tests/support/xtest_injector.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

extern char** environ;

namespace frametest {

using Clock = std::chrono::steady_clock;

using xtest::HasDisplay;
using xtest::OpenDisplay;

#define FRAMETEST_REQUIRE_DISPLAY()         \
    do {                                    \
        if (!::frametest::HasDisplay())     \
            GTEST_SKIP() << "no X display"; \
    } while (0)

// Dispatches everything waiting for the calling thread.
inline void PumpWaiting()
{
    MSG msg;
    while (PeekMessageW(&msg, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Pumps until done() holds or timeoutMs pass (testsupport::EventuallyBetween);
// returns done().
inline bool PumpUntil(const std::function<bool()>& done,
                      int timeoutMs = static_cast<int>(testsupport::kEventuallyLimit.count()))
{
    PumpWaiting();
    return testsupport::EventuallyBetween(done, PumpWaiting, std::chrono::milliseconds(timeoutMs));
}

// Pumps for ms milliseconds, for tests that show what does not come.
inline void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

// A connection of its own: its windows belong to another client, as another
// program's would.
class RawClient {
public:
    RawClient() : m_display(OpenDisplay()) {}
    ~RawClient()
    {
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    Display* display() const { return m_display; }

    HWND CreateWindow(int x, int y, int width, int height, bool mapped = true)
    {
        Window w = XCreateSimpleWindow(m_display,
                                       DefaultRootWindow(m_display),
                                       x,
                                       y,
                                       static_cast<unsigned>(width),
                                       static_cast<unsigned>(height),
                                       0,
                                       0,
                                       0);
        if (mapped)
            XMapWindow(m_display, w);
        XSync(m_display, False);
        return static_cast<HWND>(w);
    }
    void MoveResize(HWND window, int x, int y, int width, int height)
    {
        XMoveResizeWindow(m_display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(m_display, False);
    }
    void Destroy(HWND window)
    {
        XDestroyWindow(m_display, window);
        XSync(m_display, False);
    }
    // WM_CLASS's class part, "" when the window has none.
    std::string ClassName(HWND window)
    {
        XClassHint hint{};
        if (XGetClassHint(m_display, window, &hint) == 0)
            return "";
        std::string name = hint.res_class != nullptr ? hint.res_class : "";
        if (hint.res_name != nullptr)
            XFree(hint.res_name);
        if (hint.res_class != nullptr)
            XFree(hint.res_class);
        return name;
    }
    // A format-32 client message of the given type, as any client may send.
    void SendClientMessage(HWND target, const char* type, long l0, long l1, long l2)
    {
        XClientMessageEvent event{};
        event.type = ClientMessage;
        event.window = target;
        event.message_type = XInternAtom(m_display, type, False);
        event.format = 32;
        event.data.l[0] = l0;
        event.data.l[1] = l1;
        event.data.l[2] = l2;
        XSendEvent(m_display, target, False, NoEventMask, reinterpret_cast<XEvent*>(&event));
        XSync(m_display, False);
    }

private:
    Display* m_display;
};

// ---- Helper processes --------------------------------------------------------

inline constexpr const char* kPeerVariable = "LHOST_FRAME_TEST_PEER";

// This binary started again with kPeerVariable = "mode arg...". Its stdout is
// read line by line; it dies with the test process.
class Peer {
public:
    explicit Peer(const std::string& command)
    {
        int out[2];
        int in[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        if (pipe2(in, O_CLOEXEC) != 0) {
            close(out[0]);
            close(out[1]);
            return;
        }
        testsupport::SpawnSelf(&m_pid, {std::string(kPeerVariable) + "=" + command}, {{out[1], 1}, {in[0], 0}});
        close(out[1]);
        close(in[0]);
        m_out = out[0];
        m_in = in[1];
    }
    ~Peer()
    {
        // Closing its stdin ends the peer; a kill makes sure.
        if (m_in >= 0)
            close(m_in);
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            close(m_out);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // The next line, pumping the calling thread's messages meanwhile; "" when
    // none comes in time or the peer has gone.
    std::string ReadLine(int timeoutMs = 10000)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string line;
        while (m_out >= 0 && Clock::now() < deadline) {
            PumpWaiting();
            pollfd fd{m_out, POLLIN, 0};
            if (poll(&fd, 1, 5) <= 0)
                continue;
            char c = 0;
            if (read(m_out, &c, 1) != 1)
                break;
            if (c == '\n')
                return line;
            line.push_back(c);
        }
        return "";
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_in = -1;
};

// In a peer: writes one line to the test.
inline void PeerSay(const std::string& line)
{
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = write(1, text.data(), text.size());
}

// In a peer: blocks until the test closes our stdin.
inline void PeerWaitForEnd()
{
    char c;
    while (read(0, &c, 1) > 0) {}
}

// ---- Injected input ------------------------------------------------------------

using xtest::Injector;

// The entry logged last in this process.
inline LLogRecord LastLogRecord()
{
    LFileLogger* logger = LFileLogger::GetInstance();
    return logger->GetRingRecord((logger->GetRingIndex() + LFileLogger::kRingSize - 1) % LFileLogger::kRingSize);
}

// ---- A frame window that records its handler calls -------------------------------

struct Call {
    std::string what;  // the handler's name without "On"
    LShiftState shift;
    LPoint point;
    int delta = 0;
    unsigned value = 0;    // virtual key or timer id
    bool focused = false;  // IsFocused() during the call
    HWND capture = 0;      // GetCapture() during the call
};

class RecordingFrame : public LFrameObject {
public:
    using LFrameObject::LFrameObject;

    std::vector<Call> calls;

    size_t Count(const std::string& what) const
    {
        size_t n = 0;
        for (const Call& c : calls)
            n += c.what == what ? 1 : 0;
        return n;
    }
    // The calls of these handlers, in order.
    std::vector<Call> Only(std::initializer_list<const char*> names) const
    {
        std::vector<Call> out;
        for (const Call& c : calls) {
            for (const char* name : names) {
                if (c.what == name)
                    out.push_back(c);
            }
        }
        return out;
    }

    void OnCreate() override { Note("Create"); }
    void OnDestroy() override { Note("Destroy"); }
    void OnSize() override { Note("Size"); }
    // value: 1 when the paint device context is there.
    void OnPaint(HDC dc) override { Note("Paint", {}, {}, 0, dc != nullptr ? 1u : 0u); }
    void OnSetFocus() override { Note("SetFocus"); }
    void OnKillFocus() override { Note("KillFocus"); }
    void OnMouseDown(const LShiftState& s, const LPoint& p) override { Note("MouseDown", s, p); }
    void OnMouseUp(const LShiftState& s, const LPoint& p) override { Note("MouseUp", s, p); }
    void OnMouseMove(const LShiftState& s, const LPoint& p) override { Note("MouseMove", s, p); }
    void OnDblClick(const LShiftState& s, const LPoint& p) override { Note("DblClick", s, p); }
    void OnMouseWheel(const LShiftState& s, int delta, const LPoint& p) override { Note("MouseWheel", s, p, delta); }
    void OnKeyDown(const LShiftState& s, unsigned key) override { Note("KeyDown", s, {}, 0, key); }
    void OnKeyUp(const LShiftState& s, unsigned key) override { Note("KeyUp", s, {}, 0, key); }
    void OnTimer(unsigned id) override
    {
        Note("Timer", {}, {}, 0, id);
        if (throwOnTimer)
            throwOnTimer();
    }

    std::function<void()> throwOnTimer;

private:
    void Note(const char* what, LShiftState s = {}, LPoint p = {}, int delta = 0, unsigned value = 0)
    {
        calls.push_back(Call{what, s, p, delta, value, IsFocused(), GetCapture()});
    }
};

}  // namespace frametest
