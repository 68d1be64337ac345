// The free-form text-to-date conversion: one hand-written scanner over the
// grammar in OleDate.h, a single pass with no backtracking.
#include "platform/ole/AsciiText.h"
#include "platform/ole/Calendar.h"
#include "platform/ole/DateParts.h"
#include "platform/ole/OleDate.h"

#include <string>

namespace ole {

namespace {

// Number may leave m_pos anywhere after a failure, so each caller returns an error right after any
// false result instead of scanning on.
class Scanner {
public:
    explicit Scanner(std::u16string_view text) : m_text(text) {}

    bool AtEnd() const { return m_pos == m_text.size(); }
    char16_t Peek() const { return AtEnd() ? u'\0' : m_text[m_pos]; }
    void Advance() { ++m_pos; }

    // Returns whether any blank was skipped; ParseDateText uses this to require a blank between
    // the date and the time.
    bool SkipBlanks()
    {
        const size_t start = m_pos;
        while (!AtEnd() && IsBlank(m_text[m_pos]))
            ++m_pos;
        return m_pos != start;
    }

    // Reads a run of digits of minDigits..maxDigits; false (position
    // unspecified) for a shorter or longer run.
    bool Number(size_t minDigits, size_t maxDigits, unsigned* value)
    {
        unsigned result = 0;
        size_t count = 0;
        while (!AtEnd() && IsDigit(m_text[m_pos])) {
            // Rejecting more than maxDigits during the scan keeps result to at most four digits
            // for the widths used here, so it cannot overflow.
            if (++count > maxDigits)
                return false;
            result = result * 10 + (m_text[m_pos] - u'0');
            ++m_pos;
        }
        *value = result;
        return count >= minDigits;
    }

    bool Accept(char16_t c)
    {
        if (Peek() != c)
            return false;
        ++m_pos;
        return true;
    }

    // The position right after the current run of digits, without moving.
    char16_t AfterDigits() const
    {
        size_t p = m_pos;
        while (p < m_text.size() && IsDigit(m_text[p]))
            ++p;
        // When the text ends right after the digits, or is empty, this is NUL, which matches no
        // separator and no ':'.
        return p < m_text.size() ? m_text[p] : u'\0';
    }

private:
    std::u16string_view m_text;
    size_t m_pos = 0;
};

struct DateFields {
    unsigned year = 0, month = 0, day = 0;
};

struct TimeFields {
    unsigned hour = 0, minute = 0, second = 0;
    char16_t meridiem = 0;  // 0, 'A' or 'P'
};

// Reads year, separator, month, the same separator again, then day. "2024-03-05" and "2024/3/5"
// pass, while "2024-03/05" fails at Accept. The year needs three or four digits.
bool ScanDate(Scanner& in, DateFields* date)
{
    if (!in.Number(3, 4, &date->year))
        return false;
    const char16_t sep = in.Peek();
    if (sep != u'-' && sep != u'/' && sep != u'.')
        return false;
    in.Advance();
    if (!in.Number(1, 2, &date->month) || !in.Accept(sep))
        return false;
    return in.Number(1, 2, &date->day);
}

bool ScanTime(Scanner& in, TimeFields* time)
{
    if (!in.Number(1, 2, &time->hour) || !in.Accept(u':') || !in.Number(1, 2, &time->minute))
        return false;
    // The seconds are optional, but a ':' after the minutes must be followed by them.
    if (in.Accept(u':') && !in.Number(1, 2, &time->second))
        return false;
    // Blanks before AM/PM are optional and any case is accepted, so "2:30pm" and "2:30 PM" both
    // set meridiem 'P'. An 'A' or 'P' not followed by 'M' fails.
    in.SkipBlanks();
    const char16_t first = ToUpperAscii(in.Peek());
    if (first == u'A' || first == u'P') {
        in.Advance();
        if (ToUpperAscii(in.Peek()) != u'M')
            return false;
        in.Advance();
        time->meridiem = first;
    }
    return true;
}

// Converts a 12-hour time to 24 hours and checks the ranges.
bool NormaliseTime(TimeFields* time)
{
    // 12 AM becomes hour 0 because 12 % 12 = 0, and 12 PM becomes 12 because 'P' adds 12; 1 PM
    // gives 13. An hour of 0 or 13 with a meridiem is rejected.
    if (time->meridiem != 0) {
        if (time->hour < 1 || time->hour > 12)
            return false;
        time->hour %= 12;
        if (time->meridiem == u'P')
            time->hour += 12;
    }
    return time->hour <= 23 && time->minute <= 59 && time->second <= 59;
}

}  // namespace

HRESULT ParseDateText(std::u16string_view text, ULONG flags, DATE* date)
{
    const bool dateOnly = (flags & VAR_DATEVALUEONLY) != 0;
    const bool timeOnly = (flags & VAR_TIMEVALUEONLY) != 0;
    // Asking for only the date and only the time at once is an argument error.
    if (date == nullptr || (dateOnly && timeOnly))
        return E_INVALIDARG;

    Scanner in(text);
    in.SkipBlanks();
    DateFields d;
    TimeFields t;
    bool haveDate = false;
    bool haveTime = false;
    // A date starts with its year and a separator, a time with its hour and
    // ':'; anything else (a bare number included) is no date at all.
    const char16_t next = in.AfterDigits();
    // For example, "2024-03-05" shows '-' after "2024" and "14:30" shows ':'. "42" shows NUL and
    // is rejected below.
    if (next == u'-' || next == u'/' || next == u'.') {
        if (!ScanDate(in, &d))
            return DISP_E_TYPEMISMATCH;
        haveDate = true;
        // A date must be followed by blanks or the end, so "2024-03-05T10:00" fails.
        if (!in.SkipBlanks() && !in.AtEnd())
            return DISP_E_TYPEMISMATCH;
    }
    if (!in.AtEnd()) {
        if (in.AfterDigits() != u':' || !ScanTime(in, &t))
            return DISP_E_TYPEMISMATCH;
        haveTime = true;
        in.SkipBlanks();
        if (!in.AtEnd())
            return DISP_E_TYPEMISMATCH;
    }
    if (!haveDate && !haveTime)
        return DISP_E_TYPEMISMATCH;

    if (haveTime && !NormaliseTime(&t))
        return DISP_E_TYPEMISMATCH;
    if (haveDate) {
        if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > DaysInMonth(d.year, d.month))
            return DISP_E_TYPEMISMATCH;
        // A three-digit year such as "099" is well formed and passes the calendar checks, but it
        // lies below year 100. It is therefore reported as overflow, not as a mismatch.
        if (d.year < 100)
            return DISP_E_OVERFLOW;
    }

    const unsigned secondOfDay = t.hour * 3600 + t.minute * 60 + t.second;
    // A time alone, or any text under VAR_TIMEVALUEONLY, becomes a pure fraction of a day, so
    // "18:00" gives 0.75. VAR_DATEVALUEONLY without a date gives 0.0.
    if (!haveDate || timeOnly) {
        *date = dateOnly ? 0.0 : static_cast<double>(secondOfDay) / kSecondsPerDay;
        return S_OK;
    }
    // Clearing the time keeps only the whole day. ComposeDate can still fail on the 100..9999 year
    // range.
    if (dateOnly)
        t = TimeFields{};
    return ComposeDate(d.year, d.month, d.day, t.hour, t.minute, t.second, date) ? S_OK : DISP_E_OVERFLOW;
}

}  // namespace ole

// The lcid is ignored, so the grammar is the same for every locale.
HRESULT VarDateFromStr(const char16_t* text, LCID /*lcid*/, ULONG flags, DATE* date)
{
    if (text == nullptr)
        return E_INVALIDARG;
    return ole::ParseDateText(std::u16string_view(text), flags, date);
}
