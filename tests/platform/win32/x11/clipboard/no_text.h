// The check that the clipboard gives no text: both widths of the text
// classes report false and keep what they held.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "lib/base/text/LString.h"

namespace cliptest {

inline void ExpectNoTextInEitherWidth()
{
    LStringA narrow("kept");
    EXPECT_FALSE(narrow.GetFromClipboard());
    EXPECT_EQ(std::string(narrow), "kept");
    LStringW wide(u"kept");
    EXPECT_FALSE(wide.GetFromClipboard());
    EXPECT_EQ(std::u16string(wide), u"kept");
}

}  // namespace cliptest
