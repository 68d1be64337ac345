// The bytes both ends of the process channel agree on.
//
// A channel endpoint is a name. The receiver owns a hidden window and the
// shared-memory area named by the upper-cased endpoint name; a sender puts
// its payload into a free slot of the area and then posts or sends a window
// message to the window whose handle the receiver publishes at the start of
// the area. All integers are little-endian; offsets count from the area's
// data, which begins after the shared-memory stream's 20-byte header:
//
//   offset 0              u32          the receiver window, 0 while none
//   offset 4 + 16392 * j  16392 bytes  slot j, j = 0 .. 59
//
// and within a slot:
//
//   offset 0   u8           last-chunk flag (streams and commands only)
//   offset 1   3 bytes      unused, never read nor written
//   offset 4   u32          count of data bytes in use; 0 means free
//   offset 8   16384 bytes  data
//
// Messages (wParam is always the sender's process id):
//   0x401  integer        lParam is the value; no slot
//   0x402  string         lParam is the slot; count = 2 * units, no terminator
//   0x403  stream chunk   lParam is the slot
//   0x405  command chunk  lParam is the slot; the payload is an i32 command
//                         followed by the binary form of a value list
//
// A sender claims a slot by swapping its count from 0 to the count it is
// about to write, atomically on the shared mapping, so two sending processes
// never take the same slot. It writes flag and data, stores the count again
// with release order and only then sends the message; the receiver loads the
// count with acquire order when the message arrives and frees the slot by
// storing 0. The counts and the window word are 4-byte aligned in the
// mapping, so lock-free 32-bit atomics on them work across processes.
//
// A sender that finds every slot taken pauses until a slot is freed, at most
// 50 ms: it waits on all 60 count words at once (a futex on the shared
// mapping), and a receiver that frees a slot wakes it. A peer that frees a
// slot without the wake-up only leaves the pause at its full length.
//
// Everything read from the area or a message came from another process:
// callers check slot indexes with IsValidSlot and counts against the limits
// below before they use them.
#pragma once

#include "platform/win32/types/Types.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class LSharedMemoryStream;

namespace proccommun {

// The data bytes of the area and its parts.
constexpr uint32_t kAreaSize = 983524;
constexpr uint32_t kWindowOffset = 0;
constexpr uint32_t kSlotsOffset = 4;
constexpr uint32_t kSlotCount = 60;
constexpr uint32_t kSlotSize = 16392;
constexpr uint32_t kFlagOffset = 0;
constexpr uint32_t kCountOffset = 4;
constexpr uint32_t kDataOffset = 8;
constexpr uint32_t kSlotDataSize = 16384;
static_assert(kSlotsOffset + kSlotCount * kSlotSize == kAreaSize);

// The largest stream or command chunk, and the longest string in UTF-16
// units.
constexpr uint32_t kChunkSize = 16383;
constexpr uint32_t kMaxStringUnits = kSlotDataSize / 2;

// The flag of the last chunk of a stream or command payload.
constexpr BYTE kLastChunk = 1;

// The messages (WM_USER + 1, 2, 3, 5); 0x404 is not used.
constexpr UINT kIntegerMessage = 0x401;
constexpr UINT kStringMessage = 0x402;
constexpr UINT kStreamMessage = 0x403;
constexpr UINT kCommandMessage = 0x405;

// The control id of the receiver's window.
constexpr UINT kReceiverControlId = 7777;

// The file name under which the channel logs caught exceptions.
constexpr const char* kLogFile = "ProcCommun.cpp";

// The pauses a send makes while every slot is taken before it gives up, and
// the longest each lasts (a freed slot ends one early).
constexpr int kSlotScans = 5;
constexpr DWORD kScanPauseMs = 50;

// Throws "Process communication identifies the name can not be empty! " when
// the name is empty after LStringW::TrimRight; otherwise returns the area
// name, LStringW::Upper of the name as given.
std::u16string AreaName(const std::u16string& name);

// The endpoint's area: creates it (attaching to a live one of that name) with
// kAreaSize data bytes, or, when that throws, opens the existing one, whose
// failure is thrown. An area whose mapping holds fewer than kAreaSize data
// bytes (made first by something else) is refused with "The process
// communication area <name> holds N bytes; the channel needs 983524".
std::unique_ptr<LSharedMemoryStream> OpenArea(const std::u16string& areaName);

inline bool IsValidSlot(int64_t slot) { return slot >= 0 && slot < static_cast<int64_t>(kSlotCount); }

// An endpoint's area as one end maps it. The area is shared with other
// processes of the user, any of which may cut its object short: every access
// goes through a path that turns the resulting fault into a failure, and the
// size of the object is checked before each operation. A cut area counts as
// a broken channel: the first sign of it is logged (once per area), and
// every later access fails without touching the mapping.
class Area {
public:
    // area: the data of the endpoint's stream (kAreaSize bytes when opened);
    // name: the area's name for the log entry.
    Area(BYTE* area, std::u16string name);

    // Whether the object still backs all kAreaSize bytes; false (and broken
    // from then on) when it does not. Costs one system call.
    bool Intact();
    bool Broken() const { return m_broken; }

    // Each access fails (0, false) once the area is broken.
    HWND LoadWindow();
    void StoreWindow(HWND window);
    // Swaps own for 0; false (and nothing written) when the word holds another
    // value, a newer receiver's window.
    bool WithdrawWindow(HWND own);
    // Zeroes the whole area.
    bool Clear();

    // Slot j (a valid index): its count, its flag and its data.
    uint32_t LoadCount(uint32_t slot);
    void StoreCount(uint32_t slot, uint32_t count);
    // Swaps 0 for count (not 0); false when the slot is taken.
    bool ClaimSlot(uint32_t slot, uint32_t count);
    // Stores 0 in the count and wakes the senders waiting for a free slot.
    void FreeSlot(uint32_t slot);
    // Frees the slot only while it still holds count: a slot given back by
    // its sender may meanwhile have been cleared and claimed by another.
    void ReleaseSlot(uint32_t slot, uint32_t count);
    bool LoadFlag(uint32_t slot, BYTE& flag);
    bool StoreFlag(uint32_t slot, BYTE flag);
    bool ReadData(uint32_t slot, void* to, uint32_t bytes);
    bool WriteData(uint32_t slot, const void* from, uint32_t bytes);

    // Waits until a count of the area changes (a slot may have been freed) or
    // the deadline passes. True when woken early, also at once when a slot is
    // already free; false when the deadline has passed or the area is broken.
    bool AwaitFreeSlot(std::chrono::steady_clock::time_point deadline);

private:
    BYTE* SlotOf(uint32_t slot) const { return m_area + kSlotsOffset + size_t{slot} * kSlotSize; }
    uint32_t* CountOf(uint32_t slot) const { return reinterpret_cast<uint32_t*>(SlotOf(slot) + kCountOffset); }
    uint32_t* WindowWord() const { return reinterpret_cast<uint32_t*>(m_area + kWindowOffset); }
    // Records that an access faulted; returns false for the caller to pass on.
    bool Fault();

    BYTE* m_area;
    std::u16string m_name;
    bool m_broken = false;
};

}  // namespace proccommun
