/*
 * Names, opens and accesses the shared area that both ends of the process channel use. OpenArea
 * creates or opens the mapping and checks its size; an Area is then built over that memory. Every
 * Area accessor first checks m_broken. It then goes through a fault-checked mapped-access call,
 * and any failure calls Fault, so later calls return 0 or false without touching memory. Slots are
 * claimed and given back by compare-and-swap on their count words. Freeing wakes futex waiters,
 * which AwaitFreeSlot blocks as one vectored wait over all count words; if the kernel refuses that
 * wait, it falls back to plain sleeps for the whole process.
 */
#include "lib/window/channel/ProcCommunWire.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/core/streams/SharedMemoryStream.h"
#include "lib/base/Exception.h"
#include "lib/base/text/LString.h"
#include "platform/win32/files/FileMapping.h"
#include "platform/win32/files/MappedAccess.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <exception>

namespace proccommun {

namespace {

static_assert(std::endian::native == std::endian::little, "the area's words are used in place");
static_assert(std::atomic_ref<uint32_t>::is_always_lock_free, "cross-process atomics must be lock-free");
// kSlotsOffset + kCountOffset is 8, so this holds only when the stream header size is also a
// multiple of 4; slot j's count then sits at header + 8 + 16392 * j.
static_assert((LSharedMemoryStream::kHeaderSize + kSlotsOffset + kCountOffset) % 4 == 0 && kSlotSize % 4 == 0,
              "the count words must be aligned in the mapping");

// Wakes the senders waiting on the count word. Not a private futex: the
// waiters are in other processes. Costs one system call when nobody waits; a
// word past the object's end only makes the call fail.
void Wake(uint32_t* word) { syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0); }

// Cleared once the kernel turned down the vectored futex wait; pauses then
// run their full length.
std::atomic<bool> g_vectoredWait{true};

// Splits the time into whole seconds and the remainder, e.g. 12.345678901 s becomes {12,
// 345678901}; both sleep paths take this as an absolute CLOCK_MONOTONIC time.
timespec ToTimespec(std::chrono::steady_clock::time_point when)
{
    const auto since = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
    return timespec{static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

void SleepUntil(std::chrono::steady_clock::time_point deadline)
{
    const timespec until = ToTimespec(deadline);
    // clock_nanosleep returns its error number rather than setting errno; because the deadline is
    // absolute, retrying after a signal does not stretch the pause.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
}

}  // namespace

std::u16string AreaName(const std::u16string& name)
{
    const LStringW text(name);
    if (text.TrimRight().empty())
        throw LException("Process communication identifies the name can not be empty! ");
    // Upper-casing makes names that differ only in case share one area.
    return text.Upper();
}

std::unique_ptr<LSharedMemoryStream> OpenArea(const std::u16string& areaName)
{
    std::unique_ptr<LSharedMemoryStream> stream;
    try {
        stream = std::make_unique<LSharedMemoryStream>(areaName, kAreaSize);
    } catch (...) {
        // No area could be made; one that exists is opened instead. When
        // there is none either, the create's own failure (a lack of space,
        // say) is the one that tells why.
        std::exception_ptr createFailure = std::current_exception();
        try {
            stream = std::make_unique<LSharedMemoryStream>(areaName);
        } catch (...) {
            // The open's own failure is dropped, since the create's reason is the more telling
            // one.
            std::rethrow_exception(createFailure);
        }
    }
    const uint64_t extent = stream->GetMappedExtent();
    // Guards the subtraction so an extent at or below the header gives 0 rather than wrapping
    // around.
    const uint64_t data = extent > LSharedMemoryStream::kHeaderSize ? extent - LSharedMemoryStream::kHeaderSize : 0;
    if (data < kAreaSize || stream->GetMemory() == nullptr) {
        throw LException("The process communication area " + stream->GetName() + " holds " + std::to_string(data) +
                         " bytes; the channel needs " + std::to_string(kAreaSize));
    }
    return stream;
}

Area::Area(BYTE* area, std::u16string name) : m_area(area), m_name(std::move(name)) {}

bool Area::Fault()
{
    // Only the first fault is logged; m_broken then short-circuits every accessor.
    if (!m_broken) {
        m_broken = true;
        Log(2,
            u"ProcCommun",
            u"The process communication area " + m_name + u" was cut short by another process; the channel is closed");
    }
    // Returning false lets callers write return Fault(); where the return type is HWND or
    // uint32_t, that becomes 0.
    return false;
}

bool Area::Intact()
{
    if (m_broken)
        return false;
    if (win32::BackedBytesFrom(m_area) < kAreaSize)
        return Fault();
    return true;
}

HWND Area::LoadWindow()
{
    uint32_t window = 0;
    if (m_broken)
        return 0;
    if (!win32::LoadMappedWord(WindowWord(), window))
        return Fault();
    return window;
}

void Area::StoreWindow(HWND window)
{
    if (!m_broken && !win32::StoreMappedWord(WindowWord(), window))
        Fault();
}

bool Area::WithdrawWindow(HWND own)
{
    if (m_broken)
        return false;
    // Compare-exchange against own: if a newer receiver has already stored its window, the swap
    // fails and that window stays.
    uint32_t expected = own;
    bool swapped = false;
    if (!win32::ExchangeMappedWord(WindowWord(), expected, 0, swapped))
        return Fault();
    return swapped;
}

bool Area::Clear()
{
    if (m_broken)
        return false;
    return win32::FillMapping(m_area, 0, kAreaSize) || Fault();
}

uint32_t Area::LoadCount(uint32_t slot)
{
    uint32_t count = 0;
    if (m_broken)
        return 0;
    if (!win32::LoadMappedWord(CountOf(slot), count))
        return Fault();
    return count;
}

void Area::StoreCount(uint32_t slot, uint32_t count)
{
    if (!m_broken && !win32::StoreMappedWord(CountOf(slot), count))
        Fault();
}

bool Area::ClaimSlot(uint32_t slot, uint32_t count)
{
    // A count of 0 would leave the slot marked free even though it had been taken.
    if (m_broken || count == 0)
        return false;
    uint32_t expected = 0;
    bool swapped = false;
    if (!win32::ExchangeMappedWord(CountOf(slot), expected, count, swapped))
        return Fault();
    return swapped;
}

void Area::FreeSlot(uint32_t slot)
{
    if (m_broken)
        return;
    if (!win32::StoreMappedWord(CountOf(slot), 0)) {
        Fault();
        return;
    }
    // The wake comes after the store, so a woken waiter already sees the 0; INT_MAX wakes every
    // waiter, including those in other processes.
    Wake(CountOf(slot));
}

void Area::ReleaseSlot(uint32_t slot, uint32_t count)
{
    if (m_broken)
        return;
    // Example: a sender gives back slot 3 with count 16383, but the receiver has already freed it
    // and another sender claimed it with 10. The swap then fails, and the newer claim is kept.
    uint32_t expected = count;
    bool swapped = false;
    if (!win32::ExchangeMappedWord(CountOf(slot), expected, 0, swapped)) {
        Fault();
        return;
    }
    // Nothing changed when the swap failed, so no waiter is woken.
    if (swapped)
        Wake(CountOf(slot));
}

bool Area::LoadFlag(uint32_t slot, BYTE& flag)
{
    if (m_broken)
        return false;
    return win32::CopyFromMapping(&flag, SlotOf(slot) + kFlagOffset, 1) || Fault();
}

bool Area::StoreFlag(uint32_t slot, BYTE flag)
{
    if (m_broken)
        return false;
    return win32::CopyToMapping(SlotOf(slot) + kFlagOffset, &flag, 1) || Fault();
}

bool Area::ReadData(uint32_t slot, void* to, uint32_t bytes)
{
    // An oversized request fails without logging and without marking the area broken.
    if (m_broken || bytes > kSlotDataSize)
        return false;
    return win32::CopyFromMapping(to, SlotOf(slot) + kDataOffset, bytes) || Fault();
}

bool Area::WriteData(uint32_t slot, const void* from, uint32_t bytes)
{
    if (m_broken || bytes > kSlotDataSize)
        return false;
    return win32::CopyToMapping(SlotOf(slot) + kDataOffset, from, bytes) || Fault();
}

bool Area::AwaitFreeSlot(std::chrono::steady_clock::time_point deadline)
{
    // A passed deadline returns false at once, which ends FindFreeSlot's inner loop; Intact costs
    // one system call per pause.
    if (std::chrono::steady_clock::now() >= deadline || !Intact())
        return false;
    // Relaxed order is enough, since the flag only chooses between waiting and sleeping.
    if (!g_vectoredWait.load(std::memory_order_relaxed)) {
        SleepUntil(deadline);
        return false;
    }
    // Each waiter expects the count last seen; the kernel refuses the wait
    // (EAGAIN) when one has changed since, and a free slot needs no wait.
    futex_waitv waiters[kSlotCount] = {};
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        // The counts loaded here become the values the kernel compares before it sleeps.
        const uint32_t count = LoadCount(slot);
        if (m_broken)
            return false;
        // A free slot needs no wait; returning true makes the caller rescan at once.
        if (count == 0)
            return true;
        waiters[slot].val = count;
        waiters[slot].uaddr = reinterpret_cast<uintptr_t>(CountOf(slot));
        // FUTEX_32 gives the word size; without FUTEX_PRIVATE_FLAG, wakes from other processes
        // reach this wait.
        waiters[slot].flags = FUTEX_32;
    }
    const timespec until = ToTimespec(deadline);
    // A result of 0 or more is the index of the word that was woken.
    if (syscall(SYS_futex_waitv, waiters, kSlotCount, 0, &until, CLOCK_MONOTONIC) >= 0)
        return true;
    switch (errno) {
    case ETIMEDOUT:
        return false;
    // EAGAIN means a count changed between the load and the wait, so a rescan is worth it if time
    // is left.
    case EAGAIN:
    case EINTR:
        return std::chrono::steady_clock::now() < deadline;
    case EFAULT:
        // The object was cut short under the wait.
        return Fault();
    default:
        // ENOSYS before Linux 5.16, or a kernel that refuses the wait:
        // the pauses run their full length from now on.
        g_vectoredWait.store(false, std::memory_order_relaxed);
        // The pause still lasts until its deadline, so a refused wait does not shorten it.
        SleepUntil(deadline);
        return false;
    }
}

}  // namespace proccommun
