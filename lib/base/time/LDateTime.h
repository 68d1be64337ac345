// The library's date and time value: local wall-clock time as a day count
// since 1899-12-30 00:00 (the fraction is the time of day) plus a validity
// status, on the automation date type. Log records and the daily log file,
// the heartbeat watchdog, time identifiers, file ages, INI dates and the date
// kind of variants all use it.
//
// "Now" comes from the date layer's time source (ole::SetClockForTesting in
// platform/ole/LocalTime.h replaces it in tests). Nothing here throws: parse
// failures show in the status (text construction) or fall back to 0.0 valid
// (Parse, ParseYYYYMMDD); the fields of a value that is not valid are -1.
#pragma once

#include "lib/base/time/OleDateTime.h"

#include <concepts>
#include <cstdint>
#include <ctime>
#include <string>
#include <type_traits>

struct VARIANT;

class LDateTime : public COleDateTime {
public:
    // ---- Construction (every form starts from day count 0.0, valid) -----

    LDateTime() = default;
    LDateTime(const LDateTime&) = default;
    explicit LDateTime(double days);
    explicit LDateTime(int days);
    // The six fields through SetDateTime (invalid unless they round-trip).
    LDateTime(int year, int month, int day, int hour, int minute, int second);
    // The local wall time of a moment, whole seconds; invalid when the moment
    // cannot be converted (before 1970 or after 3000 UTC).
    explicit LDateTime(time_t moment);
    explicit LDateTime(long long moment);
    // As SetDateTime converts the fields; milliseconds and the day of the week
    // are ignored.
    explicit LDateTime(const SYSTEMTIME& time);
    // The file time moved to local time, then split into fields and converted
    // as the SYSTEMTIME form; invalid when any step fails.
    explicit LDateTime(const FILETIME& fileTime);
    // Text construction: a blank text gives 0.0 valid; otherwise the free-form
    // parser; when that fails and the text's number is positive, the
    // eight-digit form (ParseYYYYMMDD); else the failed parse stays (invalid,
    // day count 0.0 for a text that is no date at all, else -1.0).
    explicit LDateTime(const std::u16string& text);
    // The narrow text (GB18030) converted to UTF-16, then as the wide form.
    explicit LDateTime(const std::string& text);
    // A VT_DATE value's day count, valid; any other type converted to
    // VT_DATE by the automation layer (valid), or invalid with day count 0.0
    // when that fails. A VT_BSTR is then read by the text construction.
    explicit LDateTime(const VARIANT& value);

    // ---- Assignment -----------------------------------------------------

    LDateTime& operator=(const LDateTime&) = default;
    // Sets the day count to a whole number of days; the status stays.
    LDateTime& operator=(int days);
    // Any other number would convert silently to a whole day count.
    template <typename T>
        requires std::is_arithmetic_v<T> && (!std::same_as<T, int>)
    LDateTime& operator=(T) = delete;

    // ---- Current time ---------------------------------------------------

    // The current local time in whole seconds.
    static LDateTime Now();
    // Midnight today: Now's day count truncated toward zero, valid.
    static LDateTime Today();
    // The time of day: Now's day count minus its whole part, valid.
    static LDateTime TimeOfDay();
    // days * 2048 + hour * 60 + minute of now, days counted from
    // 2006-11-01 00:00 (truncated toward zero, low 32 bits); hour and minute
    // are -1 each when now cannot be split into fields.
    static int MinuteStamp();
    // The same stamp counted from another base: days from base to now
    // (truncated toward zero, low 32 bits) * 2048 + hour * 60 + minute of
    // now, in 32-bit arithmetic that wraps.
    static uint32_t MinuteStampFrom(const LDateTime& base);

    // ---- Parsing --------------------------------------------------------

    // "YYYYMMDD" at midnight; any text that is not exactly eight units long,
    // or whose fields are no date, gives 0.0 valid.
    static LDateTime ParseYYYYMMDD(const std::u16string& text);
    // This value = the static form of the narrow text (GB18030).
    LDateTime& ParseYYYYMMDD(const std::string& text);
    // This value from text: mode 2 a date with an optional time
    // ("Y-M-D" or "Y-M-D H:M:S"), mode 0 a date, any other mode a time; forms
    // that do not split that way go to the free-form parser, and a failed
    // free-form parse ends as ParseYYYYMMDD of the text when its number is
    // positive, else 0.0 valid. A blank text gives 0.0 valid.
    LDateTime& Parse(const std::u16string& text, int mode);

    // ---- Parts ----------------------------------------------------------

    // The day count truncated toward zero (INT_MIN when it is no int).
    int GetDays() const;
    // True when the day count is exactly 0.0, whatever the status.
    bool IsEmpty() const { return m_dt == 0.0; }
    // Valid values holding the whole days, and the rest (negative for
    // negative day counts: -1.25 gives -1.0 and -0.25).
    LDateTime DatePart() const;
    LDateTime TimePart() const;

    // ---- Arithmetic on day counts ---------------------------------------

    // Sum or difference of the raw day counts; always valid.
    LDateTime operator+(const LDateTime& other) const;
    LDateTime operator+(double days) const;
    LDateTime operator+(int days) const;
    LDateTime operator-(const LDateTime& other) const;
    LDateTime operator-(double days) const;
    LDateTime operator-(int days) const;
    // The day count only; the status stays.
    LDateTime& operator+=(const LDateTime& other);
    LDateTime& operator+=(double days);
    LDateTime& operator+=(int days);
    LDateTime& operator-=(const LDateTime& other);
    LDateTime& operator-=(double days);
    LDateTime& operator-=(int days);

    // ---- Text forms -----------------------------------------------------

    // "%Y-%m-%d %H:%M:%S"; empty when the day count is exactly 0.0.
    LStringW ToString() const;
    // "%Y-%m-%d" and "%H:%M:%S".
    LStringW FormatDate() const;
    LStringW FormatTime() const;
    // "%04d%02d%02d" and "%04d%02d%02d%02d%02d%02d" of the fields, each -1
    // when the value is not valid ("-001-1-1").
    LStringW ToYYYYMMDD() const;
    LStringW ToYYYYMMDDHHMMSS() const;
    // Relative to today: a period word and "%H:%M" for today, "昨天 " and
    // "%H:%M" for yesterday, "%Y-%m-%d" otherwise; empty for day count 0.0.
    LStringW ToFriendlyText() const;

    // Seconds since 1970-01-01 00:00:00 UTC, reading the wall time as UTC+8
    // whatever the machine's time zone (1970-01-01 08:00:00 gives 0). 0 when
    // the day count cannot be split into fields.
    int64_t ToUnixTime() const;
};
