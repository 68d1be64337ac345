// Named and anonymous file mappings backed by memory (the original's page-file
// mappings), over POSIX shared memory.
//
// A named area lives while any process holds it, through a handle or a view,
// as on the original platform. Each holder keeps a shared flock on its own
// descriptor of the area, so the kernel's lock table counts the live holders,
// crashed ones included; create, open and close of one name run under a short
// exclusive flock on a per-name guard object, and the last holder to close
// removes the area and its guard. An area left behind by holders that all died
// is made new at the next create and treated as absent at the next open.
//
// Every area is private to the user: mode 0600, a name that carries the
// effective uid (win32::PosixObjectName), and refusal (ERROR_ACCESS_DENIED) of
// an object that another user owns or that grants access to others. Security
// attributes are accepted and do not widen this. Descriptors are close-on-exec,
// so a child process never holds an area; a process that forks without exec
// would share its holds with the child, which this system does not do.
#pragma once

#include "platform/win32/types/Security.h"
#include "platform/win32/types/Types.h"

constexpr DWORD PAGE_READWRITE = 0x04;

constexpr DWORD FILE_MAP_COPY = 0x0001;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// Creates a memory area of maxSizeHigh:maxSizeLow bytes, zero-filled, or
// attaches to the live area of that name, keeping its extent whatever size is
// asked (then the last error is ERROR_ALREADY_EXISTS, else ERROR_SUCCESS).
// A null or empty name gives an anonymous area that no other process can open.
// Only memory-backed mappings (file INVALID_HANDLE_VALUE) with PAGE_READWRITE
// and a size above 0 are provided; anything else fails with NULL and
// ERROR_INVALID_HANDLE or ERROR_INVALID_PARAMETER. A size the memory file
// system cannot hold fails with ERROR_NOT_ENOUGH_MEMORY.
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD maxSizeHigh,
                          DWORD maxSizeLow, LPCWSTR name);

// Opens the live area of that name with FILE_MAP_READ and/or FILE_MAP_WRITE
// access (FILE_MAP_ALL_ACCESS includes both); NULL with ERROR_FILE_NOT_FOUND
// when there is none. `inheritHandle` has no effect.
HANDLE OpenFileMappingW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);

// Maps `bytes` bytes of the area from the offset (a multiple of 65536), or all
// that follows the offset when bytes is 0. FILE_MAP_WRITE (or
// FILE_MAP_ALL_ACCESS) maps for reading and writing, FILE_MAP_READ for reading.
// NULL with ERROR_INVALID_HANDLE (not a mapping), ERROR_INVALID_PARAMETER (no
// or copy-on-write access, misaligned offset) or ERROR_ACCESS_DENIED (write
// access through a read-only handle, a range past the extent).
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);

// Unmaps the view that starts at `base`; FALSE with ERROR_INVALID_PARAMETER
// for any other address.
BOOL UnmapViewOfFile(LPCVOID base);

namespace win32 {

// The real extent of a mapping in bytes, which for an attached area may differ
// from the size its creator asked for; 0 with ERROR_INVALID_HANDLE for a handle
// that is not a mapping.
ULONGLONG GetMappingSize(HANDLE mapping);

// The byte count of the view that starts at `base`; 0 with
// ERROR_INVALID_PARAMETER for any other address.
SIZE_T GetViewSize(LPCVOID base);

// How many bytes from `address` on, within the view that holds it, the area's
// object still backs now; 0 for an address in no view. Another holder may
// have cut the object short since the view was made: touching the view past
// this many bytes faults (see MappedAccess.h).
ULONGLONG BackedBytesFrom(LPCVOID address);

}  // namespace win32
