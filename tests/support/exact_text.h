// Exact views of texts for assertions. The text classes' own == ignores
// ASCII case and stops at the first NUL, so a test that means a text's exact
// value compares through these: EXPECT_EQ(Exact(path), u"/opt/App/host").
// Both sides go through Exact when both are text classes.
#pragma once

#include <string>

namespace testsupport {

inline const std::u16string& Exact(const std::u16string& text) { return text; }
inline const std::string& Exact(const std::string& text) { return text; }

}  // namespace testsupport
