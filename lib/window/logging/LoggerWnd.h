// The logger's window: the invisible window through which a notify object
// sees the logger's entries on a thread of its choosing.
//
// The logger (lib/core/logging/GeneralLogger.h) knows it only as its sink:
// it hands each entry over under its lock, and owns and deletes the window.
#pragma once

#include "lib/core/logging/GeneralLogger.h"
#include "platform/afx/AfxWnd.h"
#include "platform/win32/types/Types.h"

#include <cstddef>
#include <deque>
#include <mutex>

// Each entry is handed over as a copy: the logger queues it here and posts
// kLogMessage to the system window, whose thread takes the oldest copy in
// OnLogMessage. A window made without a parent (or whose window could not be
// made) has no system window; the logger then calls OnLogMessage itself, on
// the logging thread.
class LLoggerWnd : public CWnd, public LLoggerSink {
    DECLARE_MESSAGE_MAP()

public:
    // WM_USER + 701, wParam the ring slot of the entry, lParam 0.
    static constexpr UINT kLogMessage = 0x6BD;
    // Copies waiting beyond this many push the oldest out.
    static constexpr size_t kQueueLimit = 500;
    // The child window's name and control id.
    static constexpr const char16_t* kWindowName = u"Logger";
    static constexpr DWORD kStyle = 0x50000000;  // WS_CHILD | WS_VISIBLE
    static constexpr UINT kControlId = 12345;

    // notify is not owned. With a parent, the window is a child of it made
    // with the framework's default class, the name "Logger", style
    // WS_CHILD | WS_VISIBLE, an empty rectangle and control id 12345; its
    // messages arrive on the thread that made it. Deleting the object
    // destroys the window.
    LLoggerWnd(HWND parent, LLoggerNotifyEvent* notify);
    ~LLoggerWnd() override;

    LLoggerWnd(const LLoggerWnd&) = delete;
    LLoggerWnd& operator=(const LLoggerWnd&) = delete;

    // Hands a copy of the entry in ring slot `slot` to the notify object:
    // queued and posted when there is a system window, else queued and taken
    // at once by OnLogMessage on this thread.
    void Deliver(int slot, const LLogRecord& record) override;
    // Queues a copy of the entry, dropping the oldest beyond kQueueLimit.
    void Enqueue(const LLogRecord& record);
    // Takes the oldest queued copy and passes it to the notify object, if
    // any; nothing when the queue is empty. wParam (the ring slot the entry
    // was stored in) is not needed: the copy holds the entry, while the slot
    // may hold a newer one by now. Returns 0.
    LRESULT OnLogMessage(WPARAM wParam, LPARAM lParam);

    // True while the calling thread is inside a notify object's OnLog.
    static bool InsideNotify();

private:
    LLoggerNotifyEvent* m_notify;
    std::mutex m_queueLock;
    std::deque<LLogRecord> m_queue;
};

// Attaches an invisible logger window that shows each entry to notify on the
// window's thread; a null notify detaches and deletes the current one.
void SetLoggerWindow(HWND parent, LLoggerNotifyEvent* notify);
