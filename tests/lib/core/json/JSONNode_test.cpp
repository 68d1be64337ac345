// The JSON engine's tree operations, key comparison, copies, references,
// hooks and minify.
#include "lib/core/json/JSONNode.h"

#include "tests/lib/core/json/json_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using jsontest::Compact;
using jsontest::CountingHooks;
using jsontest::ExactText;
using jsontest::Tree;

namespace {

Tree Parse(const char* text)
{
    Tree tree(JSONParse(text));
    EXPECT_NE(tree, nullptr) << text;
    return tree;
}

TEST(JSONTreeTest, KeyComparison)
{
    const struct {
        const char* a;
        const char* b;
        int sign;  // of the result
    } cases[] = {
        {nullptr, nullptr, 0},
        {nullptr, "a", 1},
        {"a", nullptr, 1},
        {"ABC", "abc", 0},
        {"abc", "abd", -1},
        {"abd", "ABC", 1},
        {"ab", "abc", -1},
        {"", "", 0},
        {"\xE4\xB8\xAD", "\xE4\xB8\xAD", 0},
        {"\xC4", "\xE4", -1},  // only ASCII letters fold
        {"Z", "[", 1},
        {"_", "a", -1},
    };
    for (const auto& c : cases) {
        const int result = JSONStrCaseCmp(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << (c.a ? c.a : "NULL") << " / " << (c.b ? c.b : "NULL");
    }
}

TEST(JSONTreeTest, LookupIgnoresCaseAndTheFirstDuplicateWins)
{
    const Tree tree = Parse(R"({"ABC":1,"abc":2,"x":[10,20,30]})");
    EXPECT_EQ(JSONGetObjectItem(tree.get(), "abc")->valueInt, 1);
    EXPECT_EQ(JSONGetObjectItem(tree.get(), "missing"), nullptr);
    const LJSONNode* x = JSONGetObjectItem(tree.get(), "X");
    EXPECT_EQ(JSONGetArraySize(x), 3);
    EXPECT_EQ(JSONGetArrayItem(x, 2)->valueInt, 30);
    EXPECT_EQ(JSONGetArrayItem(x, -5)->valueInt, 10);  // a negative index is the first child
    EXPECT_EQ(JSONGetArrayItem(x, 3), nullptr);
    EXPECT_EQ(JSONGetObjectItem(x, ""), nullptr);  // elements have no keys
    EXPECT_EQ(JSONGetArraySize(nullptr), 0);
}

TEST(JSONTreeTest, AddDetachDeleteAndReplace)
{
    const Tree array = Parse("[0,1,2,3]");
    JSONAddItemToArray(array.get(), JSONCreateNumber(4));
    JSONAddItemToArray(array.get(), nullptr);
    EXPECT_EQ(Compact(array.get()), "[0,1,2,3,4]");
    const Tree detached(JSONDetachItemFromArray(array.get(), 0));
    EXPECT_EQ(detached->valueInt, 0);
    EXPECT_EQ(detached->next, nullptr);
    EXPECT_EQ(detached->prev, nullptr);
    JSONDeleteItemFromArray(array.get(), 1);  // the 2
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
    JSONDeleteItemFromObject(object.get(), "B");
    const Tree c(JSONDetachItemFromObject(object.get(), "c"));
    EXPECT_STREQ(c->key, "c");
    EXPECT_EQ(JSONDetachItemFromObject(object.get(), "zz"), nullptr);
    JSONReplaceItemInObject(object.get(), "A", JSONCreateString("one"));
    EXPECT_EQ(Compact(object.get()), R"({"A":"one","d":true})");
    const Tree orphan(JSONCreateNull());
    JSONReplaceItemInObject(object.get(), "none", orphan.get());
    EXPECT_EQ(orphan->key, nullptr);
}

TEST(JSONTreeTest, KeysMayPointIntoWhatIsReplaced)
{
    const Tree object = Parse(R"({"first":1,"second":2})");
    // The key lies in the member about to be deleted.
    LJSONNode* first = JSONGetObjectItem(object.get(), "first");
    JSONReplaceItemInObject(object.get(), first->key, JSONCreateNumber(10));
    // The key is the item's own old key.
    LJSONNode* item = JSONCreateNumber(3);
    item->key = JSONStrDup("third");
    JSONAddItemToObject(object.get(), item->key, item);
    EXPECT_EQ(Compact(object.get()), R"({"first":10,"second":2,"third":3})");
}

TEST(JSONTreeTest, DeleteWalksFollowingSiblings)
{
    CountingHooks hooks;
    LJSONNode* a = JSONCreateString("a");
    LJSONNode* b = JSONParse(R"({"k":[1,2,"x"]})");
    LJSONNode* c = JSONCreateNumber(3);
    JSONSuffixItem(a, b);
    JSONSuffixItem(b, c);
    EXPECT_GT(hooks.Live(), 0);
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
        const Tree shallow(JSONDuplicate(source.get(), false));
        EXPECT_EQ(Compact(shallow.get()), "{}");

        // A reference borrows the list and the text; deleting it frees only
        // itself, and a copy of it owns everything and drops the flag.
        LJSONNode* a = JSONGetObjectItem(source.get(), "a");
        const Tree holder(JSONCreateObject());
        JSONAddItemReferenceToObject(holder.get(), "ref", a);
        JSONAddItemReferenceToArray(holder.get(), JSONGetObjectItem(source.get(), "c"));
        EXPECT_EQ(Compact(holder.get()), R"({"ref":[1,{"b":"x"}],"":2.500000})");
        EXPECT_EQ(holder->child->kind, jtArray | jtIsReference);
        const Tree copy(JSONDuplicate(holder.get(), true));
        EXPECT_EQ(copy->child->kind, jtArray);
        EXPECT_EQ(Compact(copy.get()), Compact(holder.get()));
        EXPECT_EQ(JSONDuplicate(nullptr, true), nullptr);
    }
    EXPECT_EQ(hooks.Live(), 0);
}

TEST(JSONTreeTest, DuplicateAndBuildersCleanUpAfterAllocationFailure)
{
    CountingHooks hooks;
    LJSONNode* source = JSONParse(R"({"a":[1,{"b":"x"}],"c":"text"})");
    const long live = hooks.Live();
    for (long failAt = 1; failAt < 12; ++failAt) {
        hooks.FailFrom(failAt);
        EXPECT_EQ(JSONDuplicate(source, true), nullptr);
        EXPECT_EQ(hooks.Live(), live);
    }
    const char* texts[] = {"a", "b", "c"};
    for (long failAt = 1; failAt < 7; ++failAt) {
        hooks.FailFrom(failAt);
        EXPECT_EQ(JSONCreateStringArray(texts, 3), nullptr);
        EXPECT_EQ(hooks.Live(), live);
    }
    hooks.FailFrom(0);
    JSONDelete(source);
    EXPECT_EQ(hooks.Live(), 0);
}

TEST(JSONTreeTest, HooksFallBackToTheDefaults)
{
    {
        CountingHooks hooks;
        const LJSONHooks allocateOnly = {nullptr, nullptr};
        JSONInitHooks(&allocateOnly);  // both missing: malloc and free
        const Tree tree = Parse("[1]");
        EXPECT_EQ(hooks.Live(), 0);
    }
    const Tree tree = Parse(R"(["after"])");
    EXPECT_EQ(Compact(tree.get()), R"(["after"])");
}

// Parsed nodes share their parse's memory: it stays while any of them lives,
// wherever they were moved, and goes with the last one, in either order.
TEST(JSONTreeTest, ParsedNodesMoveBetweenTreesAndTheirMemoryGoesWithTheLast)
{
    for (const bool firstTreeFirst : {true, false}) {
        SCOPED_TRACE(firstTreeFirst);
        CountingHooks hooks;
        LJSONNode* first = JSONParse(R"({"keep":[1,"one"],"move":{"deep":["x","y"]},"tail":"t"})");
        LJSONNode* second = JSONParse(R"(["b0",{"b1":true}])");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        // A member of the first tree goes to the second, and one element of
        // the second into the moved member.
        LJSONNode* moved = JSONDetachItemFromObject(first, "move");
        JSONAddItemToArray(second, moved);
        JSONAddItemToArray(JSONGetObjectItem(moved, "deep"), JSONDetachItemFromArray(second, 0));
        EXPECT_EQ(Compact(first), R"({"keep":[1,"one"],"tail":"t"})");
        EXPECT_EQ(Compact(second), R"([{"b1":true},{"deep":["x","y","b0"]}])");
        JSONDelete(firstTreeFirst ? first : second);
        EXPECT_GT(hooks.Live(), 0);
        if (firstTreeFirst)
            EXPECT_EQ(Compact(second), R"([{"b1":true},{"deep":["x","y","b0"]}])");
        else
            EXPECT_EQ(Compact(first), R"({"keep":[1,"one"],"tail":"t"})");
        JSONDelete(firstTreeFirst ? second : first);
        EXPECT_EQ(hooks.Live(), 0);
    }
}

// Keys and texts that a parse placed in its own memory are replaced, released
// and parsed over like those of built nodes.
TEST(JSONTreeTest, ParsedKeysAndTextsAreReplacedAndParsedOver)
{
    CountingHooks hooks;
    {
        const Tree object = Parse(R"({"a":"text a","b":[1,2],"c":{"d":"text d"}})");
        // A parsed member gets a new key as it moves within its tree.
        LJSONNode* a = JSONDetachItemFromObject(object.get(), "a");
        JSONAddItemToObject(object.get(), "renamed", a);
        // A parsed member takes another's place, key and all.
        JSONReplaceItemInObject(object.get(), "b", JSONDetachItemFromObject(JSONGetObjectItem(object.get(), "c"), "d"));
        EXPECT_EQ(Compact(object.get()), R"({"b":"text d","c":{},"renamed":"text a"})");
        // A parsed node parsed over keeps its key; its new text and children
        // are its own.
        LJSONNode* c = JSONGetObjectItem(object.get(), "c");
        ASSERT_TRUE(JSONParseInto(c, R"("new text")"));
        ASSERT_TRUE(JSONParseInto(JSONGetObjectItem(object.get(), "b"), R"([{"e":"deeper"}])"));
        EXPECT_EQ(Compact(object.get()), R"({"b":[{"e":"deeper"}],"c":"new text","renamed":"text a"})");
        const Tree copy(JSONDuplicate(object.get(), true));
        EXPECT_EQ(Compact(copy.get()), Compact(object.get()));
    }
    EXPECT_EQ(hooks.Live(), 0);
}

// A tree that grows after its parse prints whole: the printers' first buffer
// is sized from the parsed text and grows from there.
TEST(JSONTreeTest, TreeGrownAfterItsParsePrintsWhole)
{
    std::string text = "[";
    for (int k = 0; k < 100; ++k)
        text += (k != 0 ? ",\"" : "\"") + std::to_string(k) + "\"";
    text += "]";
    const Tree tree = Parse(text.c_str());
    std::string expected = text.substr(0, text.size() - 1);
    for (int k = 0; k < 2000; ++k) {
        JSONAddItemToArray(tree.get(), JSONCreateString("more text"));
        expected += ",\"more text\"";
    }
    expected += "]";
    EXPECT_EQ(Compact(tree.get()), expected);
    char* formatted = JSONPrint(tree.get());
    ASSERT_NE(formatted, nullptr);
    EXPECT_EQ(std::string(formatted).size(), expected.size() + 2000 + 99);  // ", " between elements
    JSONFreeText(formatted);
}

TEST(JSONTreeTest, Minify)
{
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
        const ExactText text(c.text);
        JSONMinify(text.get());
        EXPECT_STREQ(text.get(), c.minified) << c.text;
    }
    JSONMinify(nullptr);
}

}  // namespace

namespace {

// Two trees that share one parse's memory are deleted on two threads at once,
// many times: the shared memory goes exactly once, after both.
TEST(JSONTreeThreadTest, TreesSharingAParseAreDeletedOnTwoThreads)
{
    std::string text = "[";
    for (int k = 0; k < 200; ++k)
        text += (k != 0 ? ",{\"k\":\"" : "{\"k\":\"") + std::to_string(k) + "\"}";
    text += "]";
    for (int round = 0; round < 50; ++round) {
        LJSONNode* first = JSONParse(text.c_str());
        ASSERT_NE(first, nullptr);
        LJSONNode* second = JSONCreateArray();
        for (int k = 0; k < 100; ++k)
            JSONAddItemToArray(second, JSONDetachItemFromArray(first, k));
        std::thread other([second] { JSONDelete(second); });
        JSONDelete(first);
        other.join();
    }
}

}  // namespace
