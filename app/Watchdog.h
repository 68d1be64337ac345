// The heartbeat watchdog of the browser host.
//
// The controller keeps the host alive with a heartbeat at least every two
// seconds. The watchdog remembers when the last one came and, asked on each
// timer tick, says whether the controller has fallen silent: more than two
// whole seconds between the heartbeat's second and the current second. With
// ticks every 500 ms the host ends two to three and a half seconds after the
// last heartbeat.
//
// Times come from a monotonic clock, so a wall clock set back or forward
// neither keeps a silent host alive nor ends a healthy one. The seconds are
// counted as whole numbers, so exactly two seconds never count as more.
#pragma once

#include <chrono>
#include <cstdint>

// A source of monotonic time; tests inject one of their own.
class CMonotonicClock {
public:
    virtual ~CMonotonicClock() = default;
    // Time since an arbitrary fixed start; it never goes back.
    virtual std::chrono::nanoseconds Now() const = 0;
};

// The process's steady clock.
class CSteadyClock : public CMonotonicClock {
public:
    std::chrono::nanoseconds Now() const override;
};

class CWatchdog {
public:
    // Heartbeat ages above this many whole seconds end the host.
    static constexpr int64_t kMaxSilentSeconds = 2;

    // On the process's steady clock; stamped at construction.
    CWatchdog();
    // clock is not owned and must outlive the watchdog; stamped at
    // construction.
    explicit CWatchdog(const CMonotonicClock& clock);

    CWatchdog(const CWatchdog&) = delete;
    CWatchdog& operator=(const CWatchdog&) = delete;

    // A heartbeat has arrived now.
    void Stamp();
    // The current whole second minus the last heartbeat's whole second.
    int64_t AgeSeconds() const;
    // True once the age is above kMaxSilentSeconds.
    bool IsExpired() const;

private:
    static int64_t WholeSeconds(std::chrono::nanoseconds time);

    const CMonotonicClock& m_clock;
    int64_t m_lastSecond = 0;
};
