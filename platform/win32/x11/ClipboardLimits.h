// The clipboard's limits and time-outs, shared by its public calls
// (Clipboard.h), its owner thread and its reader.
#pragma once

#include <cstddef>

namespace win32::clipboard {

// Texts longer than this are refused in both directions.
inline constexpr size_t kMaxTextBytes = size_t{16} << 20;
// Texts above this size travel in INCR chunks of this size (or of the
// server's largest request, when that is smaller).
inline constexpr size_t kIncrThreshold = size_t{256} << 10;
// How long a read waits for the owner's answer, and for each INCR chunk; how
// long the owner keeps a transfer whose requestor takes no chunk.
inline constexpr int kTimeoutMilliseconds = 2000;
// How long a whole read may take, answers and chunks together.
inline constexpr int kReadDeadlineMilliseconds = 10000;
// INCR transfers the owner serves at once, to one requesting window and in
// all.
inline constexpr size_t kMaxTransfersPerRequestor = 4;
inline constexpr size_t kMaxTransfers = 32;

}  // namespace win32::clipboard
