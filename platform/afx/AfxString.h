// CString: the framework's wide text, a UTF-16 string.
#pragma once

#include "platform/win32/types/Types.h"

#include <string>

class CString : public std::u16string {
public:
    CString() = default;
    CString(const std::u16string& text) : std::u16string(text) {}
    // A null pointer is the empty text.
    CString(LPCWSTR text) : std::u16string(text != nullptr ? text : u"") {}

    bool IsEmpty() const { return empty(); }
    void Empty() { clear(); }
    LPCWSTR GetString() const { return c_str(); }
    operator LPCWSTR() const { return c_str(); }
};
