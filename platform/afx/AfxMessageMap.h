// Message maps: each window class's static table of the messages it
// handles, every entry bound to a member function, chained to the table of
// its base class. A message is looked up from the most derived table down to
// CWnd's; the first entry that matches handles it, and a message that no
// entry names goes to the window's DefWindowProc.
//
//   class LReceiver : public CWnd {
//       LRESULT OnPing(WPARAM wParam, LPARAM lParam);
//       void OnTimer(UINT_PTR id);
//       DECLARE_MESSAGE_MAP()
//   };
//
//   BEGIN_MESSAGE_MAP(LReceiver, CWnd)
//       ON_MESSAGE(0x401, &LReceiver::OnPing)
//       ON_WM_TIMER()
//   END_MESSAGE_MAP()
//
// The handler functions may be private: the table is built inside a member
// of the class. ON_WM_CREATE, ON_WM_DESTROY and ON_WM_TIMER bind the member
// named OnCreate, OnDestroy and OnTimer (CWnd's own when the class has none,
// which give the message to DefWindowProc).
#pragma once

#include "platform/win32/x11/WinUser.h"

class CWnd;

using LPCREATESTRUCT = CREATESTRUCTW*;

namespace afx {

// The command id of an entry that is not a WM_COMMAND entry.
constexpr UINT kAnyCommand = 0xFFFFFFFFu;

struct MessageEntry {
    UINT message;
    // For WM_COMMAND entries the command id (the low word of wParam);
    // kAnyCommand for every other entry.
    UINT commandId;
    // Calls the member function on the window; nullptr ends the table.
    LRESULT (*handler)(CWnd& window, WPARAM wParam, LPARAM lParam);
    // For WM_NOTIFY entries the notification code (AfxNotify.h); the
    // control id is then in commandId.
    UINT notifyCode = 0;
};

struct MessageMap {
    // The base class's table; nullptr ends the chain (CWnd's table).
    const MessageMap* (*base)();
    const MessageEntry* entries;
};

// The first entry of the chain from map that handles the message; nullptr
// when none does. WM_COMMAND entries take commands from menus (notification
// code 0, which is also a button's click) and accelerators (code 1).
// WM_NOTIFY entries take the notifications whose header (at lParam) names
// their control id and code.
const MessageEntry* FindMessageEntry(const MessageMap* map, UINT message, WPARAM wParam, LPARAM lParam = 0);

}  // namespace afx

#define DECLARE_MESSAGE_MAP()                            \
protected:                                               \
    static const ::afx::MessageMap* GetThisMessageMap(); \
    const ::afx::MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                               \
    const ::afx::MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const ::afx::MessageMap* theClass::GetThisMessageMap()                                   \
    {                                                                                        \
        using ThisClass [[maybe_unused]] = theClass;                                         \
        using TheBaseClass = baseClass;                                                      \
        static const ::afx::MessageEntry entries[] = {
#define END_MESSAGE_MAP()                                                          \
    {                                                                              \
        0, 0, nullptr                                                              \
    }                                                                              \
    }                                                                              \
    ;                                                                              \
    static const ::afx::MessageMap map{&TheBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                                   \
    }

// LRESULT memberFxn(WPARAM wParam, LPARAM lParam): its result is the message's.
#define ON_MESSAGE(message, memberFxn)                                                                            \
    {static_cast<UINT>(message), ::afx::kAnyCommand, [](::CWnd& afxWindow, WPARAM afxW, LPARAM afxL) -> LRESULT { \
         return (static_cast<ThisClass&>(afxWindow).*(memberFxn))(afxW, afxL);                                    \
     }},

// void memberFxn(): a WM_COMMAND with that command id; the result is 0.
#define ON_COMMAND(id, memberFxn)                                                          \
    {WM_COMMAND, static_cast<UINT>(id), [](::CWnd& afxWindow, WPARAM, LPARAM) -> LRESULT { \
         (static_cast<ThisClass&>(afxWindow).*(memberFxn))();                              \
         return 0;                                                                         \
     }},

// int OnCreate(LPCREATESTRUCT): 0 goes on with the creation, -1 ends it.
#define ON_WM_CREATE()                                                                               \
    {WM_CREATE, ::afx::kAnyCommand, [](::CWnd& afxWindow, WPARAM, LPARAM afxL) -> LRESULT {          \
         return static_cast<ThisClass&>(afxWindow).OnCreate(reinterpret_cast<LPCREATESTRUCT>(afxL)); \
     }},

// void OnDestroy().
#define ON_WM_DESTROY()                                                                 \
    {WM_DESTROY, ::afx::kAnyCommand, [](::CWnd& afxWindow, WPARAM, LPARAM) -> LRESULT { \
         static_cast<ThisClass&>(afxWindow).OnDestroy();                                \
         return 0;                                                                      \
     }},

// void OnTimer(UINT_PTR timerId).
#define ON_WM_TIMER()                                                                      \
    {WM_TIMER, ::afx::kAnyCommand, [](::CWnd& afxWindow, WPARAM afxW, LPARAM) -> LRESULT { \
         static_cast<ThisClass&>(afxWindow).OnTimer(static_cast<UINT_PTR>(afxW));          \
         return 0;                                                                         \
     }},
