/*
 * Checks incoming DevTools text cheaply before the LJSON parser sees it, then offers lookups of
 * object members and string members that accept a null node, plus conversions between UTF-8
 * std::string and the wide string types. ParseProtocolMessage runs its checks from cheapest to
 * dearest: the first non-blank character, then one scan for nesting depth, and only then the full
 * parse.
 */
#include "engine/devtools/ProtocolMessage.h"

namespace cef::detail {

namespace {

// The deepest nesting of arrays and objects outside strings; stops counting
// once limit is passed.
int NestingDepth(const std::string& text, int limit)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // A backslash skips the character after it, so an escaped quote does not end the
            // string, and brackets inside strings are never counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > deepest) {
                deepest = depth;
                // Returning as soon as the limit is passed stops the scan early: with limit 32,
                // the 33rd open bracket returns 33 at once.
                if (deepest > limit)
                    return deepest;
            }
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

bool ParseProtocolMessage(const std::string& text, LJSON& doc, std::string* why)
{
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos || text[start] != '{') {
        *why = "not a JSON object";
        return false;
    }
    // The depth scan runs before Load, so the parser never sees more than kMaxProtocolDepth
    // levels.
    if (NestingDepth(text, kMaxProtocolDepth) > kMaxProtocolDepth) {
        *why = "nested too deeply";
        return false;
    }
    // The type is checked again after the parse, so only a whole object is accepted.
    if (!doc.Load(text.c_str()) || doc.GetType() != jtObject) {
        *why = "not JSON";
        return false;
    }
    return true;
}

LJSON* Member(LJSON* node, const char* key)
{
    if (node == nullptr || (node->GetType() & 0xFF) != jtObject)
        return nullptr;
    LJSON* member = node->Find(key);
    return member->IsInvalid() ? nullptr : member;
}

CefString StringMember(LJSON* node, const char* key)
{
    LJSON* member = Member(node, key);
    if (member == nullptr || (member->GetType() & 0xFF) != jtString)
        return CefString();
    return member->AsString();
}

std::string ToUtf8(const CefString& text) { return LStringW(text).ToUTF8(); }

LStringW FromUtf8(const std::string& text)
{
    LStringW wide;
    // Empty input gives an empty LStringW without calling FromUTF8.
    if (!text.empty())
        wide.FromUTF8(text.data(), static_cast<int>(text.size()));
    return wide;
}

}  // namespace cef::detail
