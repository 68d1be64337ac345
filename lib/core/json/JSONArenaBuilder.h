// The parser's builder: hands out the nodes and texts of one parse from an
// arena (JSONArena.h). The engine's own; not for other callers.
#pragma once

#include "lib/core/json/JSONNodeTypes.h"

#include <cstddef>

namespace jsonnode {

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

}  // namespace jsonnode
