// The automation date value: a day count since 1899-12-30 00:00 whose
// fraction is the time of day, plus a status. Below 0 the whole part (toward
// zero) counts days backwards and the absolute fraction still counts forwards
// from that day's midnight, as the OLE date conversions read it.
//
// The members keep the representation's names (m_dt, m_status) because the
// variant and value-list code reads and writes the day count directly. There
// is no implicit conversion to or from double: the day count is set through
// the constructor or m_dt.
#pragma once

#include "lib/base/text/LString.h"
#include "platform/ole/OleDate.h"

#include <ctime>

class COleDateTime {
public:
    enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

    // Day count 0.0 (1899-12-30 00:00:00), valid.
    COleDateTime() = default;
    // That day count, valid.
    explicit COleDateTime(DATE dayCount) : m_dt(dayCount) {}

    // ---- Setting --------------------------------------------------------

    // The day count of the six fields (milliseconds 0) through
    // SystemTimeToVariantTime, checked by converting it back: valid only when
    // the conversion succeeds and all six fields come back unchanged (so
    // 2016-02-30, month 13 and hour 24 are invalid). A field outside 0..65535
    // fails the conversion outright. The day count is the one the first
    // conversion produced (a rolled 2016-02-30 stores 2016-03-01), and stays
    // unchanged when that conversion failed. Returns 0 when valid, else 1.
    int SetDateTime(int year, int month, int day, int hour, int minute, int second);

    // The local wall time of a moment (local time in whole seconds, under TZ);
    // invalid, with the day count unchanged, when a conversion fails.
    void SetFromTime(time_t moment);

    // The free-form text-to-date conversion (VarDateFromStr) with the given
    // flags and locale; the text ends at its first NUL unit. Success: the day
    // count, valid. Failure: invalid, with day count 0.0 when the text is no
    // date at all (a type mismatch), else -1.0. Returns whether it succeeded.
    bool ParseDateTime(const char16_t* text, ULONG flags = 0, LCID locale = LOCALE_USER_DEFAULT);

    DateTimeStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeStatus status) { m_status = status; }

    // ---- Fields ---------------------------------------------------------

    // The calendar fields of the day count, rounded to the nearest second;
    // false when the value is not valid or the day count lies outside
    // 0100-01-01 .. 9999-12-31 23:59:59.
    bool GetAsSystemTime(SYSTEMTIME& time) const;

    // Each field, or -1 when GetAsSystemTime fails. Month 1-12, day 1-31.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;

    // ---- Text -----------------------------------------------------------

    // Empty for a null value; "Invalid DateTime" for an invalid value or a
    // day count outside the calendar range; otherwise the fields formatted
    // like wcsftime (%Y %m %d %H %M %S and %% by the date layer itself), at
    // most 255 units.
    LStringW Format(const char16_t* pattern) const;

    // ---- Comparison -----------------------------------------------------

    // Equal when both statuses are the same and both are valid with equal
    // day counts, or both are null: an invalid value equals nothing, itself
    // included.
    bool operator==(const COleDateTime& other) const;
    bool operator!=(const COleDateTime& other) const { return !(*this == other); }
    // False unless both values are valid; the day counts are compared on the
    // continuous scale (a negative count d mapped to ceil(d) - (d - ceil(d))),
    // so -0.5 and 0.5 are neither less nor greater, yet not equal.
    bool operator<(const COleDateTime& other) const;
    bool operator>(const COleDateTime& other) const;
    bool operator<=(const COleDateTime& other) const;
    bool operator>=(const COleDateTime& other) const;

    DATE m_dt = 0.0;
    DateTimeStatus m_status = valid;

private:
    int Field(WORD SYSTEMTIME::*field) const;
};
