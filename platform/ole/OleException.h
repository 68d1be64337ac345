// The exceptions of the automation layer. They are thrown by value and, like
// the class library's exceptions they stand for, are not derived from
// std::exception: a handler for std::exception lets them pass, and a
// catch-all handler sees them.
#pragma once

#include "platform/ole/OleTypes.h"

namespace ole {

// A failed automation call, carrying its result code.
class OleException {
public:
    explicit OleException(SCODE code) : m_sc(code) {}

    SCODE m_sc;
};

// Memory ran out inside the automation layer.
class OleMemoryException {};

[[noreturn]] void ThrowOleException(SCODE code);
[[noreturn]] void ThrowMemoryException();

// Nothing for a success code; OleMemoryException for E_OUTOFMEMORY and
// OleException carrying the code for every other failure.
void CheckError(SCODE code);

}  // namespace ole
