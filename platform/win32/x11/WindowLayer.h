// Internals shared by the window layer's files: the calling thread's state
// (its X connection, its queue of retrieved messages, timers, input state)
// and the steps of the message loop that several calls take.
#pragma once

#include "platform/win32/x11/MessageQueue.h"
#include "platform/win32/x11/WinGdi.h"
#include "platform/win32/x11/WinUser.h"
#include "platform/win32/x11/WindowTable.h"
#include "platform/win32/x11/X11Connection.h"

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace win32::detail {

using Clock = std::chrono::steady_clock;

// A message taken from the posted queue or made from an X event, waiting to
// be retrieved. Mouse messages first ask the window for its cursor.
struct QueuedMessage {
    enum class CursorRequest : uint8_t { none, askFirst, askOnly };
    MSG msg{};
    CursorRequest cursor = CursorRequest::none;
    // Posted by another process (counted in ThreadState::incomingPosts).
    bool fromOtherProcess = false;
};

struct ThreadTimer {
    HWND hwnd = 0;
    uint32_t id = 0;
    uint32_t intervalMs = 0;
    Clock::time_point due;
    TIMERPROC proc = nullptr;
};

// A window of another process that this thread posts or sends to. Its
// destruction is watched (StructureNotify), so that later posts need no
// round trip to learn that it is gone.
struct ForeignWindow {
    int sendWaiters = 0;
    bool watched = false;
    bool dead = false;
    // The serial from which news of the window is about this window: X
    // reuses ids, and older news may be about an earlier window of that id.
    unsigned long watchSerial = 0;
};

// The last button press, for double clicks.
struct ClickRecord {
    HWND hwnd = 0;
    unsigned button = 0;
    unsigned long time = 0;  // X server time, milliseconds
    int xRoot = 0;
    int yRoot = 0;
};

class ThreadState {
public:
    // The calling thread's state, made on first use.
    static ThreadState& Current();

    ThreadState();
    ~ThreadState();
    ThreadState(const ThreadState&) = delete;
    ThreadState& operator=(const ThreadState&) = delete;

    // The thread's X connection, opened on first use; nullptr when there is
    // no display or the connection was lost.
    x11::Connection* connection();
    // The same without opening one.
    x11::Connection* openConnection() const;
    // The connection was open and the server has gone.
    bool connectionLost() const;

    const DWORD tid;
    const std::shared_ptr<ThreadQueue> queue;

    std::deque<QueuedMessage> pending;
    // Sends from other processes waiting to be served, at most
    // kMaxIncomingSends; overflowLogged is set once an over-cap send of the
    // current burst was reported, and cleared when the queue has drained.
    std::deque<XClientMessageEvent> incomingSends;
    bool incomingOverflowLogged = false;
    // Posts from other processes in pending, at most kMaxIncomingPosts;
    // the same report once per burst.
    size_t incomingPosts = 0;
    bool incomingPostsOverflowLogged = false;
    // Answers to sends of other processes wait in Xlib's buffer.
    bool repliesUnflushed = false;
    std::set<uint32_t> awaitedReplies;
    std::map<uint32_t, LRESULT> replies;
    uint32_t nextSendSequence = 1;

    std::vector<ThreadTimer> timers;
    uint32_t nextThreadTimerId = 1;

    std::map<XID, ForeignWindow> foreign;
    Clock::time_point lastDeathCheck;

    // CollectArrivals found the X socket empty, and the request number then:
    // while no request has gone out since and Xlib's queue is empty, nothing
    // can have been read from the socket behind poll()'s back.
    bool xDrained = false;
    unsigned long xDrainedRequest = 0;

    ClickRecord lastClick;
    HWND capture = 0;
    HWND pointerWindow = 0;
    HCURSOR cursor = nullptr;

    bool quitPosted = false;
    int quitCode = 0;
    bool lossHandled = false;

private:
    std::unique_ptr<x11::Connection> connection_;
    bool connectionTried_ = false;
};

// --- Window.cpp ---
std::string ToUtf8(const std::u16string& text);
// The text up to its terminator, at most maxUnits units; empty for NULL.
std::u16string ReadWideText(LPCWSTR text, size_t maxUnits);
// Sets WM_NAME and _NET_WM_NAME.
void SetWindowTitle(x11::Connection& c, Window window, const std::u16string& title);
// Calls the window's procedure on this thread; 0 when the window is gone.
LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The window is in the table and belongs to the calling thread.
bool IsWindowOfThread(HWND hwnd, DWORD tid);
// Whether the window exists on the server, for windows of any client.
bool ExistsOnServer(Display* display, HWND hwnd);
// Maps or unmaps the X window to match its visibility and size (under the
// table lock).
void SyncMapStateLocked(Display* display, WindowEntry& entry);

// --- WindowDestroy.cpp ---
// WM_DESTROY and WM_NCDESTROY to hwnd and its descendants of this thread,
// then their removal; the X window is destroyed when it still exists.
void RunDestroySequence(ThreadState& t, HWND hwnd, bool destroyOnServer);
void OnDestroyNotify(ThreadState& t, const XDestroyWindowEvent& event);
// The thread is ending: its windows leave the table without messages.
void ForgetThreadWindows(ThreadState& t);
// The server has gone, and the thread's windows with it: they get their
// WM_DESTROY and WM_NCDESTROY.
void OnConnectionLost(ThreadState& t);

// --- WindowGeometry.cpp ---
void OnConfigureNotify(ThreadState& t, const XConfigureEvent& event);
void OnExpose(ThreadState& t, const XExposeEvent& event);

// --- WindowEvents.cpp ---
// Turns one X event into queued messages, served sends, replies or state.
void HandleXEvent(ThreadState& t, XEvent& event);

// --- Input.cpp ---
void OnInputEvent(ThreadState& t, const XEvent& event);

// --- WindowCursor.cpp ---
// DefWindowProcW's WM_SETCURSOR: the class cursor on the window.
BOOL SetClassCursor(HWND hwnd);

// --- Gdi.cpp ---
void FreeOwnDC(HDC dc);
// The thread's connection closes: its device contexts stop being live.
void ForgetDeviceContexts(Display* display);

// --- MessageLoop.cpp ---
// The filter of GetMessageW and PeekMessageW: a window with its children
// (0: every window and the thread; -1: thread messages only) and a range of
// messages (0, 0: all).
struct MessageFilter {
    HWND hwnd = 0;
    UINT min = 0;
    UINT max = 0;

    bool AcceptsMessage(UINT message) const;
    bool AcceptsWindow(HWND window) const;
    bool Accepts(const MSG& msg) const { return AcceptsMessage(msg.message) && AcceptsWindow(msg.hwnd); }
};

// A message stamped with the tick count.
MSG MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Moves what has arrived (posts of other threads, X events) into the
// thread's queues. Never blocks.
void CollectArrivals(ThreadState& t);
// Blocks until something may have arrived, or for timeoutMs (-1: no limit).
void WaitForArrivals(ThreadState& t, int timeoutMs);

// --- MessagePost.cpp ---
// Whether a message from another process may reach a window procedure: only
// one that the process allowed (ChangeWindowMessageFilter), never one below
// WM_USER. Any client of the display can post: a foreign WM_CLOSE, WM_QUIT,
// WM_COMMAND or WM_TIMER would end the program or run its timer work, and
// the controls' messages carry pointers that would name addresses in
// someone else's memory.
bool AcceptsFromOtherProcess(UINT message);
// The most posts from other processes a thread keeps waiting; one beyond
// them is dropped.
constexpr size_t kMaxIncomingPosts = 4096;
// A post from another process arrived: queued when its message is allowed
// and fewer than kMaxIncomingPosts wait, dropped otherwise.
void OnPostedClientMessage(ThreadState& t, const XClientMessageEvent& event);
XClientMessageEvent MakeClientMessage(Window target, Atom type, long l0, long l1, long l2, long l3, long l4);
// Keeps the thread's watch list of foreign windows short.
void LimitForeignWindows(ThreadState& t, Display* display);
// Records the deaths the thread has learned of (DestroyNotify, BadWindow).
void NoteForeignDeaths(ThreadState& t);
// The window died, as learned from news with this serial.
void MarkForeignDead(ThreadState& t, XID window, unsigned long serial);

// --- MessageSend.cpp ---
// Serves every message sent to this thread's windows that is waiting.
// True when one was served.
bool ServeSentMessages(ThreadState& t);
// Sends out the answers to other processes' sends that wait in Xlib's
// buffer.
void FlushReplies(ThreadState& t);
// The most sends from other processes a thread keeps waiting; one beyond
// them is answered 0 at once.
constexpr size_t kMaxIncomingSends = 4096;
// A send from another process arrived: queued when it may be served, answered
// 0 at once when its message is refused, its window is not one of this
// thread's, or the queue is full.
void OnSentClientMessage(ThreadState& t, const XClientMessageEvent& event);
void OnReplyClientMessage(ThreadState& t, const XClientMessageEvent& event);

// --- MessageTimer.cpp ---
// The first due timer that passes the filter, as a WM_TIMER message; when
// remove is set its next period starts now.
bool TakeDueTimer(ThreadState& t, const MessageFilter& filter, bool remove, MSG* out);
// Milliseconds until the next timer is due; -1 without timers.
int MillisecondsToNextTimer(const ThreadState& t);
TIMERPROC FindTimerProc(const ThreadState& t, HWND hwnd, uint32_t id);
void ForgetTimers(ThreadState& t, const std::vector<HWND>& windows);

}  // namespace win32::detail
