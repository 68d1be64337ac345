// The parser's builder: the bound of a small text's tree and the blocks of
// an arena, filled with nodes from the bottom and texts from the top.
#include "lib/core/json/JSONArenaBuilder.h"

#include "lib/core/json/JSONArena.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// A text at least this long that does not fit the current block gets a block
// of its own, so that the rest of the current one is not wasted.
constexpr size_t kLargeText = 4096;
constexpr size_t kNodeAlign = alignof(LJSONNode);

}  // namespace

namespace jsonnode {

// The arena bytes a text of fewer than kScanned bytes can take at most, or 0
// for a longer text: one node for the root and one after each '[', '{' and
// ',' outside strings, and each string's raw body plus its NUL (escapes only
// shrink as they are decoded). Scanned as the parser scans strings.
constexpr size_t kScanned = 4096;

// The bytes that stop the bound's scan outside a string (1: '"', 2: '[', '{'
// or ',', 3: the NUL) and inside one (1: '"', 2: '\\', 3: the NUL); every
// other byte is skipped by one table look-up.
struct BoundScanTables {
    uint8_t outside[256] = {};
    uint8_t inside[256] = {};
    constexpr BoundScanTables()
    {
        outside[static_cast<unsigned char>('"')] = 1;
        outside[static_cast<unsigned char>('[')] = 2;
        outside[static_cast<unsigned char>('{')] = 2;
        outside[static_cast<unsigned char>(',')] = 2;
        outside[0] = 3;
        inside[static_cast<unsigned char>('"')] = 1;
        inside[static_cast<unsigned char>('\\')] = 2;
        inside[0] = 3;
    }
};
constexpr BoundScanTables kBoundScan;

size_t SmallTextBound(const char* text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t nodes = 1;
    size_t texts = 0;
    size_t n = 0;
    // Only bytes before a NUL are passed, so reaching kScanned means the
    // text is at least that long.
    for (;;) {
        while (n < kScanned && kBoundScan.outside[s[n]] == 0)
            ++n;
        if (n >= kScanned)
            return 0;
        const uint8_t stop = kBoundScan.outside[s[n]];
        if (stop == 3)
            break;
        if (stop == 2) {
            ++nodes;
            ++n;
            continue;
        }
        // A string from the quote at open: its raw body and its NUL take at
        // most the bytes from the opening to the closing quote (or the end).
        const size_t open = n++;
        for (;;) {
            while (n < kScanned && kBoundScan.inside[s[n]] == 0)
                ++n;
            if (n >= kScanned)
                return 0;
            if (kBoundScan.inside[s[n]] != 2)
                break;
            n += s[n + 1] != 0 ? 2 : 1;  // the escaped byte is part of the body
        }
        texts += n - open;
        if (s[n] == 0)
            break;
        ++n;
    }
    return nodes * sizeof(LJSONNode) + texts;
}

ArenaBuilder::ArenaBuilder(const char* text)
{
    // A small text's tree fits one block of its bound; a larger one starts
    // with a block of four times its length (about what its tree takes).
    const size_t bound = text != nullptr ? SmallTextBound(text) : 0;
    if (bound != 0) {
        m_nextBlock = sizeof(ArenaBlock) + sizeof(LJSONArena) + bound;
    } else {
        const size_t length = text != nullptr ? kScanned + std::strlen(text + kScanned) : 0;
        m_nextBlock = length < kMaxBlock / 4 ? length * 4 : kMaxBlock;
    }
}

// Nodes are taken from the bottom of the current block, texts from its top,
// so that nodes stay aligned with nothing wasted between them.
static_assert(sizeof(LJSONNode) % kNodeAlign == 0 && (sizeof(ArenaBlock) + sizeof(LJSONArena)) % kNodeAlign == 0 &&
              sizeof(ArenaBlock) % kNodeAlign == 0);

bool ArenaBuilder::Refill(size_t size)
{
    const size_t header = m_arena == nullptr ? sizeof(ArenaBlock) + sizeof(LJSONArena) : sizeof(ArenaBlock);
    size_t blockSize = m_nextBlock;
    if (blockSize < header + size)
        blockSize = header + size;
    ArenaBlock* block = blockSize == kMaxBlock && DefaultHooks() ? TakeCachedBlock() : nullptr;
    if (block == nullptr)
        block = static_cast<ArenaBlock*>(Allocate(blockSize));
    if (block == nullptr)
        return false;
    block->size = blockSize;
    if (m_arena == nullptr) {
        m_arena = new (block + 1) LJSONArena{{0}, nullptr, nullptr, 0};
        block->next = nullptr;
    } else {
        block->next = m_arena->blocks;
    }
    m_arena->blocks = block;
    m_cursor = reinterpret_cast<char*>(block) + header;
    m_limit = reinterpret_cast<char*>(block) + blockSize;
    m_nextBlock = std::min(kMaxBlock, std::max<size_t>(m_nextBlock * 2, 1024));
    return true;
}

LJSONNode* ArenaBuilder::NewNode()
{
    if (m_arena == nullptr || static_cast<size_t>(m_limit - m_cursor) < sizeof(LJSONNode)) {
        if (!Refill(sizeof(LJSONNode)))
            return nullptr;
    }
    auto* node = reinterpret_cast<LJSONNode*>(m_cursor);
    m_cursor += sizeof(LJSONNode);
    std::memset(static_cast<void*>(node), 0, sizeof(LJSONNode));
    node->arena = m_arena;
    ++m_nodes;
    return node;
}

char* ArenaBuilder::NewText(size_t size)
{
    if (m_arena != nullptr && static_cast<size_t>(m_limit - m_cursor) >= size) {
        m_limit -= size;
        return m_limit;
    }
    if (m_arena != nullptr && size >= kLargeText) {
        auto* block = static_cast<ArenaBlock*>(Allocate(sizeof(ArenaBlock) + size));
        if (block == nullptr)
            return nullptr;
        block->size = sizeof(ArenaBlock) + size;
        block->next = m_arena->blocks;
        m_arena->blocks = block;
        return reinterpret_cast<char*>(block + 1);
    }
    if (!Refill(size))
        return nullptr;
    m_limit -= size;
    return m_limit;
}

void ArenaBuilder::Finish(const LJSONNode* root, size_t sourceLength)
{
    if (m_arena == nullptr)
        return;
    if (m_nodes == 0) {
        FreeArena(m_arena);
    } else {
        m_arena->root = root;
        m_arena->sourceLength = sourceLength;
        m_arena->live.store(m_nodes, std::memory_order_release);
    }
    m_arena = nullptr;
    m_cursor = m_limit = nullptr;
    m_nodes = 0;
}

}  // namespace jsonnode
