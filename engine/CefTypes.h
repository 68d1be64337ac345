// Plain values of the browser engine's interface: thread ids, log
// severities, and the settings and window description passed in by the host.
#pragma once

#include "engine/CefBase.h"
#include "platform/win32/types/Types.h"

#include <cstddef>

enum cef_thread_id_t {
    TID_UI = 0,
    TID_IO = 1,
    TID_FILE = 2,
};

enum cef_log_severity_t {
    LOGSEVERITY_VERBOSE = -1,
    LOGSEVERITY_INFO = 0,
    LOGSEVERITY_WARNING = 1,
    LOGSEVERITY_ERROR = 2,
    LOGSEVERITY_ERROR_REPORT = 3,
    LOGSEVERITY_DISABLE = 99,
};

// The engine's start-up settings. size must be sizeof(CefSettings).
struct CefSettings {
    size_t size = 0;
    // Only the multi-threaded mode exists: the engine always runs its own UI
    // thread.
    bool multi_threaded_message_loop = false;
    // "zh-CN": the pages' language and the language header; empty: the
    // engine's default.
    CefString locale;
    // LOGSEVERITY_DISABLE sends the engine's own output to the null device;
    // any other value sends it to log_file, when one is named.
    int log_severity = 0;
    CefString log_file;
    // The Chromium executable: a path or a name looked up on PATH. Empty: the
    // LHOST_CHROMIUM environment variable, else "chromium".
    CefString executable_path;
};

// Per-browser settings. size must be sizeof(CefBrowserSettings).
struct CefBrowserSettings {
    size_t size = 0;
};

// Where the browser's window goes: a child of parent with this rectangle.
struct CefWindowInfo {
    DWORD ex_style = 0;
    CefString window_name;
    DWORD style = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    HWND parent = 0;
    void* menu = nullptr;
};
