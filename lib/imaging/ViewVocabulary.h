// The fixed vocabularies of the image viewer, each a constant table with a
// lookup in both directions: the modality of a DICOM SOP Class UID, the DICOM
// modality codes, the mammography view names, the patient-orientation
// letters, the names of the LShiftState members and the byte sizes of the
// numeric element types. Lookups scan a table from its start and take the
// first match.
#pragma once

#include "lib/base/text/LString.h"

// Modality numbers run from 0 to 52; this one stands for no known modality.
constexpr int kNoModality = 53;
// The not-found result of the view and orientation lookups.
constexpr int kNoMammoView = 6;
constexpr int kNoOrientation = 6;

// The modality of a SOP Class UID (compared upper-cased, byte for byte);
// kNoModality for a UID outside the table.
int ModalityFromSOPClassUID(const LStringA& uid);
// The first code of a modality number (26 gives "DX"); "SC" for a number
// outside the table.
LStringA ModalityToCode(int modality);
// The modality number of a code, compared upper-cased ("DR" also gives 26);
// kNoModality for an unknown code.
int ModalityFromCode(const LStringA& code);

// "R/CC", "L/CC", "R/MLO", "L/MLO", "R/ML", "L/ML" for 0..5; "" otherwise.
LStringA MammoViewName(int view);
// The number of a view name, compared upper-cased; kNoMammoView otherwise.
int MammoViewFromName(const LStringA& name);

// "H", "F", "R", "L", "A", "P" for 0..5; "" otherwise.
LStringA OrientationLetter(int orientation);
// The number of an orientation letter, compared upper-cased; kNoOrientation
// otherwise.
int OrientationFromLetter(const LStringA& letter);

// "ssShift" .. "ssDouble" for the LShiftState bits 0..7; "" otherwise.
LStringA ShiftStateName(int bit);

// The byte size of the numeric element type with index 0..6 (1, 2, 2, 4, 4,
// 8, 8); 0 for any other index.
int ValueTypeSize(int typeIndex);
