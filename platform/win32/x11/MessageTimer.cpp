// SetTimer and KillTimer: per-thread timers on the monotonic clock. A timer
// is never queued: the loop makes its WM_TIMER when it is due and nothing
// else waits, so late timers are coalesced and never overtake posted
// messages.
#include "platform/win32/x11/WindowLayer.h"

#include <algorithm>

namespace win32::detail {

namespace {

bool Matches(const ThreadTimer& timer, HWND hwnd, uint32_t id) { return timer.hwnd == hwnd && timer.id == id; }

}  // namespace

bool TakeDueTimer(ThreadState& t, const MessageFilter& filter, bool remove, MSG* out)
{
    if (!filter.AcceptsMessage(WM_TIMER))
        return false;
    const Clock::time_point now = Clock::now();
    ThreadTimer* due = nullptr;
    for (ThreadTimer& timer : t.timers) {
        if (timer.due > now || !filter.AcceptsWindow(timer.hwnd))
            continue;
        if (due == nullptr || timer.due < due->due)
            due = &timer;
    }
    if (due == nullptr)
        return false;
    // However late, one message; the next period starts now.
    if (remove)
        due->due = now + std::chrono::milliseconds(due->intervalMs);
    *out = MakeMessage(due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc));
    return true;
}

int MillisecondsToNextTimer(const ThreadState& t)
{
    if (t.timers.empty())
        return -1;
    Clock::time_point next = std::min_element(t.timers.begin(), t.timers.end(), [](const auto& a, const auto& b) {
                                 return a.due < b.due;
                             })->due;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(wait)>(wait, 0, USER_TIMER_MAXIMUM));
}

TIMERPROC FindTimerProc(const ThreadState& t, HWND hwnd, uint32_t id)
{
    for (const ThreadTimer& timer : t.timers) {
        if (Matches(timer, hwnd, id))
            return timer.proc;
    }
    return nullptr;
}

void ForgetTimers(ThreadState& t, const std::vector<HWND>& windows)
{
    std::erase_if(t.timers, [&](const ThreadTimer& timer) {
        return std::find(windows.begin(), windows.end(), timer.hwnd) != windows.end();
    });
}

}  // namespace win32::detail

using namespace win32::detail;

namespace {

// 0 when the calling thread may use timers of hwnd, else the error. No new
// timer starts on a window that is being destroyed.
DWORD TimerWindowError(const ThreadState& t, HWND hwnd, bool starting)
{
    if (hwnd == 0)
        return 0;
    return WithWindow(hwnd, [&](WindowEntry* e) -> DWORD {
        if (e == nullptr || (starting && e->destroying))
            return ERROR_INVALID_WINDOW_HANDLE;
        return e->ownerTid == t.tid ? 0 : ERROR_ACCESS_DENIED;
    });
}

std::vector<ThreadTimer>::iterator FindTimer(ThreadState& t, HWND hwnd, uint32_t id)
{
    return std::find_if(t.timers.begin(), t.timers.end(), [&](const ThreadTimer& x) { return Matches(x, hwnd, id); });
}

}  // namespace

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc)
{
    ThreadState& t = ThreadState::Current();
    if (DWORD error = TimerWindowError(t, hwnd, true)) {
        SetLastError(error);
        return 0;
    }
    // Ids are 32-bit values, as on the original platform.
    auto id32 = static_cast<uint32_t>(id);
    if (hwnd == 0 && FindTimer(t, 0, id32) == t.timers.end()) {
        // A new thread timer gets an id of its own.
        do {
            id32 = t.nextThreadTimerId++;
        } while (id32 == 0 || FindTimer(t, 0, id32) != t.timers.end());
    }
    const uint32_t interval = std::clamp(elapseMs, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(interval);
    auto it = FindTimer(t, hwnd, id32);
    if (it != t.timers.end()) {
        *it = ThreadTimer{hwnd, id32, interval, due, proc};
    } else {
        t.timers.push_back(ThreadTimer{hwnd, id32, interval, due, proc});
    }
    if (hwnd == 0)
        return id32;
    return id32 != 0 ? id32 : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    ThreadState& t = ThreadState::Current();
    if (DWORD error = TimerWindowError(t, hwnd, false)) {
        SetLastError(error);
        return FALSE;
    }
    auto it = FindTimer(t, hwnd, static_cast<uint32_t>(id));
    if (it == t.timers.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    t.timers.erase(it);
    return TRUE;
}
