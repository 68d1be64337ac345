// JSON documents: the system's one JSON interface.
//
// An LJSON is a handle over a node of the engine's tree (JSONNode.h). A
// document handle (default constructor) owns its tree and deletes it. Every
// node reached through a handle gets a child handle of its own, made on first
// use and cached in the node; the tree deletes it with the node, so callers
// never delete child handles and must drop them when the node goes
// (RemoveItem, RemoveArrayItem, Load or Clear of a parent, the document's
// end).
//
// Lookups that miss return an empty handle (no node): every operation on it
// does nothing and returns a neutral value, so misses chain
// (doc.Find("a")->Find("b")->AsInt() is 0). The empty handles are shared by
// the whole process and never change.
//
// Texts come in three forms: UTF-8 (const char*), wide UTF-16 (char16_t) and
// narrow ANSI-code-page text, which has its own names (LoadAnsi, FindAnsi,
// ...) so that a narrow literal always means UTF-8. Keys match without regard
// to ASCII case; the first matching member wins.
//
// A tree and its handles belong to one thread at a time; parsing on several
// threads at once is fine.
#pragma once

#include "lib/core/json/JSONNode.h"
#include "lib/base/text/LString.h"

#include <cstdint>
#include <string>

class LStream;
class LMemoryStream;

class LJSON {
public:
    // A document holding a jtNull root.
    LJSON();
    // Wraps node and becomes its cached handle, unless node already has one
    // (which stays). A handle that becomes the cached one belongs to the tree
    // and must have been made with new. A NULL node gives an invalid handle.
    explicit LJSON(LJSONNode* node);
    // Deletes the tree when this handle is a document (its node has no
    // cached handle); otherwise nothing.
    ~LJSON();

    LJSON(const LJSON&) = delete;
    LJSON& operator=(const LJSON&) = delete;

    // ---- Loading ------------------------------------------------------------
    // The text replaces the content. A document gets a new tree; a child
    // handle's node is parsed in place, keeping its key, place and handle.
    // An empty text logs "Content can be empty!" and changes nothing; a text
    // that is not JSON logs "Error before: " and the rest of the text, and
    // leaves a jtNull document (a child keeps what was parsed). Text after
    // the value is ignored. False on failure and for an invalid handle.

    bool Load(const char* utf8);
    bool Load(const char16_t* text);
    bool Load(const std::u16string& text);
    // Narrow text in the ANSI code page.
    bool LoadAnsi(const char* text);
    // The stream's bytes from its start, without a leading UTF-8 mark; its
    // position is neither used nor moved.
    bool LoadFromStream(const LMemoryStream& stream);
    // A missing file gives false, logging nothing. Stream and file failures
    // are thrown.
    bool LoadFromFile(const std::u16string& path);

    // A document starts again with a jtNull root; a child's node becomes
    // jtNull in place (children and text released, key and place kept).
    void Clear();

    // ---- Printing and saving ------------------------------------------------

    // Compact text; "" for an invalid handle or a node that cannot print.
    LStringW ToString() const;
    // Compact UTF-8 text.
    LStringA ToStringA() const;
    // Line feeds and tab indentation.
    LStringW ToFormattedString() const;
    // Writes the compact UTF-8 text (no mark, no NUL) with WriteBuffer, which
    // throws on a short write. False, writing nothing, for an invalid handle
    // and for a tree that cannot be printed.
    bool SaveToStream(LStream& stream) const;
    // Creates or truncates the file and writes the compact UTF-8 text. False
    // for an invalid handle and for a tree that cannot be printed; the file
    // is then not touched.
    bool SaveToFile(const std::u16string& path) const;

    // ---- Navigation ---------------------------------------------------------

    // Makes this node an object, then returns the handle of the first member
    // with the key, or this operation's empty handle. Nothing is added.
    LJSON* Find(const char* key);
    LJSON* Find(const char16_t* key);
    LJSON* Find(const std::u16string& key);
    LJSON* FindAnsi(const char* key);
    // As Find, but a missing key appends a jtNull member with that key.
    LJSON* Item(const char* key);
    LJSON* Item(const char16_t* key);
    LJSON* Item(const std::u16string& key);
    LJSON* ItemAnsi(const char* key);
    // The first child, or the empty handle.
    LJSON* FirstChild();
    // The next sibling, or the empty handle.
    LJSON* Next();
    // The index-th child (a negative index gives the first); NULL for an
    // invalid handle or an index of GetSize() or more. The kind is not
    // changed.
    LJSON* GetArrayItem(int index);
    // Makes this node an array and appends a jtNull element; NULL for an
    // invalid handle.
    LJSON* AddArrayItem();
    // Delete the child; false only for an invalid handle.
    bool RemoveArrayItem(int index);
    bool RemoveItem(const char* key);
    bool RemoveItem(const char16_t* key);
    bool RemoveItem(const std::u16string& key);
    bool RemoveItemAnsi(const char* key);
    // The member name; "" when there is none.
    LStringW GetName() const;
    int GetSize() const;

    // ---- Kind ---------------------------------------------------------------

    // The kind word (LJSONType in the low byte); jtNull for an invalid handle.
    int GetType() const;
    // Stores the kind word; the jtIsReference bit stays the node's own, as it
    // says who owns the node's children and text.
    void SetType(int kind);
    void SetArray();
    bool IsNull() const;
    bool IsInvalid() const { return m_node == nullptr; }

    // ---- Typed reads --------------------------------------------------------
    // false 0, true 1, texts parsed with LStringW's parsers, doubles
    // truncated toward zero (out of range and NaN: the "indefinite" value),
    // integers as stored. 0 / "" for an invalid handle.

    // A double outside the int range gives -2147483648.
    int AsInt() const;
    // The low 32 bits of the 64-bit value.
    unsigned int AsIntEx() const;
    long long AsInt64() const;
    unsigned long long AsUInt64() const;
    double AsDouble() const;
    // True only for jtTrue.
    bool AsBool() const;
    // The text when one is set; false "0", true "1", a double "%f", an integer
    // its signed decimal; "" otherwise.
    LStringW AsString() const;

    // ---- Typed writes -------------------------------------------------------
    // Children are left alone; a setter that gives the node a kind other than
    // jtString releases its text. Nothing happens on an invalid handle. A
    // node that borrows another's contents (jtIsReference) is given copies of
    // its own before a text is set or a child added or removed, so the node
    // it borrowed from stays as it was.

    void SetInt(int value);
    void SetUInt(unsigned int value);
    void SetInt64(long long value);
    // Stored as the same 64 bits: it prints signed and reads back with
    // AsUInt64.
    void SetUInt64(unsigned long long value);
    void SetDouble(double value);
    void SetBool(bool value);
    void SetString(const char* utf8);
    void SetString(const char16_t* text);
    void SetString(const std::u16string& text);
    void SetStringAnsi(const char* text);

    // ---- Copy and maintenance -----------------------------------------------

    // Merges the content of source into this handle without clearing it
    // first: members by key (Item), array elements appended, every integer as
    // jtInt64. The source may be this handle or lie inside it.
    void Assign(const LJSON& source);
    // For each comma-separated key (trimmed at its right, lower-cased, empty
    // pieces skipped): a missing or null member becomes "".
    void EnsureKeys(const std::u16string& list);
    // Logs the tree, one information entry a member.
    void Dump();
    void Dump(const std::u16string& prefix);

private:
    // The text of a load in UTF-8 with the log source; shared by every loader.
    bool LoadUtf8(const char* text, const char16_t* source);
    LJSON* FindUtf8(const char* key, LJSON* empty);
    LJSON* ItemUtf8(const char* key, LJSON* empty);
    bool RemoveUtf8(const char* key);
    void SetStringUtf8(const char* text);
    void SetNumber(int kind, int64_t integer, double value);
    // Stores a kind word, keeping the reference bit; releases the text of a
    // node that stops being a string.
    void SetKind(int kind);
    // A node that borrows another node's text and children (jtIsReference)
    // gets copies of its own and stops borrowing, so that what is written
    // through this handle neither leaks nor edits the node it borrowed from.
    // Nothing for a node that owns its contents.
    void OwnContents();
    // The merge of Assign from a snapshot node, and the copy of one value.
    void MergeFrom(const LJSONNode* source);
    void CopyValueFrom(const LJSONNode* source);

    LJSONNode* m_node;
};
