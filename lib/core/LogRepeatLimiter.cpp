/*
 * Keeps one window per source in a map. Admit opens or reopens a source's window, counts entries
 * against m_limit and hands back the count left out of the window that just ended. TakeEnded
 * sweeps ended windows out of the map, so sources that have gone quiet still have their counts
 * reported and their entries dropped.
 */
#include "lib/core/LogRepeatLimiter.h"

namespace {

constexpr auto kWindow = std::chrono::seconds(1);

}  // namespace

bool LogRepeatLimiter::Admit(const std::u16string& source, int kind, Clock::time_point now, LeftOut* ended)
{
    // Cleared first, so the caller can test count alone on every return path.
    ended->count = 0;
    if (m_limit == 0)
        return true;
    auto [it, added] = m_windows.try_emplace(source);
    Window& window = it->second;
    if (added || now - window.start >= kWindow) {
        if (window.leftOut > 0)
            *ended = LeftOut{source, window.leftOut, window.kind};
        // The new window counts this entry as its first. With limit 3, entries at 0, 0.1 and 0.2 s
        // are written, and a fourth at 0.3 s is left out.
        window = Window{now, 1, 0, 0};
        return true;
    }
    if (window.written < m_limit) {
        ++window.written;
        return true;
    }
    ++window.leftOut;
    window.kind = kind;
    return false;
}

std::vector<LogRepeatLimiter::LeftOut> LogRepeatLimiter::TakeEnded(Clock::time_point now, bool all)
{
    std::vector<LeftOut> ended;
    // Between sweeps, this returns nothing without walking the map.
    if (!all && now - m_lastSweep < kWindow)
        return ended;
    m_lastSweep = now;
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        if (!all && now - it->second.start < kWindow) {
            ++it;
            continue;
        }
        if (it->second.leftOut > 0)
            ended.push_back(LeftOut{it->first, it->second.leftOut, it->second.kind});
        it = m_windows.erase(it);
    }
    return ended;
}
