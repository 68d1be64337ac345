// Mouse, wheel, key and focus events of our windows as queued messages.
#include "platform/win32/x11/Input.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdlib>

namespace win32::detail {

namespace {

// Several keysyms may share one virtual key (left and right Shift), so the table is searched in
// both directions.
struct KeyName {
    KeySym keysym;
    UINT virtualKey;
};

// Keys outside the letter, digit and function-key ranges, which VirtualKeyFromKeysym and
// KeysymsOfVirtualKey compute instead.
constexpr KeyName kKeys[] = {
    {XK_BackSpace, VK_BACK},    {XK_Tab, VK_TAB},       {XK_Return, VK_RETURN},
    {XK_Escape, VK_ESCAPE},     {XK_space, VK_SPACE},   {XK_Prior, VK_PRIOR},
    {XK_Next, VK_NEXT},         {XK_End, VK_END},       {XK_Home, VK_HOME},
    {XK_Left, VK_LEFT},         {XK_Up, VK_UP},         {XK_Right, VK_RIGHT},
    {XK_Down, VK_DOWN},         {XK_Insert, VK_INSERT}, {XK_Delete, VK_DELETE},
    {XK_Shift_L, VK_SHIFT},     {XK_Shift_R, VK_SHIFT}, {XK_Control_L, VK_CONTROL},
    {XK_Control_R, VK_CONTROL}, {XK_Alt_L, VK_MENU},    {XK_Alt_R, VK_MENU},
    {XK_Meta_L, VK_MENU},       {XK_Meta_R, VK_MENU},
};

// Returns 0 for buttons other than the first three, and callers then drop the event.
WPARAM ButtonBit(unsigned button)
{
    switch (button) {
    case Button1:
        return MK_LBUTTON;
    case Button2:
        return MK_MBUTTON;
    case Button3:
        return MK_RBUTTON;
    default:
        return 0;
    }
}

// WM_LBUTTONDOWN, WM_MBUTTONDOWN or WM_RBUTTONDOWN; up is +1, double click +2.
UINT ButtonDownMessage(unsigned button)
{
    // Any button other than 1 and 2 gives the right-button message, so callers must filter with
    // ButtonBit first.
    return button == Button1 ? WM_LBUTTONDOWN : button == Button2 ? WM_MBUTTONDOWN : WM_RBUTTONDOWN;
}

void Push(ThreadState& t, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
          QueuedMessage::CursorRequest cursor = QueuedMessage::CursorRequest::none)
{
    t.pending.push_back(QueuedMessage{MakeMessage(hwnd, message, wParam, lParam), cursor});
}

void OnButtonPress(ThreadState& t, HWND hwnd, UINT classStyle, const XButtonEvent& event)
{
    // Button 4 is a wheel turn away from the user and button 5 one towards the user: button 5
    // gives -120, carried as 0xFF88 in the high word. Wheel messages carry screen coordinates;
    // button messages carry client coordinates.
    if (event.button == Button4 || event.button == Button5) {
        auto delta = static_cast<SHORT>(event.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA);
        WPARAM wParam = MAKEWPARAM(static_cast<WORD>(MouseKeysFromState(event.state)), static_cast<WORD>(delta));
        Push(t, hwnd, WM_MOUSEWHEEL, wParam, PackPoint(event.x_root, event.y_root));
        return;
    }
    WPARAM bit = ButtonBit(event.button);
    if (bit == 0)
        return;
    ClickRecord press{hwnd, event.button, event.time, event.x_root, event.y_root};
    UINT message = ButtonDownMessage(event.button);
    // Only CS_DBLCLKS classes get double clicks; the record is cleared after one, so a third quick
    // press starts a new pair instead of another double click.
    if ((classStyle & CS_DBLCLKS) != 0 && IsDoubleClick(t.lastClick, press)) {
        message += 2;
        t.lastClick = ClickRecord{};
    } else {
        t.lastClick = press;
    }
    // X reports the state from before the press, so the pressed button's bit is added.
    Push(t, hwnd, message, MouseKeysFromState(event.state) | bit, PackPoint(event.x, event.y));
}

void OnButtonRelease(ThreadState& t, HWND hwnd, const XButtonEvent& event)
{
    WPARAM bit = ButtonBit(event.button);
    if (bit == 0)
        return;
    // The up message is the down message plus one; the released button is still in X's state, so
    // its bit is cleared.
    Push(t,
         hwnd,
         ButtonDownMessage(event.button) + 1,
         MouseKeysFromState(event.state) & ~bit,
         PackPoint(event.x, event.y));
}

void OnMotion(ThreadState& t, HWND hwnd, const XMotionEvent& event)
{
    t.pointerWindow = hwnd;
    WPARAM keys = MouseKeysFromState(event.state);
    LPARAM point = PackPoint(event.x, event.y);
    // Moves not yet retrieved collapse into the latest one.
    if (!t.pending.empty()) {
        MSG& last = t.pending.back().msg;
        if (last.message == WM_MOUSEMOVE && last.hwnd == hwnd && last.wParam == keys) {
            last.lParam = point;
            return;
        }
    }
    // The loop sends WM_SETCURSOR for this move when it removes it.
    Push(t, hwnd, WM_MOUSEMOVE, keys, point, QueuedMessage::CursorRequest::askFirst);
}

void OnKey(ThreadState& t, HWND hwnd, XKeyEvent event)
{
    // Index 0 is the unshifted keysym, so Shift+a still gives 'A'; the event is a copy because
    // XLookupKeysym takes a non-const pointer.
    UINT virtualKey = VirtualKeyFromKeysym(XLookupKeysym(&event, 0));
    if (virtualKey == 0)
        return;
    // Repeat count 1 and the scan code; a release also sets the previous-state
    // and transition bits.
    auto lParam = static_cast<DWORD>(1u | ((event.keycode - 8u) & 0xFFu) << 16);
    if (event.type == KeyRelease)
        lParam |= 0xC0000000u;
    Push(t, hwnd, event.type == KeyPress ? WM_KEYDOWN : WM_KEYUP, virtualKey, static_cast<LPARAM>(lParam));
}

void OnFocus(ThreadState& t, HWND hwnd, const XFocusChangeEvent& event)
{
    // Focus changes caused by a grab starting or ending are not reported.
    if (event.mode != NotifyNormal && event.mode != NotifyWhileGrabbed)
        return;
    // Only the window that gains or loses the focus itself, not its ancestors.
    if (event.detail != NotifyAncestor && event.detail != NotifyInferior && event.detail != NotifyNonlinear)
        return;
    Push(t, hwnd, event.type == FocusIn ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
}

}  // namespace

// No record (hwnd 0), another window or another button is never a double click.
bool IsDoubleClick(const ClickRecord& previous, const ClickRecord& press)
{
    if (previous.hwnd == 0 || previous.hwnd != press.hwnd || previous.button != press.button)
        return false;
    // Server times are 32-bit milliseconds that wrap.
    auto elapsed = static_cast<uint32_t>(press.time - previous.time);
    return elapsed < kDoubleClickMs && std::abs(press.xRoot - previous.xRoot) <= kDoubleClickDistance &&
           std::abs(press.yRoot - previous.yRoot) <= kDoubleClickDistance;
}

// Alt and buttons 4 and 5 have no bit here.
WPARAM MouseKeysFromState(unsigned state)
{
    WPARAM keys = 0;
    if ((state & ShiftMask) != 0)
        keys |= MK_SHIFT;
    if ((state & ControlMask) != 0)
        keys |= MK_CONTROL;
    if ((state & Button1Mask) != 0)
        keys |= MK_LBUTTON;
    if ((state & Button2Mask) != 0)
        keys |= MK_MBUTTON;
    if ((state & Button3Mask) != 0)
        keys |= MK_RBUTTON;
    return keys;
}

UINT VirtualKeyFromKeysym(KeySym keysym)
{
    // Both letter cases map to the upper-case virtual key.
    if (keysym >= XK_a && keysym <= XK_z)
        return static_cast<UINT>('A' + (keysym - XK_a));
    if (keysym >= XK_A && keysym <= XK_Z)
        return static_cast<UINT>('A' + (keysym - XK_A));
    if (keysym >= XK_0 && keysym <= XK_9)
        return static_cast<UINT>('0' + (keysym - XK_0));
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return static_cast<UINT>(VK_F1 + (keysym - XK_F1));
    for (const KeyName& k : kKeys) {
        if (k.keysym == keysym)
            return k.virtualKey;
    }
    return 0;
}

std::vector<KeySym> KeysymsOfVirtualKey(UINT virtualKey)
{
    // Letters give their lower-case keysym, the one XLookupKeysym with index 0 returns.
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return {XK_a + (virtualKey - 'A')};
    if (virtualKey >= '0' && virtualKey <= '9')
        return {XK_0 + (virtualKey - '0')};
    if (virtualKey >= VK_F1 && virtualKey <= VK_F24)
        return {XK_F1 + (virtualKey - VK_F1)};
    // An unknown virtual key gives an empty list.
    std::vector<KeySym> keysyms;
    for (const KeyName& k : kKeys) {
        if (k.virtualKey == virtualKey)
            keysyms.push_back(k.keysym);
    }
    return keysyms;
}

LPARAM PackPoint(int x, int y)
{
    // Each coordinate is cut to 16 bits with its sign kept: x = -5 becomes 0xFFFB in the low word.
    return MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(x)), static_cast<WORD>(static_cast<SHORT>(y)));
}

void OnInputEvent(ThreadState& t, const XEvent& event)
{
    const auto hwnd = static_cast<HWND>(event.xany.window);
    UINT classStyle = 0;
    // Events for other threads' windows, unknown windows and windows being destroyed are dropped;
    // the class style is read while the window table is held.
    bool ours = WithWindow(hwnd, [&](WindowEntry* e) {
        if (e == nullptr || e->ownerTid != t.tid || e->destroying)
            return false;
        classStyle = e->windowClass->style;
        return true;
    });
    if (!ours)
        return;
    switch (event.type) {
    case ButtonPress:
        OnButtonPress(t, hwnd, classStyle, event.xbutton);
        return;
    case ButtonRelease:
        OnButtonRelease(t, hwnd, event.xbutton);
        return;
    case MotionNotify:
        OnMotion(t, hwnd, event.xmotion);
        return;
    case EnterNotify:
        t.pointerWindow = hwnd;
        // A WM_NULL that the loop never returns: on removal it only asks the window for its
        // cursor.
        Push(t, hwnd, WM_NULL, 0, 0, QueuedMessage::CursorRequest::askOnly);
        return;
    case KeyPress:
    case KeyRelease:
        OnKey(t, hwnd, event.xkey);
        return;
    case FocusIn:
    case FocusOut:
        OnFocus(t, hwnd, event.xfocus);
        return;
    default:
        return;
    }
}

}  // namespace win32::detail
