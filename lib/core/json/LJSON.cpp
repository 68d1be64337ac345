/*
 * Wraps the engine's node tree in LJSON handles that load, print, walk, read and write it with
 * UTF-16, UTF-8 and ANSI strings. A handle whose node has no cached owner is a document and
 * deletes its whole tree when destroyed. Handles for inner nodes are made on first lookup, stored
 * in the node's owner field and deleted with their node. Lookups that miss return shared empty
 * handles with a NULL node, which read as null, zero or empty text and ignore writes. Before a
 * write changes a node that borrows its contents (jtIsReference), the node is given its own
 * copies, and every text is converted to UTF-8 before it reaches the engine.
 */
#include "lib/core/json/LJSON.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/core/json/JSONNodeInternal.h"
#include "lib/base/text/IntegerTruncation.h"
#include "lib/core/streams/Stream.h"
#include "lib/base/paths/Utils.h"
#include "platform/win32/text/CodePage.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

using jsonnode::TypeOf;

namespace {

// The source names under which load failures are logged.
constexpr const char16_t* kLoadSource = u"LJSON::Load";
constexpr const char16_t* kStreamSource = u"LJSON::LoadFromStream";

// The logged rest of a text that failed to parse is cut after this many
// units: pages can alert() texts of megabytes.
constexpr size_t kErrorRestUnits = 1000;
// Enough UTF-8 bytes for more than kErrorRestUnits units.
constexpr size_t kErrorRestBytes = 4 * kErrorRestUnits;

// A printed text, released with the engine's free hook.
struct TextDeleter {
    // Lets a buffer from JSONPrintText sit in a unique_ptr, so it is freed on every return path,
    // throws included.
    void operator()(char* text) const { JSONFreeText(text); }
};
using PrintedText = std::unique_ptr<char, TextDeleter>;

// The UTF-16 form of length bytes of UTF-8, in one conversion.
LStringW WideOf(const char* utf8, size_t length)
{
    LStringW wide;
    if (utf8 == nullptr || length == 0)
        return wide;
    // MultiByteToWideChar counts in int, so a longer text cannot be converted and is reported as
    // an allocation failure.
    if (length > static_cast<size_t>(INT_MAX))
        throw std::bad_alloc();
    // The buffer is sized to the most UTF-16 units length bytes can yield, then cut to what was
    // written; a failed conversion, which writes 0, gives an empty string.
    wide.resize(win32::MaxWideCharCount(CP_UTF8, length));
    const int written =
        MultiByteToWideChar(CP_UTF8, 0, utf8, static_cast<int>(length), wide.data(), static_cast<int>(wide.size()));
    wide.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return wide;
}

LStringW WideOf(const char* utf8) { return utf8 != nullptr ? WideOf(utf8, std::strlen(utf8)) : LStringW(); }

LStringA Utf8OfWide(const char16_t* text) { return LStringW(text).ToUTF8(); }

LStringA Utf8OfAnsi(const char* text)
{
    LStringA utf8;
    // A NULL or empty text gives an empty string without calling the conversion.
    if (text != nullptr && *text != 0)
        utf8.FromCodePageToUTF8(text, -1, static_cast<int>(CP_ACP));
    return utf8;
}

// "Error before: " and the rest of the text from the calling thread's error
// position (which points into the text being parsed, so this is built before
// that text goes), cut after kErrorRestUnits units with "...".
LStringW ErrorText()
{
    LStringW message = u"Error before: ";
    const char* rest = JSONGetErrorPtr();
    if (rest == nullptr)
        return message;  // the parse ran out of memory
    // Reading stops one byte past the limit, so a longer rest is detected without scanning all of
    // it: a 5000-byte ASCII rest gives length 4001, 4000 bytes are decoded, and the text is marked
    // cut.
    const size_t length = strnlen(rest, kErrorRestBytes + 1);
    LStringW decoded = WideOf(rest, std::min(length, kErrorRestBytes));
    bool cut = length > kErrorRestBytes;
    // Bytes can decode to fewer units than bytes, so the unit limit is applied after decoding:
    // 1000 units are kept, or 999 when unit 999 is a high surrogate.
    if (decoded.size() > kErrorRestUnits) {
        size_t keep = kErrorRestUnits;
        if (decoded[keep - 1] >= 0xD800 && decoded[keep - 1] <= 0xDBFF)
            --keep;  // never half a surrogate pair
        decoded.resize(keep);
        cut = true;
    }
    message.append(decoded);
    if (cut)
        message.append(u"...");
    return message;
}

LJSONNode* NewNullNode()
{
    // An engine allocation failure becomes std::bad_alloc, so callers never hold a NULL node from
    // here.
    LJSONNode* node = JSONCreateNull();
    if (node == nullptr)
        throw std::bad_alloc();
    return node;
}

// The node's cached handle, made on first use.
LJSON* HandleOf(LJSONNode* node) { return node->owner != nullptr ? node->owner : new LJSON(node); }

// The process-wide empty handle of one lookup operation: made thread-safely
// on first use and never destroyed, so it outlives every caller.
template <int Operation>
LJSON* Empty()
{
    // Each Operation value has its own static, so each lookup kind hands out its own empty handle.
    // Its node is NULL, so writes through it are ignored and it never claims or deletes a node.
    static LJSON* const empty = new LJSON(static_cast<LJSONNode*>(nullptr));
    return empty;
}

enum EmptyFor { kFindUtf8, kFindWide, kFindAnsi, kItemUtf8, kItemWide, kItemAnsi, kFirstChild, kNext };

// "%f" or "%.4f" of value.
LStringW Fixed(double value, int decimals)
{
    // 400 bytes hold the fixed text of any finite double: the largest has 309 integer digits, plus
    // a sign, a point and the decimals.
    char text[400];
    const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, decimals);
    // Each ASCII byte of the number is widened to one UTF-16 unit.
    return LStringW(std::u16string(text, result.ptr));
}

// ---- Typed reads on a node ---------------------------------------------------

LStringW StringOf(const LJSONNode* node)
{
    // A node's text wins over its kind, so any node still holding valueString reads as that text.
    // Otherwise booleans read as 0 or 1, a double with six decimals (2.5 gives 2.500000) and
    // integers in decimal; null, arrays and objects read as empty.
    if (node->valueString != nullptr)
        return WideOf(node->valueString);
    switch (TypeOf(node)) {
    case jtFalse:
        return u"0";
    case jtTrue:
        return u"1";
    case jtDouble:
        return Fixed(node->valueDouble, 6);
    case jtNumber:
    case jtInt64:
        return LStringW(static_cast<long long>(node->valueInt));
    default:
        return LStringW();
    }
}

LStringW TextOf(const LJSONNode* node) { return WideOf(node->valueString); }

// Keeps the low 32 bits: 4294967297 (2^32 + 1) gives 1, and -1 gives 4294967295.
uint32_t Low32(int64_t value) { return static_cast<uint32_t>(static_cast<uint64_t>(value)); }

// The double truncated toward zero as an unsigned 64-bit value: [0, 2^64)
// directly, negative values as their 64-bit two's complement, anything else
// (NaN included) the indefinite value.
uint64_t TruncateToUInt64(double value)
{
    // 2^64 itself falls outside the range; 1.5e19 converts directly, while -1.0 takes the signed
    // path and comes back as 2^64 - 1.
    if (value >= 0.0 && value < 18446744073709551616.0)
        return static_cast<uint64_t>(value);
    return static_cast<uint64_t>(TruncToInt64(value));
}

// ---- Dump ---------------------------------------------------------------------

// Logs the pieces joined as one information entry without a source.
void LogLine(std::initializer_list<std::u16string_view> pieces)
{
    std::u16string line;
    for (const std::u16string_view piece : pieces)
        line.append(piece);
    Log(0, u"", line);
}

// Logs only the children of node, one line each with the prefix and the key, and each nesting
// level adds " | " to the prefix. An array element logs an index line followed by its own
// children, so a scalar element shows only its index.
void DumpNode(const LJSONNode* node, const std::u16string& prefix)
{
    const std::u16string nested = prefix + u" | ";
    for (const LJSONNode* c = node->child; c != nullptr; c = c->next) {
        const LStringW name = WideOf(c->key);
        switch (TypeOf(c)) {
        case jtFalse:
            LogLine({prefix, name, u" : false (bool)"});
            break;
        case jtTrue:
            LogLine({prefix, name, u" : true (bool)"});
            break;
        case jtNumber:
            LogLine({prefix, name, u" : ", StringOf(c), u" (number)"});
            break;
        case jtString:
            LogLine({prefix, name, u" : ", StringOf(c), u" (string)"});
            break;
        case jtDouble:
            LogLine({prefix, name, u" : ", Fixed(c->valueDouble, 4), u" (double)"});
            break;
        case jtInt64:
            LogLine({prefix, name, u" : ", StringOf(c), u" (int64)"});
            break;
        case jtArray: {
            LogLine({prefix, name, u" : (array)"});
            int index = 0;
            for (const LJSONNode* e = c->child; e != nullptr; e = e->next, ++index) {
                LogLine({prefix, u"- array[", LStringW(index), u"]"});
                DumpNode(e, nested);
            }
            break;
        }
        case jtObject:
            LogLine({prefix, name, u" : (object)"});
            DumpNode(c, nested);
            break;
        default:
            break;  // jtNull, and kinds this engine does not know
        }
    }
}

}  // namespace

// ---- Construction ---------------------------------------------------------------

LJSON::LJSON() : m_node(NewNullNode()) {}

// A NULL node makes an empty handle. A node that already has a cached handle keeps it, so this one
// does not replace it.
LJSON::LJSON(LJSONNode* node) : m_node(node)
{
    if (m_node != nullptr && m_node->owner == nullptr)
        m_node->owner = this;
}

// Only a node no handle claims is deleted here: the default constructor and the loads never set
// its owner, so such a node is a document root. An inner node's owner is the handle itself, so
// destroying that handle leaves the node in its tree.
LJSON::~LJSON()
{
    if (m_node != nullptr && m_node->owner == nullptr)
        JSONDelete(m_node);
}

// Destroys a handle with delete. When the handle is its node's owner, the destructor leaves the
// node alone.
void jsonnode::DeleteHandle(LJSON* handle) { delete handle; }

// ---- Loading ----------------------------------------------------------------------

bool LJSON::LoadUtf8(const char* text, const char16_t* source)
{
    if (m_node == nullptr)
        return false;
    // A NULL or empty text is logged and leaves the tree unchanged.
    if (text == nullptr || *text == 0) {
        Log(2, source, u"Content can be empty!");
        return false;
    }
    if (m_node->owner == nullptr) {
        // A document: a new tree, or a jtNull root when the text is bad.
        LJSONNode* root = JSONParse(text);
        if (root != nullptr) {
            // Deleting the old tree also deletes the cached handles of its nodes, so child handles
            // taken before a load must not be used after it.
            JSONDelete(m_node);
            m_node = root;
            return true;
        }
        // The message is built while the text is still alive, and the replacement null node is
        // allocated before the old tree is deleted, so a throw from either leaves the handle on
        // its old tree.
        const LStringW message = ErrorText();
        LJSONNode* fresh = NewNullNode();
        JSONDelete(m_node);
        m_node = fresh;
        Log(2, source, message);
        return false;
    }
    // A child: parsed in place, so the node keeps its key, place and handle.
    if (JSONParseInto(m_node, text))
        return true;
    Log(2, source, ErrorText());
    return false;
}

bool LJSON::Load(const char* utf8) { return LoadUtf8(utf8, kLoadSource); }

bool LJSON::Load(const char16_t* text)
{
    // An empty handle returns before any conversion is made.
    if (m_node == nullptr)
        return false;
    return LoadUtf8(Utf8OfWide(text).c_str(), kLoadSource);
}

bool LJSON::Load(const std::u16string& text) { return Load(text.c_str()); }

bool LJSON::LoadAnsi(const char* text)
{
    if (m_node == nullptr)
        return false;
    return LoadUtf8(Utf8OfAnsi(text).c_str(), kLoadSource);
}

bool LJSON::LoadFromStream(const LMemoryStream& stream)
{
    if (m_node == nullptr)
        return false;
    const BYTE* memory = stream.GetMemory();
    uint64_t size = stream.GetSize();
    if (memory == nullptr || size == 0) {
        Log(2, kStreamSource, u"Content can be empty!");
        return false;
    }
    // A UTF-8 byte order mark (EF BB BF) is skipped, so a stream holding only the mark parses as
    // an empty text and is logged as such.
    if (size >= 3 && memory[0] == 0xEF && memory[1] == 0xBB && memory[2] == 0xBF) {
        memory += 3;
        size -= 3;
    }
    // A NUL-terminated copy: the stream's bytes need not be followed by one.
    const std::string text(reinterpret_cast<const char*>(memory), static_cast<size_t>(size));
    return LoadUtf8(text.c_str(), kStreamSource);
}

bool LJSON::LoadFromFile(const std::u16string& path)
{
    // A missing file returns false without logging; a file that loads empty is logged by
    // LoadFromStream.
    if (m_node == nullptr || !FileExists(LStringW(path)))
        return false;
    LMemoryStream stream(LMemoryStream::kDefaultBlockSize);
    stream.LoadFromFile(path);
    return LoadFromStream(stream);
}

void LJSON::Clear()
{
    if (m_node == nullptr)
        return;
    if (m_node->owner == nullptr) {
        // The fresh node is allocated before the old tree is deleted, so a failed allocation
        // leaves the document intact.
        LJSONNode* fresh = NewNullNode();
        JSONDelete(m_node);
        m_node = fresh;
        return;
    }
    // A child is emptied in place: the tree keeps seeing what this handle
    // writes afterwards.
    jsonnode::ReleaseChildren(m_node);
    jsonnode::ReleaseText(m_node);
    // The whole kind word is replaced, so a node that borrowed its contents stops being a
    // reference.
    m_node->kind = jtNull;
    m_node->valueInt = 0;
    m_node->valueDouble = 0.0;
}

// ---- Printing and saving ----------------------------------------------------------

LStringW LJSON::ToString() const
{
    size_t length = 0;
    // A NULL print result gives an empty string; the unique_ptr frees the printed buffer after the
    // conversion.
    const PrintedText text(JSONPrintText(m_node, false, &length));
    return WideOf(text.get(), text ? length : 0);
}

LStringA LJSON::ToStringA() const
{
    LStringA utf8;
    // Prints straight into the string; when printing fails, PrintInto leaves it empty.
    jsonnode::PrintInto(m_node, false, utf8);
    return utf8;
}

LStringW LJSON::ToFormattedString() const
{
    size_t length = 0;
    const PrintedText text(JSONPrintText(m_node, true, &length));
    return WideOf(text.get(), text ? length : 0);
}

bool LJSON::SaveToStream(LStream& stream) const
{
    if (m_node == nullptr)
        return false;
    size_t length = 0;
    const PrintedText text(JSONPrintText(m_node, false, &length));
    if (!text)
        return false;  // nothing printable: nothing written
    // WriteBuffer takes a 32-bit count, so the text is written in pieces of at most 2^30 bytes: a
    // 3 GiB text takes three writes of 1 GiB.
    constexpr size_t kPiece = 1u << 30;
    for (size_t done = 0; done < length;) {
        const size_t piece = std::min(length - done, kPiece);
        stream.WriteBuffer(text.get() + done, static_cast<uint32_t>(piece));
        done += piece;
    }
    return true;
}

bool LJSON::SaveToFile(const std::u16string& path) const
{
    if (m_node == nullptr)
        return false;
    // The text is printed before the file is touched, so a tree that cannot
    // print leaves an existing file as it was.
    LMemoryStream stream(LMemoryStream::kDefaultBlockSize);
    if (!SaveToStream(stream))
        return false;
    // The writes leave the memory stream at its end, and it is rewound to its start before being
    // saved.
    stream.SetPosition(0);
    stream.SaveToFile(path);
    return true;
}

// ---- Navigation -----------------------------------------------------------------------

LJSON* LJSON::FindUtf8(const char* key, LJSON* empty)
{
    if (m_node == nullptr)
        return empty;
    // Even a plain lookup turns the node into an object, so Find on a string node drops its text.
    // A NULL key looks up the empty key.
    SetKind(jtObject);
    LJSONNode* member = JSONGetObjectItem(m_node, key != nullptr ? key : "");
    return member != nullptr ? HandleOf(member) : empty;
}

LJSON* LJSON::ItemUtf8(const char* key, LJSON* empty)
{
    if (m_node == nullptr)
        return empty;
    SetKind(jtObject);
    if (key == nullptr)
        key = "";
    LJSONNode* member = JSONGetObjectItem(m_node, key);
    if (member == nullptr) {
        // A missing key adds a null member. OwnContents runs first, so a reference node gets its
        // own child list before that list changes.
        OwnContents();
        member = NewNullNode();
        JSONAddItemToObject(m_node, key, member);
        if (member->key == nullptr)
            throw std::bad_alloc();  // the member is in the tree: nothing leaks
    }
    return HandleOf(member);
}

LJSON* LJSON::Find(const char* key) { return FindUtf8(key, Empty<kFindUtf8>()); }
LJSON* LJSON::Find(const char16_t* key) { return FindUtf8(Utf8OfWide(key).c_str(), Empty<kFindWide>()); }
LJSON* LJSON::Find(const std::u16string& key) { return Find(key.c_str()); }
LJSON* LJSON::FindAnsi(const char* key) { return FindUtf8(Utf8OfAnsi(key).c_str(), Empty<kFindAnsi>()); }

LJSON* LJSON::Item(const char* key) { return ItemUtf8(key, Empty<kItemUtf8>()); }
LJSON* LJSON::Item(const char16_t* key) { return ItemUtf8(Utf8OfWide(key).c_str(), Empty<kItemWide>()); }
LJSON* LJSON::Item(const std::u16string& key) { return Item(key.c_str()); }
LJSON* LJSON::ItemAnsi(const char* key) { return ItemUtf8(Utf8OfAnsi(key).c_str(), Empty<kItemAnsi>()); }

LJSON* LJSON::FirstChild()
{
    // A missing child or sibling gives a shared empty handle, so chained calls such as
    // FirstChild()->Next() need no NULL checks.
    if (m_node == nullptr || m_node->child == nullptr)
        return Empty<kFirstChild>();
    return HandleOf(m_node->child);
}

LJSON* LJSON::Next()
{
    if (m_node == nullptr || m_node->next == nullptr)
        return Empty<kNext>();
    return HandleOf(m_node->next);
}

LJSON* LJSON::GetArrayItem(int index)
{
    if (m_node == nullptr)
        return nullptr;
    // Unlike the key lookups, a missing index gives NULL rather than an empty handle, and the
    // node's kind is left as it is.
    LJSONNode* item = JSONGetArrayItem(m_node, index);
    return item != nullptr ? HandleOf(item) : nullptr;
}

LJSON* LJSON::AddArrayItem()
{
    if (m_node == nullptr)
        return nullptr;
    // The node becomes an array and keeps any children it already had; a null element is then
    // added to it.
    SetKind(jtArray);
    OwnContents();
    LJSONNode* item = NewNullNode();
    JSONAddItemToArray(m_node, item);
    return HandleOf(item);
}

bool LJSON::RemoveArrayItem(int index)
{
    if (m_node == nullptr)
        return false;
    // Returns true whether or not the index existed; only an empty handle returns false.
    OwnContents();
    JSONDeleteItemFromArray(m_node, index);
    return true;
}

bool LJSON::RemoveUtf8(const char* key)
{
    if (m_node == nullptr)
        return false;
    // As with arrays, true is returned whether or not the key was present.
    OwnContents();
    JSONDeleteItemFromObject(m_node, key != nullptr ? key : "");
    return true;
}

bool LJSON::RemoveItem(const char* key) { return RemoveUtf8(key); }
// The empty-handle test comes first, so no conversion is made for an empty handle.
bool LJSON::RemoveItem(const char16_t* key) { return m_node != nullptr && RemoveUtf8(Utf8OfWide(key).c_str()); }
bool LJSON::RemoveItem(const std::u16string& key) { return RemoveItem(key.c_str()); }
bool LJSON::RemoveItemAnsi(const char* key) { return m_node != nullptr && RemoveUtf8(Utf8OfAnsi(key).c_str()); }

LStringW LJSON::GetName() const { return m_node != nullptr ? WideOf(m_node->key) : LStringW(); }

int LJSON::GetSize() const { return JSONGetArraySize(m_node); }

// ---- Kind -------------------------------------------------------------------------------

int LJSON::GetType() const { return m_node != nullptr ? m_node->kind : jtNull; }

void LJSON::OwnContents()
{
    // Precondition: m_node is not NULL, and every caller checks this. A node without jtIsReference
    // already owns its contents.
    if ((m_node->kind & jtIsReference) == 0)
        return;
    // Copies first: a failed copy leaves the reference as it was.
    char* text = nullptr;
    // The string and each child are deep-copied and linked as a new sibling list before any field
    // changes. The borrowed pointers are simply overwritten, because the node never owned them.
    if (m_node->valueString != nullptr && (text = JSONStrDup(m_node->valueString)) == nullptr)
        throw std::bad_alloc();
    LJSONNode* children = nullptr;
    if (m_node->child != nullptr) {
        LJSONNode* last = nullptr;
        for (const LJSONNode* c = m_node->child; c != nullptr; c = c->next) {
            LJSONNode* copy = JSONDuplicate(c, true);
            if (copy == nullptr) {
                JSONDelete(children);
                JSONFreeText(text);
                throw std::bad_alloc();
            }
            if (last == nullptr)
                children = copy;
            else {
                last->next = copy;
                copy->prev = last;
            }
            last = copy;
        }
    }
    m_node->valueString = text;
    // The new text is a heap copy, not arena text, so its placement bit is cleared.
    m_node->placement &= ~jsonnode::kTextInArena;
    m_node->child = children;
    m_node->kind &= ~jtIsReference;
}

void LJSON::SetKind(int kind)
{
    // The node keeps its own reference bit and ignores any in kind. A reference string (0x104) set
    // to jtObject becomes 0x106, and SetType(0x105) on an owned node gives 0x005.
    const int word = (kind & ~jtIsReference) | (m_node->kind & jtIsReference);
    // A node that stops being a string lets its text go, so that AsString
    // and the printed document agree.
    if ((word & 0xFF) != jtString)
        jsonnode::ReleaseText(m_node);
    m_node->kind = word;
}

void LJSON::SetType(int kind)
{
    if (m_node != nullptr)
        SetKind(kind);
}

void LJSON::SetArray() { SetType(jtArray); }

// The whole kind word is compared, so only a plain jtNull node or an empty handle counts as null.
bool LJSON::IsNull() const { return m_node == nullptr || m_node->kind == jtNull; }

// ---- Typed reads ------------------------------------------------------------------------

int LJSON::AsInt() const
{
    if (m_node == nullptr)
        return 0;
    switch (TypeOf(m_node)) {
    case jtFalse:
        return 0;
    case jtTrue:
        return 1;
    case jtString:
        return TextOf(m_node).ToInt();
    case jtDouble: {
        const double value = m_node->valueDouble;
        // Doubles in (-2^31 - 1, 2^31) truncate toward zero: 3.9 gives 3, and -2147483648.5 gives
        // -2147483648. Anything outside that range, NaN included, gives INT_MIN.
        return (value > -2147483649.0 && value < 2147483648.0) ? static_cast<int>(value) : INT_MIN;
    }
    default:
        // jtNumber, jtInt64, jtNull, arrays and objects read the low 32 bits of valueInt, so
        // 4294967297 gives 1.
        return static_cast<int>(Low32(m_node->valueInt));
    }
}

unsigned int LJSON::AsIntEx() const
{
    if (m_node == nullptr)
        return 0;
    switch (TypeOf(m_node)) {
    case jtFalse:
        return 0;
    case jtTrue:
        return 1;
    case jtString:
        return TextOf(m_node).ToUInt();
    case jtDouble:
        // The truncated value is cut to its low 32 bits, so -1.0 gives 4294967295.
        return Low32(TruncToInt64(m_node->valueDouble));
    default:
        return Low32(m_node->valueInt);
    }
}

long long LJSON::AsInt64() const
{
    if (m_node == nullptr)
        return 0;
    switch (TypeOf(m_node)) {
    case jtFalse:
        return 0;
    case jtTrue:
        return 1;
    case jtString:
        return TextOf(m_node).ToInt64();
    case jtDouble:
        return TruncToInt64(m_node->valueDouble);
    default:
        return m_node->valueInt;
    }
}

unsigned long long LJSON::AsUInt64() const
{
    // Only a double reads differently: [2^63, 2^64) stays in range.
    if (m_node != nullptr && TypeOf(m_node) == jtDouble)
        return TruncateToUInt64(m_node->valueDouble);
    // Other kinds reuse the signed value's 64 bits, so an int64 of -1 reads as 2^64 - 1, and a
    // value stored by SetUInt64 reads back unchanged.
    return static_cast<unsigned long long>(AsInt64());
}

double LJSON::AsDouble() const
{
    if (m_node == nullptr)
        return 0.0;
    switch (TypeOf(m_node)) {
    case jtFalse:
        return 0.0;
    case jtTrue:
        return 1.0;
    case jtString:
        return TextOf(m_node).ToDouble();
    case jtNumber:
    case jtInt64:
        return static_cast<double>(m_node->valueInt);
    default:
        // jtDouble, jtNull, arrays and objects return valueDouble.
        return m_node->valueDouble;
    }
}

// Only jtTrue reads as true; a string such as "true" or a nonzero number reads as false.
bool LJSON::AsBool() const { return m_node != nullptr && TypeOf(m_node) == jtTrue; }

LStringW LJSON::AsString() const { return m_node != nullptr ? StringOf(m_node) : LStringW(); }

// ---- Typed writes -----------------------------------------------------------------------

void LJSON::SetNumber(int kind, int64_t integer, double value)
{
    if (m_node == nullptr)
        return;
    SetKind(kind);
    // Both fields are written, so readers and the printer agree whichever field they use. kind is
    // expected to be a number kind.
    m_node->valueInt = integer;
    m_node->valueDouble = value;
}

void LJSON::SetInt(int value) { SetNumber(jtNumber, value, value); }

// Values above INT_MAX stay jtNumber: 3000000000 is kept whole in both fields and prints through
// the "%.0f" path as 3000000000.
void LJSON::SetUInt(unsigned int value) { SetNumber(jtNumber, value, value); }

// Beyond 2^53 the double rounds, so 2^53 + 1 is stored as 2^53. jtInt64 prints from valueInt,
// which stays exact.
void LJSON::SetInt64(long long value) { SetNumber(jtInt64, value, static_cast<double>(value)); }

// The same 64 bits; the double is the unsigned value.
void LJSON::SetUInt64(unsigned long long value)
{
    SetNumber(jtInt64, static_cast<int64_t>(value), static_cast<double>(value));
}

// valueInt holds the value truncated toward zero, kept beside the exact double.
void LJSON::SetDouble(double value) { SetNumber(jtDouble, TruncToInt64(value), value); }

void LJSON::SetBool(bool value)
{
    // Only the kind changes; valueInt is left as it was, and the readers tell booleans apart by
    // kind alone.
    if (m_node != nullptr)
        SetKind(value ? jtTrue : jtFalse);
}

void LJSON::SetStringUtf8(const char* text)
{
    if (m_node == nullptr)
        return;
    OwnContents();
    // OwnContents runs first, and the copy is made before the old text is released, so a failed
    // allocation leaves the node unchanged. The text is stored before SetKind, so the string kind
    // keeps it.
    char* copy = JSONStrDup(text != nullptr ? text : "");
    if (copy == nullptr)
        throw std::bad_alloc();
    jsonnode::ReleaseText(m_node);
    m_node->valueString = copy;
    SetKind(jtString);
}

void LJSON::SetString(const char* utf8) { SetStringUtf8(utf8); }

void LJSON::SetString(const char16_t* text)
{
    if (m_node != nullptr)
        SetStringUtf8(Utf8OfWide(text).c_str());
}

void LJSON::SetString(const std::u16string& text) { SetString(text.c_str()); }

void LJSON::SetStringAnsi(const char* text)
{
    if (m_node != nullptr)
        SetStringUtf8(Utf8OfAnsi(text).c_str());
}

// ---- Copy and maintenance ---------------------------------------------------------------

void LJSON::Assign(const LJSON& source)
{
    if (m_node == nullptr || source.m_node == nullptr)
        return;
    // A snapshot: the source may be this handle or lie inside it, and the
    // merge must not walk what it appends.
    LJSONNode* snapshot = JSONDuplicate(source.m_node, true);
    if (snapshot == nullptr)
        throw std::bad_alloc();
    try {
        MergeFrom(snapshot);
    } catch (...) {
        JSONDelete(snapshot);
        throw;
    }
    JSONDelete(snapshot);
}

void LJSON::MergeFrom(const LJSONNode* source)
{
    // An array source is appended element by element: a target array of 2 elements assigned one of
    // 3 ends with 5.
    if (TypeOf(source) == jtArray) {
        SetKind(jtArray);
        for (const LJSONNode* c = source->child; c != nullptr; c = c->next)
            AddArrayItem()->CopyValueFrom(c);
        return;
    }
    // An object stays an object even when it is empty.
    if (TypeOf(source) == jtObject)
        SetKind(jtObject);
    // Members are merged by key: members found by key are overwritten or merged in turn, and
    // members only in the target stay. A scalar source has no children, so it changes nothing.
    for (const LJSONNode* c = source->child; c != nullptr; c = c->next)
        ItemUtf8(c->key, Empty<kItemUtf8>())->CopyValueFrom(c);
}

void LJSON::CopyValueFrom(const LJSONNode* source)
{
    switch (TypeOf(source)) {
    case jtFalse:
    case jtTrue:
        SetBool(TypeOf(source) == jtTrue);
        break;
    case jtNumber:
    case jtInt64:
        // Both integer kinds become jtInt64, so a jtNumber 5 copies as a jtInt64 5.
        SetInt64(source->valueInt);
        break;
    case jtString:
        SetStringUtf8(source->valueString);
        break;
    case jtDouble:
        SetDouble(source->valueDouble);
        break;
    case jtArray:
    case jtObject:
        // Containers merge into the target, which MergeFrom first sets to the source's kind.
        MergeFrom(source);
        break;
    default:
        break;  // jtNull leaves the target as it is
    }
}

void LJSON::EnsureKeys(const std::u16string& list)
{
    if (m_node == nullptr)
        return;
    std::vector<std::u16string> pieces;
    // Keys are split at commas, trimmed on the right only and lowercased; empty pieces, such as
    // the middle of "a,,b", are skipped.
    LStringW(list).Split(pieces, u',');
    for (const std::u16string& piece : pieces) {
        const LStringW key = LStringW(piece).TrimRight();
        if (key.empty())
            continue;
        // Item creates a missing member as null, so missing and null members both end up as empty
        // strings, while other members keep their values.
        LJSON* member = Item(key.Lower());
        if (member->IsNull())
            member->SetString(u"");
    }
}

void LJSON::Dump() { Dump(std::u16string()); }

void LJSON::Dump(const std::u16string& prefix)
{
    // The handle's own node is not logged, only what lies below it.
    if (m_node != nullptr)
        DumpNode(m_node, prefix);
}
