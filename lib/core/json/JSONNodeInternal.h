// Pieces shared by the JSON engine's files and LJSON; not for other callers.
#pragma once

#include "lib/core/json/JSONNode.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace jsonnode {

// Through the process-wide hooks.
void* Allocate(size_t size);
void Free(void* pointer);
// A block of size bytes holding the first used bytes of pointer (which may be
// NULL), or NULL with pointer left as it was.
void* Reallocate(void* pointer, size_t used, size_t size);

// The placement bits: the node's key or string value lies in its arena and
// is released with the arena, not through the free hook.
constexpr uint32_t kKeyInArena = 1;
constexpr uint32_t kTextInArena = 2;

// Hands out the nodes and texts of one parse from the arena's blocks: a
// first block sized from the text (for a text of a few KiB, such as a
// command, a bound found by a quick scan: its tree then takes one block), then
// blocks doubling up to 64 KiB (a size every allocator serves from its heap,
// without fresh pages for each parse), and a block of its own for a text too
// large for them. The arena is made on first
// use. Its count of live nodes is written by Finish, which must be called
// before any node of the parse can be deleted; until then the arena belongs to
// the parsing thread alone.
class ArenaBuilder {
public:
    // text: the NUL-terminated text to be parsed (NULL for none).
    explicit ArenaBuilder(const char* text);
    ArenaBuilder(const ArenaBuilder&) = delete;
    ArenaBuilder& operator=(const ArenaBuilder&) = delete;

    // A zeroed node of the arena; NULL when allocation fails.
    LJSONNode* NewNode();
    // Room for size bytes of text; NULL when allocation fails.
    char* NewText(size_t size);
    // root (one of the arena's nodes, or NULL) was parsed from sourceLength
    // bytes of text: that sizes the printers' buffer for it.
    void Finish(const LJSONNode* root, size_t sourceLength);

private:
    // Makes the current block one with room for size more bytes.
    bool Refill(size_t size);

    LJSONArena* m_arena = nullptr;
    char* m_cursor = nullptr;
    char* m_limit = nullptr;
    size_t m_nodes = 0;
    size_t m_nextBlock;
};

// Releases a node's key (through the hook unless it lies in the arena),
// leaving it NULL.
void ReleaseKey(LJSONNode* node);

// The printers' first buffer size for node: the length of the text the tree
// was parsed from while node is the root of a parse (half as much again
// when formatted), otherwise 256 bytes, which most commands and replies fit.
size_t PrintEstimate(const LJSONNode* node, bool formatted);

// Prints the tree into text (replacing it), compact or formatted; false,
// with text empty, when it cannot be printed. Allocation failures throw
// std::bad_alloc.
bool PrintInto(const LJSONNode* node, bool formatted, std::string& text);

// Parses the number at p (a '-' or a digit) into item's kind and numbers;
// returns the position after it. A number never fails.
const char* ParseNumber(LJSONNode* item, const char* p);

// Links child after last (or as the first child when last is NULL) and
// makes it the new last.
inline void AppendChild(LJSONNode* parent, LJSONNode*& last, LJSONNode* child)
{
    if (last == nullptr) {
        parent->child = child;
    } else {
        last->next = child;
        child->prev = last;
    }
    last = child;
}

// Nodes lie scattered over the heap, and walking siblings is a chain of
// dependent loads. Called on each node of a walk, this asks early for the
// parts of the next sibling and for the sibling after it (the next sibling
// itself was asked for one step earlier), so that the loads overlap the work
// on this node.
inline void PrefetchSiblings(const LJSONNode* node)
{
    const LJSONNode* next = node->next;
    if (next == nullptr)
        return;
    __builtin_prefetch(next->next);
    __builtin_prefetch(next->key);
    __builtin_prefetch(next->valueString);
    __builtin_prefetch(next->child);
}

// The kind byte of a node.
inline int TypeOf(const LJSONNode* node) { return node->kind & 0xFF; }

// Releases a node's string value (only when it owns it) and its children
// (unless it borrows them), leaving both NULL.
void ReleaseText(LJSONNode* node);
void ReleaseChildren(LJSONNode* node);

}  // namespace jsonnode
