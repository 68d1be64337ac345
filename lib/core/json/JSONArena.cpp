// The JSON engine's memory: the hooks, the freeing of arenas and the block
// cache. The parser's builder, which fills the arenas, lives in
// JSONArenaBuilder.cpp.
#include "lib/core/json/JSONArena.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

using jsonnode::ArenaBlock;

void* DefaultAllocate(size_t size) { return std::malloc(size); }
void DefaultFree(void* pointer) { std::free(pointer); }

LJSONHooks g_hooks = {DefaultAllocate, DefaultFree};

// Full-size blocks of deleted trees, kept for the next parse (default hooks
// only, so that other hooks see every block come back). A large document
// takes hundreds of them; through the C library's malloc each one freed
// would go back to the system and come back as fresh pages, at a page fault
// each, for every parse. At most kCachedBlocks are kept (32 MiB, about
// what a tree parsed from 5 MB of text takes).
class BlockCache {
public:
    static constexpr size_t kCachedBlocks = 512;

    ArenaBlock* Take()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ArenaBlock* block = m_head;
        if (block != nullptr) {
            m_head = block->next;
            --m_count;
        }
        return block;
    }

    // Keeps what it has room for of the chain of full-size blocks (linked
    // by next) and returns the rest.
    ArenaBlock* Give(ArenaBlock* chain)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        while (chain != nullptr && m_count < kCachedBlocks) {
            ArenaBlock* next = chain->next;
            chain->next = m_head;
            m_head = chain;
            ++m_count;
            chain = next;
        }
        return chain;
    }

    // Frees every kept block through the default hooks.
    void Clear()
    {
        ArenaBlock* block;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            block = m_head;
            m_head = nullptr;
            m_count = 0;
        }
        while (block != nullptr) {
            ArenaBlock* next = block->next;
            std::free(block);
            block = next;
        }
    }

private:
    std::mutex m_mutex;
    ArenaBlock* m_head = nullptr;
    size_t m_count = 0;
};

// Never destroyed: trees held by static objects may go after it would.
BlockCache& Cache()
{
    static BlockCache* const cache = new BlockCache;
    return *cache;
}

}  // namespace

namespace jsonnode {

bool DefaultHooks() { return g_hooks.allocate == DefaultAllocate && g_hooks.free == DefaultFree; }

ArenaBlock* TakeCachedBlock() { return Cache().Take(); }

void FreeArena(LJSONArena* arena)
{
    ArenaBlock* block = arena->blocks;
    arena->~LJSONArena();
    const bool cache = DefaultHooks();
    ArenaBlock* full = nullptr;
    while (block != nullptr) {
        ArenaBlock* next = block->next;
        if (cache && block->size == kMaxBlock) {
            block->next = full;
            full = block;
        } else {
            Free(block);
        }
        block = next;
    }
    for (full = full != nullptr ? Cache().Give(full) : nullptr; full != nullptr;) {
        ArenaBlock* next = full->next;
        Free(full);
        full = next;
    }
}

size_t PrintEstimate(const LJSONNode* node, bool formatted)
{
    constexpr size_t kSmall = 256;
    const LJSONArena* arena = node->arena;
    if (arena == nullptr || arena->root != node || arena->sourceLength < kSmall)
        return kSmall;
    // Compact text can outgrow its source a little where numbers print with
    // more digits than they were written with ("2.5" as "2.500000"); a
    // sixteenth more keeps a second, doubled buffer and its copy rare.
    return formatted ? arena->sourceLength + arena->sourceLength / 2 : arena->sourceLength + arena->sourceLength / 16;
}

void* Allocate(size_t size) { return g_hooks.allocate(size); }

void Free(void* pointer) { g_hooks.free(pointer); }

void* Reallocate(void* pointer, size_t used, size_t size)
{
    // Blocks of the default hooks are the C library's: realloc may grow them
    // in place (or remap them) instead of copying.
    if (g_hooks.allocate == DefaultAllocate && g_hooks.free == DefaultFree)
        return std::realloc(pointer, size);
    void* block = g_hooks.allocate(size);
    if (block == nullptr)
        return nullptr;
    if (used != 0)
        std::memcpy(block, pointer, used);
    if (pointer != nullptr)
        g_hooks.free(pointer);
    return block;
}

void SetHooks(const LJSONHooks* hooks)
{
    // Kept blocks came from the default hooks.
    Cache().Clear();
    if (hooks == nullptr) {
        g_hooks = {DefaultAllocate, DefaultFree};
        return;
    }
    g_hooks.allocate = hooks->allocate != nullptr ? hooks->allocate : DefaultAllocate;
    g_hooks.free = hooks->free != nullptr ? hooks->free : DefaultFree;
}

}  // namespace jsonnode
