/*
 * Provides Windows-style file-mapping calls on top of win32::MemoryArea. CreateFileMappingW and
 * OpenFileMappingW wrap an area in a FileMappingObject and place it in the handle table.
 * MapViewOfFile mmaps a range of the area's descriptor, and UnmapViewOfFile undoes it. Each view
 * is recorded, under one mutex, in a process-wide table keyed by base address, which GetViewSize
 * and BackedBytesFrom also read. A view's entry holds its own reference to the area, so the area
 * stays alive after its handle is closed until its last view is unmapped.
 */
#include "platform/win32/files/FileMapping.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/win32/types/Handle.h"
#include "platform/win32/types/LastError.h"
#include "platform/win32/files/MemoryArea.h"

namespace {

// Views start at multiples of the original platform's allocation granularity.
constexpr uint64_t kViewAlignment = 65536;

// writable_ is the access granted to the handle; MapViewOfFile refuses a FILE_MAP_WRITE view
// through a handle where it is false.
class FileMappingObject final : public win32::KernelObject {
public:
    FileMappingObject(std::shared_ptr<win32::MemoryArea> area, bool writable)
        : area_(std::move(area)), writable_(writable)
    {}

    const std::shared_ptr<win32::MemoryArea>& area() const { return area_; }
    bool writable() const { return writable_; }

private:
    std::shared_ptr<win32::MemoryArea> area_;
    bool writable_;
};

// A mapped view holds its area, so the area outlives a closed handle.
struct View {
    size_t bytes;
    std::shared_ptr<win32::MemoryArea> area;
    uint64_t offset;  // of the view within the area
};

struct ViewTable {
    std::mutex lock;
    // Ordered by address, so BackedBytesFrom can find the view containing an interior address
    // through upper_bound.
    std::map<const void*, View> views;
};

ViewTable& Views()
{
    static ViewTable* table = new ViewTable;  // never destroyed, as the handle table
    return *table;
}

// For example, high 1 and low 0x10 give 0x100000010.
uint64_t Join(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

HANDLE InsertMapping(std::shared_ptr<win32::MemoryArea> area, bool writable)
{
    return win32::InsertHandle(std::make_shared<FileMappingObject>(std::move(area), writable));
}

// Null and empty names are both unnamed and lead to an anonymous area.
bool IsNamed(LPCWSTR name) { return name && *name; }

}  // namespace

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maxSizeHigh, DWORD maxSizeLow,
                          LPCWSTR name)
{
    if (file != INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);  // mappings of files are not provided
        return nullptr;
    }
    const uint64_t size = Join(maxSizeHigh, maxSizeLow);
    // The cap keeps the static_cast<off_t>(size) in ResetToZeros from turning negative.
    if (protect != PAGE_READWRITE || size == 0 || size > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool attached = false;
    std::shared_ptr<win32::MemoryArea> area =
        IsNamed(name) ? win32::MemoryArea::CreateNamed(name, size, attached) : win32::MemoryArea::CreateAnonymous(size);
    if (!area) {
        return nullptr;
    }
    HANDLE handle = InsertMapping(std::move(area), true);
    // Set after InsertHandle, so ERROR_ALREADY_EXISTS is what the caller sees together with a
    // valid handle.
    SetLastError(attached ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE OpenFileMappingW(DWORD desiredAccess, BOOL, LPCWSTR name)
{
    // FILE_MAP_ALL_ACCESS carries both bits, so it passes and yields a writable handle.
    if (!IsNamed(name) || (desiredAccess & (FILE_MAP_READ | FILE_MAP_WRITE)) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool writable = (desiredAccess & FILE_MAP_WRITE) != 0;
    std::shared_ptr<win32::MemoryArea> area = win32::MemoryArea::OpenNamed(name, writable);
    if (!area) {
        return nullptr;
    }
    HANDLE handle = InsertMapping(std::move(area), writable);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes)
{
    std::shared_ptr<FileMappingObject> object = win32::ReferenceHandleAs<FileMappingObject>(mapping);
    if (!object) {
        return nullptr;
    }
    const uint64_t offset = Join(offsetHigh, offsetLow);
    // FILE_MAP_COPY is compared for equality, so only that exact value is refused;
    // FILE_MAP_ALL_ACCESS contains the same bit and passes. An offset of 131072 is aligned, while
    // 4096 is not.
    if (desiredAccess == FILE_MAP_COPY || (desiredAccess & (FILE_MAP_READ | FILE_MAP_WRITE)) == 0 ||
        offset % kViewAlignment != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool write = (desiredAccess & FILE_MAP_WRITE) != 0;
    const uint64_t extent = object->area()->extent();
    // offset < extent is tested first, so extent - offset cannot wrap, and comparing bytes against
    // it avoids computing offset + bytes. For extent 200000 and offset 131072, at most 68928 bytes
    // pass.
    if ((write && !object->writable()) || offset >= extent || bytes > extent - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // With the same numbers, bytes 0 becomes 68928, the rest of the area.
    if (bytes == 0) {
        bytes = static_cast<SIZE_T>(extent - offset);
    }
    void* base = ::mmap(nullptr,
                        bytes,
                        write ? PROT_READ | PROT_WRITE : PROT_READ,
                        MAP_SHARED,
                        object->area()->fd(),
                        static_cast<off_t>(offset));
    if (base == MAP_FAILED) {
        win32::SetLastErrorFromErrno(errno);
        return nullptr;
    }
    ViewTable& table = Views();
    std::lock_guard<std::mutex> guard(table.lock);
    // The View copies the area's shared_ptr, which keeps the descriptor open while the view
    // exists.
    table.views.emplace(base, View{bytes, object->area(), offset});
    return base;
}

BOOL UnmapViewOfFile(LPCVOID base)
{
    View view{};
    ViewTable& table = Views();
    {
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.views.find(base);
        if (it == table.views.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        view = std::move(it->second);
        table.views.erase(it);
    }
    // The address stays mapped until here, so no new view can take it while
    // its entry is gone; the area (and perhaps its name) goes after.
    ::munmap(const_cast<void*>(base), view.bytes);
    return TRUE;
}

namespace win32 {

ULONGLONG GetMappingSize(HANDLE mapping)
{
    std::shared_ptr<FileMappingObject> object = ReferenceHandleAs<FileMappingObject>(mapping);
    return object ? object->area()->extent() : 0;
}

SIZE_T GetViewSize(LPCVOID base)
{
    ViewTable& table = Views();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.views.find(base);
    if (it == table.views.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return it->second.bytes;
}

// The result is capped both by the view's end and by the object's size read now. For example, take
// a 65536-byte view at area offset 65536 and the address base+1000, with the object cut to 70000
// bytes. Then inView is 64536, areaOffset is 66536, and the result is min(64536, 3464) = 3464.
ULONGLONG BackedBytesFrom(LPCVOID address)
{
    const auto* at = static_cast<const unsigned char*>(address);
    int fd = -1;
    uint64_t inView = 0;
    uint64_t areaOffset = 0;
    std::shared_ptr<MemoryArea> area;
    {
        ViewTable& table = Views();
        std::lock_guard<std::mutex> guard(table.lock);
        // upper_bound finds the first base above address; the entry before it is the only view
        // that could contain it.
        auto it = table.views.upper_bound(address);
        if (it == table.views.begin()) {
            return 0;
        }
        --it;
        const auto* base = static_cast<const unsigned char*>(it->first);
        if (at < base || at >= base + it->second.bytes) {
            return 0;
        }
        // Copying the shared_ptr keeps the area, and so fd, alive for the fstat after the lock is
        // released.
        area = it->second.area;
        fd = area->fd();
        inView = static_cast<uint64_t>(base + it->second.bytes - at);
        areaOffset = it->second.offset + static_cast<uint64_t>(at - base);
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_size < 0) {
        return 0;
    }
    const auto size = static_cast<uint64_t>(status.st_size);
    // An address at or past the object's current end has no backing bytes left.
    if (size <= areaOffset) {
        return 0;
    }
    return std::min(inView, size - areaOffset);
}

}  // namespace win32
