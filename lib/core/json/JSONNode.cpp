// The JSON engine's hooks, builders and tree operations. The parser lives in
// JSONNodeParse.cpp, the printers in JSONNodePrint.cpp.
#include "lib/core/json/JSONNode.h"

#include "lib/core/json/JSONNodeInternal.h"
#include "lib/base/text/IntegerTruncation.h"
#include "lib/core/json/LJSON.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

void* DefaultAllocate(size_t size) { return std::malloc(size); }
void DefaultFree(void* pointer) { std::free(pointer); }

LJSONHooks g_hooks = {DefaultAllocate, DefaultFree};

inline unsigned char LowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

LJSONNode* LastChild(const LJSONNode* node)
{
    LJSONNode* c = node->child;
    while (c != nullptr && c->next != nullptr)
        c = c->next;
    return c;
}

void Unlink(LJSONNode* node, LJSONNode* item)
{
    if (item->prev != nullptr)
        item->prev->next = item->next;
    if (item->next != nullptr)
        item->next->prev = item->prev;
    if (item == node->child)
        node->child = item->next;
    item->prev = nullptr;
    item->next = nullptr;
}

// item takes old's place among node's children; old is deleted.
void Replace(LJSONNode* node, LJSONNode* old, LJSONNode* item)
{
    item->next = old->next;
    item->prev = old->prev;
    if (item->next != nullptr)
        item->next->prev = item;
    if (item->prev != nullptr)
        item->prev->next = item;
    if (node->child == old)
        node->child = item;
    old->next = nullptr;
    old->prev = nullptr;
    JSONDelete(old);
}

// Appends items made by make(values[k]) to a new array; on any failure the
// whole array is deleted.
template <typename Value, typename Make>
LJSONNode* CreateArray(const Value* values, int count, Make make)
{
    LJSONNode* array = JSONCreateArray();
    LJSONNode* last = nullptr;
    for (int k = 0; array != nullptr && k < count; ++k) {
        LJSONNode* item = make(values[k]);
        if (item == nullptr) {
            JSONDelete(array);
            return nullptr;
        }
        jsonnode::AppendChild(array, last, item);
    }
    return array;
}

LJSONNode* CreateOfType(int type)
{
    LJSONNode* node = JSONNewItem();
    if (node != nullptr)
        node->kind = type;
    return node;
}

struct ArenaBlock {
    ArenaBlock* next;
    size_t size;  // of the whole block, this header included
};

}  // namespace

// The nodes and texts of one parse: a list of blocks, this header inside the
// oldest. live counts the nodes not yet deleted; nodes moved to other trees,
// which another thread may own, still count here, so the count is atomic.
struct LJSONArena {
    std::atomic<size_t> live;
    ArenaBlock* blocks;         // the newest first
    const LJSONNode* root;      // the root of the parse, or NULL
    size_t sourceLength;        // the length of the text it came from
};

namespace {

constexpr size_t kMaxBlock = 64 * 1024;
// A text at least this long that does not fit the current block gets a block
// of its own, so that the rest of the current one is not wasted.
constexpr size_t kLargeText = 4096;
constexpr size_t kNodeAlign = alignof(LJSONNode);

bool DefaultHooks() { return g_hooks.allocate == DefaultAllocate && g_hooks.free == DefaultFree; }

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
            jsonnode::Free(block);
        }
        block = next;
    }
    for (full = full != nullptr ? Cache().Give(full) : nullptr; full != nullptr;) {
        ArenaBlock* next = full->next;
        jsonnode::Free(full);
        full = next;
    }
}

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

void DeleteList(LJSONNode* node, ArenaRelease& release)
{
    while (node != nullptr) {
        jsonnode::PrefetchSiblings(node);
        LJSONNode* next = node->next;
        if (node->child != nullptr && (node->kind & jtIsReference) == 0)
            DeleteList(node->child, release);
        jsonnode::ReleaseText(node);
        jsonnode::ReleaseKey(node);
        // The handle sees that its node has an owner and leaves the tree alone.
        delete node->owner;
        if (node->arena != nullptr)
            release.Add(node->arena);  // the node is not touched again
        else
            jsonnode::Free(node);
        node = next;
    }
}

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
static_assert(sizeof(LJSONNode) % kNodeAlign == 0 &&
              (sizeof(ArenaBlock) + sizeof(LJSONArena)) % kNodeAlign == 0 && sizeof(ArenaBlock) % kNodeAlign == 0);

bool ArenaBuilder::Refill(size_t size)
{
    const size_t header = m_arena == nullptr ? sizeof(ArenaBlock) + sizeof(LJSONArena) : sizeof(ArenaBlock);
    size_t blockSize = m_nextBlock;
    if (blockSize < header + size)
        blockSize = header + size;
    ArenaBlock* block = blockSize == kMaxBlock && DefaultHooks() ? Cache().Take() : nullptr;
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

void ReleaseText(LJSONNode* node)
{
    if (node->valueString != nullptr && (node->kind & jtIsReference) == 0 &&
        (node->placement & kTextInArena) == 0)
        Free(node->valueString);
    node->valueString = nullptr;
    node->placement &= ~kTextInArena;
}

void ReleaseKey(LJSONNode* node)
{
    if (node->key != nullptr && (node->placement & kKeyInArena) == 0)
        Free(node->key);
    node->key = nullptr;
    node->placement &= ~kKeyInArena;
}

void ReleaseChildren(LJSONNode* node)
{
    if (node->child != nullptr && (node->kind & jtIsReference) == 0)
        JSONDelete(node->child);
    node->child = nullptr;
}

}  // namespace jsonnode

using jsonnode::Allocate;
using jsonnode::Free;

// ---- Hooks, errors and comparison -------------------------------------------

void JSONInitHooks(const LJSONHooks* hooks)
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

void JSONFreeText(char* text)
{
    if (text != nullptr)
        Free(text);
}

int JSONStrCaseCmp(const char* a, const char* b)
{
    if (a == nullptr)
        return b == nullptr ? 0 : 1;
    if (b == nullptr)
        return 1;
    const auto* p = reinterpret_cast<const unsigned char*>(a);
    const auto* q = reinterpret_cast<const unsigned char*>(b);
    for (; LowerAscii(*p) == LowerAscii(*q); ++p, ++q) {
        if (*p == 0)
            return 0;
    }
    return LowerAscii(*p) - LowerAscii(*q);
}

char* JSONStrDup(const char* text)
{
    if (text == nullptr)
        return nullptr;
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(Allocate(size));
    if (copy != nullptr)
        std::memcpy(copy, text, size);
    return copy;
}

LJSONNode* JSONNewItem()
{
    auto* node = static_cast<LJSONNode*>(Allocate(sizeof(LJSONNode)));
    if (node != nullptr)
        std::memset(static_cast<void*>(node), 0, sizeof(LJSONNode));
    return node;
}

// ---- Builders -------------------------------------------------------------------

LJSONNode* JSONCreateNull() { return CreateOfType(jtNull); }
LJSONNode* JSONCreateTrue() { return CreateOfType(jtTrue); }
LJSONNode* JSONCreateFalse() { return CreateOfType(jtFalse); }
LJSONNode* JSONCreateBool(int b) { return CreateOfType(b != 0 ? jtTrue : jtFalse); }
LJSONNode* JSONCreateArray() { return CreateOfType(jtArray); }
LJSONNode* JSONCreateObject() { return CreateOfType(jtObject); }

LJSONNode* JSONCreateNumber(int value)
{
    LJSONNode* node = CreateOfType(jtNumber);
    if (node != nullptr) {
        node->valueInt = value;
        node->valueDouble = value;
    }
    return node;
}

LJSONNode* JSONCreateDouble(double value)
{
    LJSONNode* node = CreateOfType(jtDouble);
    if (node != nullptr) {
        node->valueDouble = value;
        node->valueInt = TruncToInt64(value);
    }
    return node;
}

LJSONNode* JSONCreateInt64(int64_t value)
{
    LJSONNode* node = CreateOfType(jtInt64);
    if (node != nullptr) {
        node->valueInt = value;
        node->valueDouble = static_cast<double>(value);
    }
    return node;
}

LJSONNode* JSONCreateString(const char* text)
{
    LJSONNode* node = CreateOfType(jtString);
    if (node == nullptr)
        return nullptr;
    node->valueString = JSONStrDup(text != nullptr ? text : "");
    if (node->valueString == nullptr) {
        JSONDelete(node);
        return nullptr;
    }
    return node;
}

LJSONNode* JSONCreateIntArray(const int* values, int count)
{
    return CreateArray(values, count, [](int v) { return JSONCreateNumber(v); });
}

LJSONNode* JSONCreateFloatArray(const float* values, int count)
{
    return CreateArray(values, count, [](float v) { return JSONCreateDouble(v); });
}

LJSONNode* JSONCreateDoubleArray(const double* values, int count)
{
    return CreateArray(values, count, [](double v) { return JSONCreateDouble(v); });
}

LJSONNode* JSONCreateInt64Array(const int64_t* values, int count)
{
    return CreateArray(values, count, [](int64_t v) { return JSONCreateInt64(v); });
}

LJSONNode* JSONCreateStringArray(const char* const* texts, int count)
{
    return CreateArray(texts, count, [](const char* t) { return JSONCreateString(t); });
}

// ---- Tree operations --------------------------------------------------------------

int JSONGetArraySize(const LJSONNode* node)
{
    int count = 0;
    if (node != nullptr) {
        for (const LJSONNode* c = node->child; c != nullptr; c = c->next)
            ++count;
    }
    return count;
}

LJSONNode* JSONGetArrayItem(const LJSONNode* node, int index)
{
    if (node == nullptr)
        return nullptr;
    LJSONNode* c = node->child;
    while (c != nullptr && index > 0) {
        --index;
        c = c->next;
    }
    return c;
}

LJSONNode* JSONGetObjectItem(const LJSONNode* node, const char* key)
{
    if (node == nullptr)
        return nullptr;
    LJSONNode* c = node->child;
    while (c != nullptr && JSONStrCaseCmp(c->key, key) != 0)
        c = c->next;
    return c;
}

void JSONSuffixItem(LJSONNode* prev, LJSONNode* item)
{
    prev->next = item;
    item->prev = prev;
}

void JSONAddItemToArray(LJSONNode* node, LJSONNode* item)
{
    if (node == nullptr || item == nullptr)
        return;
    LJSONNode* last = LastChild(node);
    if (last == nullptr)
        node->child = item;
    else
        JSONSuffixItem(last, item);
}

void JSONAddItemToObject(LJSONNode* node, const char* key, LJSONNode* item)
{
    if (node == nullptr || item == nullptr)
        return;
    // Copied before the old key goes: key may point into it.
    char* copy = JSONStrDup(key);
    jsonnode::ReleaseKey(item);
    item->key = copy;
    JSONAddItemToArray(node, item);
}

LJSONNode* JSONCreateReference(const LJSONNode* item)
{
    if (item == nullptr)
        return nullptr;
    LJSONNode* ref = JSONNewItem();
    if (ref == nullptr)
        return nullptr;
    ref->kind = item->kind | jtIsReference;
    ref->valueString = item->valueString;
    ref->valueInt = item->valueInt;
    ref->valueDouble = item->valueDouble;
    ref->child = item->child;
    return ref;
}

void JSONAddItemReferenceToArray(LJSONNode* node, const LJSONNode* item)
{
    if (node != nullptr)
        JSONAddItemToArray(node, JSONCreateReference(item));
}

void JSONAddItemReferenceToObject(LJSONNode* node, const char* key, const LJSONNode* item)
{
    if (node != nullptr)
        JSONAddItemToObject(node, key, JSONCreateReference(item));
}

LJSONNode* JSONDetachItemFromArray(LJSONNode* node, int index)
{
    LJSONNode* item = JSONGetArrayItem(node, index);
    if (item != nullptr)
        Unlink(node, item);
    return item;
}

LJSONNode* JSONDetachItemFromObject(LJSONNode* node, const char* key)
{
    LJSONNode* item = JSONGetObjectItem(node, key);
    if (item != nullptr)
        Unlink(node, item);
    return item;
}

void JSONDeleteItemFromArray(LJSONNode* node, int index) { JSONDelete(JSONDetachItemFromArray(node, index)); }

void JSONDeleteItemFromObject(LJSONNode* node, const char* key)
{
    JSONDelete(JSONDetachItemFromObject(node, key));
}

void JSONReplaceItemInArray(LJSONNode* node, int index, LJSONNode* item)
{
    if (item == nullptr)
        return;
    LJSONNode* old = JSONGetArrayItem(node, index);
    if (old != nullptr && old != item)
        Replace(node, old, item);
}

void JSONReplaceItemInObject(LJSONNode* node, const char* key, LJSONNode* item)
{
    if (item == nullptr)
        return;
    // Copied first: key may point into the child about to be deleted or
    // into item's own key.
    char* copy = JSONStrDup(key);
    if (copy == nullptr && key != nullptr)
        return;
    LJSONNode* old = JSONGetObjectItem(node, copy);
    if (old == nullptr || old == item) {
        JSONFreeText(copy);
        return;
    }
    jsonnode::ReleaseKey(item);
    item->key = copy;
    Replace(node, old, item);
}

LJSONNode* JSONDuplicate(const LJSONNode* item, bool recurse)
{
    if (item == nullptr)
        return nullptr;
    LJSONNode* copy = JSONNewItem();
    if (copy == nullptr)
        return nullptr;
    copy->kind = item->kind & ~jtIsReference;
    copy->valueInt = item->valueInt;
    copy->valueDouble = item->valueDouble;
    if ((item->valueString != nullptr && (copy->valueString = JSONStrDup(item->valueString)) == nullptr) ||
        (item->key != nullptr && (copy->key = JSONStrDup(item->key)) == nullptr)) {
        JSONDelete(copy);
        return nullptr;
    }
    if (!recurse)
        return copy;
    LJSONNode* last = nullptr;
    for (const LJSONNode* c = item->child; c != nullptr; c = c->next) {
        LJSONNode* child = JSONDuplicate(c, true);
        if (child == nullptr) {
            JSONDelete(copy);
            return nullptr;
        }
        jsonnode::AppendChild(copy, last, child);
    }
    return copy;
}

void JSONDelete(LJSONNode* node)
{
    ArenaRelease release;
    DeleteList(node, release);
}

void JSONMinify(char* text)
{
    if (text == nullptr)
        return;
    const char* in = text;
    char* out = text;
    while (*in != 0) {
        const char c = *in;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++in;
        } else if (c == '/' && in[1] == '/') {
            while (*in != 0 && *in != '\n')
                ++in;
        } else if (c == '/' && in[1] == '*') {
            in += 2;
            while (*in != 0 && !(in[0] == '*' && in[1] == '/'))
                ++in;
            if (*in != 0)
                in += 2;
        } else if (c == '"') {
            *out++ = *in++;
            while (*in != 0 && *in != '"') {
                if (*in == '\\' && in[1] != 0)
                    *out++ = *in++;
                *out++ = *in++;
            }
            if (*in == '"')
                *out++ = *in++;
        } else {
            *out++ = *in++;
        }
    }
    *out = 0;
}
