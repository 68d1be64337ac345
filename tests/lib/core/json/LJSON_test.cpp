// LJSON documents: loading in every text form, streams and files, the logged
// failures, navigation and handle lifetimes, printing.
#include "lib/core/json/LJSON.h"

#include "lib/core/streams/Stream.h"
#include "platform/win32/types/Ids.h"
#include "tests/lib/core/json/json_document_support.h"
#include "tests/lib/core/json/json_test_support.h"
#include "tests/support/exact_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using jsontest::S;
using jsontest::U;
using testsupport::Wide;

namespace {

using testsupport::Exact;

// Fixture that supplies m_log, OnlyEntry and m_folder to the tests below; m_log.Take hands back
// the log records gathered so far, and several tests call it only to drop records they do not
// check.
class LJSONTest : public jsontest::DocumentTest {};

TEST_F(LJSONTest, FindMatchesKeysWithoutCaseInEveryTextForm)
{
    LJSON doc;
    ASSERT_TRUE(doc.Load(u"{\"command\":201,\"\u4e2d\":\"A1\"}"));
    // Lookup folds ASCII case, so "COMMAND" finds "command". The char16_t, std::u16string and ANSI
    // overloads below reach the same member.
    EXPECT_EQ(doc.Find("COMMAND")->AsInt(), 201);
    EXPECT_EQ(doc.Find(u"Command")->AsInt(), 201);
    EXPECT_EQ(doc.Find(std::u16string(u"command"))->AsInt(), 201);
    EXPECT_EQ(doc.FindAnsi("command")->AsInt(), 201);
    // Wide u"中", its UTF-8 bytes and its ANSI (936) bytes name one member.
    LJSON* wide = doc.Find(u"\u4e2d");
    // These compare handle pointers, not values. The UTF-8 form and the ANSI form of the key must
    // both give back the very handle that the wide lookup returned.
    EXPECT_EQ(doc.Find("\xE4\xB8\xAD"), wide);
    EXPECT_EQ(doc.FindAnsi("\xD6\xD0"), wide);
    EXPECT_EQ(doc.ItemAnsi("\xD6\xD0"), wide);
    EXPECT_EQ(U(wide->GetName()), u"\u4e2d");
    EXPECT_EQ(U(wide->AsString()), u"A1");
    EXPECT_TRUE(doc.RemoveItemAnsi("\xD6\xD0"));
    EXPECT_EQ(S(doc.ToStringA()), R"({"command":201})");
    EXPECT_TRUE(doc.LoadAnsi("{\"\xD6\xD0\":\"\xD6\xD0\xCE\xC4\"}"));
    EXPECT_EQ(U(doc.Find(u"\u4e2d")->AsString()), u"\u4e2d\u6587");
}

TEST_F(LJSONTest, MissesGiveEmptyHandlesThatChainAndIgnoreWrites)
{
    LJSON doc;
    ASSERT_TRUE(doc.Load("{\"a\":1}"));
    // A miss returns an empty handle rather than null, so calls on its result need no check.
    LJSON* missing = doc.Find("b");
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->IsInvalid());
    EXPECT_TRUE(missing->IsNull());
    EXPECT_EQ(missing->AsInt(), 0);
    EXPECT_EQ(U(missing->AsString()), u"");
    missing->SetString("x");
    missing->SetInt(5);
    EXPECT_FALSE(missing->Load("{\"x\":1}"));
    missing->Clear();
    missing->Assign(doc);
    EXPECT_TRUE(missing->IsInvalid());
    // Find on a miss returns that same handle, so a chain of misses stays on one object.
    EXPECT_EQ(missing->Find("c"), missing);  // a chained miss
    EXPECT_TRUE(missing->Item("c")->IsInvalid());
    // The array accessors differ from Find: on the empty handle they return null, not the empty
    // handle.
    EXPECT_EQ(missing->GetArrayItem(0), nullptr);
    EXPECT_EQ(missing->AddArrayItem(), nullptr);
    EXPECT_FALSE(missing->RemoveItem("a"));
    EXPECT_FALSE(missing->RemoveArrayItem(0));
    EXPECT_EQ(missing->GetType(), jtNull);
    EXPECT_EQ(U(missing->ToString()), u"");
    EXPECT_TRUE(missing->FirstChild()->IsInvalid());
    // Two misses on different keys give one pointer, so the empty handle's address says nothing
    // about the key that missed.
    EXPECT_EQ(doc.Find(u"b"), doc.Find(u"zz"));   // one empty handle per operation
    EXPECT_EQ(S(doc.ToStringA()), R"({"a":1})");  // nothing was added
}

TEST_F(LJSONTest, ItemAddsANullMemberAndHandlesAreCached)
{
    LJSON doc;
    // Item, unlike Find, adds a missing key with a null value and returns its handle.
    LJSON* a = doc.Item("a");
    EXPECT_EQ(S(doc.ToStringA()), R"({"a":null})");
    // "A" finds the member "a" by folded case and returns the cached handle, adding nothing.
    EXPECT_EQ(doc.Item("A"), a);
    EXPECT_EQ(doc.Find("a"), a);
    EXPECT_EQ(doc.FirstChild(), a);
    a->SetInt(1);
    doc.Item(u"b")->SetString(u"x");
    EXPECT_EQ(S(doc.ToStringA()), R"({"a":1,"b":"x"})");

    // Find turns a null document or an array into an object.
    LJSON empty;
    // The miss still turns the null document into an empty object, which is why it then prints
    // "{}".
    EXPECT_TRUE(empty.Find("x")->IsInvalid());
    EXPECT_EQ(S(empty.ToStringA()), "{}");
    LJSON array;
    ASSERT_TRUE(array.Load("[1,2]"));
    EXPECT_TRUE(array.Find("a")->IsInvalid());
    // The array's elements stay as members without keys, which the printer writes with "" keys.
    EXPECT_EQ(S(array.ToStringA()), R"({"":1,"":2})");
}

TEST_F(LJSONTest, NavigationOverChildrenAndArrays)
{
    LJSON doc;
    ASSERT_TRUE(doc.Load(R"({"a":1,"b":[10,20,30],"c":"x"})"));
    std::u16string names;
    // The loop stops at an invalid handle, not at null: Next past the last child gives the empty
    // handle.
    for (LJSON* c = doc.FirstChild(); !c->IsInvalid(); c = c->Next())
        names += U(c->GetName());
    EXPECT_EQ(names, u"abc");
    EXPECT_EQ(doc.GetSize(), 3);
    LJSON* b = doc.Find("b");
    EXPECT_EQ(b->GetSize(), 3);
    EXPECT_EQ(b->GetArrayItem(2)->AsInt(), 30);
    // A negative index gives the first element, and an index equal to the size gives null, as
    // JSONGetArrayItem does.
    EXPECT_EQ(b->GetArrayItem(-1)->AsInt(), 10);
    EXPECT_EQ(b->GetArrayItem(b->GetSize()), nullptr);
    EXPECT_EQ(b->GetType(), jtArray);  // GetArrayItem does not change the kind
    EXPECT_TRUE(b->GetArrayItem(0)->Next()->Next()->Next()->IsInvalid());
    EXPECT_EQ(U(b->GetArrayItem(0)->GetName()), u"");
    b->AddArrayItem()->SetInt(40);
    // Removal reports true even for index 99 and for "missing", so the result does not tell
    // whether anything was removed.
    EXPECT_TRUE(b->RemoveArrayItem(0));
    EXPECT_TRUE(b->RemoveArrayItem(99));
    EXPECT_TRUE(doc.RemoveItem(u"A"));
    EXPECT_TRUE(doc.RemoveItem("missing"));
    EXPECT_EQ(S(doc.ToStringA()), R"({"b":[20,30,40],"c":"x"})");
    LJSON list;
    // AddArrayItem makes the fresh document an array. The second element, given no value, prints
    // as null.
    list.AddArrayItem()->SetBool(true);
    list.AddArrayItem();
    EXPECT_EQ(S(list.ToStringA()), "[true,null]");
    EXPECT_TRUE(doc.Find("c")->FirstChild()->IsInvalid());
}

TEST_F(LJSONTest, EmptyTextsLogAndChangeNothing)
{
    LJSON doc;
    ASSERT_TRUE(doc.Load("[1]"));
    // Drops the record of the successful load so that only the five failures below are counted.
    m_log.Take();
    EXPECT_FALSE(doc.Load(u""));
    EXPECT_FALSE(doc.Load(""));
    // A null pointer is treated like an empty text: it is logged and refused.
    EXPECT_FALSE(doc.Load(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(doc.LoadAnsi(""));
    EXPECT_FALSE(doc.Load(std::u16string()));
    const std::vector<LLogRecord> records = m_log.Take();
    ASSERT_EQ(records.size(), 5u);
    for (const LLogRecord& r : records) {
        EXPECT_EQ(r.kind, 2);
        EXPECT_EQ(r.source, u"LJSON::Load");
        EXPECT_EQ(r.text, u"Content can be empty!");
    }
    LMemoryStream stream;
    // An empty stream is logged under its own source, LJSON::LoadFromStream.
    EXPECT_FALSE(doc.LoadFromStream(stream));
    const LLogRecord entry = OnlyEntry();
    EXPECT_EQ(entry.source, u"LJSON::LoadFromStream");
    EXPECT_EQ(entry.text, u"Content can be empty!");
    // A failed empty load keeps the earlier tree. A text that is not JSON, tested below, leaves
    // null instead.
    EXPECT_EQ(S(doc.ToStringA()), "[1]");
}

TEST_F(LJSONTest, TextsThatAreNotJsonLogTheRest)
{
    const struct {
        const char16_t* text;
        const char16_t* logged;
    } cases[] = {
        {u"hello \u4e2d\u6587", u"Error before: hello \u4e2d\u6587"},
        {u"{\"a\" 1}", u"Error before: 1}"},
        {u"[1,2", u"Error before:"},  // the logger drops trailing blanks
        {u"  tru", u"Error before: tru"},
    };
    for (const auto& c : cases) {
        LJSON doc;
        // Each case starts from a loaded document, to show that a failed load throws it away.
        ASSERT_TRUE(doc.Load("{\"old\":1}"));
        EXPECT_FALSE(doc.Load(c.text));
        const LLogRecord entry = OnlyEntry();
        EXPECT_EQ(entry.kind, 2);
        EXPECT_EQ(entry.source, u"LJSON::Load");
        // The logged text is "Error before: " plus the unparsed rest. In {"a" 1} the parser stops
        // at the 1 where a colon belongs, so the rest is "1}".
        EXPECT_EQ(entry.text, c.logged);
        EXPECT_EQ(S(doc.ToStringA()), "null");
        EXPECT_EQ(doc.GetType(), jtNull);
    }
    // The UTF-8 and ANSI loaders log the rest decoded from UTF-8 as well.
    LJSON doc;
    EXPECT_FALSE(doc.Load("x\xE4\xB8\xAD"));
    EXPECT_EQ(OnlyEntry().text, u"Error before: x\u4e2d");
    EXPECT_FALSE(doc.LoadAnsi("x\xD6\xD0"));
    EXPECT_EQ(OnlyEntry().text, u"Error before: x\u4e2d");
}

TEST_F(LJSONTest, TheLoggedRestIsCapped)
{
    LJSON doc;
    std::u16string chinese = u"x";
    for (int k = 0; k < 5000; ++k)
        chinese += u"\u4e2d";
    EXPECT_FALSE(doc.Load(chinese));
    std::u16string text = OnlyEntry().text;
    // A rest over 1000 UTF-16 units is cut to its first 1000 and given "...". Here that is "x"
    // followed by 999 copies of the character.
    EXPECT_EQ(text, u"Error before: " + chinese.substr(0, 1000) + u"...");

    std::u16string emoji = u"x";
    for (int k = 0; k < 1000; ++k)
        emoji += u"\U0001F600";
    EXPECT_FALSE(doc.Load(emoji));
    text = OnlyEntry().text;
    // Never half a surrogate pair: unit 999 would be a high surrogate.
    EXPECT_EQ(text, u"Error before: " + emoji.substr(0, 999) + u"...");

    const std::u16string exact = u"x" + std::u16string(999, u'y');
    EXPECT_FALSE(doc.Load(exact));
    // Exactly 1000 units are logged whole, with no "...".
    EXPECT_EQ(OnlyEntry().text, u"Error before: " + exact);
}

TEST_F(LJSONTest, ChildClearAndLoadWorkInPlace)
{
    LJSON doc;
    ASSERT_TRUE(doc.Load(R"({"a":{"b":1},"c":"text","d":7})"));
    LJSON* a = doc.Find("a");
    // Clear makes the child null in its place. The member keeps its key and the handle keeps
    // reaching the tree.
    a->Clear();
    EXPECT_EQ(S(doc.ToStringA()), R"({"a":null,"c":"text","d":7})");
    a->SetInt(5);  // still reaches the tree
    EXPECT_EQ(doc.Find("a"), a);
    EXPECT_EQ(S(doc.ToStringA()), R"({"a":5,"c":"text","d":7})");

    LJSON* c = doc.Find("c");
    c->Clear();
    EXPECT_EQ(U(c->AsString()), u"");  // the text went with the value
    LJSON* d = doc.Find("d");
    // Load on a child replaces only its value; the key and the cached handle stay.
    EXPECT_TRUE(d->Load("null"));
    EXPECT_EQ(d->AsInt(), 0);  // the old number went too
    EXPECT_TRUE(d->Load(u"[1,{\"e\":\"\u4e2d\"}]"));
    EXPECT_EQ(Exact(d->GetArrayItem(1)->Find("e")->AsString()), u"\u4e2d");
    EXPECT_TRUE(d->Load("\"new\""));
    EXPECT_EQ(S(doc.ToStringA()), R"({"a":5,"c":null,"d":"new"})");

    // A failed child load keeps what was parsed, in its place.
    EXPECT_FALSE(d->Load("[1,2,"));
    m_log.Take();
    EXPECT_EQ(S(doc.ToStringA()), R"({"a":5,"c":null,"d":[1,2,null]})");
    EXPECT_EQ(doc.Find("d"), d);
}

TEST_F(LJSONTest, StreamsAreReadFromTheirStartWithoutTheMark)
{
    const std::string text = R"({"a":"\u4e2d"})";
    for (const bool mark : {false, true}) {
        // Block size 0: the block holds exactly the bytes, with no NUL after
        // them, so a read past the end is seen by AddressSanitizer.
        LMemoryStream stream(0);
        if (mark)
            stream.Write("\xEF\xBB\xBF", 3);
        stream.Write(text.data(), static_cast<uint32_t>(text.size()));
        ASSERT_EQ(stream.GetCapacity(), stream.GetSize());
        // A position in the middle shows the load reads from the stream's start and puts the
        // position back afterwards.
        stream.SetPosition(2);
        LJSON doc;
        EXPECT_TRUE(doc.LoadFromStream(stream));
        EXPECT_EQ(U(doc.Find("a")->AsString()), u"\u4e2d");
        EXPECT_EQ(stream.GetPosition(), 2u);
    }
    LMemoryStream bad(0);
    // The rest after "[1," is logged, so the text reads "Error before: x".
    bad.Write("[1,x", 4);
    LJSON doc;
    EXPECT_FALSE(doc.LoadFromStream(bad));
    const LLogRecord entry = OnlyEntry();
    EXPECT_EQ(entry.source, u"LJSON::LoadFromStream");
    EXPECT_EQ(entry.text, u"Error before: x");
}

TEST_F(LJSONTest, SaveAndLoadFiles)
{
    LJSON doc;
    doc.Item("name")->SetString(u"\u5f20\u4e09");
    doc.Item("n")->SetInt(3);
    const std::u16string path = Wide(m_folder + "/doc.json");
    EXPECT_TRUE(doc.SaveToFile(path));
    // The file holds the compact UTF-8 text with no byte order mark and no trailing newline.
    EXPECT_EQ(jsontest::ReadFile(m_folder + "/doc.json"), "{\"name\":\"\xE5\xBC\xA0\xE4\xB8\x89\",\"n\":3}");
    LJSON back;
    EXPECT_TRUE(back.LoadFromFile(path));
    EXPECT_EQ(U(back.ToString()), U(doc.ToString()));

    EXPECT_FALSE(back.LoadFromFile(Wide(m_folder + "/missing.json")));
    // A missing file fails without a log record, unlike an empty text or one that is not JSON.
    EXPECT_TRUE(m_log.Take().empty());  // a missing file logs nothing

    LMemoryStream stream;
    stream.Write("ab", 2);
    // The save writes at the current position, after "ab", and the stream keeps those bytes.
    EXPECT_TRUE(doc.SaveToStream(stream));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.GetMemory()), stream.GetSize()),
              "ab{\"name\":\"\xE5\xBC\xA0\xE4\xB8\x89\",\"n\":3}");
    // The empty handle has nothing to save and returns false.
    EXPECT_FALSE(doc.Find("none")->SaveToStream(stream));
}

// A tree that cannot be printed saves nothing and says so: an existing file
// keeps its bytes and a stream its content.
TEST_F(LJSONTest, SavingATreeThatCannotPrintFailsAndWritesNothing)
{
    LJSON doc;
    doc.Item("a")->SetInt(1);
    // A kind above jtInt64 makes the printer refuse the whole tree, so every save below fails.
    doc.Item("b")->SetType(9);  // a kind the printer does not know
    const std::string file = m_folder + "/kept.json";
    {
        LJSON old;
        old.Item("old")->SetInt(7);
        ASSERT_TRUE(old.SaveToFile(Wide(file)));
    }
    EXPECT_FALSE(doc.SaveToFile(Wide(file)));
    EXPECT_EQ(jsontest::ReadFile(file), "{\"old\":7}");
    EXPECT_FALSE(doc.SaveToFile(Wide(m_folder + "/new.json")));
    EXPECT_FALSE(std::filesystem::exists(m_folder + "/new.json"));

    LMemoryStream stream;
    stream.Write("ab", 2);
    EXPECT_FALSE(doc.SaveToStream(stream));
    // Neither the stream's size nor its position moves on a failed save.
    EXPECT_EQ(stream.GetSize(), 2u);
    EXPECT_EQ(stream.GetPosition(), 2u);
}

// A node that borrows another node's text and children: writing through its
// handle gives it contents of its own and leaves the other node as it was
// (and leaks nothing, which the address sanitizer checks).
TEST_F(LJSONTest, WritesThroughABorrowingNodeLeaveTheBorrowedNodeAlone)
{
    struct Case {
        const char* original;
        // A captureless lambda in each case converts to this function pointer.
        void (*write)(LJSON&);
        const char* written;  // the borrowing node afterwards
    };
    const Case cases[] = {
        {"\"text\"", [](LJSON& j) { j.SetString("new"); }, "\"new\""},
        {"\"text\"", [](LJSON& j) { j.SetString(u"\u4e2d"); }, "\"\xE4\xB8\xAD\""},
        {"\"text\"", [](LJSON& j) { j.SetInt(5); }, "5"},
        {"{\"a\":1}", [](LJSON& j) { j.Item("b")->SetInt(2); }, "{\"a\":1,\"b\":2}"},
        {"{\"a\":1,\"b\":2}", [](LJSON& j) { j.RemoveItem("a"); }, "{\"b\":2}"},
        {"[1,2]", [](LJSON& j) { j.AddArrayItem()->SetInt(3); }, "[1,2,3]"},
        {"[1,2]", [](LJSON& j) { j.RemoveArrayItem(0); }, "[2]"},
        {"[1,2]", [](LJSON& j) { j.SetString("s"); }, "\"s\""},
        {"{\"a\":[1]}", [](LJSON& j) { j.Clear(); }, "null"},
        {"{\"a\":[1]}", [](LJSON& j) { ASSERT_TRUE(j.Load("[true]")); }, "[true]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        LJSONNode* root = JSONCreateObject();
        ASSERT_NE(root, nullptr);
        LJSONNode* original = JSONParse(c.original);
        ASSERT_NE(original, nullptr);
        JSONAddItemToObject(root, "source", original);
        // The root now holds the parsed node under "source" and a reference to that same node
        // under "ref".
        JSONAddItemReferenceToObject(root, "ref", original);
        // Made with new: it becomes the root's cached handle, which the tree
        // deletes with the root.
        LJSON* doc = new LJSON(root);
        LJSON* borrowing = doc->Find("ref");
        // The handle shows the jtIsReference bit in its type, so the case does write through a
        // borrowing node.
        ASSERT_NE(borrowing->GetType() & jtIsReference, 0);
        c.write(*borrowing);
        // "source" must still print its original text, while "ref" prints what the write left.
        EXPECT_EQ(S(doc->ToStringA()), std::string("{\"source\":") + c.original + ",\"ref\":" + c.written + "}");
        // Frees the whole tree, together with the cached handles, doc among them.
        JSONDelete(root);
    }
}

TEST_F(LJSONTest, PrintedForms)
{
    LJSON doc;
    doc.Item("a")->SetInt(1);
    EXPECT_EQ(U(doc.ToFormattedString()), u"{\n\t\"a\":\t1\n}");
    doc.Item("b")->SetString(u"\u4e2d\"\\/\x01");
    EXPECT_EQ(U(doc.ToString()), u"{\"a\":1,\"b\":\"\u4e2d\\\"\\\\/\\u0001\"}");
    EXPECT_EQ(S(doc.ToStringA()), "{\"a\":1,\"b\":\"\xE4\xB8\xAD\\\"\\\\/\\u0001\"}");
    doc.Find("a")->SetType(9);  // a kind the printer does not know
    // An unprintable tree gives empty texts from both printers.
    EXPECT_EQ(U(doc.ToString()), u"");
    EXPECT_EQ(S(doc.ToStringA()), "");
}

TEST_F(LJSONTest, DocumentBuiltLikePythonsPrintsThePythonText)
{
    LJSON doc;
    doc.Item("command")->SetInt(206);
    doc.Item("objectid")->SetString("A1");
    // A JSON text stored with SetString prints as an escaped string, not as nested JSON.
    doc.Item("data")->SetString(R"({"command":3,"a":[1,2]})");
    doc.Item(u"\u540d\u5b57")->SetString(u"\u5f20\u4e09");
    LJSON* list = doc.Item("list");
    list->AddArrayItem()->SetInt(1);
    list->AddArrayItem()->SetInt(-2);
    // 3000000000 is above the int range, so this value goes in through SetUInt.
    list->AddArrayItem()->SetUInt(3000000000u);
    list->AddArrayItem()->SetInt64(-4294967296LL);
    list->AddArrayItem()->SetInt64(9007199254740993LL);
    list->AddArrayItem()->SetBool(true);
    list->AddArrayItem()->SetBool(false);
    list->AddArrayItem();
    list->AddArrayItem()->SetArray();
    list->AddArrayItem()->SetType(jtObject);
    // Each Item on a missing key adds a null member, and the next Item makes that member an
    // object, building nested to c.
    LJSON* c = doc.Item("nested")->Item("a")->Item("b")->Item("c");
    c->AddArrayItem()->SetString("x");
    c->AddArrayItem()->SetString(u"y");
    c->AddArrayItem()->Item("z")->SetString(u"\U0001F600");
    doc.Item("nested")->Item("empty")->SetString("");
    doc.Item("controls")->SetString("\x01\x1f\t\n");
    // Compared byte for byte against Python's output for the same document.
    EXPECT_EQ(S(doc.ToStringA()), jsontest::ReadFile(jsontest::DataPath("json_python_built.json")));
    // And it reads back as the same document.
    LJSON back;
    // A round trip: the wide text parses back to a document that prints the same UTF-8.
    ASSERT_TRUE(back.Load(doc.ToString()));
    EXPECT_EQ(S(back.ToStringA()), S(doc.ToStringA()));
}

TEST_F(LJSONTest, WrappedNodesBelongToTheirTree)
{
    LJSONNode* root = JSONParse(R"({"a":1})");
    auto* handle = new LJSON(root);
    // Wrapping a node with new records that handle in the node's owner field.
    EXPECT_EQ(root->owner, handle);
    {
        // A second wrapper reads the node but does not replace its owner.
        LJSON second(root);  // the node keeps its first handle
        EXPECT_EQ(root->owner, handle);
        EXPECT_EQ(second.Find("a")->AsInt(), 1);
    }
    // A wrapped node is loaded in place, like a child.
    EXPECT_TRUE(handle->Load("[2]"));
    EXPECT_EQ(root->kind, jtArray);
    // Deleting the node also deletes the handle it owns, so the handle is never deleted here.
    JSONDelete(root);  // deletes the handle as well (AddressSanitizer checks it)
    // Wrapping null gives an invalid handle.
    EXPECT_TRUE(LJSON(nullptr).IsInvalid());
}

TEST_F(LJSONTest, RemovedAndReloadedNodesTakeTheirHandlesAlong)
{
    LJSON doc;
    ASSERT_TRUE(doc.Load(R"({"a":{"b":[1,2,{"c":3}]},"d":4})"));
    // Caches handles deep in the tree, so the removal and the reload below must dispose of them
    // along with their nodes.
    doc.Find("a")->Find("b")->GetArrayItem(2)->Find("c");
    doc.Find("d");
    EXPECT_TRUE(doc.RemoveItem("a"));
    EXPECT_TRUE(doc.Load(R"({"x":[{"y":1}]})"));
    doc.Find("x")->GetArrayItem(0)->Find("y")->SetInt(2);
    doc.Find("x")->Clear();
    // Item on the new array element turns it into an object holding a null "w".
    doc.Item("z")->AddArrayItem()->Item("w");
    EXPECT_TRUE(doc.Find("z")->RemoveArrayItem(0));
    doc.Clear();
    EXPECT_EQ(S(doc.ToStringA()), "null");
}

TEST_F(LJSONTest, EnsureKeys)
{
    LJSON doc;
    ASSERT_TRUE(doc.Load(R"({"a":null,"b":5})"));
    // The list splits at commas into "A", " b ", "", "c" and "  ". Blank pieces are skipped, and
    // trailing blanks are cut but leading ones kept, so " b" is a new key. "A" matches "a" by case
    // and its null becomes "".
    doc.EnsureKeys(u"A, b ,,c,  ");
    EXPECT_EQ(S(doc.ToStringA()), R"({"a":"","b":5," b":"","c":""})");
}

TEST_F(LJSONTest, DumpLogsOneLineAMember)
{
    LJSON doc;
    ASSERT_TRUE(doc.Load(R"({"f":false,"t":true,"n":null,"i":5,"s":"x","d":2.5,"l":4294967296,)"
                         R"("arr":[1,{"k":"v"}],"o":{"p":1}})"));
    // Null members such as "n" give no line. A double shows four decimals, and a number beyond the
    // int range is tagged int64. Array elements log as "- array[i]", and members nested inside get
    // " | " after the prefix.
    doc.Dump(u">");
    const std::vector<std::u16string> expected = {
        u">f : false (bool)",
        u">t : true (bool)",
        u">i : 5 (number)",
        u">s : x (string)",
        u">d : 2.5000 (double)",
        u">l : 4294967296 (int64)",
        u">arr : (array)",
        u">- array[0]",
        u">- array[1]",
        u"> | k : v (string)",
        u">o : (object)",
        u"> | p : 1 (number)",
    };
    std::vector<std::u16string> lines;
    for (const LLogRecord& r : m_log.Take()) {
        // Dump records carry kind 0 and an empty source, unlike the load failures.
        EXPECT_EQ(r.kind, 0);
        EXPECT_EQ(r.source, u"");
        lines.push_back(r.text);
    }
    EXPECT_EQ(lines, expected);
}

TEST_F(LJSONTest, AssignMergesFromASnapshot)
{
    LJSON numbers;
    ASSERT_TRUE(numbers.Load("[1,2]"));
    LJSON copy;
    copy.Assign(numbers);
    EXPECT_EQ(S(copy.ToStringA()), "[1,2]");
    // The assigned elements report type jtInt64.
    EXPECT_EQ(copy.GetArrayItem(0)->GetType(), jtInt64);

    LJSON target;
    ASSERT_TRUE(target.Load(R"({"a":1,"keep":true})"));
    LJSON source;
    ASSERT_TRUE(source.Load(R"({"A":"x","b":[1.5,{"c":null}],"e":[],"o":{},"n":null,"f":false})"));
    // "A" merges into the existing "a", keeping the target's spelling of the key, and "keep"
    // stays. The new members follow in source order, with 1.5 printed as 1.500000.
    target.Assign(source);
    EXPECT_EQ(S(target.ToStringA()),
              R"({"a":"x","keep":true,"b":[1.500000,{"c":null}],"e":[],"o":{},"n":null,"f":false})");

    // Into itself, and into its own subtree: both end.
    numbers.Assign(numbers);
    // The source is read from a snapshot taken first, so self-assignment appends the two elements
    // once and stops: [1,2,1,2].
    EXPECT_EQ(S(numbers.ToStringA()), "[1,2,1,2]");
    LJSON tree;
    ASSERT_TRUE(tree.Load(R"({"a":{"b":1}})"));
    // "a" receives a copy of the tree as it was before the merge, nested one level, rather than
    // growing without end.
    tree.Find("a")->Assign(tree);
    EXPECT_EQ(S(tree.ToStringA()), R"({"a":{"b":1,"a":{"b":1}}})");
    // Assigning from the empty handle changes nothing.
    tree.Assign(*tree.Find("missing"));
    EXPECT_EQ(S(tree.ToStringA()), R"({"a":{"b":1,"a":{"b":1}}})");
}

class LJSONThreadTest : public jsontest::DocumentTest {};

TEST_F(LJSONThreadTest, ThreadsLoadBadTextsAndLogTheirOwnRest)
{
    // Atomics, because each worker stores its own thread id and the main thread reads both after
    // join.
    std::atomic<DWORD> ids[2] = {0, 0};
    const auto worker = [&ids](int index, const char16_t* text) {
        ids[index] = GetCurrentThreadId();
        for (int k = 0; k < 200; ++k) {
            LJSON doc;
            doc.Load(text);
            doc.Find("missing")->Find("deeper")->AsInt();
        }
    };
    std::thread a(worker, 0, u"[1,2,first thread]");
    std::thread b(worker, 1, u"{\"k\" second thread}");
    a.join();
    b.join();
    int counts[2] = {0, 0};
    for (const LLogRecord& r : m_log.Take()) {
        // Records are sorted by thread id. Each thread's 200 failures must log only its own rest,
        // never the other thread's.
        if (r.threadId == ids[0]) {
            // In "[1,2,first thread]" the parser stops at "first", so the rest logged is "first
            // thread]".
            EXPECT_EQ(r.text, u"Error before: first thread]");
            ++counts[0];
        } else if (r.threadId == ids[1]) {
            EXPECT_EQ(r.text, u"Error before: second thread}");
            ++counts[1];
        }
    }
    EXPECT_EQ(counts[0], 200);
    EXPECT_EQ(counts[1], 200);
}

}  // namespace
