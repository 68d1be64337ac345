/*
 * Wraps the COleDateTime day value (m_dt, with m_status) and builds it from day counts, calendar
 * fields, Unix times, SYSTEMTIME and FILETIME values, text and VARIANTs. Text first goes to the
 * base class's locale parser. When that fails and the text reads as a positive integer,
 * ParseYYYYMMDD reads it as eight digits; Parse also adds direct dash-and-colon readings chosen by
 * mode. Arithmetic works on the raw day value, whose whole part is the day and whose fraction is
 * the time of day. Now, Today, TimeOfDay and the minute stamps all start from the current Unix
 * time, and ToUnixTime turns the fields back into seconds.
 */
#include "lib/base/time/LDateTime.h"

#include "platform/ole/Calendar.h"
#include "platform/ole/LocalTime.h"
#include "platform/ole/Variant.h"

#include <climits>
#include <cmath>
#include <vector>

namespace {

// The whole days of a day count, toward zero; INT_MIN (what the processor's
// conversion gives) for NaN and values outside int.
int TruncatedDays(double dayCount)
{
    // The bounds lie one past each end and exclude it, so -2147483648.5 still truncates to INT_MIN
    // and -2.5 gives -2. NaN fails every comparison and lands here.
    if (!(dayCount > static_cast<double>(INT_MIN) - 1.0 && dayCount < static_cast<double>(INT_MAX) + 1.0))
        return INT_MIN;
    return static_cast<int>(dayCount);
}

// The low 32 bits of a whole day count, toward zero.
uint32_t TruncatedDaysLow32(double dayCount)
{
    // Below 9.2e18 the value fits in int64_t, and the cast through int64_t keeps the
    // two's-complement low bits: -1.5 becomes -1 and then 0xFFFFFFFF. NaN and larger magnitudes
    // give 0x80000000.
    if (!(std::fabs(dayCount) < 9.2e18))
        return 0x80000000u;
    return static_cast<uint32_t>(static_cast<int64_t>(dayCount));
}

}  // namespace

LDateTime::LDateTime(double days) : COleDateTime(days) {}

LDateTime::LDateTime(int days) : COleDateTime(static_cast<double>(days)) {}

LDateTime::LDateTime(int year, int month, int day, int hour, int minute, int second)
{
    SetDateTime(year, month, day, hour, minute, second);
}

LDateTime::LDateTime(time_t moment) { SetFromTime(moment); }

LDateTime::LDateTime(long long moment) { SetFromTime(static_cast<time_t>(moment)); }

LDateTime::LDateTime(const SYSTEMTIME& time)
{
    // Milliseconds in the structure are dropped.
    SetDateTime(time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond);
}

LDateTime::LDateTime(const FILETIME& fileTime)
{
    FILETIME local{};
    SYSTEMTIME fields{};
    // The file time is shifted to local time before it is split into fields. If either step fails,
    // the status is set invalid and m_dt keeps its default value.
    if (!FileTimeToLocalFileTime(&fileTime, &local) || !FileTimeToSystemTime(&local, &fields)) {
        m_status = invalid;
        return;
    }
    SetDateTime(fields.wYear, fields.wMonth, fields.wDay, fields.wHour, fields.wMinute, fields.wSecond);
}

LDateTime::LDateTime(const std::u16string& text)
{
    const LStringW wide(text);
    // TrimRight on the const copy only tests for blank text; the parser still sees the untrimmed
    // text. Blank text leaves the default-constructed value.
    if (wide.TrimRight().empty())
        return;
    // The eight-character fallback runs only when the locale parser fails and the text reads as a
    // positive integer.
    if (!ParseDateTime(wide.c_str(), 0, LOCALE_USER_DEFAULT) && wide.ToInt() > 0)
        *this = ParseYYYYMMDD(wide);
}

LDateTime::LDateTime(const std::string& text) : LDateTime(LStringW(text)) {}

LDateTime::LDateTime(const VARIANT& value)
{
    if (value.vt == VT_DATE) {
        m_dt = value.date;
    } else {
        VARIANT converted;
        VariantInit(&converted);
        if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_DATE)))
            m_dt = converted.date;
        else
            m_status = invalid;
    }
    // A BSTR is parsed again by the text constructor, replacing whatever VariantChangeType
    // produced, so strings get the same fallback rules as text.
    if (value.vt == VT_BSTR)
        *this = LDateTime(LStringW(value.bstrVal));
}

LDateTime& LDateTime::operator=(int days)
{
    m_dt = static_cast<double>(days);
    return *this;
}

LDateTime LDateTime::Now() { return LDateTime(ole::CurrentUnixTime()); }

LDateTime LDateTime::Today() { return Now().DatePart(); }

LDateTime LDateTime::TimeOfDay() { return Now().TimePart(); }

int LDateTime::MinuteStamp()
{
    // The base is built once, on the first call; the int result is the unsigned stamp
    // reinterpreted.
    static const LDateTime base(2006, 11, 1, 0, 0, 0);
    return static_cast<int>(MinuteStampFrom(base));
}

uint32_t LDateTime::MinuteStampFrom(const LDateTime& base)
{
    const LDateTime now = Now();
    const uint32_t days = TruncatedDaysLow32(now.m_dt - base.m_dt);
    // Hour and minute from the fields, which round to the second; the
    // fraction taken by hand would truncate 59.9999 minutes to 59.
    const uint32_t minuteOfDay = static_cast<uint32_t>(now.GetHour() * 60 + now.GetMinute());
    // Each day takes 2048 slots and a day holds 1440 minutes, so the minute never spills into the
    // next day: 3 days and 10:05 gives 3 * 2048 + 605 = 6749. A now earlier than base wraps modulo
    // 2^32.
    return days * 2048u + minuteOfDay;
}

LDateTime LDateTime::ParseYYYYMMDD(const std::u16string& text)
{
    const LStringW wide(text);
    // Any length other than 8 yields the default value, and so does a non-zero result from
    // SetDateTime.
    if (wide.size() != 8)
        return LDateTime();
    LDateTime result;
    if (result.SetDateTime(wide.Mid(1, 4).ToInt(), wide.Mid(5, 2).ToInt(), wide.Mid(7, 2).ToInt(), 0, 0, 0) != 0)
        return LDateTime();
    return result;
}

LDateTime& LDateTime::ParseYYYYMMDD(const std::string& text)
{
    *this = LDateTime();
    *this = ParseYYYYMMDD(LStringW(text));
    return *this;
}

LDateTime& LDateTime::Parse(const std::u16string& text, int mode)
{
    *this = LDateTime();
    const LStringW wide(text);
    if (wide.TrimRight().empty())
        return *this;

    // Y-M-D (and H:M:S) read directly when the text splits into exactly
    // those pieces; the direct path keeps whatever status SetDateTime gives.
    auto splitThree = [](const std::u16string& piece, char16_t separator, int* numbers) {
        // Numbers are written only when the split gives exactly three pieces; ToInt decides how
        // each piece reads.
        std::vector<std::u16string> parts;
        LStringW(piece).Split(parts, separator);
        if (parts.size() != 3)
            return false;
        for (size_t i = 0; i < 3; ++i)
            numbers[i] = LStringW(parts[i]).ToInt();
        return true;
    };

    ULONG flags = 0;
    int date[3] = {};
    int time[3] = {};
    // Mode 2 accepts "A-B-C" or "A-B-C D:E:F" split on single spaces. A time with only two parts,
    // or extra spaces, falls through to the locale parser without user overrides.
    if (mode == 2) {
        std::vector<std::u16string> pieces;
        wide.Split(pieces, u' ');
        if (pieces.size() == 1 && splitThree(pieces[0], u'-', date)) {
            SetDateTime(date[0], date[1], date[2], 0, 0, 0);
            return *this;
        }
        if (pieces.size() == 2 && splitThree(pieces[0], u'-', date) && splitThree(pieces[1], u':', time)) {
            SetDateTime(date[0], date[1], date[2], time[0], time[1], time[2]);
            return *this;
        }
        flags = LOCALE_NOUSEROVERRIDE;
    } else if (mode == 0) {
        if (splitThree(wide, u'-', date)) {
            SetDateTime(date[0], date[1], date[2], 0, 0, 0);
            return *this;
        }
        flags = VAR_DATEVALUEONLY;
    } else {
        flags = VAR_TIMEVALUEONLY;
    }

    if (!ParseDateTime(wide.c_str(), flags, LOCALE_USER_DEFAULT))
        *this = wide.ToInt() > 0 ? ParseYYYYMMDD(wide) : LDateTime();
    return *this;
}

int LDateTime::GetDays() const { return TruncatedDays(m_dt); }

// Truncation is toward zero and TimePart keeps the fraction, so 3.25 splits into 3.0 and 0.25 (six
// hours).
LDateTime LDateTime::DatePart() const { return LDateTime(std::trunc(m_dt)); }

LDateTime LDateTime::TimePart() const { return LDateTime(m_dt - std::trunc(m_dt)); }

LDateTime LDateTime::operator+(const LDateTime& other) const { return LDateTime(m_dt + other.m_dt); }

LDateTime LDateTime::operator+(double days) const { return LDateTime(m_dt + days); }

LDateTime LDateTime::operator+(int days) const { return LDateTime(m_dt + days); }

LDateTime LDateTime::operator-(const LDateTime& other) const { return LDateTime(m_dt - other.m_dt); }

LDateTime LDateTime::operator-(double days) const { return LDateTime(m_dt - days); }

LDateTime LDateTime::operator-(int days) const { return LDateTime(m_dt - days); }

LDateTime& LDateTime::operator+=(const LDateTime& other)
{
    m_dt += other.m_dt;
    return *this;
}

LDateTime& LDateTime::operator+=(double days)
{
    m_dt += days;
    return *this;
}

LDateTime& LDateTime::operator+=(int days)
{
    m_dt += days;
    return *this;
}

LDateTime& LDateTime::operator-=(const LDateTime& other)
{
    m_dt -= other.m_dt;
    return *this;
}

LDateTime& LDateTime::operator-=(double days)
{
    m_dt -= days;
    return *this;
}

LDateTime& LDateTime::operator-=(int days)
{
    m_dt -= days;
    return *this;
}

LStringW LDateTime::ToString() const
{
    // A zero value prints as empty; FormatDate and FormatTime have no such check.
    if (m_dt == 0.0)
        return LStringW();
    return Format(u"%Y-%m-%d %H:%M:%S");
}

LStringW LDateTime::FormatDate() const { return Format(u"%Y-%m-%d"); }

LStringW LDateTime::FormatTime() const { return Format(u"%H:%M:%S"); }

LStringW LDateTime::ToYYYYMMDD() const
{
    LStringW text;
    text.Format(u"%04d%02d%02d", GetYear(), GetMonth(), GetDay());
    return text;
}

LStringW LDateTime::ToYYYYMMDDHHMMSS() const
{
    LStringW text;
    text.Format(u"%04d%02d%02d%02d%02d%02d", GetYear(), GetMonth(), GetDay(), GetHour(), GetMinute(), GetSecond());
    return text;
}

LStringW LDateTime::ToFriendlyText() const
{
    if (m_dt == 0.0)
        return LStringW();
    const LDateTime today = Today();
    const LDateTime day = DatePart();
    // Both sides are whole days, so the time of day does not affect the match.
    if (day == today) {
        const int hour = GetHour();
        const char16_t* period = u"凌晨 ";
        // Hours 0 to 5 keep the initial prefix, and each later band picks its own.
        if (hour >= 6 && hour < 8)
            period = u"早上 ";
        else if (hour >= 8 && hour < 12)
            period = u"上午 ";
        else if (hour >= 12 && hour < 13)
            period = u"中午 ";
        else if (hour >= 13 && hour < 18)
            period = u"下午 ";
        else if (hour >= 18 && hour < 24)
            period = u"晚上 ";
        return LStringW(period) + Format(u"%H:%M");
    }
    // today - 1 uses the int operator, one whole day earlier. Later days and all earlier ones
    // print the date alone.
    if (day == today - 1)
        return LStringW(u"昨天 ") + Format(u"%H:%M");
    return Format(u"%Y-%m-%d");
}

int64_t LDateTime::ToUnixTime() const
{
    SYSTEMTIME fields{};
    // A value the conversion rejects gives 0.
    if (!VariantTimeToSystemTime(m_dt, &fields))
        return 0;
    const int64_t days = ole::DaysFromCivil(fields.wYear, fields.wMonth, fields.wDay);
    const int64_t seconds =
        days * ole::kSecondsPerDay + int64_t{fields.wHour} * 3600 + int64_t{fields.wMinute} * 60 + fields.wSecond;
    // The result is eight hours earlier than the field count: a day count of 0 at 08:00:00 gives 0
    // + 28800 - 28800 = 0.
    return seconds - int64_t{8} * 3600;
}
