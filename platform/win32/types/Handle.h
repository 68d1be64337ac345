// Kernel-object handles: a HANDLE is the address of an object derived from
// KernelObject, entered in the process's handle table. CloseHandle takes it
// out of the table; the object goes when its last reference goes (a mapped
// view, for example, keeps its file mapping alive after the handle is closed).
#pragma once

#include <memory>

#include "platform/win32/types/LastError.h"
#include "platform/win32/types/Types.h"

namespace win32 {

// Base of every object a HANDLE stands for: file mappings and mutexes now,
// processes and events as they join.
class KernelObject {
public:
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    virtual ~KernelObject();

protected:
    KernelObject() = default;
};

// Enters an object in the handle table and returns its handle.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null with ERROR_INVALID_HANDLE when the handle
// is unknown or already closed. The shared reference keeps the object alive
// while the caller uses it, even if another thread closes the handle meanwhile.
std::shared_ptr<KernelObject> ReferenceHandle(HANDLE handle);

// As ReferenceHandle, but also null with ERROR_INVALID_HANDLE when the handle
// is of another kind than T.
template <class T>
std::shared_ptr<T> ReferenceHandleAs(HANDLE handle)
{
    std::shared_ptr<T> object = std::dynamic_pointer_cast<T>(ReferenceHandle(handle));
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return object;
}

}  // namespace win32

// Closes a handle of any kind: FALSE with ERROR_INVALID_HANDLE for NULL,
// INVALID_HANDLE_VALUE, or a handle that is not (or no longer) open.
BOOL CloseHandle(HANDLE handle);
