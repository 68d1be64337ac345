#include "platform/shell/Shell.h"

#include <cstdlib>
#include <cstring>

namespace {

// One process-wide allocator over the C heap; its reference count is not
// needed (it is never destroyed) but kept honest for callers.
class HeapAllocator final : public IMalloc {
public:
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    void* Alloc(SIZE_T bytes) override
    {
        // A block of 0 bytes is still a distinct block.
        return std::calloc(bytes == 0 ? 1 : bytes, 1);
    }
    void Free(void* block) override { std::free(block); }
};

}  // namespace

HRESULT SHGetMalloc(IMalloc** allocator)
{
    if (allocator == nullptr)
        return E_INVALIDARG;
    static HeapAllocator heap;
    *allocator = &heap;
    return S_OK;
}
