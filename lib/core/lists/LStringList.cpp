// LStringList: items, the name index, the text forms and the stream and file
// forms, for both character types.
#include "lib/core/lists/LStringList.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <stdexcept>
#include <utility>

#include "lib/core/streams/FileStream.h"
#include "lib/core/streams/Stream.h"
#include "lib/base/Exception.h"
#include "lib/base/text/TextLines.h"
#include "lib/base/paths/Utils.h"

namespace {

// Reads up to count bytes into buffer in pieces a stream's Read can take;
// stops when the stream supplies nothing more. Returns the bytes read.
size_t ReadUpTo(LStream& source, char* buffer, size_t count)
{
    size_t done = 0;
    while (done < count) {
        // Read takes a 32-bit count, so each piece is capped at the uint32_t maximum; a 5 GiB
        // request is made of a first piece of 4294967295 bytes and then one of the rest.
        const auto piece = static_cast<uint32_t>(std::min<size_t>(count - done, std::numeric_limits<uint32_t>::max()));
        const uint32_t got = source.Read(buffer + done, piece);
        // A zero return ends the loop, so a stream that holds less than count gives a short result
        // instead of a loop that never ends.
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

// The whole source from position 0 as bytes.
std::string ReadAll(LStream& source)
{
    // Rewinding first makes the result the whole stream even after earlier reads; LoadFromStream
    // relies on this after it has probed two bytes for the mark.
    source.SetPosition(0);
    std::string bytes(static_cast<size_t>(source.GetSize()), '\0');
    // Shrinking to the bytes actually read drops the NUL tail left when the stream supplies fewer
    // than GetSize bytes.
    bytes.resize(ReadUpTo(source, bytes.data(), bytes.size()));
    return bytes;
}

// A text class value holding every element of s, NULs included (the narrow
// class's constructors stop at a NUL).
template <typename Text, typename String>
Text Whole(String&& s)
{
    Text t;
    t.assign(std::forward<String>(s));
    return t;
}

// The pieces of text between the units equal to unit, empty ones included;
// the piece after the last unit only when it is not empty.
void CutAtUnit(const std::u16string& text, char16_t unit, std::vector<std::u16string>& pieces)
{
    // For text "a,,b," cut at ',' the pieces are "a", "", "b": the empty piece between the two
    // commas is kept, and nothing follows the last comma.
    size_t start = 0;
    for (size_t at = text.find(unit); at != std::u16string::npos; at = text.find(unit, start)) {
        pieces.emplace_back(text, start, at - start);
        start = at + 1;
    }
    if (start < text.size())
        pieces.emplace_back(text, start);
}

// Writes each UTF-16 unit as two bytes, low byte first, so u'A' (0x0041) gives 0x41 then 0x00;
// surrogate halves are written as they are.
void AppendUtf16LE(std::string& out, std::u16string_view units)
{
    for (char16_t u : units) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
}

}  // namespace

// ---- Items and the name index ------------------------------------------------------

template <typename Char>
void LStringListT<Char>::Assign(const LStringListT& other)
{
    // Assigning a list to itself does nothing.
    if (this != &other)
        *this = other;
}

// Gives the item the next serial, appends it, then indexes the stored copy. The serial is what
// tells apart two items with the same name in the index, since UnindexItem matches on it.
template <typename Char>
typename LStringListT<Char>::Item& LStringListT<Char>::NewItem(Item item)
{
    item.m_serial = m_nextSerial++;
    m_items.push_back(std::move(item));
    IndexItem(m_items.back());
    return m_items.back();
}

// While the index is empty nothing is filed, so the index is only kept up to date once a name
// lookup has built it through BuildIndex.
template <typename Char>
void LStringListT<Char>::IndexItem(Item& item)
{
    if (m_index.empty())
        return;
    // Only the first '=' splits, so "a=b=c" has name "a" and value "b=c".
    const size_t equals = item.text.find(Char('='));
    if (equals != String::npos)
        AddEntry(item, equals);
}

template <typename Char>
void LStringListT<Char>::AddEntry(Item& item, size_t equals)
{
    // The item's name is only set here, when the item is filed in the index.
    item.name.assign(item.text, 0, equals);
    LNameKey key(static_cast<const String&>(item.name));
    // One ordered container holds keys of one kind: the two kinds order
    // differently.
    assert(key.IsWide() == kWide);
    // A multimap files equal keys at their upper bound, so the first-entered
    // entry of a name stays at its lower bound.
    m_index.emplace(std::move(key), std::make_pair(Whole<Text>(item.text.substr(equals + 1)), item.m_serial));
}

// Looks up the entry by the item's stored name and erases only the one carrying this item's
// serial, so other items with the same name keep their entries.
template <typename Char>
void LStringListT<Char>::UnindexItem(const Item& item)
{
    if (m_index.empty())
        return;
    for (auto [it, end] = m_index.equal_range(LNameKey(static_cast<const String&>(item.name))); it != end; ++it) {
        if (it->second.second == item.m_serial) {
            m_index.erase(it);
            return;
        }
    }
}

// Runs only while the index is empty, then files every item whose text has an '='; Clear empties
// the index again, so the next lookup rebuilds it.
template <typename Char>
void LStringListT<Char>::BuildIndex()
{
    if (!m_index.empty())
        return;
    for (Item& item : m_items) {
        const size_t equals = item.text.find(Char('='));
        if (equals != String::npos)
            AddEntry(item, equals);
    }
}

// ---- Adding, replacing and removing ----------------------------------------------

template <typename Char>
int LStringListT<Char>::Add(const String& text)
{
    // The new item is always last, so its position is Count() - 1.
    NewItem(Item(text));
    return Count() - 1;
}

template <typename Char>
int LStringListT<Char>::Add(const String& text, const String& value)
{
    NewItem(Item(text, value));
    return Count() - 1;
}

template <typename Char>
int LStringListT<Char>::Add(const String& text, int data)
{
    NewItem(Item(text, data));
    return Count() - 1;
}

template <typename Char>
LStringListT<Char>& LStringListT<Char>::operator<<(const String& text)
{
    Add(text);
    return *this;
}

template <typename Char>
LStringListT<Char>& LStringListT<Char>::operator<<(const Char* text)
{
    // A null pointer adds an empty item.
    Add(text ? String(text) : String());
    return *this;
}

template <typename Char>
int LStringListT<Char>::Insert(uint32_t i, const String& text)
{
    return Insert(i, text, String());
}

template <typename Char>
int LStringListT<Char>::Insert(uint32_t i, const String& text, const String& value)
{
    if (!InRange(i))
        return -1;
    Item item(text, value);
    item.m_serial = m_nextSerial++;
    // The item is filed before it is moved into the list, so a name shared with earlier items
    // keeps the order of indexing, not of list position: GetValueByName returns the first-indexed
    // value even when the inserted item comes first in the list.
    IndexItem(item);
    m_items.insert(m_items.begin() + i, std::move(item));
    return static_cast<int>(i);
}

template <typename Char>
int LStringListT<Char>::Put(uint32_t i, const String& text)
{
    if (!InRange(i))
        return -1;
    Item& item = m_items[i];
    // item.name still holds the old name here, so UnindexItem after the text is overwritten still
    // finds the old entry; IndexItem then files the new name.
    item.text.assign(text);
    UnindexItem(item);
    IndexItem(item);
    return static_cast<int>(i);
}

template <typename Char>
int LStringListT<Char>::Delete(uint32_t i)
{
    if (!InRange(i))
        return -1;
    // Unindexed before erasing, because the entry is found through the item's name and serial.
    UnindexItem(m_items[i]);
    m_items.erase(m_items.begin() + i);
    return static_cast<int>(i);
}

template <typename Char>
void LStringListT<Char>::Clear()
{
    m_items.clear();
    m_index.clear();
}

template <typename Char>
void LStringListT<Char>::Exchange(uint32_t i, uint32_t j)
{
    if (!InRange(i) || !InRange(j))
        return;
    // Swapping needs no index update: entries are keyed by name and serial, which move with the
    // items.
    std::swap(m_items[i], m_items[j]);
}

template <typename Char>
void LStringListT<Char>::Sort()
{
    // Stable, so items with equal text keep their order; the narrow list compares through
    // std::string's ordering.
    std::stable_sort(m_items.begin(), m_items.end(), [](const Item& a, const Item& b) {
        if constexpr (kWide)
            return a.text < b.text;
        else
            return static_cast<const std::string&>(a.text) < static_cast<const std::string&>(b.text);
    });
}

// ---- Lookups -------------------------------------------------------------------------

template <typename Char>
int LStringListT<Char>::IndexOf(const String& text) const
{
    // An exact comparison of the whole text; the first equal item wins.
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].text == text)
            return static_cast<int>(i);
    return -1;
}

template <typename Char>
int LStringListT<Char>::IndexOfName(const String& name)
{
    // BuildIndex fills the item names; the scan then gives the list position of the first item
    // whose name matches under LNameKey's comparison, which can differ from the first indexed
    // entry that GetValueByName uses.
    BuildIndex();
    const LNameKey key(name);
    for (size_t i = 0; i < m_items.size(); ++i)
        if (key == static_cast<const String&>(m_items[i].name))
            return static_cast<int>(i);
    return -1;
}

template <typename Char>
typename LStringListT<Char>::Text LStringListT<Char>::GetValueByName(const String& name)
{
    BuildIndex();
    const LNameKey key(name);
    // lower_bound reaches the first entry filed under the name; a missing name gives an empty
    // text.
    const auto it = m_index.lower_bound(key);
    if (it == m_index.end() || it->first != key)
        return Text();
    return it->second.first;
}

template <typename Char>
typename LStringListT<Char>::Text LStringListT<Char>::GetName(uint32_t i)
{
    BuildIndex();
    return InRange(i) ? m_items[i].name : Text();
}

template <typename Char>
typename LStringListT<Char>::Text LStringListT<Char>::operator[](int i) const
{
    // An empty list gives an empty text for any index; a list with items throws on an index
    // outside it.
    if (m_items.empty())
        return Text();
    if (i < 0 || static_cast<size_t>(i) >= m_items.size())
        throw std::out_of_range("LStringList index out of range");
    return m_items[static_cast<size_t>(i)].text;
}

template <typename Char>
typename LStringListT<Char>::Text LStringListT<Char>::GetString(uint32_t i) const
{
    return InRange(i) ? m_items[i].text : Text();
}

template <typename Char>
const Char* LStringListT<Char>::CStr(uint32_t i) const
{
    return InRange(i) ? m_items[i].text.c_str() : nullptr;
}

template <typename Char>
typename LStringListT<Char>::Text LStringListT<Char>::GetValue(uint32_t i) const
{
    return InRange(i) ? m_items[i].value : Text();
}

template <typename Char>
int LStringListT<Char>::GetData(uint32_t i) const
{
    return InRange(i) ? m_items[i].data : 0;
}

template <typename Char>
int LStringListT<Char>::SetValue(uint32_t i, const String& value)
{
    if (!InRange(i))
        return -1;
    m_items[i].value.assign(value);
    return static_cast<int>(i);
}

template <typename Char>
int LStringListT<Char>::SetData(uint32_t i, int data)
{
    if (!InRange(i))
        return -1;
    m_items[i].data = data;
    return static_cast<int>(i);
}

// ---- Text forms ----------------------------------------------------------------------

template <typename Char>
typename LStringListT<Char>::Text LStringListT<Char>::GetText() const
{
    // Every item is followed by "\r\n", the last one included, so two items "a" and "b" give
    // "a\r\nb\r\n" and an empty list gives "".
    String out;
    for (const Item& item : m_items) {
        out += item.text;
        out += Char('\r');
        out += Char('\n');
    }
    return Whole<Text>(std::move(out));
}

template <typename Char>
typename LStringListT<Char>::Text LStringListT<Char>::GetCommaText() const
{
    // Items are joined with no quoting, so an item that holds a comma becomes two items when split
    // again.
    String out;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (i > 0)
            out += Char(',');
        out += m_items[i].text;
    }
    return Whole<Text>(std::move(out));
}

template <typename Char>
void LStringListT<Char>::SetText(const String& text)
{
    Clear();
    ForEachLine(text, [this](std::basic_string_view<Char> line) { Add(String(line)); });
}

template <typename Char>
LStringListT<Char>& LStringListT<Char>::operator=(const String& text)
{
    SetText(text);
    return *this;
}

template <typename Char>
LStringListT<Char>& LStringListT<Char>::operator=(const Char* text)
{
    SetText(text ? String(text) : String());
    return *this;
}

template <typename Char>
LStringListT<Char>& LStringListT<Char>::operator=(const NarrowString& text)
    requires kWideList<Char>
{
    // Clang 14 makes this for the narrow list too (see NarrowString).
    if constexpr (kWide)
        SetText(LStringW(text));
    return *this;
}

template <typename Char>
LStringListT<Char>& LStringListT<Char>::operator=(NarrowChars text)
    requires kWideList<Char>
{
    if constexpr (kWide)
        SetText(LStringW(text));
    return *this;
}

template <typename Char>
void LStringListT<Char>::SetDelimitedText(const String& text, char delimiter)
{
    Clear();
    // Widened with its sign: 0x80-0xFF become U+FF80-U+FFFF.
    const auto unit = static_cast<char16_t>(static_cast<signed char>(delimiter));
    std::vector<std::u16string> pieces;
    if constexpr (kWide) {
        CutAtUnit(text, unit, pieces);
        for (auto& piece : pieces)
            Add(piece);
    } else {
        // The narrow text is widened for cutting, and each piece is narrowed back with LStringA.
        CutAtUnit(LStringW(text), unit, pieces);
        for (auto& piece : pieces)
            Add(LStringA(piece));
    }
}

template <typename Char>
void LStringListT<Char>::SetDelimitedText(const String& text, const String& delimiter)
{
    // A one-unit delimiter goes to unit cutting, which keeps empty inner pieces: "a,,b" cut at ","
    // gives "a", "", "b".
    if (delimiter.size() == 1) {
        if constexpr (kWide) {
            // A one-unit wide delimiter matches that unit exactly, so a
            // Chinese comma splits at itself.
            Clear();
            std::vector<std::u16string> pieces;
            CutAtUnit(text, delimiter[0], pieces);
            for (auto& piece : pieces)
                Add(piece);
        } else {
            SetDelimitedText(text, delimiter[0]);
        }
        return;
    }
    Clear();
    // A text no longer than the delimiter leaves the list empty: "ab" with delimiter "xy" gives no
    // items.
    if (delimiter.empty() || text.size() <= delimiter.size())
        return;
    size_t start = 0;
    for (size_t at = text.find(delimiter); at != String::npos; at = text.find(delimiter, start)) {
        // Longer delimiters skip empty pieces: "a::::b" cut at "::" gives "a" and "b".
        if (at > start)
            Add(text.substr(start, at - start));
        start = at + delimiter.size();
    }
    if (start < text.size())
        Add(text.substr(start));
}

// ---- Streams and files ---------------------------------------------------------------

template <typename Char>
std::string LStringListT<Char>::Encode(bool unicode, bool atStart, const char* lineEnd) const
{
    std::string out;
    const std::string_view end(lineEnd);
    if constexpr (kWide) {
        if (unicode) {
            // The FF FE mark is written only by the wide list in unicode mode and only when
            // writing starts at position 0.
            if (atStart)
                out += "\xFF\xFE";
            // Each byte of lineEnd becomes one UTF-16 unit.
            const std::u16string wideEnd(end.begin(), end.end());
            for (const Item& item : m_items) {
                AppendUtf16LE(out, item.text);
                AppendUtf16LE(out, wideEnd);
            }
            return out;
        }
        for (const Item& item : m_items) {
            // In non-unicode mode each wide item is converted with LStringA before writing.
            out += LStringA(item.text);
            out += end;
        }
    } else {
        (void)unicode;
        (void)atStart;
        for (const Item& item : m_items) {
            out += item.text;
            out += end;
        }
    }
    return out;
}

template <typename Char>
void LStringListT<Char>::Save(LStream& target, bool unicode, const char* lineEnd) const
{
    // A target that already holds data at its current position gets no mark, so appending to a
    // stream does not put one in the middle.
    const std::string bytes = Encode(unicode, target.GetPosition() == 0, lineEnd);
    // WriteBuffer takes a 32-bit count, so a larger encoding is refused before anything is
    // written.
    if (bytes.size() > std::numeric_limits<uint32_t>::max())
        throw LException("The list is too large for one write");
    // A memory target takes the bytes at its position; any other target gets
    // them in one write.
    target.WriteBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

template <typename Char>
void LStringListT<Char>::SaveFile(const std::u16string& path, bool unicode, const char* lineEnd) const
{
    LFileStream file(path, LFileStream::kModeCreate | LFileStream::kModeWrite);
    Save(file, unicode, lineEnd);
}

template <typename Char>
void LStringListT<Char>::SaveToStream(LStream& target, bool unicode)
    requires kWideList<Char>
{
    Save(target, unicode, "\r\n");
}

template <typename Char>
void LStringListT<Char>::SaveToStreamLF(LStream& target, bool unicode)
    requires kWideList<Char>
{
    Save(target, unicode, "\n");
}

template <typename Char>
void LStringListT<Char>::SaveToFile(const std::u16string& path, bool unicode)
    requires kWideList<Char>
{
    SaveFile(path, unicode, "\r\n");
}

template <typename Char>
void LStringListT<Char>::SaveToFileLF(const std::u16string& path, bool unicode)
    requires kWideList<Char>
{
    SaveFile(path, unicode, "\n");
}

template <typename Char>
void LStringListT<Char>::SaveToStream(LStream& target)
    requires(!kWideList<Char>)
{
    Save(target, false, "\r\n");
}

template <typename Char>
void LStringListT<Char>::SaveToStreamLF(LStream& target)
    requires(!kWideList<Char>)
{
    Save(target, false, "\n");
}

template <typename Char>
void LStringListT<Char>::SaveToFile(const std::string& path)
    requires(!kWideList<Char>)
{
    // The narrow path is widened with LStringW for opening the file.
    SaveFile(LStringW(path), false, "\r\n");
}

template <typename Char>
void LStringListT<Char>::SaveToFileLF(const std::string& path)
    requires(!kWideList<Char>)
{
    SaveFile(LStringW(path), false, "\n");
}

template <typename Char>
void LStringListT<Char>::LoadFromStream(LStream& source)
{
    const uint64_t size = source.GetSize();
    // An empty stream leaves the list's current items unchanged.
    if (size == 0)
        return;
    if constexpr (kWide) {
        char mark[2] = {0, 0};
        // The two mark bytes are read from the stream's current position; a one-byte stream leaves
        // mark[1] at 0 and so never counts as marked.
        ReadUpTo(source, mark, sizeof mark);
        if (static_cast<unsigned char>(mark[0]) == 0xFF && static_cast<unsigned char>(mark[1]) == 0xFE) {
            // size / 2 - 1 units after the mark; what the stream cannot
            // supply stays 0 (and SetText trims it off the last line).
            std::string bytes(static_cast<size_t>(size / 2 - 1) * 2, '\0');  // size >= 2 here
            ReadUpTo(source, bytes.data(), bytes.size());
            std::u16string units(bytes.size() / 2, u'\0');
            for (size_t k = 0; k < units.size(); ++k)
                units[k] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                                 (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
            SetText(units);
            return;
        }
        // ReadAll rewinds to position 0, so without a mark the two probed bytes are read again and
        // become part of the text.
        SetText(LStringW(ReadAll(source)));
    } else {
        SetText(ReadAll(source));
    }
}

template <typename Char>
void LStringListT<Char>::LoadFromFile(const String& path)
{
    const LStringW widePath(path);
    // A missing file empties the list, while an existing empty file leaves it unchanged, since
    // LoadFromStream returns at size 0.
    if (!FileExists(widePath)) {
        Clear();
        return;
    }
    LFileStream file(widePath, LFileStream::kShareDenyNone);
    LoadFromStream(file);
}

// Explicit instantiations for both character types let other units use the members defined in this
// file.
template class LStringListItemT<char16_t>;
template class LStringListItemT<char>;
template class LStringListT<char16_t>;
template class LStringListT<char>;
