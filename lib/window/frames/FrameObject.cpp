#include "lib/window/frames/FrameObject.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/base/text/LString.h"
#include "lib/base/paths/Utils.h"
#include "platform/win32/types/Ids.h"

#include <algorithm>
#include <exception>
#include <map>
#include <string>

namespace {

// Process-wide state of the frame class. It is used on the one thread that
// owns the frame windows, so it has no lock. The map is made on first use and
// never destroyed: objects that outlive static destruction may still leave it.
std::map<HWND, LFrameObject*>& FrameMap()
{
    static auto* map = new std::map<HWND, LFrameObject*>();
    return *map;
}

// The object whose window CreateWindowExW is making; WM_CREATE files it.
LFrameObject* g_beingCreated = nullptr;
bool g_classRegistered = false;

// "QVFO" and the digits of one time identifier, made once per process.
const std::u16string& FrameClassName()
{
    static const std::u16string name = [] {
        std::u16string text = u"QVFO";
        for (char c : std::to_string(GenerateTimeId()))
            text.push_back(static_cast<char16_t>(c));
        return text;
    }();
    return name;
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The parent's client rectangle and the same rectangle moved by the screen
// position of its top-left corner. False when the parent cannot be read (it
// is going away); the rectangles are then empty.
bool ReadParentRects(HWND parent, LRect* client, LRect* screen)
{
    RECT r{0, 0, 0, 0};
    bool read = ::GetClientRect(parent, &r) != FALSE;
    POINT origin{r.left, r.top};
    read = read && ::ClientToScreen(parent, &origin) != FALSE;
    if (!read) {
        r = RECT{0, 0, 0, 0};
        origin = POINT{0, 0};
    }
    *client = LRect(r);
    *screen = LRect(r.left + origin.x, r.top + origin.y, r.right + origin.x, r.bottom + origin.y);
    return read;
}

// The modifier and button bits of a mouse message's key state.
LShiftState MouseShift(WPARAM keys)
{
    LShiftState shift;
    if (keys & MK_LBUTTON)
        shift.Include(ssLeft);
    if (keys & MK_RBUTTON)
        shift.Include(ssRight);
    if (keys & MK_MBUTTON)
        shift.Include(ssMiddle);
    if (keys & MK_CONTROL)
        shift.Include(ssCtrl);
    if (keys & MK_SHIFT)
        shift.Include(ssShift);
    return shift;
}

// A press, release or double click: the button's own bit, Ctrl and Shift.
LShiftState ButtonShift(int buttonBit, WPARAM keys)
{
    LShiftState shift;
    shift.Include(buttonBit);
    if (keys & MK_CONTROL)
        shift.Include(ssCtrl);
    if (keys & MK_SHIFT)
        shift.Include(ssShift);
    return shift;
}

// The modifiers held down now, for key messages.
LShiftState KeyShift()
{
    LShiftState shift;
    if (::GetAsyncKeyState(static_cast<int>(VK_CONTROL)) & 0x8000)
        shift.Include(ssCtrl);
    if (::GetAsyncKeyState(static_cast<int>(VK_SHIFT)) & 0x8000)
        shift.Include(ssShift);
    if (::GetAsyncKeyState(static_cast<int>(VK_MENU)) & 0x8000)
        shift.Include(ssAlt);
    return shift;
}

LPoint MessagePoint(LPARAM lParam) { return LPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); }

// The button bit of a button message, -1 for other messages.
int ButtonBit(UINT message)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        return ssLeft;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        return ssRight;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
        return ssMiddle;
    default:
        return -1;
    }
}

// "<message>|wParam:<wParam>|lParam:<lParam>" of the procedure's error entries.
std::u16string MessageText(UINT message, WPARAM wParam, LPARAM lParam)
{
    std::u16string text = LStringW(static_cast<unsigned>(message));
    text += u"|wParam:";
    text += LStringW(static_cast<unsigned>(wParam));
    text += u"|lParam:";
    text += LStringW(static_cast<long>(lParam));
    return text;
}

}  // namespace

LFrameObject::LFrameObject() = default;

LFrameObject::LFrameObject(HWND parent, bool followParent) : m_parent(parent), m_followParent(followParent)
{
    if (m_followParent)
        ReadParentRects(m_parent, &m_clientRect, &m_screenRect);
}

LFrameObject::~LFrameObject()
{
    try {
        KillTimer(1);
        // KillTimer edits the list, so walk a copy.
        const std::vector<uint32_t> ids = m_timerIds;
        for (uint32_t id : ids)
            KillTimer(id);
        RemoveFromFrameMap();
        if (m_dc != nullptr)
            ::ReleaseDC(m_window, m_dc);
        m_dc = nullptr;
        // A window destroyed from outside is no window of the layer any more;
        // DestroyWindow then touches nothing.
        if (m_window != 0)
            ::DestroyWindow(m_window);
        m_window = 0;
    } catch (const std::exception& e) {
        Log(2, u"LFrameObject::~LFrameObject", LStringW(e.what()));
    } catch (...) {
        Log(2, u"LFrameObject::~LFrameObject", u"An unknown exception error!");
    }
}

bool LFrameObject::Create(HWND parent, bool followParent)
{
    if (m_parent == 0)
        m_parent = parent;
    m_followParent = followParent;
    return Create();
}

bool LFrameObject::Create()
{
    if (m_parent == 0)
        return false;
    if (m_window != 0)
        return true;

    if (!g_classRegistered) {
        // Set first, so that a failed registration is not tried again.
        g_classRegistered = true;
        WNDCLASSEXW wc{};
        wc.cbSize = WNDCLASSEXW_SIZE_32;
        wc.style = CS_OWNDC | CS_DBLCLKS;
        wc.lpfnWndProc = &LFrameObject::_WndProc;
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = FrameClassName().c_str();
        if (::RegisterClassExW(&wc) == 0) {
            Log(2, u"LFrameObject::Create", SysErrorMessage(GetLastError()));
            return false;
        }
    }

    m_creatingThread = GetCurrentThreadId();
    g_beingCreated = this;
    const HWND window = ::CreateWindowExW(0,
                                          FrameClassName().c_str(),
                                          nullptr,
                                          WS_CHILD | WS_VISIBLE,
                                          0,
                                          0,
                                          m_clientRect.right,
                                          m_clientRect.bottom,
                                          m_parent,
                                          nullptr,
                                          nullptr,
                                          nullptr);
    const DWORD error = GetLastError();
    // Nothing may take this object up later, whatever happened.
    if (g_beingCreated == this)
        g_beingCreated = nullptr;
    if (window == 0) {
        // A window that failed after WM_CREATE filed it is gone again.
        if (m_window != 0)
            RemoveFromFrameMap();
        m_window = 0;
        Log(2, u"LFrameObject::Create", SysErrorMessage(error));
        return false;
    }
    m_window = window;

    if (m_followParent)
        ::SetTimer(m_window, kFollowTimerId, kFollowIntervalMs, nullptr);
    return true;
}

void LFrameObject::SetFocus()
{
    if (m_window != 0 && m_takeFocus)
        ::SetFocus(m_window);
}

bool LFrameObject::IsFocused() const { return m_window != 0 && ::GetFocus() == m_window; }

HDC LFrameObject::GetDC()
{
    if (!m_followParent || m_window == 0)
        return nullptr;
    if (m_dc == nullptr)
        m_dc = ::GetDC(m_window);
    return m_dc;
}

LSize LFrameObject::GetDpi()
{
    HDC dc = GetDC();
    if (dc == nullptr)
        return LSize(0, 0);
    return LSize(::GetDeviceCaps(dc, LOGPIXELSX), ::GetDeviceCaps(dc, LOGPIXELSY));
}

LRect LFrameObject::ClientToScreen(const LRect& rect) const
{
    const int dx = m_screenRect.left - m_clientRect.left;
    const int dy = m_screenRect.top - m_clientRect.top;
    return LRect(rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy);
}

LPoint LFrameObject::ClientToScreen(const LPoint& point) const
{
    return LPoint(point.x + (m_screenRect.left - m_clientRect.left), point.y + (m_screenRect.top - m_clientRect.top));
}

LRect LFrameObject::ScreenToClient(const LRect& rect) const
{
    const int dx = m_screenRect.left - m_clientRect.left;
    const int dy = m_screenRect.top - m_clientRect.top;
    return LRect(rect.left - dx, rect.top - dy, rect.right - dx, rect.bottom - dy);
}

LPoint LFrameObject::ScreenToClient(const LPoint& point) const
{
    return LPoint(point.x - (m_screenRect.left - m_clientRect.left), point.y - (m_screenRect.top - m_clientRect.top));
}

void LFrameObject::SetTimer(unsigned id, unsigned milliseconds)
{
    if (m_window == 0 || id == kFollowTimerId)
        return;
    if (::SetTimer(m_window, id, milliseconds, nullptr) == 0)
        Log(0, u"", SysErrorMessage(GetLastError()));
    m_timerIds.push_back(id);
}

void LFrameObject::KillTimer(unsigned id)
{
    if (m_window == 0)
        return;
    ::KillTimer(m_window, id);
    auto it = std::find(m_timerIds.begin(), m_timerIds.end(), id);
    if (it != m_timerIds.end())
        m_timerIds.erase(it);
}

LFrameObject* LFrameObject::FindInFrameMap() const
{
    auto& map = FrameMap();
    auto it = map.find(m_window);
    return it != map.end() ? it->second : nullptr;
}

void LFrameObject::RemoveFromFrameMap()
{
    auto& map = FrameMap();
    auto it = map.find(m_window);
    if (it != map.end() && it->second == this)
        map.erase(it);
}

void LFrameObject::FollowParent()
{
    LRect client;
    LRect screen;
    // A parent that is being destroyed takes this window with it; shrinking
    // to nothing first would only give a stray OnSize.
    if (!ReadParentRects(m_parent, &client, &screen))
        return;
    if (!SameRect(client, m_clientRect)) {
        m_clientRect = client;
        m_screenRect = screen;
        // WM_SIZE arrives before MoveWindow returns and calls OnSize.
        ::MoveWindow(m_window, 0, 0, client.right - client.left, client.bottom - client.top, TRUE);
    } else if (!SameRect(screen, m_screenRect)) {
        // Moved on the screen without a size change.
        m_screenRect = screen;
        OnSize();
    }
}

LPoint LFrameObject::WheelPoint(HWND hwnd, LPARAM lParam) const
{
    const LPoint screen = MessagePoint(lParam);
    if (m_followParent)
        return ScreenToClient(screen);
    // The cached rectangles of a window that does not follow its parent stay
    // empty; its real position converts the point.
    POINT p = screen;
    ::ScreenToClient(hwnd, &p);
    return LPoint(p);
}

bool LFrameObject::Dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    *result = 0;
    switch (message) {
    case WM_CREATE:
        OnCreate();
        return true;
    case WM_DESTROY:
        OnDestroy();
        return true;
    case WM_SIZE:
        OnSize();
        return true;
    case WM_SETFOCUS:
        OnSetFocus();
        return true;
    case WM_KILLFOCUS:
        OnKillFocus();
        return true;
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        HDC dc = ::BeginPaint(hwnd, &paint);
        try {
            OnPaint(dc);
        } catch (...) {
            ::EndPaint(hwnd, &paint);
            throw;
        }
        ::EndPaint(hwnd, &paint);
        return true;
    }
    case WM_SETCURSOR:
        return OnSetCursor();
    case WM_KEYDOWN:
        OnKeyDown(KeyShift(), static_cast<unsigned>(wParam));
        return true;
    case WM_KEYUP:
        OnKeyUp(KeyShift(), static_cast<unsigned>(wParam));
        return true;
    case WM_TIMER:
        if (static_cast<uint32_t>(wParam) == kFollowTimerId) {
            FollowParent();
        } else {
            OnTimer(static_cast<unsigned>(wParam));
        }
        return true;
    case WM_MOUSEMOVE:
        OnMouseMove(MouseShift(wParam), MessagePoint(lParam));
        return true;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (message == WM_LBUTTONDOWN && m_takeFocus)
            ::SetFocus(hwnd);
        {
            const LShiftState shift = ButtonShift(ButtonBit(message), wParam);
            const LPoint point = MessagePoint(lParam);
            ::SetCapture(hwnd);
            OnMouseDown(shift, point);
        }
        return true;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        if (::GetCapture() == hwnd)
            ::ReleaseCapture();
        OnMouseUp(ButtonShift(ButtonBit(message), wParam), MessagePoint(lParam));
        return true;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        OnDblClick(ButtonShift(ButtonBit(message), wParam), MessagePoint(lParam));
        return true;
    case WM_MOUSEWHEEL: {
        LShiftState shift = MouseShift(GET_KEYSTATE_WPARAM(wParam));
        shift.Include(ssWheel);
        OnMouseWheel(shift, GET_WHEEL_DELTA_WPARAM(wParam), WheelPoint(hwnd, lParam));
        return true;
    }
    case kUserMessage:
        DeliverUserMessage(wParam, lParam);
        return true;
    default:
        return false;
    }
}

LRESULT LFrameObject::_WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto& map = FrameMap();
    if (message == WM_CREATE && g_beingCreated != nullptr) {
        g_beingCreated->m_window = hwnd;
        map[hwnd] = g_beingCreated;
        g_beingCreated = nullptr;
    }
    auto it = map.find(hwnd);
    if (it == map.end() || it->second == nullptr)
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    LFrameObject* self = it->second;

    try {
        LRESULT result = 0;
        if (self->Dispatch(hwnd, message, wParam, lParam, &result))
            return result;
    } catch (const std::exception& e) {
        const std::u16string what = LStringW(e.what());
        Log(2, u"LFrameObject::_WndProc", what + MessageText(message, wParam, lParam));
    } catch (...) {
        Log(2, u"LFrameObject::_WndProc", u"An unknown exception error! iMsg: " + MessageText(message, wParam, lParam));
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}
