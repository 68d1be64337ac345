/*
 * Turns a failed result code into a thrown exception, with E_OUTOFMEMORY singled out as the memory
 * exception.
 */
#include "platform/ole/OleException.h"

namespace ole {

void ThrowOleException(SCODE code) { throw OleException(code); }

void ThrowMemoryException() { throw OleMemoryException(); }

void CheckError(SCODE code)
{
    if (SUCCEEDED(code))
        return;
    if (code == E_OUTOFMEMORY)
        ThrowMemoryException();
    ThrowOleException(code);
}

}  // namespace ole
