// The checks on incoming protocol messages and the reads of their members.
#include "engine/devtools/ProtocolMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EngineProtocolTest, RefusesWhatIsNotAShallowObject)
{
    struct Case {
        std::string text;
        bool accepted;
    };
    std::string deep = std::string(40, '[') + std::string(40, ']');
    std::string deepInObject = "{\"a\":" + deep + "}";
    std::string bracketsInString = "{\"a\":\"" + std::string(100, '[') + "\\\"\"}";
    const Case cases[] = {
        {R"({"id":1,"result":{}})", true},
        {bracketsInString, true},  // brackets inside strings do not nest
        {"[1,2]", false},
        {"\"text\"", false},
        {"", false},
        {deepInObject, false},
        {"{\"id\":", false},
    };
    for (const Case& c : cases) {
        LJSON doc;
        std::string why;
        EXPECT_EQ(cef::detail::ParseProtocolMessage(c.text, doc, &why), c.accepted) << c.text.substr(0, 60);
        EXPECT_EQ(why.empty(), c.accepted);
    }
}

TEST(EngineProtocolTest, MemberReadsNeverReshapeTheDocument)
{
    LJSON doc;
    ASSERT_TRUE(doc.Load(R"({"params":"text","n":5})"));
    EXPECT_EQ(cef::detail::Member(doc.Find("params"), "x"), nullptr);
    EXPECT_EQ(cef::detail::StringMember(&doc, "n"), u"");  // a number is not a text
    EXPECT_EQ(doc.Find("params")->GetType() & 0xFF, jtString);
}

}  // namespace
