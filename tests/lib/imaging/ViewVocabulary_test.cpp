/*
 * Checks the ViewVocabulary lookup tables in both directions. Number to text gives a fixed
 * fallback text for numbers outside a table. Text to number gives the table's kNo constant for a
 * miss. Two helpers drive most tables: ExpectNumbersToTexts walks every row index and then some
 * outside numbers, and ExpectTextsToNumbers feeds each row's text back before extra cases for
 * letter case, blanks and near misses. Words turns a space-separated list into the expected rows,
 * so a word's position in that list is its number.
 */
#include "lib/imaging/ViewVocabulary.h"

#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The shared start of every UID in the modality cases; only the suffixes after it vary.
const std::string kStoragePrefix = "1.2.840.10008.5.1.4.1.1";

TEST(ViewVocabularyTest, ModalityFromSOPClassUID)
{
    struct Case {
        std::string uid;
        int modality;
    };
    // Several suffixes share a number: .6 and .6.1 both give 4, and .12.1 and .12.1.1 both give
    // 18.
    const Case cases[] = {
        // Every row of the table, in its order.
        {kStoragePrefix + ".1", 0},
        {kStoragePrefix + ".2", 1},
        {kStoragePrefix + ".4", 2},
        {kStoragePrefix + ".5", 3},
        {kStoragePrefix + ".6", 4},
        {kStoragePrefix + ".6.1", 4},
        {kStoragePrefix + ".77.1.1", 10},
        {kStoragePrefix + ".77.1.1.1", 10},
        {kStoragePrefix + ".12.1", 18},
        {kStoragePrefix + ".12.1.1", 18},
        {kStoragePrefix + ".12.2", 19},
        {kStoragePrefix + ".1.1", 26},
        {kStoragePrefix + ".1.1.1", 26},
        {kStoragePrefix + ".1.2", 27},
        {kStoragePrefix + ".1.2.1", 27},
        {kStoragePrefix + ".1.3", 28},
        {kStoragePrefix + ".1.3.1", 28},
        {kStoragePrefix + ".128", 14},
        // Not in the table: whole texts are compared, never prefixes.
        {kStoragePrefix + ".7", kNoModality},
        {kStoragePrefix, kNoModality},
        {kStoragePrefix + ".6.1.1", kNoModality},
        {kStoragePrefix + ".12", kNoModality},
        {kStoragePrefix + ".2 ", kNoModality},
        {" " + kStoragePrefix + ".2", kNoModality},
        {"", kNoModality},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModalityFromSOPClassUID(LStringA(c.uid.c_str())), c.modality) << "'" << c.uid << "'";
    }

    // A UID value padded with a NUL to an even length, as stored in a file:
    // texts compare as C strings, so the padding does not count.
    const std::string padded = kStoragePrefix + ".2" + std::string(1, '\0');
    EXPECT_EQ(ModalityFromSOPClassUID(LStringA(padded.data(), static_cast<int>(padded.size()))), 1);
}

struct TextCase {
    const char* text;
    int number;
};

// Numbers 0 to rows.size() - 1 give the rows' texts, the others notFound.
void ExpectNumbersToTexts(LStringA (*toText)(int), const std::vector<std::string>& rows,
                          std::initializer_list<int> outside, const std::string& notFound)
{
    // Indices are checked from 0 upward, so rows must be listed in table order.
    for (int n = 0; n < static_cast<int>(rows.size()); ++n) {
        EXPECT_EQ(std::string(toText(n)), rows[n]) << n;
    }
    for (int n : outside) {
        EXPECT_EQ(std::string(toText(n)), notFound) << n;
    }
}

// Each row's text gives its number; then the further cases.
void ExpectTextsToNumbers(int (*fromText)(const LStringA&), const std::vector<std::string>& rows,
                          std::initializer_list<TextCase> cases)
{
    // Rows are exact copies of the table texts, so this loop tests exact matches; letter case and
    // near misses belong in cases.
    for (int n = 0; n < static_cast<int>(rows.size()); ++n) {
        EXPECT_EQ(fromText(LStringA(rows[n].c_str())), n) << rows[n];
    }
    for (const TextCase& c : cases) {
        // c.text, a C string, is passed where an LStringA is expected and is converted there.
        EXPECT_EQ(fromText(c.text), c.number) << "'" << c.text << "'";
    }
}

// Splits with operator>>, which skips any run of whitespace, so line breaks and double spaces in
// the lists do not matter.
std::vector<std::string> Words(const char* text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

TEST(ViewVocabularyTest, ModalityCodesBothWays)
{
    // By number, 0 to 52; number 26 has a second code, "DR".
    const std::vector<std::string> codes =
        Words("CR CT MR NM US OT BI CD DD DG ES LS MA MS PT RG ST TG XA RF RTIMAGE RTDOSE RTSTRUCT RTPLAN RTRECORD HC "
              "DX MG IO PX GM SM XC PR AU ECG EPS HD SR IVUS DS CF DF VF AS CS EC LP FA CP DM FS KO");
    ASSERT_EQ(codes.size(), 53u);
    ExpectNumbersToTexts(ModalityToCode, codes, {53, 54, -1, INT_MIN, INT_MAX}, "SC");
    // Matching ignores letter case, so "ct", "Ct" and "rtStruct" (number 22) all match. It does
    // not trim blanks or accept a shortened or lengthened code such as "C" or "RTIMAGES". The two
    // non-ASCII bytes miss as well.
    ExpectTextsToNumbers(ModalityFromCode,
                         codes,
                         {
                             {"DR", 26},
                             {"ct", 1},
                             {"Ct", 1},
                             {"dr", 26},
                             {"rtStruct", 22},
                             {"SC", kNoModality},  // the not-found code is not in the table
                             {"", kNoModality},
                             {"CT ", kNoModality},
                             {" CT", kNoModality},
                             {"C", kNoModality},
                             {"RTIMAGES", kNoModality},
                             {"\xD6\xD0", kNoModality},
                         });
}

TEST(ViewVocabularyTest, MammoViewsBothWays)
{
    // Six names, numbered 0 to 5; the out-of-range numbers give an empty name.
    const std::vector<std::string> names = Words("R/CC L/CC R/MLO L/MLO R/ML L/ML");
    ExpectNumbersToTexts(MammoViewName, names, {6, 7, -1, INT_MIN}, "");
    // As with codes, letter case is ignored, so "r/Cc" gives 0, but the slash and every letter are
    // required.
    ExpectTextsToNumbers(MammoViewFromName,
                         names,
                         {
                             {"l/mlo", 3},
                             {"r/Cc", 0},
                             {"L/MLO ", kNoMammoView},  // a trailing blank is not trimmed
                             {" L/MLO", kNoMammoView},
                             {"L/M", kNoMammoView},
                             {"LMLO", kNoMammoView},
                             {"", kNoMammoView},
                         });
}

TEST(ViewVocabularyTest, OrientationLettersBothWays)
{
    // Six one-letter names. "HF" misses instead of matching its first letter.
    const std::vector<std::string> letters = Words("H F R L A P");
    ExpectNumbersToTexts(OrientationLetter, letters, {6, -3, -1, 100}, "");
    ExpectTextsToNumbers(OrientationFromLetter,
                         letters,
                         {
                             {"h", 0},
                             {"p", 5},
                             {"HF", kNoOrientation},
                             {"L ", kNoOrientation},
                             {"", kNoOrientation},
                             {"X", kNoOrientation},
                         });
}

TEST(ViewVocabularyTest, ShiftStateNames)
{
    // Eight names, numbered 0 to 7; only the number-to-name direction is checked.
    ExpectNumbersToTexts(
        ShiftStateName, Words("ssShift ssAlt ssCtrl ssLeft ssRight ssMiddle ssWheel ssDouble"), {8, -1, INT_MAX}, "");
}

TEST(ViewVocabularyTest, ValueTypeSizeIsZeroOutsideItsTable)
{
    // Expected sizes for numbers 0 to 6; each sampled number outside that range gives 0.
    const int sizes[] = {1, 2, 2, 4, 4, 8, 8};
    for (int n = 0; n < 7; ++n) {
        EXPECT_EQ(ValueTypeSize(n), sizes[n]) << n;
    }
    for (int n : {7, 8, -1, INT_MIN, INT_MAX}) {
        EXPECT_EQ(ValueTypeSize(n), 0) << n;
    }
}

}  // namespace
