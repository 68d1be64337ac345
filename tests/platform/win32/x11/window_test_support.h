// Helpers for the window layer's tests: a recording window procedure, message
// pumping with deadlines, a second raw X client in the test process (a
// "foreign" client), helper processes, and a lock around injected input.
#pragma once

#include "platform/win32/x11/WinGdi.h"
#include "platform/win32/x11/WinUser.h"
#include "tests/support/eventually.h"
#include "tests/support/input_lock.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

namespace wintest {

// Whether the tests can open the X display named by DISPLAY.
bool HasDisplay();

#define WINTEST_REQUIRE_DISPLAY()           \
    do {                                    \
        if (!::wintest::HasDisplay())       \
            GTEST_SKIP() << "no X display"; \
    } while (0)

struct Record {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// What RecordingProc received on the calling thread, in order.
std::vector<Record>& Log();
// The messages of the log (optionally of one window), in order.
std::vector<UINT> Messages(HWND hwnd = 0);
size_t Count(UINT message, HWND hwnd = 0);
// (window, message) of the records of these messages, in order.
std::vector<std::pair<HWND, UINT>> Sequence(std::initializer_list<UINT> messages);
// The records of one message (optionally of one window), in order.
std::vector<Record> Records(UINT message, HWND hwnd = 0);

// Records the message, then gives DefWindowProcW's answer. A hook set for the
// calling thread may answer instead (it returns true and sets the result).
LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
using Hook = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;
void SetHook(Hook hook);

// A class with RecordingProc and the given class style, registered once per
// process and style; the arrow cursor is its cursor.
LPCWSTR RecordingClass(UINT style = 0);

// A window of RecordingClass(classStyle).
HWND MakeWindow(DWORD style, int x, int y, int width, int height, HWND parent = 0, UINT classStyle = 0);

// Pumps the calling thread's messages for ms milliseconds.
void PumpFor(int ms);
// Pumps until done() holds or the time is up (testsupport::EventuallyBetween);
// returns done().
bool PumpUntil(const std::function<bool()>& done,
               int timeoutMs = static_cast<int>(testsupport::kEventuallyLimit.count()));

// After the parent of child was destroyed by someone else: waits for the
// destruction messages of child and its child grandchild and checks their
// order (parents first, then children; WM_NCDESTROY the other way round),
// and that both handles are dead.
void ExpectDestroyedFromOutside(HWND child, HWND grandchild);

// Removes every window of the calling thread that the tests made, and what is
// queued.
void CleanUpThread();

// A fixture for tests that need the display: skipped without one, and the
// thread's windows and queue cleaned up afterwards.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override { WINTEST_REQUIRE_DISPLAY(); }
    void TearDown() override { CleanUpThread(); }
};

// Lets these messages come from other processes (ChangeWindowMessageFilter)
// for as long as it lives; they are refused again afterwards.
class AllowFromOthers {
public:
    explicit AllowFromOthers(std::initializer_list<UINT> messages);
    ~AllowFromOthers();
    AllowFromOthers(const AllowFromOthers&) = delete;
    AllowFromOthers& operator=(const AllowFromOthers&) = delete;

private:
    std::vector<UINT> messages_;
};

// A second X connection of the test process: its windows are foreign to the
// layer, as another program's would be.
class ForeignClient {
public:
    ForeignClient();
    ~ForeignClient();
    ForeignClient(const ForeignClient&) = delete;
    ForeignClient& operator=(const ForeignClient&) = delete;

    HWND CreateWindow(int x, int y, int width, int height, bool mapped, HWND parent = 0);
    void Destroy(HWND window);
    void MoveResize(HWND window, int x, int y, int width, int height);
    // Server-side facts about any window.
    std::string ClassName(HWND window);
    std::string Title(HWND window);  // _NET_WM_NAME, UTF-8
    bool Mapped(HWND window);
    void Geometry(HWND window, int* width, int* height);
    void Sync();
    // Sends a client message of the layer's post or send atom.
    void SendClientMessage(HWND target, const char* atom, long l0, long l1, long l2, long l3 = 0, long l4 = 0);
    // count of those at once, l3 numbering them from 1, written as fast as
    // the connection takes them; returns when the server has taken all.
    void Flood(HWND target, const char* atom, long l0, long l1, long l2, long count, long l4 = 0);
    // The results of the layer's replies ("L_WIN32_REPLY") that have come to
    // this client's windows since the last call, in order; never blocks.
    std::vector<long> TakeReplies();
    void* display() const { return display_; }

private:
    void* display_;
};

// A helper process: this test binary started again in one peer mode.
// Its stdout is read line by line; the calling thread pumps messages while
// it waits.
class Peer {
public:
    explicit Peer(const std::string& mode, const std::string& args = "");
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // The next line without its end; "" when none comes in time or the peer
    // has gone.
    std::string ReadLine(int timeoutMs = 10000);
    // The next line when a whole one has come; "" at once otherwise. Pumps
    // nothing, so that a caller can pump with the layer's own wait.
    std::string TakeLine();
    // Reads lines until one starts with prefix; returns it ("" on timeout).
    std::string ReadLineStartingWith(const std::string& prefix, int timeoutMs = 10000);
    void Kill();
    // Waits for the peer's end; its exit status, or -1.
    int Wait();
    pid_t pid() const { return pid_; }

private:
    // Moves the next whole line out of the buffer; false when none is there.
    bool TakeBufferedLine(std::string* line);
    // Appends what the peer wrote, waiting up to timeoutMs for it.
    void ReadAvailable(int timeoutMs);

    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// A peer mode: the function runs in the helper process in place of the
// tests; what it returns is the process's exit status. Define one at
// namespace scope in a test file: the static object starts the mode when
// this process is that peer.
class PeerMode {
public:
    PeerMode(const char* name, int (*main)(const std::vector<std::string>& args));
};
// Writes one line to the peer's stdout.
void PeerSay(const std::string& line);

// Held around injected input (XTest): tests of several processes share the
// display's pointer and keyboard.
using InputLock = xtest::InputLock;

// A window id that no client has: made on a raw connection and destroyed.
HWND DeadWindowId();

}  // namespace wintest
