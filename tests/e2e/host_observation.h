// What the end-to-end tests look at from outside the browser host: the X
// windows it made inside ours, the processes it started, and its log files.
#pragma once

#include "platform/win32/types/Types.h"

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// Xlib's display connection.
struct _XDisplay;

namespace e2e {

// The direct children of a window as the X server has them, bottom first;
// empty when the window is gone or no display can be reached.
std::vector<HWND> ChildWindows(HWND parent);

// Records, in the X server's order, which children of the given windows are
// destroyed; events are read by Poll.
class DestroyWatch {
public:
    explicit DestroyWatch(const std::vector<HWND>& parents);
    ~DestroyWatch();
    DestroyWatch(const DestroyWatch&) = delete;
    DestroyWatch& operator=(const DestroyWatch&) = delete;

    // Reads the events that have come; the destroyed children so far.
    const std::vector<HWND>& Poll();

private:
    _XDisplay* display_ = nullptr;
    std::vector<HWND> destroyed_;
};

// One process as /proc shows it.
struct ProcessInfo {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    char state = '?';
    // Clock ticks after boot: with the pid it names the process across pid
    // reuse.
    unsigned long long startTime = 0;
    // The arguments, joined by blanks.
    std::string commandLine;
};

std::vector<ProcessInfo> ListProcesses();

// Every live process below pid (children, their children, ...).
std::vector<ProcessInfo> DescendantsOf(pid_t pid);

// The process still runs (the same pid with the same start time, and not a
// zombie).
bool IsAlive(const ProcessInfo& process);

// Live processes of the process group, or whose arguments mention text.
std::vector<ProcessInfo> LiveProcesses(pid_t group, const std::string& text);

// The Chromium that the process started itself (its child on the DevTools
// pipe); pid 0 when there is none.
ProcessInfo ChromiumOf(pid_t host);

// One line of a log file.
struct LogEntry {
    int kind = 0;
    std::u16string time;
    pid_t pid = 0;
    std::u16string source;
    std::u16string text;
};

// The entries that process pid wrote to the daily files in the Logs folder
// beside the executable, from the whole second of since on (an earlier
// process may have had the same pid).
std::vector<LogEntry> LogEntriesOf(const std::string& executable, pid_t pid,
                                   std::chrono::system_clock::time_point since);

}  // namespace e2e
