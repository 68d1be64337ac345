// Bytes as hexadecimal text, for comparing binary results exactly and for
// failure messages that show what a test saw.
#pragma once

#include <string>

namespace testsupport {

// "\x0a\x1b" -> "0a1b": two lowercase digits a byte, nothing between.
inline std::string LowerHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

}  // namespace testsupport
