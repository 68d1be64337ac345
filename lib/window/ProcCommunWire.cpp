/*
 * Implements the shared-area words of the process channel: a window word and a row of slots, each
 * with a 32-bit count word that is 0 while the slot is free. Every word is read and written in
 * place through lock-free std::atomic_ref, so processes mapping the same area agree on it without
 * locks. A slot is taken with ClaimSlot's compare-and-swap and handed back with FreeSlot. A
 * process that finds every slot taken waits in AwaitFreeSlot on the futexes of all count words
 * until one is freed or a deadline passes.
 */
#include "lib/window/ProcCommunWire.h"

#include "lib/core/SharedMemoryStream.h"
#include "lib/core/base/Exception.h"
#include "lib/core/base/LString.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>

namespace proccommun {

namespace {

static_assert(std::endian::native == std::endian::little, "the area's words are used in place");
static_assert(std::atomic_ref<uint32_t>::is_always_lock_free, "cross-process atomics must be lock-free");
// Each count word sits at header + slots offset + count offset + n * slot size in the mapping;
// with both parts multiples of 4, every slot's word is 4-byte aligned, as atomic_ref and the futex
// calls need.
static_assert((LSharedMemoryStream::kHeaderSize + kSlotsOffset + kCountOffset) % 4 == 0 && kSlotSize % 4 == 0,
              "the count words must be aligned in the mapping");

// The address must be 4-byte aligned and stay mapped while the returned view is used.
std::atomic_ref<uint32_t> WordAt(BYTE* address) {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(address));
}

std::atomic_ref<uint32_t> CountWord(BYTE* area, uint32_t slot) { return WordAt(SlotOf(area, slot) + kCountOffset); }

// The plain address is what the futex system calls take.
uint32_t* CountAddress(BYTE* area, uint32_t slot) {
    return reinterpret_cast<uint32_t*>(SlotOf(area, slot) + kCountOffset);
}

// Cleared once the kernel turned down the vectored futex wait; pauses then
// run their full length.
std::atomic<bool> g_vectoredWait{true};

// Splits a steady_clock time point into the seconds and nanoseconds of a timespec on
// CLOCK_MONOTONIC, the clock steady_clock reads on Linux: 5.25 s since its epoch gives {5,
// 250000000}.
timespec ToTimespec(std::chrono::steady_clock::time_point when) {
    const auto since = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
    return timespec{static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

// The deadline is absolute, so restarting after a signal does not lengthen the pause;
// clock_nanosleep returns its error number rather than setting errno, hence the comparison with
// its result.
void SleepUntil(std::chrono::steady_clock::time_point deadline) {
    const timespec until = ToTimespec(deadline);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

}  // namespace

// A name that is empty or only trailing blanks throws; any other comes back upper-cased, so names
// differing only in case meet in one area.
std::u16string AreaName(const std::u16string& name) {
    const LStringW text(name);
    if (text.TrimRight().empty()) throw LException("Process communication identifies the name can not be empty! ");
    return text.Upper();
}

// First asks for kAreaSize and, should that throw, opens the area by name alone; either way the
// mapped extent minus the stream header must hold kAreaSize bytes. Example: an extent of
// kHeaderSize + 100 gives data 100 and throws whenever kAreaSize is larger.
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

// The acquire load pairs with StoreWindow's release store.
HWND LoadWindow(BYTE* area) { return WordAt(area + kWindowOffset).load(std::memory_order_acquire); }

void StoreWindow(BYTE* area, HWND window) { WordAt(area + kWindowOffset).store(window, std::memory_order_release); }

// Clears the word only while it still holds own, so a window published since by another receiver
// stays; returns whether it was cleared.
bool WithdrawWindow(BYTE* area, HWND own) {
    uint32_t expected = own;
    return WordAt(area + kWindowOffset).compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

uint32_t LoadCount(BYTE* area, uint32_t slot) { return CountWord(area, slot).load(std::memory_order_acquire); }

void StoreCount(BYTE* area, uint32_t slot, uint32_t count) {
    CountWord(area, slot).store(count, std::memory_order_release);
}

// Swaps the count from 0 to count, so only one process can take a free slot. A count of 0 could
// not mark the slot taken, so it only reports whether the slot is free.
bool ClaimSlot(BYTE* area, uint32_t slot, uint32_t count) {
    if (count == 0) return LoadCount(area, slot) == 0;
    uint32_t expected = 0;
    return CountWord(area, slot).compare_exchange_strong(expected, count, std::memory_order_acq_rel);
}

// The count is 0 before the wake, so every woken waiter reads the slot as free.
void FreeSlot(BYTE* area, uint32_t slot) {
    StoreCount(area, slot, 0);
    // Not a private futex: the waiters are in other processes. Costs one
    // system call when nobody waits.
    syscall(SYS_futex, CountAddress(area, slot), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Returns true when a slot may be free and claiming is worth another try, false once the deadline
// has passed; true does not hold a slot.
bool AwaitFreeSlot(BYTE* area, std::chrono::steady_clock::time_point deadline) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!g_vectoredWait.load(std::memory_order_relaxed)) {
        SleepUntil(deadline);
        return false;
    }
    // Each waiter expects the count last seen; the kernel refuses the wait
    // (EAGAIN) when one has changed since, and a free slot needs no wait.
    futex_waitv waiters[kSlotCount] = {};
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        const uint32_t count = LoadCount(area, slot);
        // A slot already free makes the wait needless.
        if (count == 0) return true;
        waiters[slot].val = count;
        waiters[slot].uaddr = reinterpret_cast<uintptr_t>(CountAddress(area, slot));
        waiters[slot].flags = FUTEX_32;
    }
    const timespec until = ToTimespec(deadline);
    // Returns when FreeSlot wakes any of the watched counts, or at the deadline, absolute on
    // CLOCK_MONOTONIC.
    if (syscall(SYS_futex_waitv, waiters, kSlotCount, 0, &until, CLOCK_MONOTONIC) >= 0) return true;
    switch (errno) {
        case ETIMEDOUT:
            return false;
        case EAGAIN:
        case EINTR:
            // A changed count or a signal means the caller should look again, unless the deadline
            // has gone meanwhile.
            return std::chrono::steady_clock::now() < deadline;
        default:
            // ENOSYS before Linux 5.16, or a kernel that refuses the wait:
            // the pauses run their full length from now on.
            g_vectoredWait.store(false, std::memory_order_relaxed);
            SleepUntil(deadline);
            return false;
    }
}

}  // namespace proccommun
