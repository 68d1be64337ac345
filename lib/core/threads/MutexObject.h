// A named mutex used as a marker of a running instance: creating it tells
// whether this process is the first to hold the name. The mutex is never
// waited on; the name exists while any process holds a handle to it, and goes
// with the last one (Close, the destructor, or the end of the process, also a
// crash). Child processes never inherit the handle.
#pragma once

#include "platform/win32/types/Types.h"

#include <string>

class LMutexObject {
public:
    // Holds no handle until Create.
    LMutexObject() = default;
    // Closes the handle; never throws (failures are logged).
    ~LMutexObject();

    // A copy would close the same handle twice.
    LMutexObject(const LMutexObject&) = delete;
    LMutexObject& operator=(const LMutexObject&) = delete;

    // Creates the mutex `name` (passed to the system as it is), or opens it
    // when some process (this one included) holds it already; the handle is
    // kept in both cases, so this object holds the name until it closes.
    // True only when this call created the name; false when it existed, and
    // also when creation failed (then no handle is kept, and the failure is
    // logged as "Failed to create Mutex <name>" when the log level is 2 or
    // more). GetLastError tells the two apart afterwards: ERROR_ALREADY_EXISTS
    // when the name existed, the failure's own code otherwise. A handle this
    // object already holds is closed first.
    bool Create(const std::u16string& name);

    // Closes the handle held and returns what CloseHandle returned; FALSE
    // when none is held.
    BOOL Close();

private:
    HANDLE m_handle = nullptr;
};
