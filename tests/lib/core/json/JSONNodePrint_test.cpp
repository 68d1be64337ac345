// The JSON engine's printers: string escaping against Python's json.dumps,
// the formatted layout byte for byte, numbers from the builders, and the
// texts a printer refuses.
//
// data/json_dumps_strings.txt holds one string a line: its UTF-8 bytes in hex,
// a tab, and json.dumps(s, ensure_ascii=False, separators=(',',':')).
// data/json_python_input.json is json.dumps(doc, indent=2) with \u escapes;
// data/json_python_compact.json the same document with ensure_ascii=False and
// the compact separators.
#include "lib/core/json/JSONNode.h"

#include "tests/lib/core/json/json_test_support.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#include <random>
#include <cstring>

using jsontest::Compact;
using jsontest::Formatted;
using jsontest::Tree;

namespace {

std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t k = 0; k + 1 < hex.size(); k += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
    return bytes;
}

TEST(JSONPrintTest, StringsPrintAsPythonDumpsThem)
{
    std::istringstream lines(jsontest::ReadFile(jsontest::DataPath("json_dumps_strings.txt")));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        const std::string value = FromHex(line.substr(0, tab));
        const std::string expected = line.substr(tab + 1);
        SCOPED_TRACE(expected);
        const Tree node(JSONCreateString(value.c_str()));
        EXPECT_EQ(Compact(node.get()), expected);
        // And the printed text parses back to the same bytes.
        const Tree back(JSONParse(expected.c_str()));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::string(back->valueString), value);
        ++count;
    }
    EXPECT_EQ(count, 16);
}

TEST(JSONPrintTest, PythonDocumentPrintsAsPythonPrintsIt)
{
    const Tree tree(JSONParse(jsontest::ReadFile(jsontest::DataPath("json_python_input.json")).c_str()));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(Compact(tree.get()), jsontest::ReadFile(jsontest::DataPath("json_python_compact.json")));
}

TEST(JSONPrintTest, FormattedLayout)
{
    const struct {
        const char* json;
        const char* formatted;
    } cases[] = {
        {R"({"a":1,"b":{"c":true}})", "{\n\t\"a\":\t1,\n\t\"b\":\t{\n\t\t\"c\":\ttrue\n\t}\n}"},
        {"{}", "{\n}"},
        {R"({"a":1})", "{\n\t\"a\":\t1\n}"},
        // Arrays stay on one line; an empty object at depth d closes after
        // d - 1 tabs.
        {R"([1,"x",[],{}])", "[1, \"x\", [], {\n}]"},
        {R"({"a":{"b":{}}})", "{\n\t\"a\":\t{\n\t\t\"b\":\t{\n\t}\n\t}\n}"},
        {R"([{"k":[1,2]}])", "[{\n\t\t\"k\":\t[1, 2]\n\t}]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const Tree tree(JSONParse(c.json));
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(Formatted(tree.get()), c.formatted);
        EXPECT_EQ(Compact(tree.get()), c.json);
    }
}

TEST(JSONPrintTest, NumbersFromTheBuilders)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double doubles[] = {0.5, 1e-7, 3e9, 1e9 + 0.5, 31.2304167, nan, inf, -inf, -0.0, 7.0, -2147483648.0};
    EXPECT_EQ(Compact(Tree(JSONCreateDoubleArray(doubles, 11)).get()),
              "[0.500000,1.000000e-07,3000000000,1000000000.5,31.2304167,null,null,null,0,7,-2147483648]");
    const float floats[] = {0.1f, 0.5f};
    EXPECT_EQ(Compact(Tree(JSONCreateFloatArray(floats, 2)).get()), "[0.10000000149011612,0.500000]");
    const int ints[] = {0, -1, 2147483647, INT32_MIN};
    EXPECT_EQ(Compact(Tree(JSONCreateIntArray(ints, 4)).get()), "[0,-1,2147483647,-2147483648]");
    const int64_t longs[] = {INT64_MIN, INT64_MAX, 5};
    EXPECT_EQ(Compact(Tree(JSONCreateInt64Array(longs, 3)).get()), "[-9223372036854775808,9223372036854775807,5]");
    const char* texts[] = {"a", nullptr, "\xE4\xB8\xAD"};
    EXPECT_EQ(Compact(Tree(JSONCreateStringArray(texts, 3)).get()), "[\"a\",\"\",\"\xE4\xB8\xAD\"]");
    EXPECT_EQ(Compact(Tree(JSONCreateIntArray(ints, -1)).get()), "[]");

    const Tree t(JSONCreateTrue());
    EXPECT_EQ(t->valueInt, 0);
    EXPECT_EQ(Compact(Tree(JSONCreateBool(2)).get()), "true");
    EXPECT_EQ(Compact(Tree(JSONCreateBool(0)).get()), "false");
    const Tree d(JSONCreateDouble(nan));
    EXPECT_EQ(d->valueInt, INT64_MIN);  // defined, not a cast of NaN
}

// Every double prints as a text that parses back to it, whichever form the
// printer picks: short fractions, long ones, integers in and beyond the int
// range, tiny and huge magnitudes.
TEST(JSONPrintTest, DoublesReadBackExactly)
{
    std::mt19937_64 random(36);
    std::vector<double> values = {0.1,
                                  0.5,
                                  1.5,
                                  12.34,
                                  2.5e-7,
                                  1e-6,
                                  999999999.5,
                                  1e9,
                                  1e9 + 0.5,
                                  4294967296.0,
                                  9007199254740993.0,
                                  1e22,
                                  1e23,
                                  123456.000001,
                                  0.3,
                                  2.0 / 3.0,
                                  -0.0};
    for (int k = 0; k < 3000; ++k) {
        const int digits = 1 + static_cast<int>(random() % 17);
        const int exponent = static_cast<int>(random() % 40) - 20;
        const double mantissa = static_cast<double>(random() % static_cast<uint64_t>(std::pow(10.0, digits)));
        values.push_back((random() % 2 != 0 ? -1 : 1) * mantissa * std::pow(10.0, exponent));
        uint64_t bits = random();
        double any;
        std::memcpy(&any, &bits, sizeof any);
        if (std::isfinite(any))
            values.push_back(any);
    }
    for (const double value : values) {
        const Tree node(JSONCreateDouble(value));
        const std::string text = Compact(node.get());
        const Tree back(JSONParse(text.c_str()));
        ASSERT_NE(back, nullptr) << text;
        EXPECT_EQ(back->valueDouble, value) << text;
        // Between 1e-6 and 1e9 a fraction prints as "%f" whenever that
        // reads back, otherwise as the shortest text that does.
        const double magnitude = std::fabs(value);
        if (magnitude >= 1e-6 && magnitude <= 1e9 && std::fabs(std::floor(value) - value) > 1e-15) {
            char six[64];
            std::snprintf(six, sizeof six, "%f", value);
            if (std::strtod(six, nullptr) == value) {
                EXPECT_EQ(text, six);
            } else {
                char shortest[64];
                const auto end = std::to_chars(shortest, shortest + sizeof shortest, value).ptr;
                EXPECT_EQ(text, std::string(shortest, end));
            }
        }
    }
}

TEST(JSONPrintTest, NodesWithoutTextAndUnknownKinds)
{
    // An array turned into an object has members without keys, a string
    // node may have no text: both still print valid JSON.
    const Tree tree(JSONParse(R"([1,2])"));
    tree->kind = jtObject;
    EXPECT_EQ(Compact(tree.get()), R"({"":1,"":2})");
    const Tree text(JSONCreateNull());
    text->kind = jtString;
    EXPECT_EQ(Compact(text.get()), R"("")");

    // A kind above jtInt64 anywhere makes the whole print fail.
    const Tree odd(JSONParse(R"({"a":[1,{"b":2}]})"));
    LJSONNode* b = JSONGetObjectItem(JSONGetArrayItem(JSONGetObjectItem(odd.get(), "a"), 1), "b");
    b->kind = 9;
    EXPECT_EQ(JSONPrintUnformatted(odd.get()), nullptr);
    EXPECT_EQ(JSONPrint(odd.get()), nullptr);
    b->kind = jtNumber | jtIsReference;  // the kind byte decides
    EXPECT_EQ(Compact(odd.get()), R"({"a":[1,{"b":2}]})");
    odd->kind = 0x2A;
    EXPECT_EQ(JSONPrintUnformatted(odd.get()), nullptr);
    EXPECT_EQ(JSONPrintUnformatted(nullptr), nullptr);
}

TEST(JSONPrintTest, AllocationFailureGivesNullWithoutLeaks)
{
    jsontest::CountingHooks hooks;
    LJSONNode* tree = JSONParse(R"({"a":[1,"two",{"b":null}]})");
    ASSERT_NE(tree, nullptr);
    // Long enough for the printer's buffer to grow more than once.
    JSONAddItemToObject(tree, "c", JSONCreateString(std::string(1000, 'x').c_str()));
    ASSERT_NE(tree, nullptr);
    const long live = hooks.Live();
    for (const bool formatted : {false, true}) {
        long failures = 0;
        for (long failAt = 1;; ++failAt) {
            hooks.FailFrom(failAt);
            char* text = JSONPrintText(tree, formatted, nullptr);
            hooks.FailFrom(0);
            if (text != nullptr) {
                JSONFreeText(text);
                break;
            }
            ++failures;
            EXPECT_EQ(hooks.Live(), live);
        }
        EXPECT_GE(failures, 2);  // the first block and a larger one
    }
    JSONDelete(tree);
    EXPECT_EQ(hooks.Live(), 0);
}

}  // namespace
