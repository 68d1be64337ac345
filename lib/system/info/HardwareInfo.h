// The hardware inventory as text, and the machine code made from it.
#pragma once

#include "lib/base/text/LString.h"

#include <cstdint>

class LStream;

// Runs the class blocks whose keys the upper-cased query holds, in this
// order: "WIN32_BASEBOARD", "WIN32_COMPUTERSYSTEMPRODUCT", "FROM WIN32_BIOS",
// "WIN32_VIDEOCONTROLLER", "WIN32_PROCESSOR". Only the plain form "select *
// from <class>" is answered (any letter case and blanks): a property list or
// a WHERE clause gives "". Each
// object's non-empty listed properties are logged as information entries
// (label and value, empty source) when log level 2 is enabled, and the
// marked ones are collected; the BIOS block also takes the BIOS date, and
// when the DMI source is missing it logs "错误：无法查询BIOS日期有关的注册表信息"
// and the whole result is "". The result is the collected values, each
// followed by CR LF, in code page 54936; "" when the system root cannot be
// opened.
LStringA GetHardwareInfoText(const LStringW& query);

// The machine code: the checksum (Checksum.h) of a fixed prefix character
// followed by the distinct lines of the processor, base board, BIOS and
// computer-system-product inventories, sorted, each followed by CR LF. Kept
// for the process once it is not 0; a 0 is returned and computed again at
// the next call.
uint32_t GetWmiInfo();

// The prefix character of the machine code's text. Fixed for all builds:
// codes are comparable only between builds with the same prefix.
constexpr char kMachineCodePrefix = 'Q';

// Replaces the checksum GetWmiInfo takes (null restores GenerateCRC32), and
// forgets a cached code; for tests.
void SetMachineCodeChecksumForTesting(uint32_t (*checksum)(LStream* stream, uint64_t count));
