// Mouse, wheel and keys: the translation rules on their own, then real input
// injected into the server (XTest), as a user's would arrive.
#include "platform/win32/types/Ids.h"
#include "platform/win32/x11/WinUser.h"

#include "window_test_support.h"

#include <gtest/gtest.h>

#include "platform/win32/x11/Input.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <memory>

using wintest::Count;
using wintest::Log;
using wintest::MakeWindow;
using wintest::Records;

namespace {

using win32::detail::ClickRecord;

// The cases show a second click counts as a double click only with the same window and button,
// less than 500 ms later, and less than 5 px away on each axis.
TEST(InputTranslationTest, DoubleClicksNeedTheSameButtonWindowTimeAndPlace)
{
    const ClickRecord first{0x100, 1, 1000, 50, 50};
    struct Case {
        const char* what;
        ClickRecord second;
        bool doubleClick;
    };
    const Case cases[] = {
        {"at once, same place", {0x100, 1, 1000, 50, 50}, true},
        {"499 ms later, 4 px away each way", {0x100, 1, 1499, 54, 46}, true},
        {"500 ms later", {0x100, 1, 1500, 50, 50}, false},
        {"5 px to the side", {0x100, 1, 1100, 55, 50}, false},
        {"5 px up", {0x100, 1, 1100, 50, 45}, false},
        {"another button", {0x100, 3, 1100, 50, 50}, false},
        {"another window", {0x200, 1, 1100, 50, 50}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(win32::detail::IsDoubleClick(first, c.second), c.doubleClick);
    }
    // Two default records are no double click; in the next check 0xFFFFFF00 then 0x10 lie 272 ms
    // apart across the wrap (0x100 + 0x10), so the time difference must be taken modulo 2^32.
    EXPECT_FALSE(win32::detail::IsDoubleClick(ClickRecord{}, ClickRecord{}));
    // Server times wrap at 32 bits.
    EXPECT_TRUE(
        win32::detail::IsDoubleClick(ClickRecord{0x100, 1, 0xFFFFFF00u, 0, 0}, ClickRecord{0x100, 1, 0x10, 0, 0}));
}

// Only Shift, Control and the first three button bits have MK_ flags; the last case shows Mod1Mask
// and LockMask are dropped.
TEST(InputTranslationTest, StateBitsBecomeMouseKeys)
{
    const struct {
        unsigned state;
        WPARAM keys;
    } cases[] = {
        {0, 0},
        {ShiftMask, MK_SHIFT},
        {ControlMask, MK_CONTROL},
        {Button1Mask, MK_LBUTTON},
        {Button2Mask, MK_MBUTTON},
        {Button3Mask, MK_RBUTTON},
        {ShiftMask | ControlMask | Button1Mask | Button3Mask | Mod1Mask | LockMask,
         MK_SHIFT | MK_CONTROL | MK_LBUTTON | MK_RBUTTON},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win32::detail::MouseKeysFromState(c.state), c.keys) << c.state;
}

// Letters map to their uppercase character and digits to their own character, keysyms without a
// virtual key such as XK_eacute and XK_KP_1 give 0, and each mapped key must map back through
// KeysymsOfVirtualKey.
TEST(InputTranslationTest, KeysymsBecomeVirtualKeys)
{
    const struct {
        KeySym keysym;
        UINT virtualKey;
    } cases[] = {
        {XK_a, 'A'},
        {XK_Z, 'Z'},
        {XK_0, '0'},
        {XK_9, '9'},
        {XK_F1, VK_F1},
        {XK_F12, VK_F1 + 11},
        {XK_F24, VK_F24},
        {XK_Left, VK_LEFT},
        {XK_Up, VK_UP},
        {XK_Right, VK_RIGHT},
        {XK_Down, VK_DOWN},
        {XK_Return, VK_RETURN},
        {XK_Escape, VK_ESCAPE},
        {XK_Tab, VK_TAB},
        {XK_BackSpace, VK_BACK},
        {XK_Delete, VK_DELETE},
        {XK_Home, VK_HOME},
        {XK_End, VK_END},
        {XK_Prior, VK_PRIOR},
        {XK_Next, VK_NEXT},
        {XK_Shift_L, VK_SHIFT},
        {XK_Shift_R, VK_SHIFT},
        {XK_Control_R, VK_CONTROL},
        {XK_Alt_L, VK_MENU},
        {XK_space, VK_SPACE},
        {XK_Insert, VK_INSERT},
        {XK_eacute, 0},
        {XK_KP_1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(win32::detail::VirtualKeyFromKeysym(c.keysym), c.virtualKey) << c.keysym;
        if (c.virtualKey != 0) {
            auto keysyms = win32::detail::KeysymsOfVirtualKey(c.virtualKey);
            // The reverse lookup of 'Z' is expected to list the lowercase XK_z rather than XK_Z.
            EXPECT_NE(std::find(keysyms.begin(), keysyms.end(), c.keysym == XK_Z ? XK_z : c.keysym), keysyms.end())
                << c.keysym;
        }
    }
}

// The exact layout mouse messages carry: x in the low 16 bits, y in the next
// 16, each as a two's-complement 16-bit value, the rest zero; coordinates
// beyond 16 bits keep only their low half, as on the original platform.
TEST(InputTranslationTest, PointsArePackedAsSignedHalves)
{
    // For example -150 is 0xFF6A and 760 is 0x02F8, giving 0x02F8FF6A; 65541 keeps 0x0005 and
    // -65543 keeps 0xFFF9.
    const struct {
        int x, y;
        uint64_t packed;
    } cases[] = {
        {0, 0, 0x00000000u},
        {50, 30, 0x001E0032u},
        {-150, 760, 0x02F8FF6Au},
        {-1, -1, 0xFFFFFFFFu},
        {32767, -32768, 0x80007FFFu},
        {65536 + 5, -65536 - 7, 0xFFF90005u},
    };
    for (const auto& c : cases) {
        const LPARAM packed = win32::detail::PackPoint(c.x, c.y);
        // Compared as 64 bits, so a value sign-extended beyond bit 31 would fail where LPARAM is
        // wider.
        EXPECT_EQ(static_cast<uint64_t>(packed), c.packed) << c.x << "," << c.y;
    }
}

// Injected input: the pointer and keyboard are the display's, shared by every
// process that injects; the lock keeps them apart.
class InputTest : public wintest::WindowFixture {
protected:
    // A skipped fixture returns before taking the lock; the lock is taken before the injecting
    // client connects, and the test is skipped when the server has no XTest.
    void SetUp() override
    {
        WindowFixture::SetUp();
        if (IsSkipped())
            return;
        lock_ = std::make_unique<wintest::InputLock>();
        injector_ = std::make_unique<wintest::ForeignClient>();
        int major = 0, minor = 0, event = 0, error = 0;
        // Queried on the injector's connection, the one every fake event goes out on.
        if (!XTestQueryExtension(Display(), &event, &error, &major, &minor))
            GTEST_SKIP() << "no XTest";
    }

    void TearDown() override
    {
        // Only once SetUp made the injector: buttons 1 to 5, Shift_L and Control_L are released in
        // case a test left them down on the shared devices.
        if (injector_) {
            for (unsigned button = 1; button <= 5; ++button)
                XTestFakeButtonEvent(Display(), button, False, 0);
            for (KeySym k : {XK_Shift_L, XK_Control_L})
                KeyEvent(k, false);
            // Makes the server act on the releases before the fixture and the lock go.
            XSync(Display(), False);
        }
        WindowFixture::TearDown();
        injector_.reset();
        // The lock goes last, so no other process injects before these releases have reached the
        // server.
        lock_.reset();
    }

    ::Display* Display() { return static_cast<::Display*>(injector_->display()); }

    // A visible top-level window, once the server shows it.
    HWND ShownWindow(int x, int y, int width, int height, UINT classStyle = 0)
    {
        // The first WM_PAINT shows the server has mapped and exposed the window.
        HWND hwnd = MakeWindow(WS_VISIBLE, x, y, width, height, 0, classStyle);
        EXPECT_TRUE(wintest::PumpUntil([&] { return Count(WM_PAINT, hwnd) > 0; })) << "never exposed";
        return hwnd;
    }
    // The same with the pointer moved over it to (px, py) on the screen.
    HWND WindowUnderPointer(int x, int y, int width, int height, int px, int py)
    {
        HWND hwnd = ShownWindow(x, y, width, height);
        MoveTo(px, py);
        // Waiting for the move makes sure the pointer is known over this window before the test
        // goes on.
        EXPECT_TRUE(Got(WM_MOUSEMOVE, 1, hwnd));
        return hwnd;
    }

    void MoveTo(int x, int y)
    {
        // Screen -1 moves the pointer on its current screen; the XSync after every fake event
        // makes the server process it before the test goes on.
        XTestFakeMotionEvent(Display(), -1, x, y, 0);
        XSync(Display(), False);
    }
    void Button(unsigned button, bool down)
    {
        XTestFakeButtonEvent(Display(), button, down ? True : False, 0);
        XSync(Display(), False);
    }
    void Click(unsigned button)
    {
        Button(button, true);
        Button(button, false);
    }
    void KeyEvent(KeySym keysym, bool down)
    {
        // The keysym is sent as the keycode the server's keyboard map gives for it.
        XTestFakeKeyEvent(Display(), XKeysymToKeycode(Display(), keysym), down ? True : False, 0);
        XSync(Display(), False);
    }
    // Waits until the window has count records of the message.
    bool Got(UINT message, size_t count, HWND hwnd = 0)
    {
        return wintest::PumpUntil([&] { return Count(message, hwnd) >= count; });
    }

    // Held for the whole test so injected input from other processes cannot interleave with this
    // test's.
    std::unique_ptr<wintest::InputLock> lock_;
    std::unique_ptr<wintest::ForeignClient> injector_;
};

TEST_F(InputTest, ButtonsGiveDownAndUpWithTheirBitsAndClientPoints)
{
    HWND hwnd = WindowUnderPointer(1000, 700, 200, 150, 1050, 730);
    const struct {
        unsigned button;
        UINT down;
        WPARAM bit;
    } cases[] = {{1, WM_LBUTTONDOWN, MK_LBUTTON}, {2, WM_MBUTTONDOWN, MK_MBUTTON}, {3, WM_RBUTTONDOWN, MK_RBUTTON}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        Log().clear();
        Click(c.button);
        // c.down + 1 is the matching up message for each of the three buttons; waiting for it
        // means both records are in.
        ASSERT_TRUE(Got(c.down + 1, 1, hwnd));
        auto down = Records(c.down, hwnd);
        ASSERT_EQ(down.size(), 1u);
        EXPECT_EQ(down[0].wParam, c.bit);
        // The pointer at (1050, 730) over the window at (1000, 700) gives the client point (50,
        // 30).
        EXPECT_EQ(down[0].lParam, MAKELPARAM(50, 30));
        // On release the button's own bit is gone, so with nothing else held the up message
        // carries 0.
        EXPECT_EQ(Records(c.down + 1, hwnd)[0].wParam, 0u);
    }

    // Modifiers, and moves while a button is held.
    Log().clear();
    KeyEvent(XK_Control_L, true);
    Button(1, true);
    MoveTo(1060, 735);
    Button(1, false);
    KeyEvent(XK_Control_L, false);
    ASSERT_TRUE(Got(WM_LBUTTONUP, 1, hwnd));
    EXPECT_EQ(Records(WM_LBUTTONDOWN, hwnd)[0].wParam, MK_LBUTTON | MK_CONTROL);
    auto moves = Records(WM_MOUSEMOVE, hwnd);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().wParam, MK_LBUTTON | MK_CONTROL);
    // (1060, 735) minus the origin (1000, 700) gives (60, 35).
    EXPECT_EQ(moves.back().lParam, MAKELPARAM(60, 35));
    // The up message has lost MK_LBUTTON but keeps MK_CONTROL, released only afterwards.
    EXPECT_EQ(Records(WM_LBUTTONUP, hwnd)[0].wParam, MK_CONTROL);
}

TEST_F(InputTest, TheWheelGivesSignedStepsAtScreenPoints)
{
    // Partly left of the screen: its client x is the screen x + 150.
    HWND hwnd = WindowUnderPointer(-150, 700, 400, 150, 100, 760);
    const struct {
        unsigned button;
        bool shift;
        int delta;
    } cases[] = {{4, false, WHEEL_DELTA}, {5, false, -WHEEL_DELTA}, {4, true, WHEEL_DELTA}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        Log().clear();
        if (c.shift)
            KeyEvent(XK_Shift_L, true);
        Click(c.button);
        if (c.shift)
            KeyEvent(XK_Shift_L, false);
        ASSERT_TRUE(Got(WM_MOUSEWHEEL, 1, hwnd));
        // Pumps a little longer so that a message wrongly made from the release would arrive
        // before the count.
        wintest::PumpFor(20);
        auto wheel = Records(WM_MOUSEWHEEL, hwnd);
        ASSERT_EQ(wheel.size(), 1u) << "a release of a wheel button is nothing";
        EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[0].wParam), c.delta);
        EXPECT_EQ(GET_KEYSTATE_WPARAM(wheel[0].wParam), c.shift ? MK_SHIFT : 0u);
        POINT point{GET_X_LPARAM(wheel[0].lParam), GET_Y_LPARAM(wheel[0].lParam)};
        EXPECT_EQ(point.x, 100);
        // Unlike button messages, the wheel's lParam holds the screen point (100, 760), not a
        // client one.
        EXPECT_EQ(point.y, 760);
        ASSERT_TRUE(ScreenToClient(hwnd, &point));
        EXPECT_EQ(point.x, 250);
        // 100 + 150 gives 250 and 760 - 700 gives 60.
        EXPECT_EQ(point.y, 60);
        // A wheel button must produce no button-down messages as well.
        EXPECT_EQ(Count(WM_LBUTTONDOWN) + Count(WM_MBUTTONDOWN) + Count(WM_RBUTTONDOWN), 0u);
    }
}

TEST_F(InputTest, DoubleClicksOnlyForClassesThatAskForThem)
{
    const struct {
        const char* what;
        UINT classStyle;
        int secondX;
        int pauseMs;
        // Expected left-button messages for one click, then two more at secondX after pauseMs;
        // when the second is 10 px off or 600 ms late, the third pairs with it as the double
        // click.
        std::vector<UINT> messages;
    } cases[] = {
        {"quick, double-click class",
         CS_DBLCLKS,
         1050,
         0,
         {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {"quick, plain class",
         0,
         1050,
         0,
         {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {"too far apart",
         CS_DBLCLKS,
         1060,
         0,
         {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        {"too slow",
         CS_DBLCLKS,
         1050,
         600,
         {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HWND hwnd = ShownWindow(1000, 700, 200, 150, c.classStyle);
        MoveTo(1050, 730);
        Click(1);
        if (c.pauseMs > 0)
            Sleep(static_cast<DWORD>(c.pauseMs));
        MoveTo(c.secondX, 730);
        Click(1);
        Click(1);
        // Three ups mean all three clicks have been handled.
        ASSERT_TRUE(Got(WM_LBUTTONUP, 3, hwnd));
        std::vector<UINT> buttons;
        for (UINT m : wintest::Messages(hwnd)) {
            // WM_LBUTTONDOWN, WM_LBUTTONUP and WM_LBUTTONDBLCLK are consecutive, so this keeps
            // only left-button messages.
            if (m >= WM_LBUTTONDOWN && m <= WM_LBUTTONDBLCLK)
                buttons.push_back(m);
        }
        EXPECT_EQ(buttons, c.messages);
        EXPECT_EQ(Records(WM_LBUTTONUP, hwnd).back().wParam, 0u);
        DestroyWindow(hwnd);
        // Each case gets a fresh window of its own class style and an empty log, so the next case
        // sees only its own messages.
        Log().clear();
    }
}

TEST_F(InputTest, KeysGiveVirtualKeysAndTheirStateNow)
{
    HWND hwnd = ShownWindow(1000, 700, 200, 150);
    MoveTo(1050, 730);
    // The pointer is moved over the window first, and focus is awaited as WM_SETFOCUS before any
    // key is sent.
    SetFocus(hwnd);
    ASSERT_TRUE(Got(WM_SETFOCUS, 1, hwnd));
    ASSERT_EQ(GetFocus(), hwnd);

    KeyEvent(XK_Shift_L, true);
    // GetAsyncKeyState shows the key at once, before any message is pumped; 0x8000 means down.
    EXPECT_NE(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
    EXPECT_EQ(GetAsyncKeyState(VK_CONTROL) & 0x8000, 0);
    KeyEvent(XK_a, true);
    KeyEvent(XK_a, false);
    KeyEvent(XK_Shift_L, false);
    // After the release the whole value is 0.
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
    ASSERT_TRUE(Got(WM_KEYUP, 2, hwnd));
    using Step = std::pair<HWND, UINT>;
    EXPECT_EQ(wintest::Sequence({WM_KEYDOWN, WM_KEYUP}),
              (std::vector<Step>{{hwnd, WM_KEYDOWN}, {hwnd, WM_KEYDOWN}, {hwnd, WM_KEYUP}, {hwnd, WM_KEYUP}}));
    std::vector<WPARAM> keys;
    for (const auto& r : Log()) {
        if (r.message == WM_KEYDOWN || r.message == WM_KEYUP)
            keys.push_back(r.wParam);
    }
    // Shift does not change the letter's virtual key: both messages carry 'A'.
    EXPECT_EQ(keys, (std::vector<WPARAM>{VK_SHIFT, 'A', 'A', VK_SHIFT}));
    // A key-up sets bit 30, the key was down before, and bit 31, the transition.
    EXPECT_EQ(static_cast<DWORD>(Records(WM_KEYUP, hwnd)[0].lParam) & 0xC0000000u, 0xC0000000u);
    // The first key-down has both those bits clear and a repeat count of 1 in the low 16 bits.
    EXPECT_EQ(static_cast<DWORD>(Records(WM_KEYDOWN, hwnd)[0].lParam) & 0xC000FFFFu, 1u);

    const struct {
        KeySym keysym;
        WPARAM virtualKey;
    } others[] = {{XK_F5, VK_F1 + 4}, {XK_Return, VK_RETURN}, {XK_Left, VK_LEFT}, {XK_Next, VK_NEXT}, {XK_5, '5'}};
    for (const auto& k : others) {
        Log().clear();
        KeyEvent(k.keysym, true);
        KeyEvent(k.keysym, false);
        ASSERT_TRUE(Got(WM_KEYUP, 1, hwnd));
        EXPECT_EQ(Records(WM_KEYDOWN, hwnd)[0].wParam, k.virtualKey);
    }
}

TEST_F(InputTest, CaptureTakesThePointerAndFocusMovesBetweenOurWindows)
{
    // b lies left of a, so that both fit on any screen of at least
    // 1280x1024 and the captured moves over b are negative client points of a.
    HWND a = ShownWindow(1000, 700, 200, 150);
    HWND b = ShownWindow(750, 700, 150, 150);
    HWND hidden = MakeWindow(0, 1000, 900, 50, 50);

    // SetCapture returns the window that held the capture before, none here.
    EXPECT_EQ(SetCapture(a), 0u);
    EXPECT_EQ(GetCapture(), a);
    Log().clear();
    MoveTo(800, 760);
    ASSERT_TRUE(Got(WM_MOUSEMOVE, 1, a));
    const LPARAM captured = Records(WM_MOUSEMOVE, a).back().lParam;
    // 800 - 1000 gives -200 and 760 - 700 gives 60: captured moves keep the capturing window's
    // client coordinates even outside it.
    EXPECT_EQ(GET_X_LPARAM(captured), -200) << "relative to the capturing window";
    EXPECT_EQ(GET_Y_LPARAM(captured), 60);
    // While a holds the capture, b, under the pointer, gets no move.
    EXPECT_EQ(Count(WM_MOUSEMOVE, b), 0u);
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), 0u);
    MoveTo(810, 760);
    // Once released, a move over b goes to b.
    EXPECT_TRUE(Got(WM_MOUSEMOVE, 1, b));

    Log().clear();
    SetFocus(a);
    ASSERT_TRUE(Got(WM_SETFOCUS, 1, a));
    // SetFocus returns the window that had focus, and that window gets WM_KILLFOCUS.
    EXPECT_EQ(SetFocus(b), a);
    ASSERT_TRUE(Got(WM_SETFOCUS, 1, b));
    EXPECT_EQ(Count(WM_KILLFOCUS, a), 1u);
    EXPECT_EQ(GetFocus(), b);
    // hidden was made without WS_VISIBLE.
    EXPECT_EQ(SetFocus(hidden), 0u) << "a window that is not shown cannot take it";
    EXPECT_EQ(GetFocus(), b);
    // SetFocus(0) clears the focus and returns the window that had it.
    EXPECT_EQ(SetFocus(0), b);
    EXPECT_EQ(GetFocus(), 0u);
}

TEST_F(InputTest, ThePointerEnteringAsksForTheCursor)
{
    HWND hwnd = ShownWindow(1000, 700, 200, 150);
    // The pointer starts outside the window, so the next move enters it.
    MoveTo(900, 650);
    wintest::PumpFor(30);
    Log().clear();
    MoveTo(1020, 720);
    ASSERT_TRUE(Got(WM_MOUSEMOVE, 1, hwnd));
    auto order = wintest::Sequence({WM_SETCURSOR, WM_MOUSEMOVE});
    ASSERT_GE(order.size(), 2u);
    // On entry WM_SETCURSOR comes before the first WM_MOUSEMOVE.
    EXPECT_EQ(order[0], std::make_pair(hwnd, WM_SETCURSOR));
    auto asked = Records(WM_SETCURSOR, hwnd);
    EXPECT_EQ(asked[0].wParam, hwnd);
    // lParam holds the hit-test code in its low word and the message that caused the query in its
    // high word.
    EXPECT_EQ(LOWORD(static_cast<uintptr_t>(asked[0].lParam)), HTCLIENT);
    EXPECT_EQ(HIWORD(static_cast<uintptr_t>(asked[0].lParam)), WM_MOUSEMOVE);

    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    EXPECT_NE(arrow, nullptr);
    // SetCursor returns the cursor in effect, the arrow that entering the window set from its
    // class.
    EXPECT_EQ(SetCursor(nullptr), arrow) << "the class cursor was set for the window";
    SetLastError(0);
    // An id LoadCursorW does not provide gives null and ERROR_RESOURCE_NAME_NOT_FOUND.
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(32513)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

}  // namespace
