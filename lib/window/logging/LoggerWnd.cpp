#include "lib/window/logging/LoggerWnd.h"

#include "platform/afx/AfxGeometry.h"
#include "platform/win32/x11/WinUser.h"

#include <utility>

// ---- LLoggerWnd -----------------------------------------------------------

BEGIN_MESSAGE_MAP(LLoggerWnd, CWnd)
    ON_WM_CREATE()
    ON_MESSAGE(LLoggerWnd::kLogMessage, &LLoggerWnd::OnLogMessage)
END_MESSAGE_MAP()

LLoggerWnd::LLoggerWnd(HWND parent, LLoggerNotifyEvent* notify) : m_notify(notify)
{
    // A window that cannot be made leaves the object without one: entries
    // then reach the notify object directly.
    if (parent != 0)
        Create(nullptr, kWindowName, kStyle, CRect(0, 0, 0, 0), CWnd::FromHandle(parent), kControlId);
}

LLoggerWnd::~LLoggerWnd() = default;

void LLoggerWnd::Deliver(int slot, const LLogRecord& record)
{
    Enqueue(record);
    if (m_hWnd != 0)
        PostMessageW(m_hWnd, kLogMessage, static_cast<WPARAM>(slot), 0);
    else
        OnLogMessage(static_cast<WPARAM>(slot), 0);
}

void LLoggerWnd::Enqueue(const LLogRecord& record)
{
    std::lock_guard<std::mutex> guard(m_queueLock);
    if (m_queue.size() >= kQueueLimit)
        m_queue.pop_front();
    m_queue.push_back(record);
}

LRESULT LLoggerWnd::OnLogMessage(WPARAM /*wParam*/, LPARAM /*lParam*/)
{
    LLogRecord record;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        if (m_queue.empty())
            return 0;
        record = std::move(m_queue.front());
        m_queue.pop_front();
    }
    if (m_notify != nullptr) {
        LLoggerNotifyScope scope;
        m_notify->OnLog(&record);
    }
    return 0;
}

bool LLoggerWnd::InsideNotify() { return LLoggerNotifyScope::Inside(); }

// ---- The logger's window functions ------------------------------------------
// They make the window, so they live here rather than with the logger.

void LFileLogger::SetLoggerWindow(HWND parent, LLoggerNotifyEvent* notify)
{
    SetSink(notify != nullptr ? new LLoggerWnd(parent, notify) : nullptr);
}

void SetLoggerWindow(HWND parent, LLoggerNotifyEvent* notify)
{
    LFileLogger::GetInstance()->SetLoggerWindow(parent, notify);
}
