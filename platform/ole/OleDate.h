// The conversions between the calendar structures (TimeTypes.h), the
// day-count date, date texts and file times.
//
// Day counts (DATE) cover 0100-01-01 00:00:00 (-657434.0) to 9999-12-31
// 23:59:59 (2958465.99998...). Below 0 the whole part, taken toward zero, is
// the day and the absolute fraction is the time of day: -1.25 is 1899-12-29
// 06:00. Every conversion here works on whole seconds; milliseconds are
// ignored on the way in and 0 on the way out.
#pragma once

#include "platform/ole/OleTypes.h"
#include "platform/ole/TimeTypes.h"

#include <string>
#include <string_view>

// Fields to a day count. The month must be 1..12, the day 0..31, the hour
// 0..23, the minute and second 0..59 and the year 100..9999; the day of the
// week and the milliseconds are ignored. Day 0 is the last day of the previous
// month and a day past the month's end rolls into the next month
// (2001-02-29 gives 2001-03-01). Fails (returns FALSE, *date unchanged) for
// any other field value or when the rolled date leaves the day-count range.
INT SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* date);

// Day count to fields, rounded to the nearest second (half a second rounds
// forwards in time, never truncated); the carry may reach the next day,
// month or year. Fills the day of the week; milliseconds are 0. Fails for NaN,
// infinities, values outside (-657435.0, 2958466.0) and values that round up
// to the year 10000.
INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* time);

// Fields (years 1..30827, every field within its calendar range, milliseconds
// 0..999) to ticks; the day of the week is ignored.
BOOL SystemTimeToFileTime(const SYSTEMTIME* time, FILETIME* fileTime);

// Ticks to fields (0001-01-01 up to the largest signed count), filling the day
// of the week and the milliseconds.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* time);

// Text to day count with one fixed grammar whatever the locale (the locale id
// and LOCALE_NOUSEROVERRIDE are ignored):
//
//   text  = blanks* [date] [blanks+ time] blanks*    (at least one of the two)
//   date  = year sep month sep day                   (the same sep both times)
//   sep   = '-' | '/' | '.'
//   year  = 3 or 4 digits; month, day = 1 or 2 digits
//   time  = hour ':' minute [':' second] [blanks* ("AM" | "PM")]
//   hour, minute, second = 1 or 2 digits             (AM/PM in any ASCII case)
//
// Blanks are ASCII space, tab, CR, LF, VT and FF. A time alone gives a value
// on day 0.0. VAR_DATEVALUEONLY drops the time, VAR_TIMEVALUEONLY keeps only
// the time; both together are E_INVALIDARG. Results:
//   S_OK                 *date set;
//   DISP_E_TYPEMISMATCH  the text is not of the grammar (digit-only texts,
//                        two-digit years and dates without a year included),
//                        or a field is out of its range (month 13, hour 24 or
//                        13 PM, minute 60, a day the month does not have);
//   DISP_E_OVERFLOW      a well-formed date whose year is below 100;
//   E_INVALIDARG         null text or result pointer, or both value flags.
// *date is unchanged on failure. Runs in time linear in the text's length.
HRESULT VarDateFromStr(const char16_t* text, LCID lcid, ULONG flags, DATE* date);

namespace ole {

// The size of the formatting buffer, terminator included.
constexpr size_t kFormatBufferUnits = 256;

// Formats the fields like wcsftime into a 256-unit buffer: %Y (the year
// without padding), %m, %d, %H, %M, %S (two digits or more) and %% are done
// here; any other code (with an optional E or O modifier) goes to strftime in
// the C locale on the same fields, widened (the time zone is not known: %Z is
// empty and %z is +0000). Other units are copied. An empty text when the
// result needs more than 255 units (as wcsftime gives nothing when the buffer
// is too small). Depends on no locale setting of the process.
std::u16string FormatSystemTime(std::u16string_view format, const SYSTEMTIME& time);

}  // namespace ole
