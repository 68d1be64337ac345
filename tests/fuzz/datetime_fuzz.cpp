// Date texts: the automation layer's free-form parser (VarDateFromStr) and
// the library's date value over it (LDateTime: text construction, Parse in
// its three modes, ParseYYYYMMDD, the narrow GB18030 form). The first input
// byte picks the parser's flags and whether the rest is read as UTF-16LE
// units or as one unit per byte (dense ASCII, which the grammar is made of).
//
// Beyond not failing: the text is read up to its first NUL unit only (it
// lies in a block of exactly that size); both value flags together are
// refused; a time alone lies in day 0, a date alone has no time; a parsed
// date prints ("%Y-%m-%d %H:%M:%S") to a text that parses to the same date;
// the date value's text forms read back to the same value.
#include "lib/base/time/LDateTime.h"
#include "platform/ole/OleDate.h"
#include "platform/ole/OleTypes.h"
#include "tests/fuzz/fuzz_support.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

const std::u16string& Units(const LStringW& text) { return text; }

// A valid value other than day 0 prints to a text that reads back to it.
void CheckReadsBack(const LDateTime& value)
{
    if (value.GetStatus() != COleDateTime::valid || value.m_dt == 0.0)
        return;
    const LStringW text = value.ToString();
    FUZZ_CHECK(!text.empty());
    const LDateTime back{static_cast<const std::u16string&>(text)};
    FUZZ_CHECK(back.GetStatus() == COleDateTime::valid);
    FUZZ_CHECK(Units(back.ToString()) == Units(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Reader in(data, size);
    const uint8_t choice = in.Byte();
    const ULONG flags = choice & 3;
    const std::string bytes = in.Rest();
    std::u16string units = (choice & 4) != 0 ? fuzzsupport::Utf16Units(bytes) : fuzzsupport::Latin1Units(bytes);
    units.resize(std::u16string(units.c_str()).size());
    std::unique_ptr<char16_t[]> text(new char16_t[units.size() + 1]);
    std::memcpy(text.get(), units.c_str(), (units.size() + 1) * sizeof(char16_t));

    DATE date = -12345.0;
    const HRESULT result = VarDateFromStr(text.get(), LOCALE_USER_DEFAULT, flags, &date);
    if (flags == (VAR_TIMEVALUEONLY | VAR_DATEVALUEONLY))
        FUZZ_CHECK(result == E_INVALIDARG);
    if (result != S_OK) {
        FUZZ_CHECK(date == -12345.0);
    } else {
        FUZZ_CHECK(std::isfinite(date));
        if (flags == VAR_TIMEVALUEONLY)
            FUZZ_CHECK(date >= 0.0 && date < 1.0);
        if (flags == VAR_DATEVALUEONLY)
            FUZZ_CHECK(date == std::trunc(date));
        const LDateTime value(date);
        CheckReadsBack(value);
        if (date != 0.0) {
            const LStringW printed = value.ToString();
            DATE back = 0.0;
            FUZZ_CHECK(VarDateFromStr(printed.c_str(), LOCALE_USER_DEFAULT, 0, &back) == S_OK);
            FUZZ_CHECK(Units(LDateTime(back).ToString()) == Units(printed));
        }
    }

    const LDateTime constructed(units);
    CheckReadsBack(constructed);
    for (const int mode : {0, 1, 2}) {
        LDateTime parsed;
        parsed.Parse(units, mode);
        CheckReadsBack(parsed);
    }
    CheckReadsBack(LDateTime::ParseYYYYMMDD(units));
    const LDateTime narrow(bytes);
    CheckReadsBack(narrow);
    (void)constructed.ToYYYYMMDDHHMMSS();
    (void)constructed.ToUnixTime();
    return 0;
}
