// Helpers for the engine's tests that make browsers: a parent window, a
// browser asked for inside it, and the error entries logged meanwhile.
#pragma once

#include "lib/core/logging/GeneralLogger.h"
#include "engine/CefBrowser.h"
#include "engine/CefClient.h"
#include "platform/win32/x11/WinUser.h"

#include <utility>
#include <vector>

namespace enginetest {

// The error entries logged since the ring stood at slot start.
inline std::vector<LLogRecord> ErrorsSince(int start)
{
    LFileLogger* logger = LFileLogger::GetInstance();
    std::vector<LLogRecord> errors;
    for (int slot = start; slot != logger->GetRingIndex(); slot = (slot + 1) % LFileLogger::kRingSize) {
        LLogRecord record = logger->GetRingRecord(slot);
        if (record.kind == 2)
            errors.push_back(record);
    }
    return errors;
}

inline LRESULT ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A visible top-level window to hold browsers.
inline HWND MakeParent(int width, int height)
{
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = u"EngineTestParent";
        registered = RegisterClassW(&wc) != 0;
    }
    return CreateWindowExW(0,
                           u"EngineTestParent",
                           u"engine test",
                           WS_OVERLAPPED | WS_VISIBLE,
                           0,
                           0,
                           width,
                           height,
                           0,
                           nullptr,
                           nullptr,
                           nullptr);
}

// Asks for a browser of width x height at the parent's origin.
inline bool CreateBrowserIn(HWND parent, int width, int height, CefRefPtr<CefClient> client, const CefString& url)
{
    CefWindowInfo info;
    info.width = width;
    info.height = height;
    info.parent = parent;
    CefBrowserSettings settings;
    settings.size = sizeof settings;
    return CefBrowser::CreateBrowser(info, std::move(client), url, settings);
}

}  // namespace enginetest
