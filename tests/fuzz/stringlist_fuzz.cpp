// The text forms of string lists (LStringList, LStringListA): lines
// (SetText, GetText), comma and delimited texts (SetDelimitedText,
// GetCommaText), name=value lookups, and streams (LoadFromStream: UTF-16LE
// after FF FE, code page 54936 otherwise). The first input byte picks the
// delimiter (1 to 3 units from the next bytes, or ','); the rest is the text,
// as UTF-16LE units for the wide list and as bytes for the narrow one.
//
// Beyond not failing: lines come back through GetText and SetText
// unchanged, none empty and none holding a line feed; comma texts come back
// through GetCommaText when the last piece is not empty; pieces cut at a
// longer delimiter are not empty and hold no delimiter; a name lookup finds
// the first item of that name (ignoring ASCII case) and the text after its
// '='; a list saved as UTF-16 loads back unchanged.
#include "lib/core/lists/LStringList.h"
#include "lib/core/streams/Stream.h"
#include "tests/fuzz/fuzz_support.h"

#include <string>
#include <vector>

namespace {

template <class List>
std::vector<typename List::String> Items(const List& list)
{
    std::vector<typename List::String> items;
    for (int i = 0; i < list.Count(); ++i)
        items.push_back(list.GetString(static_cast<uint32_t>(i)));
    return items;
}

template <class List>
void CheckLines(const typename List::String& text)
{
    using String = typename List::String;
    List list;
    list.SetText(text);
    for (const String& item : Items(list)) {
        FUZZ_CHECK(!item.empty());
        FUZZ_CHECK(item.find(typename String::value_type('\n')) == String::npos);
    }
    List again;
    again.SetText(list.GetText());
    FUZZ_CHECK(Items(again) == Items(list));
}

template <class List>
void CheckComma(const typename List::String& text)
{
    List list;
    list.SetDelimitedText(text, ',');
    const auto items = Items(list);
    if (items.empty() || items.back().empty())
        return;
    List again;
    again.SetDelimitedText(list.GetCommaText(), ',');
    FUZZ_CHECK(Items(again) == items);
}

bool AsciiEqualNoCase(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

void CheckNames(LStringList& list)
{
    const auto items = Items(list);
    // Name keys are upper-cased by the text classes, which stop at a NUL: a
    // list with such a name is left out.
    for (const std::u16string& item : items) {
        const size_t equals = item.find(u'=');
        if (equals != std::u16string::npos && item.find(u'\0') < equals)
            return;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        const size_t equals = items[i].find(u'=');
        if (equals == std::u16string::npos)
            continue;
        const std::u16string name = items[i].substr(0, equals);
        FUZZ_CHECK(static_cast<const std::u16string&>(list.GetName(static_cast<uint32_t>(i))) == name);
        // An item's name is the part before its first '=', and "" for an
        // item without one: IndexOfName("") also finds such an item, while
        // the value lookup goes by the name=value texts alone.
        const auto nameOf = [](const std::u16string& item) {
            const size_t e = item.find(u'=');
            return e == std::u16string::npos ? std::u16string() : item.substr(0, e);
        };
        size_t first = 0;
        while (first < i && !AsciiEqualNoCase(nameOf(items[first]), name))
            ++first;
        FUZZ_CHECK(list.IndexOfName(name) == static_cast<int>(first));
        size_t withValue = 0;
        while (withValue < i && (items[withValue].find(u'=') == std::u16string::npos ||
                                 !AsciiEqualNoCase(nameOf(items[withValue]), name)))
            ++withValue;
        FUZZ_CHECK(static_cast<const std::u16string&>(list.GetValueByName(name)) ==
                   items[withValue].substr(items[withValue].find(u'=') + 1));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Reader in(data, size);
    const uint8_t choice = in.Byte();
    const size_t delimiterUnits = choice % 4;
    const std::u16string delimiter = fuzzsupport::Utf16Units(in.Bytes(2 * delimiterUnits));
    const std::string bytes = in.Rest();
    const std::u16string units = fuzzsupport::Utf16Units(bytes);

    CheckLines<LStringList>(units);
    CheckLines<LStringListA>(bytes);
    CheckComma<LStringList>(units);
    CheckComma<LStringListA>(bytes);

    if (!delimiter.empty()) {
        LStringList pieces;
        pieces.SetDelimitedText(units, delimiter);
        for (const std::u16string& piece : Items(pieces)) {
            if (delimiter.size() > 1)
                FUZZ_CHECK(!piece.empty());
            FUZZ_CHECK(piece.find(delimiter) == std::u16string::npos);
        }
        LStringListA narrow;
        narrow.SetDelimitedText(bytes, std::string(delimiter.begin(), delimiter.end()));
    }

    LStringList lines;
    lines.SetText(units);
    CheckNames(lines);

    LMemoryStream source;
    source.WriteBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
    source.SetPosition(static_cast<uint64_t>(0));
    LStringList loaded;
    loaded.LoadFromStream(source);
    LMemoryStream saved;
    loaded.SaveToStream(saved, true);
    saved.SetPosition(static_cast<uint64_t>(0));
    LStringList back;
    back.LoadFromStream(saved);
    FUZZ_CHECK(Items(back) == Items(loaded));
    LMemoryStream narrowSaved;
    loaded.SaveToStream(narrowSaved, false);
    source.SetPosition(static_cast<uint64_t>(0));
    LStringListA narrowLoaded;
    narrowLoaded.LoadFromStream(source);
    return 0;
}
