// JSON texts from the controller and from web pages: the engine's parser
// (JSONParseWithOpts, JSONParseInto) and the document interface over it
// (LJSON::Load in UTF-8 and UTF-16, ToString).
//
// Beyond not failing: the text is cut at its first NUL and lies in a block
// of exactly its length plus the NUL, so a read past the terminator is seen;
// the required-end form succeeds exactly when the plain form does and only
// blanks follow; a parsed tree prints in both forms, each print parses back
// whole to the same tree (numbers keep their double value, which the
// printers promise; infinities print as null) and prints again to the same
// text; a duplicate prints the same; LJSON reports the same outcome as the
// engine and its UTF-16 text loads back to the same UTF-16 text; parsing
// into a member of another document leaves that document printable and
// re-parseable.
#include "lib/core/json/JSONNode.h"
#include "lib/core/json/LJSON.h"
#include "tests/fuzz/fuzz_support.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct TextDeleter {
    void operator()(char* text) const { JSONFreeText(text); }
};
using Text = std::unique_ptr<char, TextDeleter>;

struct TreeDeleter {
    void operator()(LJSONNode* node) const { JSONDelete(node); }
};
using Tree = std::unique_ptr<LJSONNode, TreeDeleter>;

int KindOf(const LJSONNode* node) { return node->kind & 0xFF; }

bool IsNumber(int kind) { return kind == jtNumber || kind == jtDouble || kind == jtInt64; }

bool SameText(const char* a, const char* b) { return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0; }

// Whether printed holds what original held: the same kinds (any number kind
// for a number), values, keys and children in order. A number keeps its
// double value, and an integer its 64 bits; a number that is no finite
// double prints as null (or is the same infinity in a tree parsed from the
// same text).
bool SameTree(const LJSONNode* original, const LJSONNode* printed)
{
    const int kind = KindOf(original);
    const int back = KindOf(printed);
    if (IsNumber(kind)) {
        if (!std::isfinite(original->valueDouble))
            return back == jtNull || (IsNumber(back) && printed->valueDouble == original->valueDouble);
        if (!IsNumber(back) || original->valueDouble != printed->valueDouble)
            return false;
        if (kind != jtDouble && back != jtDouble && original->valueInt != printed->valueInt)
            return false;
        return true;
    }
    if (kind != back)
        return false;
    if (kind == jtString)
        return SameText(original->valueString, printed->valueString);
    if (kind != jtArray && kind != jtObject)
        return true;
    const LJSONNode* a = original->child;
    const LJSONNode* b = printed->child;
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
        if (kind == jtObject && !SameText(a->key, b->key))
            return false;
        if (!SameTree(a, b))
            return false;
    }
    return a == nullptr && b == nullptr;
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) - 1u < 0x20u; }

// The print's text parses whole into a tree that equals the tree and prints
// the same text again.
void CheckPrint(const LJSONNode* tree, bool formatted)
{
    size_t length = 0;
    const Text text(JSONPrintText(tree, formatted, &length));
    FUZZ_CHECK(text != nullptr);
    FUZZ_CHECK(std::strlen(text.get()) == length);
    const char* end = nullptr;
    const Tree back(JSONParseWithOpts(text.get(), &end, true));
    FUZZ_CHECK(back != nullptr);
    FUZZ_CHECK(SameTree(tree, back.get()));
    const Text again(JSONPrintText(back.get(), formatted, nullptr));
    FUZZ_CHECK(again != nullptr);
    FUZZ_CHECK(std::strcmp(text.get(), again.get()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The text up to the first NUL, in a block that ends with its NUL.
    const size_t length = strnlen(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<char[]> text(new char[length + 1]);
    std::memcpy(text.get(), data, length);
    text[length] = 0;

    const char* end = nullptr;
    const Tree tree(JSONParseWithOpts(text.get(), &end, false));
    const char* endWhole = nullptr;
    const Tree whole(JSONParseWithOpts(text.get(), &endWhole, true));
    if (tree == nullptr) {
        FUZZ_CHECK(whole == nullptr);
        // The error lies inside the text (NULL only for a failed allocation).
        const char* error = JSONGetErrorPtr();
        FUZZ_CHECK(error == nullptr || (error >= text.get() && error <= text.get() + length));
    } else {
        FUZZ_CHECK(end > text.get() && end <= text.get() + length);
        const char* rest = end;
        while (IsBlank(*rest))
            ++rest;
        FUZZ_CHECK((whole != nullptr) == (*rest == 0));
        if (whole != nullptr) {
            FUZZ_CHECK(endWhole == rest);
            FUZZ_CHECK(SameTree(tree.get(), whole.get()) && SameTree(whole.get(), tree.get()));
        }
        CheckPrint(tree.get(), false);
        CheckPrint(tree.get(), true);
        const Tree copy(JSONDuplicate(tree.get(), true));
        FUZZ_CHECK(copy != nullptr);
        const Text a(JSONPrintUnformatted(tree.get()));
        const Text b(JSONPrintUnformatted(copy.get()));
        FUZZ_CHECK(a != nullptr && b != nullptr && std::strcmp(a.get(), b.get()) == 0);
    }

    // The document interface: the same outcome, and its UTF-16 text is
    // stable through a load.
    LJSON document;
    const bool loaded = document.Load(text.get());
    FUZZ_CHECK(loaded == (tree != nullptr));
    if (loaded) {
        const LStringW wide = document.ToString();
        LJSON again;
        FUZZ_CHECK(again.Load(static_cast<const std::u16string&>(wide)));
        FUZZ_CHECK(static_cast<const std::u16string&>(again.ToString()) == static_cast<const std::u16string&>(wide));
        (void)document.ToFormattedString();
    }

    // Parsed in place into a member of another document.
    LJSON holder;
    holder.Load(R"({"before":1,"member":[true],"after":"x"})");
    LJSON* member = holder.Find("member");
    FUZZ_CHECK(member != nullptr && !member->IsInvalid());
    member->Load(text.get());
    const LStringA printed = holder.ToStringA();
    const Tree back(JSONParseWithOpts(printed.c_str(), nullptr, true));
    FUZZ_CHECK(back != nullptr);
    FUZZ_CHECK(holder.GetSize() == 3);

    // The minifier over a copy with room only for the text and its NUL.
    std::unique_ptr<char[]> minified(new char[length + 1]);
    std::memcpy(minified.get(), text.get(), length + 1);
    JSONMinify(minified.get());
    FUZZ_CHECK(std::strlen(minified.get()) <= length);
    return 0;
}
