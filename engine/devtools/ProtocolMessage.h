// Reading and writing the DevTools protocol's JSON messages.
//
// Incoming messages come from Chromium but carry what pages put in them, so
// they are checked before the JSON parser sees them: the size is bounded by
// the pipe, the nesting depth here, and the top level must be an object.
#pragma once

#include "lib/core/json/LJSON.h"
#include "engine/CefBase.h"

#include <string>

namespace cef::detail {

// Deeper messages are refused; the protocol's own nest a few levels.
constexpr int kMaxProtocolDepth = 32;

// Parses text into doc. False with *why set when the text is too deep, is
// not an object, or is not JSON.
bool ParseProtocolMessage(const std::string& text, LJSON& doc, std::string* why);

// The member of an object node; nullptr when node is not an object or has no
// such member. (LJSON::Find would turn a node of another kind into an object.)
LJSON* Member(LJSON* node, const char* key);

// The member's text when it is a string, else "".
CefString StringMember(LJSON* node, const char* key);

std::string ToUtf8(const CefString& text);
LStringW FromUtf8(const std::string& text);

}  // namespace cef::detail
