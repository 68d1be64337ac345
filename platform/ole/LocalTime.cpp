/*
 * Reads the current time through a replaceable clock and converts between moments and local wall
 * time with the C library under TZ. SetClockForTesting and CurrentUnixTime share one process-wide
 * ClockState, and GetLocalTime feeds CurrentUnixTime into LocalTimeFromUnix. Both local
 * conversions reject moments outside 1970 through the end of 3000 UTC. FileTimeToLocalFileTime has
 * no such bound and takes the offset in force at the instant itself.
 */
#include "platform/ole/LocalTime.h"

#include "platform/ole/Calendar.h"
#include "platform/ole/DateParts.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace ole {

namespace {

// 3000-12-31 23:59:59 UTC, the last moment the original runtime converted.
constexpr time_t kLastLocalMoment = (DaysFromCivil(3001, 1, 1) * kSecondsPerDay) - 1;

constexpr int64_t kTicksPerSecond = 10'000'000;
// 1601-01-01 lies 134774 days before 1970-01-01, so this is 134774 x 86400 x 10^7 =
// 116444736000000000 ticks. It is positive because kFileTimeEpochDays is negative.
constexpr int64_t kUnixEpochTicks = -kFileTimeEpochDays * kSecondsPerDay * kTicksPerSecond;

struct ClockState {
    std::mutex mutex;
    std::shared_ptr<const UnixClock> clock;
    // True only while a replacement clock is stored, so the usual path in CurrentUnixTime reads
    // this flag and never takes the mutex.
    std::atomic<bool> replaced{false};
};

ClockState& State()
{
    static ClockState state;
    return state;
}

bool InLocalRange(time_t moment) { return moment >= 0 && moment <= kLastLocalMoment; }

}  // namespace

void SetClockForTesting(UnixClock clock)
{
    ClockState& state = State();
    std::shared_ptr<const UnixClock> next;
    // The copy is built before the lock is taken, so the lock covers only the pointer swap.
    if (clock)
        next = std::make_shared<const UnixClock>(std::move(clock));
    std::lock_guard<std::mutex> lock(state.mutex);
    state.replaced.store(next != nullptr, std::memory_order_release);
    state.clock = std::move(next);
}

time_t CurrentUnixTime()
{
    ClockState& state = State();
    if (state.replaced.load(std::memory_order_acquire)) {
        std::shared_ptr<const UnixClock> clock;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            // The shared_ptr is copied under the lock and called outside it, so a concurrent
            // replacement cannot destroy the clock while it runs.
            clock = state.clock;
        }
        if (clock)
            return (*clock)();
    }
    return time(nullptr);
}

bool LocalTimeFromUnix(time_t moment, SYSTEMTIME* time)
{
    struct tm fields {};
    if (time == nullptr || !InLocalRange(moment) || localtime_r(&moment, &fields) == nullptr)
        return false;
    time->wYear = static_cast<WORD>(fields.tm_year + 1900);
    time->wMonth = static_cast<WORD>(fields.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(fields.tm_wday);
    time->wDay = static_cast<WORD>(fields.tm_mday);
    time->wHour = static_cast<WORD>(fields.tm_hour);
    time->wMinute = static_cast<WORD>(fields.tm_min);
    // A leap second (tm_sec 60, only with "right/" zones) counts as :59.
    time->wSecond = static_cast<WORD>(fields.tm_sec > 59 ? 59 : fields.tm_sec);
    time->wMilliseconds = 0;
    return true;
}

bool UnixFromLocalTime(const SYSTEMTIME& time, time_t* moment)
{
    if (moment == nullptr || !HasCalendarFields(time))
        return false;
    struct tm fields = TmFromSystemTime(time);
    fields.tm_isdst = -1;
    // A successful mktime sets tm_wday to 0..6, so a negative value after the call means it
    // failed.
    fields.tm_wday = -1;  // mktime sets it on success; -1 is also a valid result
    const time_t result = mktime(&fields);
    if (fields.tm_wday < 0 || !InLocalRange(result))
        return false;
    *moment = result;
    return true;
}

}  // namespace ole

void GetLocalTime(SYSTEMTIME* time)
{
    // On any failure the caller gets all-zero fields rather than stale ones.
    if (time != nullptr && !ole::LocalTimeFromUnix(ole::CurrentUnixTime(), time))
        *time = SYSTEMTIME{};
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime)
{
    if (fileTime == nullptr || localFileTime == nullptr)
        return FALSE;
    const int64_t ticks = ole::FileTimeTicks(*fileTime);
    int64_t sinceUnixEpoch = 0;
    // The overflow check is needed because file times near the int64 limits cannot be shifted by
    // the epoch difference.
    if (__builtin_sub_overflow(ticks, ole::kUnixEpochTicks, &sinceUnixEpoch))
        return FALSE;
    int64_t seconds = sinceUnixEpoch / ole::kTicksPerSecond;
    // Rounds down for ticks before 1970, so the offset used is that of the second the instant lies
    // in.
    if (sinceUnixEpoch % ole::kTicksPerSecond < 0)
        --seconds;
    const time_t moment = static_cast<time_t>(seconds);
    struct tm fields {};
    if (localtime_r(&moment, &fields) == nullptr)
        return FALSE;
    int64_t local = 0;
    // tm_gmtoff is the offset east of UTC in seconds and is added as ticks; an offset of +3600
    // adds 36000000000 ticks.
    if (__builtin_add_overflow(ticks, static_cast<int64_t>(fields.tm_gmtoff) * ole::kTicksPerSecond, &local))
        return FALSE;
    *localFileTime = ole::MakeFileTime(local);
    return TRUE;
}
