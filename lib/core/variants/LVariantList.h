// Lists of variant values and their two serial forms.
//
// The binary form is the parameter part of channel commands: one record per
// value, a 16-bit little-endian tag (the value's GetType) followed by the
// payload of that type, with no count, header or terminator. Types without a
// payload (empty, null, currency, error codes, VT_INT, kind-less VT_VARIANT,
// objects, arrays) are not written at all.
//
// The text form is for diagnostics: NAME=field|field; per value, nothing
// escaped, readable back into a list (with the type changes the reader
// documents).
#pragma once

#include "lib/core/variants/LVariant.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

class LMemoryStream;

// An owning, ordered list of values; appending copies the value.
class LVariantList : public std::vector<LVariant> {
public:
    using std::vector<LVariant>::vector;
};

// The names of the text form, in their fixed order. A constant table, so a
// list written during static initialisation sees it complete.
inline constexpr std::array<std::u16string_view, 13> ValueTypeNames = {
    u"INTEGER",
    u"SHORT",
    u"WORD",
    u"CHAR",
    u"BYTE",
    u"FLOAT",
    u"STRING",
    u"RECT",
    u"POINT",
    u"SIZE",
    u"IMAGEUID",
    u"3DPOINT",
    u"2DLINE",
};

// out = the text form of the list (empty when no value has an entry).
// Integers, booleans and the unsigned and 64-bit types are INTEGER, floats
// and decimals FLOAT, texts and dates STRING; the geometry kinds and the
// identifier have their own names.
void VariantListToText(const LVariantList& list, std::u16string& out);

// The list is emptied, then filled from the text. Entries are split at ';',
// names at the first '=' and fields at '|'; names are matched ignoring ASCII
// case, unknown ones skipped. INTEGER and CHAR give VT_I4 (CHAR the low 8
// bits sign-extended), SHORT VT_I2, WORD VT_UI2, BYTE VT_UI1, FLOAT VT_R4,
// STRING VT_BSTR (also for dates); the geometry kinds and the identifier take
// one value per whole group of fields (one from the fields present when
// there are fewer).
void VariantListFromText(const char16_t* text, LVariantList& list);
void VariantListFromText(const std::u16string& text, LVariantList& list);

// Appends the binary form of the list at the stream's position; the
// position advances and the stream grows as needed.
void VariantListToStream(const LVariantList& list, LMemoryStream& stream);

// Reads records from the stream's position to its end and appends their
// values (the list is not emptied first). Input from another process is
// taken as it comes: nothing is read outside the stream, lengths are clipped
// to the bytes present before anything is allocated, a decimal record always
// gives a VT_DECIMAL value, unknown tags are skipped, and a fixed-size record
// cut short by the end appends nothing and ends the reading. Never throws on
// malformed input; the first malformed record of a call is logged. The
// position ends after the last record read. Texts lose trailing blanks and
// NULs; numeric records keep their type code, dates and texts come back as
// VT_DATE and VT_BSTR.
void VariantListFromStream(LMemoryStream& stream, LVariantList& list);
