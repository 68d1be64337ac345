// The JSON engine's node API: hooks, errors and comparison, builders and tree
// operations. The memory behind the nodes lives in JSONArena.cpp and the
// parser's builder in JSONArenaBuilder.cpp; the parser is in JSONNodeParse.cpp,
// the printers in JSONNodePrint.cpp.
#include "lib/core/json/JSONNode.h"

#include "lib/core/json/JSONArena.h"
#include "lib/core/json/JSONNodeInternal.h"
#include "lib/base/text/IntegerTruncation.h"

#include <cstring>

namespace {

// Only A to Z are folded, so JSONStrCaseCmp ignores case for ASCII letters alone and compares
// every other byte as it is.
inline unsigned char LowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Walks the whole sibling list, so each append costs time linear in the number of children; gives
// NULL when node has none.
LJSONNode* LastChild(const LJSONNode* node)
{
    LJSONNode* c = node->child;
    while (c != nullptr && c->next != nullptr)
        c = c->next;
    return c;
}

// Only the sibling links and node->child change; item keeps its key and children and ends with
// both links NULL.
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
    // Cleared because DeleteList follows next: with its links left in place, JSONDelete(old) would
    // also delete every sibling after old.
    old->next = nullptr;
    old->prev = nullptr;
    JSONDelete(old);
}

// Appends items made by make(values[k]) to a new array; on any failure the
// whole array is deleted.
template <typename Value, typename Make>
LJSONNode* CreateArray(const Value* values, int count, Make make)
{
    // When the array cannot be made, the loop never runs and NULL is returned; a count of 0 or
    // less gives an empty array.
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

// Nodes made here come from Allocate with a zeroed arena field, so DeleteList frees each one
// singly instead of counting it against an arena.
LJSONNode* CreateOfType(int type)
{
    LJSONNode* node = JSONNewItem();
    if (node != nullptr)
        node->kind = type;
    return node;
}

// Iterates over siblings and recurses only into children, so stack depth grows with nesting, not
// with list length.
void DeleteList(LJSONNode* node, jsonnode::ArenaRelease& release)
{
    while (node != nullptr) {
        jsonnode::PrefetchSiblings(node);
        // Read before the node is released below.
        LJSONNode* next = node->next;
        // A reference shares another tree's children, so only an owning node deletes them.
        if (node->child != nullptr && (node->kind & jtIsReference) == 0)
            DeleteList(node->child, release);
        jsonnode::ReleaseText(node);
        jsonnode::ReleaseKey(node);
        // The handle sees that its node has an owner and leaves the tree alone.
        if (node->owner != nullptr)
            jsonnode::DeleteHandle(node->owner);
        if (node->arena != nullptr)
            release.Add(node->arena);  // the node is not touched again
        else
            jsonnode::Free(node);
        node = next;
    }
}

}  // namespace

namespace jsonnode {

// Frees valueString only when the node owns it: references share their source's string, and arena
// texts go with their arena. Clearing the flag lets the field take a heap string afterwards.
void ReleaseText(LJSONNode* node)
{
    if (node->valueString != nullptr && (node->kind & jtIsReference) == 0 && (node->placement & kTextInArena) == 0)
        Free(node->valueString);
    node->valueString = nullptr;
    node->placement &= ~kTextInArena;
}

// Only placement is checked here, because JSONCreateReference copies no key, so a reference's key
// is always its own.
void ReleaseKey(LJSONNode* node)
{
    if (node->key != nullptr && (node->placement & kKeyInArena) == 0)
        Free(node->key);
    node->key = nullptr;
    node->placement &= ~kKeyInArena;
}

// JSONDelete follows next, so the whole child list goes, not just the first child.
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

void JSONInitHooks(const LJSONHooks* hooks) { jsonnode::SetHooks(hooks); }

// The text must come from Allocate under the hooks now in place, such as a JSONStrDup result.
void JSONFreeText(char* text)
{
    if (text != nullptr)
        Free(text);
}

// A NULL against a string gives 1 whichever side it is on, and two NULLs are equal. For example,
// "Key" against "kEY" gives 0, and "a" against "B" gives 'a' - 'b', which is -1.
int JSONStrCaseCmp(const char* a, const char* b)
{
    if (a == nullptr)
        return b == nullptr ? 0 : 1;
    if (b == nullptr)
        return 1;
    const auto* p = reinterpret_cast<const unsigned char*>(a);
    const auto* q = reinterpret_cast<const unsigned char*>(b);
    // Checking *p only after the bytes have matched means both strings ended together.
    for (; LowerAscii(*p) == LowerAscii(*q); ++p, ++q) {
        if (*p == 0)
            return 0;
    }
    return LowerAscii(*p) - LowerAscii(*q);
}

// The copy includes the NUL. The result is NULL for NULL input or when allocation fails, and is
// freed with JSONFreeText.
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

// Zeroed, so the node starts with no arena, no placement flags and no links.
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
// Any nonzero value counts as true.
LJSONNode* JSONCreateBool(int b) { return CreateOfType(b != 0 ? jtTrue : jtFalse); }
LJSONNode* JSONCreateArray() { return CreateOfType(jtArray); }
LJSONNode* JSONCreateObject() { return CreateOfType(jtObject); }

// Both fields are filled, so readers of either one see the value.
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

// The double can lose precision above 2^53: 2^53 + 1 is stored there as 2^53, while valueInt keeps
// it exact.
LJSONNode* JSONCreateInt64(int64_t value)
{
    LJSONNode* node = CreateOfType(jtInt64);
    if (node != nullptr) {
        node->valueInt = value;
        node->valueDouble = static_cast<double>(value);
    }
    return node;
}

// A NULL text becomes an empty string. If the copy fails, the node is deleted, so no node without
// a string escapes.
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

// Each float is widened to double and stored as a jtDouble node.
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

// A NULL entry becomes an empty string node, as in JSONCreateString.
LJSONNode* JSONCreateStringArray(const char* const* texts, int count)
{
    return CreateArray(texts, count, [](const char* t) { return JSONCreateString(t); });
}

// ---- Tree operations --------------------------------------------------------------

int JSONGetArraySize(const LJSONNode* node)
{
    // Counts the children of any node, arrays or objects, by walking the list.
    int count = 0;
    if (node != nullptr) {
        for (const LJSONNode* c = node->child; c != nullptr; c = c->next)
            ++count;
    }
    return count;
}

// An index past the end gives NULL; a negative index leaves the loop at once and gives the first
// child.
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

// Returns the first match, case-insensitively. A NULL key matches the first child without a key,
// since two NULLs compare equal.
LJSONNode* JSONGetObjectItem(const LJSONNode* node, const char* key)
{
    if (node == nullptr)
        return nullptr;
    LJSONNode* c = node->child;
    while (c != nullptr && JSONStrCaseCmp(c->key, key) != 0)
        c = c->next;
    return c;
}

// Links only these two nodes; prev's old successor and item's old predecessor are not updated.
void JSONSuffixItem(LJSONNode* prev, LJSONNode* item)
{
    prev->next = item;
    item->prev = prev;
}

// item keeps its own next, so any siblings it still links to are appended along with it.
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

// The reference shares valueString and children with item, and jtIsReference keeps delete and
// release from freeing them. item must therefore outlive the reference. No key is copied.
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

// The detached item belongs to the caller, with its sibling links cleared.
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

// When nothing is found, JSONDelete gets NULL and DeleteList walks nothing.
void JSONDeleteItemFromArray(LJSONNode* node, int index) { JSONDelete(JSONDetachItemFromArray(node, index)); }

void JSONDeleteItemFromObject(LJSONNode* node, const char* key) { JSONDelete(JSONDetachItemFromObject(node, key)); }

// When the index has no item, nothing changes and item stays with the caller. Replacing an item
// with itself is a no-op.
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
    // If the key cannot be copied, the object is left as it was.
    if (copy == nullptr && key != nullptr)
        return;
    LJSONNode* old = JSONGetObjectItem(node, copy);
    if (old == nullptr || old == item) {
        JSONFreeText(copy);
        return;
    }
    // item's previous key is freed and replaced by the copy, which item now owns.
    jsonnode::ReleaseKey(item);
    item->key = copy;
    Replace(node, old, item);
}

// The copy owns everything it holds: the reference flag is dropped and strings are duplicated.
// With recurse, a reference's shared children become owned copies; without it, child stays NULL
// from JSONNewItem.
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
        // This frees whichever strings were already copied, since they are heap strings without
        // arena flags.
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

// One release object spans the whole walk, so runs of nodes from the same arena lower its live
// count in a single atomic step. Its destructor flushes the last run and may free the arena.
void JSONDelete(LJSONNode* node)
{
    jsonnode::ArenaRelease release;
    DeleteList(node, release);
}

// Rewrites in place, never lengthening, so out never passes in. Whitespace and both comment styles
// are dropped outside strings. For example, `{ "a" : 1 } // x` becomes `{"a":1}`.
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
            // An unclosed comment swallows the rest of the text.
            if (*in != 0)
                in += 2;
        } else if (c == '"') {
            *out++ = *in++;
            while (*in != 0 && *in != '"') {
                // The backslash and the byte after it are copied together, so an escaped quote
                // does not end the string.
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
