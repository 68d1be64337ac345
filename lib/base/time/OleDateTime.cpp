/*
 * Implements the automation date value over the OLE conversions. The setters fill fields or take
 * text, convert them to a day count, and set the status themselves. The field getters and Format
 * convert the day count back through GetAsSystemTime, which refuses any value that is not valid.
 * The ordering operators map both day counts onto the continuous scale before comparing, while
 * equality compares the raw counts.
 */
#include "lib/base/time/OleDateTime.h"

#include "platform/ole/LocalTime.h"

#include <cmath>

namespace {

constexpr char16_t kInvalidText[] = u"Invalid DateTime";

// SYSTEMTIME fields are WORDs, so checking first stops a negative or large int from wrapping into
// an in-range field, such as month 65537 becoming 1.
bool FitsWord(int value) { return value >= 0 && value <= 0xFFFF; }

// A day count on the continuous scale: below 0 the stored form counts the
// fraction forwards from a day that lies backwards, so -1.25 (1899-12-29
// 06:00) becomes -0.75.
double Continuous(DATE dayCount)
{
    if (dayCount >= 0.0)
        return dayCount;
    const double whole = std::ceil(dayCount);
    // For -1.25, ceil gives -1.0, and -1.0 - (-0.25) gives -0.75. So 1899-12-29 06:00 sorts after
    // that day's midnight (-1.0) and before day 0.
    return whole - (dayCount - whole);
}

}  // namespace

int COleDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second)
{
    // Set first, so every early return below leaves the value invalid, while m_dt keeps its old
    // count until the first conversion succeeds.
    m_status = invalid;
    if (!FitsWord(year) || !FitsWord(month) || !FitsWord(day) || !FitsWord(hour) || !FitsWord(minute) ||
        !FitsWord(second))
        return 1;
    SYSTEMTIME fields{};
    fields.wYear = static_cast<WORD>(year);
    fields.wMonth = static_cast<WORD>(month);
    fields.wDay = static_cast<WORD>(day);
    fields.wHour = static_cast<WORD>(hour);
    fields.wMinute = static_cast<WORD>(minute);
    fields.wSecond = static_cast<WORD>(second);
    DATE dayCount = 0.0;
    if (!SystemTimeToVariantTime(&fields, &dayCount))
        return 1;
    // Stored before the round-trip check, so a rolled date keeps its rolled count even though the
    // status stays invalid.
    m_dt = dayCount;
    SYSTEMTIME back{};
    // The round trip catches fields the first conversion rolled over: 2016-02-30 comes back as day
    // 1 of month 3.
    if (!VariantTimeToSystemTime(dayCount, &back) || back.wYear != year || back.wMonth != month || back.wDay != day ||
        back.wHour != hour || back.wMinute != minute || back.wSecond != second)
        return 1;
    m_status = valid;
    return 0;
}

void COleDateTime::SetFromTime(time_t moment)
{
    SYSTEMTIME fields{};
    DATE dayCount = 0.0;
    if (!ole::LocalTimeFromUnix(moment, &fields) || !SystemTimeToVariantTime(&fields, &dayCount)) {
        m_status = invalid;
        return;
    }
    m_dt = dayCount;
    m_status = valid;
}

bool COleDateTime::ParseDateTime(const char16_t* text, ULONG flags, LCID locale)
{
    DATE dayCount = 0.0;
    const HRESULT result = VarDateFromStr(text != nullptr ? text : u"", locale, flags, &dayCount);
    if (SUCCEEDED(result)) {
        m_dt = dayCount;
        m_status = valid;
        return true;
    }
    m_dt = result == DISP_E_TYPEMISMATCH ? 0.0 : -1.0;
    m_status = invalid;
    return false;
}

bool COleDateTime::GetAsSystemTime(SYSTEMTIME& time) const
{
    return m_status == valid && VariantTimeToSystemTime(m_dt, &time);
}

int COleDateTime::Field(WORD SYSTEMTIME::*field) const
{
    SYSTEMTIME fields{};
    return GetAsSystemTime(fields) ? fields.*field : -1;
}

int COleDateTime::GetYear() const { return Field(&SYSTEMTIME::wYear); }
int COleDateTime::GetMonth() const { return Field(&SYSTEMTIME::wMonth); }
int COleDateTime::GetDay() const { return Field(&SYSTEMTIME::wDay); }
int COleDateTime::GetHour() const { return Field(&SYSTEMTIME::wHour); }
int COleDateTime::GetMinute() const { return Field(&SYSTEMTIME::wMinute); }
int COleDateTime::GetSecond() const { return Field(&SYSTEMTIME::wSecond); }

LStringW COleDateTime::Format(const char16_t* pattern) const
{
    if (m_status == null)
        return LStringW();
    SYSTEMTIME fields{};
    if (!GetAsSystemTime(fields))
        return LStringW(kInvalidText);
    return LStringW(ole::FormatSystemTime(pattern != nullptr ? pattern : u"", fields));
}

bool COleDateTime::operator==(const COleDateTime& other) const
{
    if (m_status != other.m_status)
        return false;
    // The second clause lets two null values compare equal whatever their day counts.
    return (m_status == valid && m_dt == other.m_dt) || m_status == null;
}

bool COleDateTime::operator<(const COleDateTime& other) const
{
    // For -0.5, ceil gives -0.0, and -0.0 - (-0.5) gives 0.5. That is the same as 0.5 itself, so
    // neither < nor > holds, while == compares the raw counts and fails.
    return m_status == valid && other.m_status == valid && Continuous(m_dt) < Continuous(other.m_dt);
}

bool COleDateTime::operator>(const COleDateTime& other) const
{
    return m_status == valid && other.m_status == valid && Continuous(m_dt) > Continuous(other.m_dt);
}

bool COleDateTime::operator<=(const COleDateTime& other) const
{
    return m_status == valid && other.m_status == valid && Continuous(m_dt) <= Continuous(other.m_dt);
}

bool COleDateTime::operator>=(const COleDateTime& other) const
{
    return m_status == valid && other.m_status == valid && Continuous(m_dt) >= Continuous(other.m_dt);
}
