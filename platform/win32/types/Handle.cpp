#include "platform/win32/types/Handle.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace win32 {
namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_map<HANDLE, std::shared_ptr<KernelObject>> objects;
};

// Never destroyed, so that handles closed by other static destructors at exit
// still find their table.
HandleTable& Table()
{
    static HandleTable* table = new HandleTable;
    return *table;
}

}  // namespace

KernelObject::~KernelObject() = default;

HANDLE InsertHandle(std::shared_ptr<KernelObject> object)
{
    HANDLE handle = object.get();
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    table.objects.emplace(handle, std::move(object));
    return handle;
}

std::shared_ptr<KernelObject> ReferenceHandle(HANDLE handle)
{
    HandleTable& table = Table();
    {
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.objects.find(handle);
        if (it != table.objects.end()) {
            return it->second;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

}  // namespace win32

BOOL CloseHandle(HANDLE handle)
{
    std::shared_ptr<win32::KernelObject> object;
    win32::HandleTable& table = win32::Table();
    {
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.objects.find(handle);
        if (it != table.objects.end()) {
            object = std::move(it->second);
            table.objects.erase(it);
        }
    }
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The object is released here, outside the table's lock: closing a file
    // mapping may wait for the guard that other processes hold briefly.
    object.reset();
    return TRUE;
}
