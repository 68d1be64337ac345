// The JSON engine's node record, its kinds and its allocation hooks (the
// functions over them are in JSONNode.h). Apart from JSONNode.h, only the
// engine's own files include this header directly.
#pragma once

#include <cstddef>
#include <cstdint>

class LJSON;

// The node kind: the low byte of LJSONNode::kind.
enum LJSONType : int {
    jtFalse = 0,
    jtTrue = 1,  // the parser also sets the integer value to 1
    jtNull = 2,
    jtNumber = 3,  // an integer whose magnitude fits in 32 unsigned bits
    jtString = 4,
    jtArray = 5,
    jtObject = 6,
    jtDouble = 7,  // computed in floating point (a fraction, an exponent, or
                   // an integer beyond 64 bits)
    jtInt64 = 8,   // an integer whose magnitude needs more than 32 bits
};

// Marks a node that borrows its child list and string value from another.
constexpr int jtIsReference = 0x100;

// Arrays and objects nested deeper than this make the parse fail.
constexpr int kJSONMaxDepth = 1000;

// The parser's block of nodes and texts (JSONArena.h).
struct LJSONArena;

struct LJSONNode {
    LJSONNode* next;     // next sibling, NULL for the last
    LJSONNode* prev;     // previous sibling, NULL for the first
    LJSONNode* child;    // first child of an array or object
    int32_t kind;        // LJSONType in the low byte, plus jtIsReference
    uint32_t placement;  // the engine's own: which texts lie in the arena (so
                         // key and valueString of parsed nodes are changed
                         // only through the engine's functions)
    char* valueString;   // UTF-8; owned unless jtIsReference is set
    int64_t valueInt;
    double valueDouble;
    char* key;          // member name inside an object; always owned
    LJSON* owner;       // the node's cached handle; deleted with the node
    LJSONArena* arena;  // the engine's own: the arena holding the node, or NULL
};

// The allocation hooks: allocate (size) and free (pointer).
struct LJSONHooks {
    void* (*allocate)(size_t size);
    void (*free)(void* pointer);
};
