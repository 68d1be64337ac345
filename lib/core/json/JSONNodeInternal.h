// Pieces shared by the JSON engine's files and LJSON; not for other callers.
// The engine's memory is in JSONArena.h, the parser's builder in
// JSONArenaBuilder.h.
#pragma once

#include "lib/core/json/JSONNodeTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace jsonnode {

// The placement bits: the node's key or string value lies in its arena and
// is released with the arena, not through the free hook.
constexpr uint32_t kKeyInArena = 1;
constexpr uint32_t kTextInArena = 2;

// Releases a node's key (through the hook unless it lies in the arena),
// leaving it NULL.
void ReleaseKey(LJSONNode* node);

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

// Deletes a node's cached handle (LJSON.cpp, where the handle is known); the
// handle sees that its node has an owner and leaves the tree alone.
void DeleteHandle(LJSON* handle);

}  // namespace jsonnode
