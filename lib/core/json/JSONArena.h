// The JSON engine's memory: the allocation hooks, the arenas that hold the
// nodes and texts of one parse, and the cache of full-size blocks kept for
// later parses. The engine's own; not for other callers.
#pragma once

#include "lib/core/json/JSONNodeTypes.h"

#include <atomic>
#include <cstddef>

namespace jsonnode {

// Through the process-wide hooks.
void* Allocate(size_t size);
void Free(void* pointer);
// A block of size bytes holding the first used bytes of pointer (which may be
// NULL), or NULL with pointer left as it was.
void* Reallocate(void* pointer, size_t used, size_t size);
// Releases the kept blocks (they came from the default hooks), then takes
// the hooks as JSONInitHooks describes.
void SetHooks(const LJSONHooks* hooks);
// True while the hooks are malloc and free: only then are blocks kept.
bool DefaultHooks();

// One block of an arena, this header at its start.
struct ArenaBlock {
    ArenaBlock* next;
    size_t size;  // of the whole block, this header included
};

// Blocks grow up to this size; blocks of exactly this size are kept for
// later parses when their tree is deleted.
constexpr size_t kMaxBlock = size_t{64} * 1024;

// A kept block of kMaxBlock bytes, or NULL when none is kept.
ArenaBlock* TakeCachedBlock();

}  // namespace jsonnode

// The nodes and texts of one parse: a list of blocks, this header inside the
// oldest. live counts the nodes not yet deleted; nodes moved to other trees,
// which another thread may own, still count here, so the count is atomic.
struct LJSONArena {
    std::atomic<size_t> live;
    jsonnode::ArenaBlock* blocks;  // the newest first
    const LJSONNode* root;         // the root of the parse, or NULL
    size_t sourceLength;           // the length of the text it came from
};

namespace jsonnode {

// Frees the arena's blocks, keeping the full-size ones while there is room
// (default hooks only).
void FreeArena(LJSONArena* arena);

// Counts the nodes of one arena that a delete walk has finished with and
// takes them off its live count in one step; the arena is freed when none is
// left. Nodes of another arena flush the count first.
class ArenaRelease {
public:
    ArenaRelease() = default;
    ArenaRelease(const ArenaRelease&) = delete;
    ArenaRelease& operator=(const ArenaRelease&) = delete;
    ~ArenaRelease() { Flush(); }

    void Add(LJSONArena* arena)
    {
        if (arena != m_arena) {
            Flush();
            m_arena = arena;
        }
        ++m_count;
    }

    void Flush()
    {
        if (m_arena != nullptr && m_arena->live.fetch_sub(m_count, std::memory_order_acq_rel) == m_count)
            FreeArena(m_arena);
        m_arena = nullptr;
        m_count = 0;
    }

private:
    LJSONArena* m_arena = nullptr;
    size_t m_count = 0;
};

// The printers' first buffer size for node: the length of the text the tree
// was parsed from while node is the root of a parse (half as much again
// when formatted), otherwise 256 bytes, which most commands and replies fit.
size_t PrintEstimate(const LJSONNode* node, bool formatted);

}  // namespace jsonnode
