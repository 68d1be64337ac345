// The JSON engine's parser: number kinds and values, string escapes, error
// positions, nesting limits and memory safety on cut-off texts.
#include "lib/core/json/JSONNode.h"

#include "tests/lib/core/json/json_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

using jsontest::Compact;
using jsontest::ExactText;
using jsontest::Tree;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct NumberCase {
    const char* text;
    int kind;
    int64_t integer;
    double value;
    const char* printed;
    size_t consumed;  // bytes taken by the number
};

TEST(JSONParseTest, NumberKindsValuesAndPrintedForms)
{
    const NumberCase cases[] = {
        {"1e5", jtDouble, 100000, 1e5, "100000", 3},
        {"1.5e2", jtDouble, 150, 150.0, "150", 5},
        {"12", jtNumber, 12, 12.0, "12", 2},
        {"4294967295", jtNumber, 4294967295LL, 4294967295.0, "4294967295", 10},
        {"-4294967295", jtNumber, -4294967295LL, -4294967295.0, "-4294967295", 11},
        {"4294967296", jtInt64, 4294967296LL, 4294967296.0, "4294967296", 10},
        {"-4294967296", jtInt64, -4294967296LL, -4294967296.0, "-4294967296", 11},
        {"-0", jtNumber, 0, 0.0, "0", 2},
        {"01", jtNumber, 1, 1.0, "1", 2},
        {"00", jtNumber, 0, 0.0, "0", 1},  // one leading zero only
        {"-", jtNumber, 0, 0.0, "0", 1},
        {"1.", jtNumber, 1, 1.0, "1", 1},  // the dot is left to the caller
        {"1.e5", jtNumber, 1, 1.0, "1", 1},
        {"1e", jtDouble, 1, 1.0, "1", 2},  // the 'e' is taken without digits
        {"1E+", jtDouble, 1, 1.0, "1", 3},
        {"-.5", jtDouble, 0, -0.5, "-0.500000", 3},
        {"-1.5", jtDouble, -1, -1.5, "-1.500000", 4},
        {"2147483647", jtNumber, 2147483647, 2147483647.0, "2147483647", 10},
        {"-2147483648", jtNumber, -2147483648LL, -2147483648.0, "-2147483648", 11},
        // 2^63 to 2^64 - 1 keep their 64 bits (they print signed).
        {"9223372036854775808", jtInt64, INT64_MIN, -9223372036854775808.0, "-9223372036854775808", 19},
        {"18446744073709551615", jtInt64, -1, -1.0, "-1", 20},
        // -2^63 is the last negative integer; below it the number is a double.
        {"-9223372036854775808", jtInt64, INT64_MIN, -9223372036854775808.0, "-9223372036854775808", 20},
        {"-9223372036854775809", jtDouble, INT64_MIN, -9223372036854775808.0, "-9223372036854775808", 20},
        {"-10000000000000000000", jtDouble, INT64_MIN, -1e19, "-10000000000000000000", 21},
        {"-18446744073709551615", jtDouble, INT64_MIN, -18446744073709551615.0, "-18446744073709551616", 21},
        {"-18446744073709551616", jtDouble, INT64_MIN, -18446744073709551616.0, "-18446744073709551616", 21},
        // Beyond 64 bits the number is a double.
        {"18446744073709551616", jtDouble, INT64_MIN, 18446744073709551616.0, "18446744073709551616", 20},
        {"12345678901234567890123", jtDouble, INT64_MIN, 1.2345678901234568e22, "12345678901234567741440", 23},
        {"1e400", jtDouble, INT64_MIN, kInf, "null", 5},
        {"-1e400", jtDouble, INT64_MIN, -kInf, "null", 6},
        {"1e99999999999", jtDouble, INT64_MIN, kInf, "null", 13},
        {"1e-400", jtDouble, 0, 0.0, "0", 6},
        {"1e-99999999999", jtDouble, 0, 0.0, "0", 14},
        // Correctly rounded (the same doubles as Python's float()).
        {"0.3", jtDouble, 0, 0.3, "0.300000", 3},
        {"0.1000000000000000055511151231257827", jtDouble, 0, 0.1, "0.100000", 36},
        {"3.14159265358979323846264338327950288", jtDouble, 3, 3.141592653589793, "3.141592653589793", 37},
        // The fixed forms where they read back, the shortest form elsewhere.
        {"0.5", jtDouble, 0, 0.5, "0.500000", 3},
        {"1e-7", jtDouble, 0, 1e-7, "1.000000e-07", 4},
        {"3e9", jtDouble, 3000000000LL, 3e9, "3000000000", 3},
        {"100000", jtNumber, 100000, 1e5, "100000", 6},
        {"1000000000.5", jtDouble, 1000000000, 1000000000.5, "1000000000.5", 12},
        {"31.2304167", jtDouble, 31, 31.2304167, "31.2304167", 10},
        {"1234567890.5", jtDouble, 1234567890, 1234567890.5, "1234567890.5", 12},
        {"1e20", jtDouble, INT64_MIN, 1e20, "100000000000000000000", 4},
        {"1e19", jtDouble, INT64_MIN, 1e19, "1e+19", 4},
        // The fixed form of -1e19 reads back as the same double (below -2^63
        // an integer text is a double); that of 1e19 would keep 64 bits.
        {"-1e19", jtDouble, INT64_MIN, -1e19, "-10000000000000000000", 5},
        {"1e-17", jtDouble, 0, 1e-17, "1e-17", 5},
        {"1.0000000000000002", jtDouble, 1, 1.0000000000000002, "1.0000000000000002", 18},
        {"1.5e300", jtDouble, INT64_MIN, 1.5e300, "1.500000e+300", 7},
        {"2147483648.0", jtDouble, 2147483648LL, 2147483648.0, "2147483648", 12},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        const ExactText text(c.text);
        const char* end = nullptr;
        const Tree tree(JSONParseWithOpts(text.get(), &end, false));
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->kind, c.kind);
        EXPECT_EQ(tree->valueInt, c.integer);
        EXPECT_EQ(tree->valueDouble, c.value);
        EXPECT_EQ(std::signbit(tree->valueDouble), std::signbit(c.value));
        EXPECT_EQ(Compact(tree.get()), c.printed);
        EXPECT_EQ(text.OffsetOf(end), static_cast<long>(c.consumed));
        // What is printed reads back to the same double.
        const Tree back(JSONParse(Compact(tree.get()).c_str()));
        ASSERT_NE(back, nullptr);
        if (std::isfinite(c.value)) {
            EXPECT_EQ(back->valueDouble, c.value);
        }
    }
}

// Decimal texts of up to 20 digits with and without exponents read as the
// correctly rounded double (the C library's strtod), whether the digits fit
// the quick exact path or not.
TEST(JSONParseTest, DecimalTextsReadCorrectlyRounded)
{
    std::mt19937_64 random(3601);
    for (int k = 0; k < 20000; ++k) {
        std::string text = random() % 4 == 0 ? "-" : "";
        const int whole = static_cast<int>(random() % 10);
        const int fraction = 1 + static_cast<int>(random() % 12);
        text += std::to_string(1 + random() % 9);
        for (int d = 0; d < whole; ++d)
            text += static_cast<char>('0' + random() % 10);
        text += '.';
        for (int d = 0; d < fraction; ++d)
            text += static_cast<char>('0' + random() % 10);
        if (random() % 3 == 0)
            text += "e" + std::to_string(static_cast<int>(random() % 61) - 30);
        const Tree tree(JSONParse(text.c_str()));
        ASSERT_NE(tree, nullptr) << text;
        EXPECT_EQ(tree->kind, jtDouble) << text;
        EXPECT_EQ(tree->valueDouble, std::strtod(text.c_str(), nullptr)) << text;
    }
}

TEST(JSONParseTest, LiteralsAreMatchedAsPrefixes)
{
    const Tree t(JSONParse("true"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, jtTrue);
    EXPECT_EQ(t->valueInt, 1);
    EXPECT_EQ(Compact(Tree(JSONParse("null")).get()), "null");
    EXPECT_EQ(Compact(Tree(JSONParse("falsey")).get()), "false");
    EXPECT_EQ(Compact(Tree(JSONParse(" \t\r\n\x01 [ true , null ]\x1f")).get()), "[true,null]");
}

struct StringCase {
    const char* json;      // the text given to the parser
    std::string expected;  // the string value's bytes
};

TEST(JSONParseTest, StringEscapesAndSurrogates)
{
    const StringCase cases[] = {
        {R"("\u00e9")", "\xC3\xA9"},
        {R"("\u0080\u07ff\u0800\uffff")", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {R"("\u4e2d\u6587")", "\xE4\xB8\xAD\xE6\x96\x87"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
        {R"("\udbff\udfff")", "\xF4\x8F\xBF\xBF"},
        {R"("\u0000")", ""},
        {R"("a\u0000b")", "ab"},
        {R"("\udc00")", ""},        // a lone low surrogate
        {R"("\ud800x")", "x"},      // a lone high surrogate
        {R"("\ud800\u0041")", ""},  // the second escape is dropped too
        {R"("\ud800\u0041B")", "B"},
        {R"("\ud800\n")", "\n"},
        {R"("\u12G4x")", "x"},  // not four hex digits: nothing
        {R"("\b\f\n\r\t\"\\\/")", "\b\f\n\r\t\"\\/"},
        {R"("\q\'")", "q'"},                                       // any other escaped byte as it is
        {"\"\x01\x7f\t\xE4\xB8\xAD\"", "\x01\x7f\t\xE4\xB8\xAD"},  // raw bytes are kept
        {"\"abc", "abc"},                                          // unterminated: ends with the text
        {"\"ab\\", "ab"},                                          // a final backslash
        {"\"\\u12", ""},                                           // \u cut short by the end
        {"\"\\ud83d\\ude0", ""},                                   // the pair cut short
        {"\"\\u12\"", ""},                                         // \u cut short by the closing quote
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.json);
        const ExactText text(c.json);
        const Tree tree(JSONParse(text.get()));
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->kind, jtString);
        ASSERT_NE(tree->valueString, nullptr);
        EXPECT_EQ(std::string(tree->valueString), c.expected);
    }
    // The string ends at its closing quote even when a \u runs into it.
    EXPECT_EQ(Compact(Tree(JSONParse(R"(["\u12",1])")).get()), R"(["",1])");
}

TEST(JSONParseTest, ObjectKeysAreMovedNotCopied)
{
    const Tree tree(JSONParse(R"({"objectid":17,"name":"A1"})"));
    ASSERT_NE(tree, nullptr);
    const LJSONNode* id = JSONGetObjectItem(tree.get(), "objectid");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->valueString, nullptr);
    EXPECT_STREQ(id->key, "objectid");
    const LJSONNode* name = JSONGetObjectItem(tree.get(), "NAME");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->valueString, "A1");
}

struct ErrorCase {
    const char* text;
    bool parses;       // by JSONParse
    long errorOffset;  // when it does not
};

TEST(JSONParseTest, ErrorPositions)
{
    const ErrorCase cases[] = {
        {"[1,2", false, 4},
        {"[1 2]", false, 3},
        {"tru", false, 0},
        {"nul", false, 0},
        {"", false, 0},
        {"   ", false, 3},
        {"{\"a\" 1}", false, 5},
        {"{1:2}", false, 1},
        {"{\"a\":1,}", false, 7},
        {"{\"a\":}", false, 5},
        {"[1,]", false, 3},
        {"[\"abc", false, 5},
        {"{\"a\":1", false, 6},
        {"\xE4\xB8\xAD"
         "1",
         false,
         0},  // UTF-8 bytes are no white space
        {"true x", true, 0},
        {"[1]]", true, 0},
        {"\x01\x20 1", true, 0},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.text);
        const ExactText text(c.text);
        const Tree tree(JSONParse(text.get()));
        EXPECT_EQ(tree != nullptr, c.parses);
        if (c.parses) {
            EXPECT_EQ(JSONGetErrorPtr(), nullptr);
        } else {
            EXPECT_EQ(text.OffsetOf(JSONGetErrorPtr()), c.errorOffset);
        }
    }
}

TEST(JSONParseTest, RequireEndRejectsTrailingText)
{
    const ExactText text("true x");
    const char* end = nullptr;
    EXPECT_EQ(JSONParseWithOpts(text.get(), &end, true), nullptr);
    EXPECT_EQ(text.OffsetOf(JSONGetErrorPtr()), 5);
    EXPECT_EQ(end, nullptr);  // left alone on failure

    const ExactText padded(" [1] \t");
    const Tree ok(JSONParseWithOpts(padded.get(), &end, true));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(padded.OffsetOf(end), 6);  // after the trailing white space
    const Tree loose(JSONParseWithOpts(padded.get(), &end, false));
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(padded.OffsetOf(end), 4);  // right after the value
}

TEST(JSONParseTest, ParseIntoKeepsPlaceKeyAndReplacesValue)
{
    const Tree tree(JSONParse(R"({"a":"old","b":[1,2],"c":3})"));
    ASSERT_NE(tree, nullptr);
    LJSONNode* a = JSONGetObjectItem(tree.get(), "a");
    EXPECT_TRUE(JSONParseInto(a, "7"));
    EXPECT_EQ(a->valueString, nullptr);  // the old text is gone
    LJSONNode* b = JSONGetObjectItem(tree.get(), "b");
    EXPECT_TRUE(JSONParseInto(b, "null"));
    EXPECT_EQ(b->child, nullptr);
    EXPECT_EQ(Compact(tree.get()), R"({"a":7,"b":null,"c":3})");

    // A failed parse keeps what was parsed; the failing element is null.
    LJSONNode* c = JSONGetObjectItem(tree.get(), "c");
    EXPECT_FALSE(JSONParseInto(c, "[1,2,"));
    EXPECT_EQ(Compact(tree.get()), R"({"a":7,"b":null,"c":[1,2,null]})");
    EXPECT_FALSE(JSONParseInto(c, "xyz"));
    EXPECT_EQ(Compact(tree.get()), R"({"a":7,"b":null,"c":null})");

    // Trailing text with requireEnd: false, the node stays in its tree.
    EXPECT_FALSE(JSONParseWithOptsInto(c, "1 2", nullptr, true));
    EXPECT_EQ(JSONGetObjectItem(tree.get(), "c"), c);
    EXPECT_FALSE(JSONParseInto(nullptr, "1"));
}

TEST(JSONParseTest, NestingDeeperThanTheLimitIsRefused)
{
    const auto nested = [](int depth, const char* open, const char* close) {
        std::string text;
        for (int k = 0; k < depth; ++k)
            text += open;
        text += "1";
        for (int k = 0; k < depth; ++k)
            text += close;
        return text;
    };
    EXPECT_NE(Tree(JSONParse(nested(kJSONMaxDepth, "[", "]").c_str())), nullptr);
    EXPECT_NE(Tree(JSONParse(nested(kJSONMaxDepth, "{\"a\":", "}").c_str())), nullptr);
    EXPECT_NE(Tree(JSONParse(nested(kJSONMaxDepth / 2, "[{\"k\":", "}]").c_str())), nullptr);

    const ExactText over(nested(kJSONMaxDepth + 1, "[", "]"));
    EXPECT_EQ(Tree(JSONParse(over.get())), nullptr);
    EXPECT_EQ(over.OffsetOf(JSONGetErrorPtr()), kJSONMaxDepth);  // at the bracket past the limit
    const ExactText overObjects(nested(kJSONMaxDepth / 2 + 1, "[{\"k\":", "}]"));
    EXPECT_EQ(Tree(JSONParse(overObjects.get())), nullptr);
    EXPECT_EQ(overObjects.OffsetOf(JSONGetErrorPtr()), 6L * (kJSONMaxDepth / 2));

    // A million levels neither overflow the stack nor leak.
    const ExactText deep(std::string(1000000, '['));
    EXPECT_EQ(Tree(JSONParse(deep.get())), nullptr);
    EXPECT_EQ(deep.OffsetOf(JSONGetErrorPtr()), kJSONMaxDepth);
    const ExactText deepObjects([] {
        std::string text;
        for (int k = 0; k < 300000; ++k)
            text += "{\"a\":";
        return text;
    }());
    EXPECT_EQ(Tree(JSONParse(deepObjects.get())), nullptr);
    EXPECT_EQ(deepObjects.OffsetOf(JSONGetErrorPtr()), 5L * kJSONMaxDepth);
}

// Every prefix of these texts is parsed from an exactly sized block: nothing
// may be read past its NUL, and a failure points inside the text.
TEST(JSONParseTest, EveryPrefixOfSeedTextsIsSafe)
{
    const char* seeds[] = {
        R"({"command":201,"objectid":"A1","HWND":123456789012,"url":"http://x/?a=1&b=\u4e2d"})",
        R"([1,-2.5e-3,1e400,18446744073709551616,0.3,true,false,null,[],{},"\ud83d\ude00\u0000\ud800\u0041"])",
        "{\"\xE5\x90\x8D\":\"\xE4\xB8\xAD\xE6\x96\x87\\n\\t\\\"\\\\\",\"d\":{\"e\":[{\"f\":[-0,01,1.e5]}]}}",
        R"("\u12\u)",
        R"(  { "a" : [ "x" , { "b" : "y\\" } ] }  )",
    };
    for (const char* seed : seeds) {
        const std::string whole(seed);
        for (size_t n = 0; n <= whole.size(); ++n) {
            SCOPED_TRACE(whole.substr(0, n));
            const ExactText text(whole.substr(0, n));
            const Tree tree(JSONParse(text.get()));
            if (tree == nullptr) {
                EXPECT_GE(text.OffsetOf(JSONGetErrorPtr()), 0);
            } else {
                EXPECT_NE(Compact(tree.get()), "<NULL>");
            }
            const char* end = nullptr;
            const Tree strict(JSONParseWithOpts(text.get(), &end, true));
            if (strict != nullptr) {
                EXPECT_EQ(text.OffsetOf(end), static_cast<long>(n));
            } else {
                EXPECT_GE(text.OffsetOf(JSONGetErrorPtr()), 0);
            }
        }
    }
}

TEST(JSONParseTest, AllocationFailureFailsTheParseWithoutLeaks)
{
    const char* text = R"({"a":[1,"two",{"b":null}],"c":"\u4e2d"})";
    jsontest::CountingHooks hooks;
    {
        const Tree whole(JSONParse(text));
        ASSERT_NE(whole, nullptr);
    }
    ASSERT_EQ(hooks.Live(), 0);
    for (long failAt = 1;; ++failAt) {
        SCOPED_TRACE(failAt);
        hooks.FailFrom(failAt);
        LJSONNode* tree = JSONParse(text);
        const long made = hooks.Count();
        hooks.FailFrom(0);
        if (tree != nullptr) {
            JSONDelete(tree);
            EXPECT_EQ(hooks.Live(), 0);
            EXPECT_GT(failAt, made);  // every allocation was tried
            break;
        }
        EXPECT_EQ(JSONGetErrorPtr(), nullptr);
        EXPECT_EQ(hooks.Live(), 0);
    }
}

std::vector<size_t> g_blockSizes;

void* RecordBlock(size_t size)
{
    g_blockSizes.push_back(size);
    return std::malloc(size);
}

void FreeBlock(void* block) { std::free(block); }

// What a small text's tree can take at most, byte by byte: a node for the
// root and one after each '[', '{' and ',' outside strings, and each
// string's raw body plus its NUL.
size_t DefinedBound(const std::string& text)
{
    size_t nodes = 1, texts = 0;
    bool inString = false;
    for (size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (inString) {
            if (c == '\\' && k + 1 < text.size()) {
                ++k;
                texts += 2;
            } else {
                inString = c != '"';
                ++texts;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == ',' || c == '[' || c == '{') {
            ++nodes;
        }
    }
    return nodes * sizeof(LJSONNode) + texts + (inString ? 1 : 0);
}

// A text of a few KiB is parsed into one block sized from a scan of it, and
// its tree fits that block whole.
TEST(JSONParseTest, SmallTextsTakeOneBlockOfTheirScannedBound)
{
    struct RecordingHooks {
        RecordingHooks()
        {
            const LJSONHooks hooks = {RecordBlock, FreeBlock};
            JSONInitHooks(&hooks);
        }
        ~RecordingHooks() { JSONInitHooks(nullptr); }
    } recording;
    g_blockSizes.clear();
    JSONDelete(JSONParse("0"));
    ASSERT_EQ(g_blockSizes.size(), 1u);
    const size_t header = g_blockSizes[0] - sizeof(LJSONNode);

    std::vector<std::string> texts = {
        R"json({"command":204,"objectid":"A1","jsCode":"window.hostMessage({\"kind\":3,\"text\":\"a, [b]\"})"})json",
        R"([{"a":[1,2,{"b":"\\"}],"c":"\u4e2d,"},[],{},"x\"y",[[[]]]])",
        "\"\\",
        "[\"a\\",
        "[\"unterminated, {",
        std::string(4000, ' ') + "[1,2]",
    };
    std::mt19937 random(3601);
    const char alphabet[] = "\"\\,[{]}:a1 ";
    for (int k = 0; k < 2000; ++k) {
        std::string text(random() % 200, ' ');
        for (char& c : text)
            c = alphabet[random() % (sizeof alphabet - 1)];
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        g_blockSizes.clear();
        LJSONNode* tree = JSONParse(text.c_str());
        if (!g_blockSizes.empty()) {
            EXPECT_EQ(g_blockSizes[0], header + DefinedBound(text));
        }
        if (tree != nullptr) {
            EXPECT_EQ(g_blockSizes.size(), 1u);
            JSONDelete(tree);
        }
    }
}

TEST(JSONParseThreadTest, EachThreadHasItsOwnErrorPosition)
{
    const auto worker = [](std::string body, long offset, bool* ok) {
        const ExactText text(body);
        for (int k = 0; k < 2000; ++k) {
            if (JSONParse(text.get()) != nullptr || text.OffsetOf(JSONGetErrorPtr()) != offset) {
                *ok = false;
                return;
            }
        }
        *ok = true;
    };
    bool first = false;
    bool second = false;
    std::thread a(worker, std::string("[1,2,x]"), 5L, &first);
    std::thread b(worker, std::string("{\"k\" 9}"), 5L, &second);
    a.join();
    b.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}

}  // namespace
