// JSON against Debian's simdjson: every text that simdjson accepts as
// standard JSON must load through LJSON (the interface a caller of outside
// text uses) to the same values: kinds, integers (64 bits signed or
// unsigned), doubles (both parsers round correctly), texts as UTF-16 (ours)
// against UTF-8 (simdjson), arrays and members in order, duplicates
// included.
//
// Left out, where our parser deliberately differs from standard JSON:
// - texts that simdjson refuses: ours is lenient by design (text after the
//   value, a leading zero, raw control bytes in strings, any escaped
//   character, bytes that are no UTF-8), so nothing is compared there;
// - nesting deeper than kJSONMaxDepth (1000) levels, which ours refuses on
//   purpose and simdjson takes up to 1024;
// - the escape \u0000: our texts are NUL-terminated, so the escape gives
//   nothing; simdjson's text is compared with its NULs removed.
#include "lib/core/json/LJSON.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/wide_text.h"

#include <simdjson.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

// UTF-16 of valid UTF-8 (simdjson has checked it), NULs dropped.
std::u16string Utf16OfValid(std::string_view utf8)
{
    std::u16string out = testsupport::Wide(utf8);
    std::erase(out, u'\0');
    return out;
}

size_t Depth(simdjson::dom::element element)
{
    size_t deepest = 0;
    if (element.is_array()) {
        // The result is held by name: value_unsafe() hands out a reference
        // into the temporary result, which a range-for would not keep alive.
        const simdjson::dom::array array = element.get_array().value_unsafe();
        for (simdjson::dom::element child : array)
            deepest = std::max(deepest, Depth(child));
        return deepest + 1;
    }
    if (element.is_object()) {
        const simdjson::dom::object object = element.get_object().value_unsafe();
        for (simdjson::dom::key_value_pair member : object)
            deepest = std::max(deepest, Depth(member.value));
        return deepest + 1;
    }
    return 0;
}

const std::u16string& Units(const LStringW& text) { return text; }

void Compare(simdjson::dom::element expected, LJSON* node)
{
    FUZZ_CHECK(node != nullptr && !node->IsInvalid());
    const int kind = node->GetType() & 0xFF;
    switch (expected.type()) {
    case simdjson::dom::element_type::ARRAY: {
        FUZZ_CHECK(kind == jtArray);
        const simdjson::dom::array array = expected.get_array().value_unsafe();
        FUZZ_CHECK(static_cast<size_t>(node->GetSize()) == array.size());
        LJSON* child = node->FirstChild();
        for (simdjson::dom::element element : array) {
            Compare(element, child);
            child = child->Next();
        }
        FUZZ_CHECK(child->IsInvalid());
        break;
    }
    case simdjson::dom::element_type::OBJECT: {
        FUZZ_CHECK(kind == jtObject);
        const simdjson::dom::object object = expected.get_object().value_unsafe();
        FUZZ_CHECK(static_cast<size_t>(node->GetSize()) == object.size());
        LJSON* child = node->FirstChild();
        for (simdjson::dom::key_value_pair member : object) {
            FUZZ_CHECK(!child->IsInvalid());
            FUZZ_CHECK(Units(child->GetName()) == Utf16OfValid(member.key));
            Compare(member.value, child);
            child = child->Next();
        }
        FUZZ_CHECK(child->IsInvalid());
        break;
    }
    case simdjson::dom::element_type::INT64:
        FUZZ_CHECK(kind == jtNumber || kind == jtInt64);
        FUZZ_CHECK(node->AsInt64() == expected.get_int64().value_unsafe());
        break;
    case simdjson::dom::element_type::UINT64:
        FUZZ_CHECK(kind == jtNumber || kind == jtInt64);
        FUZZ_CHECK(node->AsUInt64() == expected.get_uint64().value_unsafe());
        break;
    case simdjson::dom::element_type::DOUBLE:
        FUZZ_CHECK(kind == jtNumber || kind == jtInt64 || kind == jtDouble);
        FUZZ_CHECK(node->AsDouble() == expected.get_double().value_unsafe());
        break;
    case simdjson::dom::element_type::STRING:
        FUZZ_CHECK(kind == jtString);
        FUZZ_CHECK(Units(node->AsString()) == Utf16OfValid(expected.get_string().value_unsafe()));
        break;
    case simdjson::dom::element_type::BOOL:
        FUZZ_CHECK(kind == (expected.get_bool().value_unsafe() ? jtTrue : jtFalse));
        break;
    case simdjson::dom::element_type::NULL_VALUE:
        FUZZ_CHECK(kind == jtNull);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static simdjson::dom::parser parser;
    simdjson::dom::element expected;
    if (parser.parse(reinterpret_cast<const char*>(data), size).get(expected) != simdjson::SUCCESS)
        return 0;
    // Accepted standard JSON holds no NUL byte, so our text is all of it.
    const std::string text(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(std::strlen(text.c_str()) == size);
    LJSON document;
    if (!document.Load(text.c_str())) {
        FUZZ_CHECK(Depth(expected) > kJSONMaxDepth);
        return 0;
    }
    Compare(expected, &document);
    return 0;
}
