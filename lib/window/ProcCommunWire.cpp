#include "lib/window/ProcCommunWire.h"

#include "lib/core/SharedMemoryStream.h"
#include "lib/core/base/Exception.h"
#include "lib/core/base/LString.h"

#include <atomic>
#include <bit>

namespace proccommun {

namespace {

static_assert(std::endian::native == std::endian::little, "the area's words are used in place");
static_assert(std::atomic_ref<uint32_t>::is_always_lock_free, "cross-process atomics must be lock-free");
static_assert((LSharedMemoryStream::kHeaderSize + kSlotsOffset + kCountOffset) % 4 == 0 && kSlotSize % 4 == 0,
              "the count words must be aligned in the mapping");

std::atomic_ref<uint32_t> WordAt(BYTE* address) {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(address));
}

std::atomic_ref<uint32_t> CountWord(BYTE* area, uint32_t slot) { return WordAt(SlotOf(area, slot) + kCountOffset); }

}  // namespace

std::u16string AreaName(const std::u16string& name) {
    const LStringW text(name);
    if (text.TrimRight().empty()) throw LException("Process communication identifies the name can not be empty! ");
    return text.Upper();
}

std::unique_ptr<LSharedMemoryStream> OpenArea(const std::u16string& areaName) {
    std::unique_ptr<LSharedMemoryStream> stream;
    try {
        stream = std::make_unique<LSharedMemoryStream>(areaName, kAreaSize);
    } catch (...) {
        stream = std::make_unique<LSharedMemoryStream>(areaName);
    }
    const uint64_t extent = stream->GetMappedExtent();
    const uint64_t data = extent > LSharedMemoryStream::kHeaderSize ? extent - LSharedMemoryStream::kHeaderSize : 0;
    if (data < kAreaSize || stream->GetMemory() == nullptr) {
        throw LException("The process communication area " + stream->GetName() + " holds " + std::to_string(data) +
                         " bytes; the channel needs " + std::to_string(kAreaSize));
    }
    return stream;
}

HWND LoadWindow(BYTE* area) { return WordAt(area + kWindowOffset).load(std::memory_order_acquire); }

void StoreWindow(BYTE* area, HWND window) { WordAt(area + kWindowOffset).store(window, std::memory_order_release); }

bool WithdrawWindow(BYTE* area, HWND own) {
    uint32_t expected = own;
    return WordAt(area + kWindowOffset).compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

uint32_t LoadCount(BYTE* area, uint32_t slot) { return CountWord(area, slot).load(std::memory_order_acquire); }

void StoreCount(BYTE* area, uint32_t slot, uint32_t count) {
    CountWord(area, slot).store(count, std::memory_order_release);
}

bool ClaimSlot(BYTE* area, uint32_t slot, uint32_t count) {
    if (count == 0) return LoadCount(area, slot) == 0;
    uint32_t expected = 0;
    return CountWord(area, slot).compare_exchange_strong(expected, count, std::memory_order_acq_rel);
}

}  // namespace proccommun
