// The binary reader of value lists without its log entry, for the public
// reader and for tests that feed it many malformed payloads.
#pragma once

#include <string>

class LMemoryStream;
class LVariantList;

// Reads as VariantListFromStream does and returns a description of the first
// malformed record met, or the empty text when everything was well formed.
std::u16string DecodeVariantRecords(LMemoryStream& stream, LVariantList& list);
