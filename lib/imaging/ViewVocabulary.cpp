/*
 * Maps the viewer's fixed numbers to their text forms and back, using constant tables of number
 * and text pairs. TextOf gives the text for a number and NumberOf gives the number for a text.
 * Both go through FindFirst, a scan in declaration order, so where a number or a text appears
 * twice the earlier entry wins. Text lookups upper-case the input before comparing. ValueTypeSize
 * is a bounds-checked array read and uses no table scan.
 */
#include "lib/imaging/ViewVocabulary.h"

#include <iterator>

namespace {

// A number and its text. Several tables list one number more than once, so the number is not a
// unique key.
struct Entry {
    int number;
    const char* text;
};

// Every UID below starts with the prefix of the image storage classes,
// 1.2.840.10008.5.1.4.1.1.
constexpr Entry kSOPClassModalities[] = {
    {0, "1.2.840.10008.5.1.4.1.1.1"},
    {1, "1.2.840.10008.5.1.4.1.1.2"},
    {2, "1.2.840.10008.5.1.4.1.1.4"},
    {3, "1.2.840.10008.5.1.4.1.1.5"},
    {4, "1.2.840.10008.5.1.4.1.1.6"},
    {4, "1.2.840.10008.5.1.4.1.1.6.1"},
    {10, "1.2.840.10008.5.1.4.1.1.77.1.1"},
    {10, "1.2.840.10008.5.1.4.1.1.77.1.1.1"},
    {18, "1.2.840.10008.5.1.4.1.1.12.1"},
    {18, "1.2.840.10008.5.1.4.1.1.12.1.1"},
    {19, "1.2.840.10008.5.1.4.1.1.12.2"},
    {26, "1.2.840.10008.5.1.4.1.1.1.1"},
    {26, "1.2.840.10008.5.1.4.1.1.1.1.1"},
    {27, "1.2.840.10008.5.1.4.1.1.1.2"},
    {27, "1.2.840.10008.5.1.4.1.1.1.2.1"},
    {28, "1.2.840.10008.5.1.4.1.1.1.3"},
    {28, "1.2.840.10008.5.1.4.1.1.1.3.1"},
    {14, "1.2.840.10008.5.1.4.1.1.128"},
};

// Number 26 has two codes; "DX" comes first, so it is the one a number maps to.
constexpr Entry kModalityCodes[] = {
    {0, "CR"},      {1, "CT"},        {2, "MR"},      {3, "NM"},        {4, "US"},  {5, "OT"},    {6, "BI"},
    {7, "CD"},      {8, "DD"},        {9, "DG"},      {10, "ES"},       {11, "LS"}, {12, "MA"},   {13, "MS"},
    {14, "PT"},     {15, "RG"},       {16, "ST"},     {17, "TG"},       {18, "XA"}, {19, "RF"},   {20, "RTIMAGE"},
    {21, "RTDOSE"}, {22, "RTSTRUCT"}, {23, "RTPLAN"}, {24, "RTRECORD"}, {25, "HC"}, {26, "DX"},   {26, "DR"},
    {27, "MG"},     {28, "IO"},       {29, "PX"},     {30, "GM"},       {31, "SM"}, {32, "XC"},   {33, "PR"},
    {34, "AU"},     {35, "ECG"},      {36, "EPS"},    {37, "HD"},       {38, "SR"}, {39, "IVUS"}, {40, "DS"},
    {41, "CF"},     {42, "DF"},       {43, "VF"},     {44, "AS"},       {45, "CS"}, {46, "EC"},   {47, "LP"},
    {48, "FA"},     {49, "CP"},       {50, "DM"},     {51, "FS"},       {52, "KO"},
};

constexpr Entry kMammoViews[] = {
    {0, "R/CC"},
    {1, "L/CC"},
    {2, "R/MLO"},
    {3, "L/MLO"},
    {4, "R/ML"},
    {5, "L/ML"},
};

constexpr Entry kOrientationLetters[] = {
    {0, "H"},
    {1, "F"},
    {2, "R"},
    {3, "L"},
    {4, "A"},
    {5, "P"},
};

constexpr Entry kShiftStateNames[] = {
    {0, "ssShift"},
    {1, "ssAlt"},
    {2, "ssCtrl"},
    {3, "ssLeft"},
    {4, "ssRight"},
    {5, "ssMiddle"},
    {6, "ssWheel"},
    {7, "ssDouble"},
};

// Read by direct index rather than scanned, so the position in the array is the type index.
constexpr int kValueTypeSizes[] = {1, 2, 2, 4, 4, 8, 8};

// The first entry that satisfies match, or null.
template <std::size_t N, class Match>
const Entry* FindFirst(const Entry (&table)[N], Match match)
{
    // The range-for walks the table in declaration order. That order is what lets the first of two
    // entries with the same number or text win.
    for (const Entry& entry : table) {
        if (match(entry)) {
            return &entry;
        }
    }
    return nullptr;
}

// The text of the first entry with this number, or notFound.
template <std::size_t N>
LStringA TextOf(const Entry (&table)[N], int number, const char* notFound)
{
    // The match compares the number alone. In kModalityCodes, 26 stops at "DX" and never reaches
    // "DR".
    const Entry* found = FindFirst(table, [number](const Entry& entry) { return entry.number == number; });
    return LStringA(found != nullptr ? found->text : notFound);
}

// The number of the first entry whose text equals the upper-cased text, or
// notFound. The table texts are stored upper-cased already (the mixed-case
// shift-state names are never looked up by text).
template <std::size_t N>
int NumberOf(const Entry (&table)[N], const LStringA& text, int notFound)
{
    // The input is upper-cased once before the scan, so each entry costs one comparison, and the
    // caller's string is left as it was.
    const LStringA upper = text.Upper();
    // A match needs the whole text to be equal, not just a prefix. For a SOP Class UID, which is
    // digits and dots, upper-casing leaves the input unchanged, so the comparison is exact.
    const Entry* found = FindFirst(table, [&upper](const Entry& entry) { return upper == entry.text; });
    return found != nullptr ? found->number : notFound;
}

}  // namespace

// Both "1.2.840.10008.5.1.4.1.1.6" and "1.2.840.10008.5.1.4.1.1.6.1" give 4. A UID with any extra
// suffix gives kNoModality.
int ModalityFromSOPClassUID(const LStringA& uid) { return NumberOf(kSOPClassModalities, uid, kNoModality); }

// "SC" appears in no table entry, so passing the result to ModalityFromCode gives kNoModality and
// not the number it came from.
LStringA ModalityToCode(int modality) { return TextOf(kModalityCodes, modality, "SC"); }

// Upper-casing lets "dr" and "Dr" match too; both give 26.
int ModalityFromCode(const LStringA& code) { return NumberOf(kModalityCodes, code, kNoModality); }

LStringA MammoViewName(int view) { return TextOf(kMammoViews, view, ""); }

int MammoViewFromName(const LStringA& name) { return NumberOf(kMammoViews, name, kNoMammoView); }

LStringA OrientationLetter(int orientation) { return TextOf(kOrientationLetters, orientation, ""); }

int OrientationFromLetter(const LStringA& letter) { return NumberOf(kOrientationLetters, letter, kNoOrientation); }

LStringA ShiftStateName(int bit) { return TextOf(kShiftStateNames, bit, ""); }

int ValueTypeSize(int typeIndex)
{
    // Negative indices are rejected by the first test. The bound comes from std::size, so it
    // follows the array's length. Index 7 gives 0.
    if (typeIndex < 0 || typeIndex >= static_cast<int>(std::size(kValueTypeSizes))) {
        return 0;
    }
    return kValueTypeSizes[typeIndex];
}
