// The JSON tree engine beneath LJSON: plain node records and free functions.
//
// A tree is made of LJSONNode records: a parser turns NUL-terminated UTF-8
// text into a tree, two printers (compact and formatted) turn a tree back
// into text, builders make every kind of value, and the tree functions add,
// detach, delete, replace, look up and copy items. The engine never converts
// code pages: every text is UTF-8 by convention. Only LJSON calls it.
//
// Numbers carry a 64-bit integer and a double side by side, told apart by
// three kinds (jtNumber, jtDouble, jtInt64). Every node may own one cached
// LJSON handle, destroyed with the node. A text can be parsed into an
// existing node, which keeps its key, place and handle.
//
// Memory for nodes and texts comes from the process-wide allocation hooks
// (malloc and free by default); texts returned by the printers are freed by
// the caller with the free hook (JSONFreeText). The parser takes the nodes
// and texts of one parse from a few large blocks (an arena shared by those
// nodes) instead of one block each; the arena goes when the last of its nodes
// is deleted, wherever the nodes were moved meanwhile. Builders make nodes of
// their own. With the default hooks, up to 32 MiB of full-size blocks of
// deleted trees are kept for later parses (JSONInitHooks releases them).
//
// Texts handed to the parser come from the controller and from web pages:
// nesting deeper than kJSONMaxDepth levels is refused, and nothing is ever
// read past a text's terminating NUL.
#pragma once

#include "lib/core/json/JSONNodeTypes.h"

#include <cstddef>
#include <cstdint>

// ---- Hooks, errors and comparison ---------------------------------------

// NULL restores malloc and free; otherwise each given function is taken and a
// missing one falls back to malloc or free. Set once, before any allocation.
void JSONInitHooks(const LJSONHooks* hooks);
// Releases a text returned by a printer (or JSONStrDup) with the free hook.
void JSONFreeText(char* text);

// Where the calling thread's last parse failed, inside the text it was given
// (valid as long as that text is); NULL after a successful parse or when an
// allocation failed. Each thread has its own.
const char* JSONGetErrorPtr();

// 0 when the keys are equal with ASCII letters compared without case (other
// bytes as they are); two NULL keys are equal, NULL and non-NULL differ (1).
int JSONStrCaseCmp(const char* a, const char* b);
// A copy through the allocate hook; NULL for NULL or when allocation fails.
char* JSONStrDup(const char* text);
// A zeroed node (kind jtFalse) through the allocate hook.
LJSONNode* JSONNewItem();

// ---- Parsing --------------------------------------------------------------

// A new tree, or NULL with the error position set. Text after the value is
// ignored.
LJSONNode* JSONParse(const char* text);
// As JSONParse; with requireEnd, anything but white space after the value
// fails the call (error position at its first byte). *end, when given,
// receives the position after the value (after the trailing white space when
// requireEnd is set); it is left alone on failure.
LJSONNode* JSONParseWithOpts(const char* text, const char** end, bool requireEnd);
// Parses into an existing node, which keeps its key, siblings and owner; its
// old value (children and text included) is released first. False for a NULL
// node or a parse error; the node then holds what was parsed (jtNull when
// nothing was).
bool JSONParseInto(LJSONNode* node, const char* text);
bool JSONParseWithOptsInto(LJSONNode* node, const char* text, const char** end, bool requireEnd);

// ---- Printing -------------------------------------------------------------
// A new text from the allocate hook, or NULL when allocation fails, the node
// is NULL, or a kind above jtInt64 is met anywhere in the tree.

char* JSONPrint(const LJSONNode* node);             // formatted
char* JSONPrintUnformatted(const LJSONNode* node);  // compact
// Either form; *length (when given) receives the length of the text.
char* JSONPrintText(const LJSONNode* node, bool formatted, size_t* length);

// ---- Builders (a new node, NULL when allocation fails) ------------------

LJSONNode* JSONCreateNull();
LJSONNode* JSONCreateTrue();  // the integer value stays 0
LJSONNode* JSONCreateFalse();
LJSONNode* JSONCreateBool(int b);
LJSONNode* JSONCreateNumber(int value);
LJSONNode* JSONCreateDouble(double value);
LJSONNode* JSONCreateInt64(int64_t value);
// A copy of text; NULL counts as the empty text.
LJSONNode* JSONCreateString(const char* text);
LJSONNode* JSONCreateArray();
LJSONNode* JSONCreateObject();
// Arrays of count items (a negative count gives an empty array); NULL, with
// nothing left behind, when any item cannot be allocated.
LJSONNode* JSONCreateIntArray(const int* values, int count);
LJSONNode* JSONCreateFloatArray(const float* values, int count);
LJSONNode* JSONCreateDoubleArray(const double* values, int count);
LJSONNode* JSONCreateInt64Array(const int64_t* values, int count);
LJSONNode* JSONCreateStringArray(const char* const* texts, int count);

// ---- Tree operations ------------------------------------------------------
// "Array" means any node with children; indexes count from 0 and a negative
// index means the first child.

int JSONGetArraySize(const LJSONNode* node);
LJSONNode* JSONGetArrayItem(const LJSONNode* node, int index);
// The first child whose key equals key by JSONStrCaseCmp.
LJSONNode* JSONGetObjectItem(const LJSONNode* node, const char* key);

// Appends item after the last child; a NULL item does nothing.
void JSONAddItemToArray(LJSONNode* node, LJSONNode* item);
// Gives item a copy of key (its old key freed) and appends it; duplicate keys
// are not checked. key may point into item's old key.
void JSONAddItemToObject(LJSONNode* node, const char* key, LJSONNode* item);
void JSONAddItemReferenceToArray(LJSONNode* node, const LJSONNode* item);
void JSONAddItemReferenceToObject(LJSONNode* node, const char* key, const LJSONNode* item);
// A node of item's kind plus jtIsReference with the same values, borrowing its
// string value and child list; no key, links or owner. item must outlive it.
LJSONNode* JSONCreateReference(const LJSONNode* item);
// Links item after prev.
void JSONSuffixItem(LJSONNode* prev, LJSONNode* item);

// Unlinks a child and returns it with its links cleared; NULL when none.
LJSONNode* JSONDetachItemFromArray(LJSONNode* node, int index);
LJSONNode* JSONDetachItemFromObject(LJSONNode* node, const char* key);
// Detach, then delete.
void JSONDeleteItemFromArray(LJSONNode* node, int index);
void JSONDeleteItemFromObject(LJSONNode* node, const char* key);
// item takes the child's place and the old child is deleted; when there is no
// such child nothing happens and item stays the caller's.
void JSONReplaceItemInArray(LJSONNode* node, int index, LJSONNode* item);
// As above for the first child with key; item gets a copy of key.
void JSONReplaceItemInObject(LJSONNode* node, const char* key, LJSONNode* item);

// A copy: kind without jtIsReference, both numbers, copies of the string value
// and key, no owner; with recurse, the children copied in order. NULL for
// NULL or when any allocation fails (nothing is left behind).
LJSONNode* JSONDuplicate(const LJSONNode* item, bool recurse);

// Deletes node and every following sibling: children and string value
// (unless a reference), key, cached handle, the node itself. Never call it on
// a node still linked to siblings that must live on: detach it first.
void JSONDelete(LJSONNode* node);

// Removes white space (tab, LF, CR, space), // and /* */ comments from a JSON
// text in place; quoted strings are kept as they are. Nothing is read past
// the terminating NUL, also when a comment or string is unterminated.
void JSONMinify(char* text);
