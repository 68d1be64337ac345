// The current time and local wall time: time() and localtime_r, honouring TZ,
// behind one replaceable time source so that callers can be tested at fixed
// instants.
#pragma once

#include "platform/ole/OleDate.h"

#include <ctime>
#include <functional>

// The current local time in whole seconds (milliseconds 0), from the time
// source below.
void GetLocalTime(SYSTEMTIME* time);

// A file time moved by the local offset from UTC that was in force at that
// instant (the original platform applied the current offset to every file
// time; the two agree where the offset never changed). FALSE when the local
// offset cannot be had or the result does not fit.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime);

namespace ole {

using UnixClock = std::function<time_t()>;

// Replaces the time source behind CurrentUnixTime, GetLocalTime and every
// "now" above them; an empty function restores time(). Safe to call while
// other threads read the time.
void SetClockForTesting(UnixClock clock);

// Seconds since 1970-01-01 00:00:00 UTC from the time source.
time_t CurrentUnixTime();

// The local wall time of a moment (localtime_r under TZ), milliseconds 0.
// Fails, as the original runtime's 64-bit local time did, for moments before
// 1970-01-01 00:00:00 UTC and after 3000-12-31 23:59:59 UTC.
bool LocalTimeFromUnix(time_t moment, SYSTEMTIME* time);

// The moment of a local wall time (mktime under TZ, the system deciding
// whether daylight saving applies; a time inside a spring-forward gap moves
// on by the gap). Fails for fields outside their calendar ranges and for
// moments outside the range of LocalTimeFromUnix. Milliseconds are ignored.
bool UnixFromLocalTime(const SYSTEMTIME& time, time_t* moment);

}  // namespace ole
