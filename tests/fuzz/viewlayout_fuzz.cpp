// The one-line text form of view layouts (LViewLayout::FromString), as a
// configuration holds it. The first input byte picks the kind ("STANDARD",
// "CUSTOM", a kind holding one of them, or another); the rest is the text.
//
// Beyond not failing: a kind that is neither standard nor custom is refused
// and leaves an empty layout; a layout read prints (ToString) to a text that
// reads back to the same layout and prints the same text again, except that
// a custom count without cells reads back as 0 (the form needs a cell after
// the count).
#include "lib/imaging/LViewLayout.h"
#include "tests/fuzz/fuzz_support.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kKinds[] = {"STANDARD", "CUSTOM", "MY_CUSTOM_1", "xSTANDARDx", "standard", ""};
    fuzzsupport::Reader in(data, size);
    const LStringA kind(kKinds[in.Byte() % 6]);
    const LStringA text(in.Rest());

    LViewLayout layout;
    const bool known = layout.FromString(kind, text);
    FUZZ_CHECK(known == (layout.IsStandard() || layout.IsCustom()));
    if (!known) {
        FUZZ_CHECK(layout.IsEmpty());
        return 0;
    }
    const LStringA printed = layout.ToString();
    LViewLayout back;
    FUZZ_CHECK(back.FromString(kind, printed));
    if (layout.IsCustom() && layout.GetCells().empty()) {
        // "n|" alone reads as count 0: a custom count needs a cell after it.
        FUZZ_CHECK(back.GetCount() == 0 && back.IsEmpty());
        return 0;
    }
    const LStringA again = back.ToString();
    FUZZ_CHECK(static_cast<const std::string&>(again) == static_cast<const std::string&>(printed));
    LViewLayout third;
    FUZZ_CHECK(third.FromString(kind, again));
    FUZZ_CHECK(third == back);
    return 0;
}
