#include "app/Watchdog.h"

namespace {

const CSteadyClock& ProcessClock()
{
    static const CSteadyClock clock;
    return clock;
}

}  // namespace

std::chrono::nanoseconds CSteadyClock::Now() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

CWatchdog::CWatchdog() : CWatchdog(ProcessClock()) {}

CWatchdog::CWatchdog(const CMonotonicClock& clock) : m_clock(clock) { Stamp(); }

void CWatchdog::Stamp() { m_lastSecond = WholeSeconds(m_clock.Now()); }

int64_t CWatchdog::AgeSeconds() const { return WholeSeconds(m_clock.Now()) - m_lastSecond; }

bool CWatchdog::IsExpired() const { return AgeSeconds() > kMaxSilentSeconds; }

int64_t CWatchdog::WholeSeconds(std::chrono::nanoseconds time)
{
    // floor, so that a time before the clock's start still falls into the
    // second it lies in.
    return std::chrono::floor<std::chrono::seconds>(time).count();
}
