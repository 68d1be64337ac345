#include "lib/core/threads/MutexObject.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/base/Exception.h"
#include "lib/base/text/LString.h"
#include "platform/win32/types/Handle.h"
#include "platform/win32/types/LastError.h"
#include "platform/win32/files/Mutex.h"

#include <utility>

LMutexObject::~LMutexObject()
{
    try {
        Close();
    } catch (const std::exception& e) {
        LogException(e, __FILE__, __LINE__);
    } catch (...) {
        Log(2, u"LMutexObject::~LMutexObject", u"An unknown exception error!");
    }
}

bool LMutexObject::Create(const std::u16string& name)
{
    // Overwriting a held handle would leak it and keep the name alive until
    // the process ends.
    Close();
    m_handle = CreateMutexW(nullptr, FALSE, name.c_str());
    if (m_handle) {
        return GetLastError() != ERROR_ALREADY_EXISTS;
    }
    // Logging may touch files; the caller still needs the failure's code.
    const DWORD error = GetLastError();
    if (IsLogLevelEnabled(2)) {
        try {
            throw LException(LStringA(u"Failed to create Mutex " + name));
        } catch (const std::exception& e) {
            LogException(e, __FILE__, __LINE__);
        }
    }
    SetLastError(error);
    return false;
}

BOOL LMutexObject::Close()
{
    if (!m_handle) {
        return FALSE;
    }
    return CloseHandle(std::exchange(m_handle, nullptr));
}
