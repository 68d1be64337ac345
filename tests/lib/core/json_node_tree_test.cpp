// The JSON engine's tree operations, key comparison, copies, references,
// hooks and minify.
#include "lib/core/JSONNode.h"

#include "tests/lib/core/json_test_support.h"

#include <gtest/gtest.h>

#include <string>

using jsontest::Compact;
using jsontest::CountingHooks;
using jsontest::ExactText;
using jsontest::Tree;

namespace {

// EXPECT rather than ASSERT: a failed parse is reported and an empty Tree is returned to the
// caller.
Tree Parse(const char* text)
{
    Tree tree(JSONParse(text));
    EXPECT_NE(tree, nullptr) << text;
    return tree;
}

TEST(JSONTreeTest, KeyComparison)
{
    // NULL orders after any text in both argument orders, so NULL/"a" and "a"/NULL are each 1.
    // Letters fold to lower case: "Z" becomes 'z' (0x7A) and is above '[' (0x5B), and '_' (0x5F)
    // sorts below 'a' (0x61).
    const struct {
        const char* a;
        const char* b;
        int sign;  // of the result
    } cases[] = {
        {nullptr, nullptr, 0}, {nullptr, "a", 1},     {"a", nullptr, 1}, {"ABC", "abc", 0},
        {"abc", "abd", -1},    {"abd", "ABC", 1},     {"ab", "abc", -1}, {"", "", 0},
        {"\xE4\xB8\xAD", "\xE4\xB8\xAD", 0},          {"\xC4", "\xE4", -1},  // only ASCII letters fold
        {"Z", "[", 1},        {"_", "a", -1},
    };
    for (const auto& c : cases) {
        const int result = JSONStrCaseCmp(c.a, c.b);
        // Only the sign is fixed, so (result > 0) - (result < 0) maps, say, 17 to 1 and -3 to -1
        // before comparing.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << (c.a ? c.a : "NULL") << " / " << (c.b ? c.b : "NULL");
    }
}

TEST(JSONTreeTest, LookupIgnoresCaseAndTheFirstDuplicateWins)
{
    // Lookup ignores case and stops at the first match, so "abc" finds "ABC" with value 1.
    const Tree tree = Parse(R"({"ABC":1,"abc":2,"x":[10,20,30]})");
    EXPECT_EQ(JSONGetObjectItem(tree.get(), "abc")->valueInt, 1);
    EXPECT_EQ(JSONGetObjectItem(tree.get(), "missing"), nullptr);
    const LJSONNode* x = JSONGetObjectItem(tree.get(), "X");
    EXPECT_EQ(JSONGetArraySize(x), 3);
    EXPECT_EQ(JSONGetArrayItem(x, 2)->valueInt, 30);
    EXPECT_EQ(JSONGetArrayItem(x, -5)->valueInt, 10);  // a negative index is the first child
    // Index 3 equals the size, one past the last child.
    EXPECT_EQ(JSONGetArrayItem(x, 3), nullptr);
    EXPECT_EQ(JSONGetObjectItem(x, ""), nullptr);  // elements have no keys
    EXPECT_EQ(JSONGetArraySize(nullptr), 0);
}

TEST(JSONTreeTest, AddDetachDeleteAndReplace)
{
    const Tree array = Parse("[0,1,2,3]");
    JSONAddItemToArray(array.get(), JSONCreateNumber(4));
    // Adding null is ignored: the printed array gains only the 4.
    JSONAddItemToArray(array.get(), nullptr);
    EXPECT_EQ(Compact(array.get()), "[0,1,2,3,4]");
    // The detached child has its sibling links cleared, and the Tree owns it again.
    const Tree detached(JSONDetachItemFromArray(array.get(), 0));
    EXPECT_EQ(detached->valueInt, 0);
    EXPECT_EQ(detached->next, nullptr);
    EXPECT_EQ(detached->prev, nullptr);
    JSONDeleteItemFromArray(array.get(), 1);  // the 2
    // An index past the end deletes nothing.
    JSONDeleteItemFromArray(array.get(), 9);
    EXPECT_EQ(Compact(array.get()), "[1,3,4]");
    JSONReplaceItemInArray(array.get(), 0, JSONCreateString("first"));
    JSONReplaceItemInArray(array.get(), 2, JSONCreateString("last"));
    EXPECT_EQ(Compact(array.get()), R"(["first",3,"last"])");
    const Tree stray(JSONCreateNull());
    JSONReplaceItemInArray(array.get(), 3, stray.get());  // no such child: item stays ours
    EXPECT_EQ(stray->prev, nullptr);
    EXPECT_EQ(Compact(array.get()), R"(["first",3,"last"])");

    const Tree object = Parse(R"({"a":1,"b":2,"c":3})");
    JSONAddItemToObject(object.get(), "d", JSONCreateTrue());
    // Deletion matches "B" against "b" without regard to case.
    JSONDeleteItemFromObject(object.get(), "B");
    const Tree c(JSONDetachItemFromObject(object.get(), "c"));
    EXPECT_STREQ(c->key, "c");
    EXPECT_EQ(JSONDetachItemFromObject(object.get(), "zz"), nullptr);
    // The replacement takes the given key "A", which is what prints, not the old "a".
    JSONReplaceItemInObject(object.get(), "A", JSONCreateString("one"));
    EXPECT_EQ(Compact(object.get()), R"({"A":"one","d":true})");
    const Tree orphan(JSONCreateNull());
    JSONReplaceItemInObject(object.get(), "none", orphan.get());
    // With no member "none", the orphan is not linked and gets no key, so its Tree still frees it
    // alone.
    EXPECT_EQ(orphan->key, nullptr);
}

TEST(JSONTreeTest, KeysMayPointIntoWhatIsReplaced)
{
    const Tree object = Parse(R"({"first":1,"second":2})");
    // The key lies in the member about to be deleted.
    LJSONNode* first = JSONGetObjectItem(object.get(), "first");
    // The key passed is the old member's own text; the printout showing "first" means it was read
    // before that member was freed.
    JSONReplaceItemInObject(object.get(), first->key, JSONCreateNumber(10));
    // The key is the item's own old key.
    LJSONNode* item = JSONCreateNumber(3);
    item->key = JSONStrDup("third");
    // item->key and the key argument are the same pointer.
    JSONAddItemToObject(object.get(), item->key, item);
    EXPECT_EQ(Compact(object.get()), R"({"first":10,"second":2,"third":3})");
}

TEST(JSONTreeTest, DeleteWalksFollowingSiblings)
{
    CountingHooks hooks;
    LJSONNode* a = JSONCreateString("a");
    LJSONNode* b = JSONParse(R"({"k":[1,2,"x"]})");
    LJSONNode* c = JSONCreateNumber(3);
    // b is linked after a and c after b, so a heads a chain of three siblings.
    JSONSuffixItem(a, b);
    JSONSuffixItem(b, c);
    EXPECT_GT(hooks.Live(), 0);
    // Deleting a frees a, b with its whole subtree, and c; Live returning to 0 shows the delete
    // follows the next links.
    JSONDelete(a);
    EXPECT_EQ(hooks.Live(), 0);
}

TEST(JSONTreeTest, DuplicateAndReferences)
{
    CountingHooks hooks;
    {
        const Tree source = Parse(R"({"a":[1,{"b":"x"}],"c":2.5})");
        const Tree deep(JSONDuplicate(source.get(), true));
        EXPECT_EQ(Compact(deep.get()), Compact(source.get()));
        // A non-recursive copy of an object keeps none of its children, so it prints "{}".
        const Tree shallow(JSONDuplicate(source.get(), false));
        EXPECT_EQ(Compact(shallow.get()), "{}");

        // A reference borrows the list and the text; deleting it frees only
        // itself, and a copy of it owns everything and drops the flag.
        LJSONNode* a = JSONGetObjectItem(source.get(), "a");
        const Tree holder(JSONCreateObject());
        JSONAddItemReferenceToObject(holder.get(), "ref", a);
        // The array call gives the member no key, which prints as ""; the double 2.5 prints as
        // "2.500000".
        JSONAddItemReferenceToArray(holder.get(), JSONGetObjectItem(source.get(), "c"));
        EXPECT_EQ(Compact(holder.get()), R"({"ref":[1,{"b":"x"}],"":2.500000})");
        EXPECT_EQ(holder->child->kind, jtArray | jtIsReference);
        // The deep copy owns its nodes and drops the reference bit.
        const Tree copy(JSONDuplicate(holder.get(), true));
        EXPECT_EQ(copy->child->kind, jtArray);
        EXPECT_EQ(Compact(copy.get()), Compact(holder.get()));
        EXPECT_EQ(JSONDuplicate(nullptr, true), nullptr);
    }
    // The scope closes first, so every Tree is freed before counting. holder, declared after
    // source, is freed first and frees only its reference nodes.
    EXPECT_EQ(hooks.Live(), 0);
}

TEST(JSONTreeTest, DuplicateAndBuildersCleanUpAfterAllocationFailure)
{
    CountingHooks hooks;
    LJSONNode* source = JSONParse(R"({"a":[1,{"b":"x"}],"c":"text"})");
    const long live = hooks.Live();
    // Allocations 1 to 11 are failed in turn. Duplicate must return null each time and free what
    // it had built, leaving Live unchanged. Because every run fails, the copy needs at least 11
    // allocations.
    for (long failAt = 1; failAt < 12; ++failAt) {
        hooks.FailFrom(failAt);
        EXPECT_EQ(JSONDuplicate(source, true), nullptr);
        EXPECT_EQ(hooks.Live(), live);
    }
    const char* texts[] = {"a", "b", "c"};
    // The same holds for a three-text array, failing from each of its first 6 allocations.
    for (long failAt = 1; failAt < 7; ++failAt) {
        hooks.FailFrom(failAt);
        EXPECT_EQ(JSONCreateStringArray(texts, 3), nullptr);
        EXPECT_EQ(hooks.Live(), live);
    }
    // Failing is switched off before the source is deleted.
    hooks.FailFrom(0);
    JSONDelete(source);
    EXPECT_EQ(hooks.Live(), 0);
}

TEST(JSONTreeTest, HooksFallBackToTheDefaults)
{
    {
        CountingHooks hooks;
        const LJSONHooks allocateOnly = {nullptr, nullptr};
        // Null hooks replace the counting ones, so allocations bypass the counter and Live stays 0
        // even though a tree is parsed.
        JSONInitHooks(&allocateOnly);  // both missing: malloc and free
        const Tree tree = Parse("[1]");
        EXPECT_EQ(hooks.Live(), 0);
    }
    // The CountingHooks destructor reset the hooks with null, and parsing still works afterwards.
    const Tree tree = Parse(R"(["after"])");
    EXPECT_EQ(Compact(tree.get()), R"(["after"])");
}

TEST(JSONTreeTest, Minify)
{
    // Whitespace and comments are removed while string contents stay. An unterminated block
    // comment or a trailing "//" runs to the end. A lone "/" is kept, and an unterminated string
    // is copied as it stands.
    const struct {
        const char* text;
        const char* minified;
    } cases[] = {
        {"{ \"a\" : 1 }\t\r\n", "{\"a\":1}"},
        {"[1, // note\n 2]", "[1,2]"},
        {"/* head */[1,/**/2]", "[1,2]"},
        {"\" keep  these \\\" spaces \"", "\" keep  these \\\" spaces \""},
        {"[\"a // not a comment\"]", "[\"a // not a comment\"]"},
        {"[1]/* unterminated", "[1]"},
        {"[1]/", "[1]/"},
        {"[1]//", "[1]"},
        {"\"unterminated", "\"unterminated"},
        {"\"ends in \\", "\"ends in \\"},
        {"\xE4\xB8\xAD \xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Each text sits in an exactly sized heap block, so AddressSanitizer reports any read past
        // its NUL, most likely in the unterminated cases; JSONMinify rewrites the block in place.
        const ExactText text(c.text);
        JSONMinify(text.get());
        EXPECT_STREQ(text.get(), c.minified) << c.text;
    }
    // A null text must be accepted; the test only requires that the call returns.
    JSONMinify(nullptr);
}

}  // namespace
