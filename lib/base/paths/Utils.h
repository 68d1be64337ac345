// The lowest utility functions: error texts, existence tests, taking paths
// apart and putting them together, the application's own file name and the
// time-based 64-bit identifier. None of them logs or throws; a failed system
// call gives the neutral result stated below.
//
// Paths split at both '/' and '\'; '/' is the native separator. Paths reach
// the system through ToSystemPath (SystemPath.h).
#pragma once

#include "lib/base/text/LString.h"
#include "platform/win32/types/Types.h"

#include <cstdint>

// "(code)" followed by the English text of a Win32 error code (the codes the
// platform layer stores as the last error, errno values mapped first);
// "(code)" alone for a code without a text. The code
// is written as a signed number, so 0x80000005 gives "(-2147483643)". Code 0
// gives the empty text. At most 254 characters of text.
LStringW SysErrorMessage(DWORD code);
// The same text as narrow (ASCII) text.
LStringA SysErrorMessageA(DWORD code);

// True when the path names something: a file, a directory, or any other entry
// (a dangling symbolic link included). With '*' or '?' in its last component,
// true when any entry of that directory matches (Wildcard.h). False for an
// empty or blank path, for a path that ends in a separator, and for a path
// the system boundary refuses.
bool FileExists(const LStringW& path);
// True when the path names a directory (symbolic links followed; a trailing
// separator is allowed). False for an empty or blank path.
bool DirectoryExists(const LStringW& path);

// The path with trailing blanks removed and one separator appended unless it
// already ends in one: the style of its last separator, '/' when it has none.
// The empty text stays empty.
LStringW IncludeTrailingBackslash(const LStringW& path);
// The text after the last separator; the whole text when there is none.
LStringW ExtractFileName(const LStringW& path);
// The text after the last '.' of the whole text (also when it lies in a
// directory name), without the dot; empty when there is no dot.
LStringW ExtractFileExt(const LStringW& path);
// The text before the last separator; empty when there is none.
LStringW ExtractFilePath(const LStringW& path);
// "X:" when the path starts with an ASCII letter and ':'; else empty (so every
// native path has no drive).
LStringW ExtractFileDrive(const LStringW& path);
// The path with everything from its last '.' replaced by ext (given with its
// dot), or with ext appended when there is no dot. An empty ext removes the
// extension and its dot.
LStringW ChangeFileExt(const LStringW& path, const LStringW& ext);

// The full path of the running executable. When the utility library is
// loaded as a shared object of its own ("libSysUtils.so") from another
// directory, the executable's file name beside that object instead.
LStringW GetApplicationFileName();
// The decision of GetApplicationFileName on given paths: exePath when both
// directories are equal (ignoring ASCII case, after removing "\\?\" from the
// module's directory), else the module's directory, '/', and the
// executable's file name.
LStringW ApplicationFileNameBeside(const LStringW& exePath, const LStringW& modulePath);

// A 64-bit identifier: the upper half days * 2048 + hour * 60 + minute of the
// current local time, days counted from 2005-01-01 00:00 (truncated toward
// zero; hour and minute -1 each when the current time is not valid), in
// 32-bit arithmetic; the lower half Data1 of a new random GUID.
uint64_t GenerateTimeId();
