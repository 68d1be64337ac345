// LFrameObject: the base class of child windows that live inside a window
// owned by someone else, usually another process's window whose handle came
// over the inter-process channel.
//
// A frame window covers its parent's client area and, when asked, keeps
// following the parent's size and screen position by polling every 10 ms.
// Its window procedure turns the window's messages into calls of the virtual
// handlers below, with decoded modifier and button sets and client points.
//
// All frame windows of a process are created, dispatched and destroyed on one
// thread: the frame map has no lock. The one operation for other threads is
// UserMessage: it parks a command, a value list and a byte stream in a
// process-wide ring of slots and posts the slot number to the window, whose
// thread then calls OnUserMessage (UserMessage.cpp).
#pragma once

#include "lib/core/variants/LVariant.h"
#include "lib/core/variants/LVariantList.h"
#include "lib/core/streams/Stream.h"
#include "lib/base/geometry/LPoint.h"
#include "lib/base/geometry/LRect.h"
#include "lib/base/geometry/LShiftState.h"
#include "lib/base/geometry/LSize.h"
#include "platform/win32/x11/WinGdi.h"
#include "platform/win32/x11/WinUser.h"

#include <cstdint>
#include <vector>

class LFrameObject {
public:
    // WM_USER + 701: wParam the command, lParam the ring slot.
    static constexpr UINT kUserMessage = 0x6BD;
    // Slots of the user-message ring, shared by all frame windows.
    static constexpr int kUserMessageSlots = 1000;
    // The timer that polls the parent; a 32-bit id.
    static constexpr UINT kFollowTimerId = 0xFFFFFFFFu;
    static constexpr UINT kFollowIntervalMs = 10;

    // No parent, no following; nothing is created.
    LFrameObject();
    // With followParent the cached rectangles start as the parent's client
    // rectangle and its screen position.
    LFrameObject(HWND parent, bool followParent);
    // Kills the recorded timers, leaves the frame map, then releases the
    // device context and destroys the window; OnDestroy does not run.
    virtual ~LFrameObject();

    LFrameObject(const LFrameObject&) = delete;
    LFrameObject& operator=(const LFrameObject&) = delete;

    // ---- Handlers (every default does nothing) -----------------------------

    virtual void OnCreate() {}
    // Runs only when the window is destroyed from outside (with its parent)
    // while the object lives.
    virtual void OnDestroy() {}
    virtual void OnPaint(HDC /*dc*/) {}
    virtual void OnSize() {}
    virtual void OnMouseDown(const LShiftState& /*shift*/, const LPoint& /*point*/) {}
    virtual void OnMouseUp(const LShiftState& /*shift*/, const LPoint& /*point*/) {}
    virtual void OnMouseMove(const LShiftState& /*shift*/, const LPoint& /*point*/) {}
    virtual void OnDblClick(const LShiftState& /*shift*/, const LPoint& /*point*/) {}
    virtual void OnMouseWheel(const LShiftState& /*shift*/, int /*delta*/, const LPoint& /*point*/) {}
    virtual void OnKeyDown(const LShiftState& /*shift*/, unsigned /*virtualKey*/) {}
    virtual void OnKeyUp(const LShiftState& /*shift*/, unsigned /*virtualKey*/) {}
    // True when the handler set the cursor itself.
    virtual bool OnSetCursor() { return false; }
    virtual void OnTimer(unsigned /*timerId*/) {}
    virtual void OnSetFocus() {}
    virtual void OnKillFocus() {}
    // Runs on the window's thread; both pointers are valid during the call.
    virtual void OnUserMessage(int /*command*/, LVariantList* /*params*/, LMemoryStream* /*stream*/) {}

    // ---- Window -------------------------------------------------------------

    // Registers the process's frame class once and creates a visible child of
    // the parent with the cached client size; a following window also starts
    // the 10 ms parent timer. False without a parent or when registration or
    // creation failed (logged); true when the window exists.
    bool Create();
    // Takes parent when the object has none yet, and followParent always,
    // then creates as above. A window made so starts at the size known then
    // (0 x 0 for an object made without a parent) and, when following, takes
    // the parent's size at the first tick of the following timer.
    bool Create(HWND parent, bool followParent);

    HWND GetHandle() const { return m_window; }
    HWND GetParentHandle() const { return m_parent; }

    // The take-focus flag: a left button press then focuses the window.
    bool GetFocusable() const { return m_takeFocus; }
    void SetFocusable(bool focusable) { m_takeFocus = focusable; }
    void SetFocus();
    bool IsFocused() const;

    // The window's own device context, fetched once and kept; NULL when the
    // window does not follow its parent or does not exist.
    HDC GetDC();
    // Pixels per inch of that device context; (0, 0) without one.
    LSize GetDpi();

    // The parent's client rectangle as last seen, and the same in screen
    // coordinates.
    LRect GetClientRect() const { return m_clientRect; }
    LRect GetScreenRect() const { return m_screenRect; }
    // Conversions by the offset between the two cached rectangles.
    LRect ClientToScreen(const LRect& rect) const;
    LPoint ClientToScreen(const LPoint& point) const;
    LRect ScreenToClient(const LRect& rect) const;
    LPoint ScreenToClient(const LPoint& point) const;

    // Starts a timer of the window (not kFollowTimerId) and records its id,
    // also when starting failed (logged).
    void SetTimer(unsigned id, unsigned milliseconds);
    // Stops it and forgets the first record of the id.
    void KillTimer(unsigned id);

    // The frame-map entry of the window, and its removal.
    LFrameObject* FindInFrameMap() const;
    void RemoveFromFrameMap();

    // The window procedure of the frame class.
    static LRESULT _WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // ---- User messages (UserMessage.cpp) ------------------------------------

    // On the creating thread OnUserMessage runs now (exceptions logged) and
    // the stream is left as it is; on any other thread the call takes the
    // ring path of PostUserMessage. Nothing without a window.
    void UserMessage(int command, LVariantList& params, LMemoryStream& stream);
    // With a new empty stream.
    void UserMessage(int command, LVariantList& params);
    // With a list of the one value, or an empty list for an empty value.
    void UserMessage(int command, LVariant value);

    // Always the ring path: params are copied into the next slot, the
    // stream's content is moved there (the caller's stream is left empty),
    // and kUserMessage carries (command, slot) to the window. Exceptions are
    // swallowed. Nothing without a window.
    void PostUserMessage(int command, LVariantList& params, LMemoryStream& stream);
    void PostUserMessage(int command, LVariantList& params);
    void PostUserMessage(int command, LVariant value);

private:
    // The dispatch of one message of a filed window; throws what handlers
    // throw. Returns true when the message was handled (result set), false
    // for the default procedure.
    bool Dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // One tick of the parent timer.
    void FollowParent();
    // The wheel's screen point as a client point.
    LPoint WheelPoint(HWND hwnd, LPARAM lParam) const;
    // Delivery of kUserMessage: the slot's list and stream go to
    // OnUserMessage; slots outside the ring are ignored.
    void DeliverUserMessage(WPARAM wParam, LPARAM lParam);

    std::vector<uint32_t> m_timerIds;
    HDC m_dc = nullptr;
    HWND m_parent = 0;
    HWND m_window = 0;
    LRect m_clientRect;
    LRect m_screenRect;
    uint32_t m_creatingThread = 0;
    bool m_takeFocus = false;
    bool m_followParent = false;
};
