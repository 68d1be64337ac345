// LStringList: the library's ordered list of text lines, in a wide form
// (LStringList, UTF-16 texts) and a narrow form (LStringListA, bytes, normally
// GB18030), one template over the character type.
//
// Each item carries its text and, beside it, a name, a free value and a data
// word. The name index maps the names of name=value texts (the part before the
// first '=') to the text after it; it is built by the first name lookup
// (IndexOfName, GetValueByName, GetName) and then kept up to date by Add,
// Insert, operator<<, Put and Delete. An index without entries counts as not
// built, so a list without any name=value text scans its items at every
// lookup. Several items may have the same name: a lookup finds the entry
// entered first.
//
// Text files and streams are UTF-16LE with CR LF line ends, with the mark
// FF FE only when writing starts at position 0, or code page 54936 without a
// mark when the caller asks for narrow text. Reading, only FF FE selects
// UTF-16LE; anything else is read as code page 54936. The narrow list reads
// and writes its bytes as they are.
//
// Indexes are 0-based; out-of-range indexes give -1, "", 0 or null. A list
// belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "lib/base/text/LNameKey.h"
#include "lib/base/text/LString.h"

class LStream;

template <typename Char>
class LStringListT;

template <typename Char>
class LStringListItemT {
public:
    using Text = std::conditional_t<std::is_same_v<Char, char16_t>, LStringW, LStringA>;
    using String = std::basic_string<Char>;

    // Texts and values are kept whole, NULs included.
    explicit LStringListItemT(const String& text) { this->text.assign(text); }
    LStringListItemT(const String& text, const String& value)
    {
        this->text.assign(text);
        this->value.assign(value);
    }
    LStringListItemT(const String& text, int data) : data(data) { this->text.assign(text); }

    Text text;
    // The part of the text before its first '=', filled by the name index.
    Text name;
    // A free value, independent of the text and of the name index.
    Text value;
    int data = 0;

private:
    friend class LStringListT<Char>;
    // Identifies the item's entry in the name index; moves with the item.
    uint64_t m_serial = 0;
};

// Whether a list of Char holds UTF-16 texts. The members' requires-clauses
// name this rather than the class's kWide, which Clang does not look up in
// an out-of-line definition's requires-clause.
template <typename Char>
inline constexpr bool kWideList = std::is_same_v<Char, char16_t>;

template <typename Char>
class LStringListT {
public:
    using Item = LStringListItemT<Char>;
    using Text = typename Item::Text;
    using String = std::basic_string<Char>;
    static constexpr bool kWide = kWideList<Char>;
    // The narrow texts a wide list also takes; for the narrow list a type
    // nobody has, so that its (unusable) forms of those members do not have
    // the same signature as its own: Clang 14 makes them in an explicit
    // instantiation whatever their requires-clauses.
    struct NoNarrowText;
    using NarrowString = std::conditional_t<kWide, std::string, NoNarrowText>;
    using NarrowChars = std::conditional_t<kWide, const char*, const NoNarrowText*>;

    LStringListT() = default;
    LStringListT(const LStringListT&) = default;
    LStringListT(LStringListT&&) noexcept = default;
    LStringListT& operator=(const LStringListT&) = default;
    LStringListT& operator=(LStringListT&&) noexcept = default;
    ~LStringListT() = default;

    // Copies the items and the name index.
    void Assign(const LStringListT& other);

    int Count() const { return static_cast<int>(m_items.size()); }

    // Append an item; return its index.
    int Add(const String& text);
    int Add(const String& text, const String& value);
    int Add(const String& text, int data);
    // Append one text; a null pointer appends the empty text.
    LStringListT& operator<<(const String& text);
    LStringListT& operator<<(const Char* text);

    // Insert before item i and return i; -1 when i is Count or more
    // (appending is Add's job).
    int Insert(uint32_t i, const String& text);
    int Insert(uint32_t i, const String& text, const String& value);
    // Replace the text of item i; i, or -1. A new text without '=' leaves the
    // item its old name.
    int Put(uint32_t i, const String& text);
    // Remove item i; i, or -1.
    int Delete(uint32_t i);
    void Clear();
    // Swap two items whole; nothing when either is out of range.
    void Exchange(uint32_t i, uint32_t j);
    // A stable sort by text: the wide list ignoring ASCII case (C-string
    // views), the narrow list by unsigned bytes. Names, values and data move
    // with their texts.
    void Sort();

    // The first item whose text equals text by the text class's equality (the
    // wide one ignores ASCII case); -1 when none.
    int IndexOf(const String& text) const;
    // The first item whose name equals name ignoring ASCII case; -1 when none.
    int IndexOfName(const String& name);
    // The text after the '=' of the first-entered entry for name; "" when
    // there is none.
    Text GetValueByName(const String& name);
    Text GetName(uint32_t i);

    // "" when the list is empty; otherwise item i's text, an index outside
    // the list (negative included) throwing std::out_of_range.
    Text operator[](int i) const;
    Text GetString(uint32_t i) const;
    const Char* CStr(uint32_t i) const;
    Text GetValue(uint32_t i) const;
    int GetData(uint32_t i) const;
    // i, or -1. Neither touches the name index.
    int SetValue(uint32_t i, const String& value);
    int SetData(uint32_t i, int data);

    // Every text followed by CR LF, the last one too.
    Text GetText() const;
    // The texts joined by ',' without quoting.
    Text GetCommaText() const;
    // The lines of text (ForEachLine's rule: empty lines skipped).
    void SetText(const String& text);
    // Wide list: narrow texts are converted from code page 54936 first.
    LStringListT& operator=(const String& text);
    LStringListT& operator=(const Char* text);
    LStringListT& operator=(const NarrowString& text)
        requires kWideList<Char>;
    LStringListT& operator=(NarrowChars text)
        requires kWideList<Char>;

    // Every piece between delimiters, empty ones included; a text ending with
    // the delimiter gives no empty last item. The wide list compares each unit
    // with the delimiter widened with its sign (so only ASCII delimiters can
    // match); the narrow list cuts the text's UTF-16 form (code page 54936),
    // so a byte inside a double-byte character never counts.
    void SetDelimitedText(const String& text, char delimiter);
    // Cut at each occurrence, left to right, without overlap; empty pieces
    // are dropped. An empty delimiter adds nothing; a one-unit delimiter cuts
    // at that unit as the char form does, empty pieces included. Otherwise a
    // text no longer than the delimiter adds nothing.
    void SetDelimitedText(const String& text, const String& delimiter);

    // Wide list: UTF-16LE (mark FF FE when the target is at position 0) or,
    // with unicode false, each text's code page 54936 form; each line
    // followed by CR LF (LF for the LF forms). One write to the target.
    void SaveToStream(LStream& target, bool unicode)
        requires kWideList<Char>;
    void SaveToStreamLF(LStream& target, bool unicode)
        requires kWideList<Char>;
    void SaveToFile(const std::u16string& path, bool unicode)
        requires kWideList<Char>;
    void SaveToFileLF(const std::u16string& path, bool unicode)
        requires kWideList<Char>;
    // Narrow list: the bytes as they are, each line followed by CR LF (LF).
    void SaveToStream(LStream& target)
        requires(!kWideList<Char>);
    void SaveToStreamLF(LStream& target)
        requires(!kWideList<Char>);
    // Narrow paths are code page 54936 text.
    void SaveToFile(const std::string& path)
        requires(!kWideList<Char>);
    void SaveToFileLF(const std::string& path)
        requires(!kWideList<Char>);

    // A source of size 0 changes nothing. Wide list: FF FE at the source's
    // position selects UTF-16LE after it; otherwise the whole source from 0
    // is read as code page 54936 up to its first NUL. Narrow list: the whole
    // source from 0, as bytes. Then SetText.
    void LoadFromStream(LStream& source);
    // When the file exists, LoadFromStream of it; otherwise Clear.
    void LoadFromFile(const String& path);

private:
    using Index = std::multimap<LNameKey, std::pair<Text, uint64_t>>;

    Item& NewItem(Item item);
    // Files the item's entry when the index is built and its text has '='.
    void IndexItem(Item& item);
    void AddEntry(Item& item, size_t equals);
    // Removes the item's own entry, if it has one.
    void UnindexItem(const Item& item);
    void BuildIndex();
    bool InRange(uint32_t i) const { return i < m_items.size(); }
    std::string Encode(bool unicode, bool atStart, const char* lineEnd) const;
    void Save(LStream& target, bool unicode, const char* lineEnd) const;
    void SaveFile(const std::u16string& path, bool unicode, const char* lineEnd) const;

    std::vector<Item> m_items;
    Index m_index;
    uint64_t m_nextSerial = 1;
};

extern template class LStringListItemT<char16_t>;
extern template class LStringListItemT<char>;
extern template class LStringListT<char16_t>;
extern template class LStringListT<char>;

using LStringListItem = LStringListItemT<char16_t>;
using LStringListItemA = LStringListItemT<char>;
using LStringList = LStringListT<char16_t>;
using LStringListA = LStringListT<char>;
