// Packing and unpacking archives with the external 7z program: the one
// beside the application when there is one, else the one the system's
// p7zip-full package installs (/usr/bin/7z), looked up on every call. Both
// functions wait up to 10 minutes for it.
//
// The paths go to 7z as arguments of their own after "--", so none can be
// read as an option. A path holding a double quote is refused (false,
// nothing run), and so is an archive path or a target directory with '*' or
// '?' for ExtractArchive (7z expands them in the archive and puts the
// archive's name in place of a '*' in the target); a path the system cannot address is logged and
// refused. The result is 7z's verdict: true for its exit codes
// 0 and 1 (1 is a warning), false for any other code, a death by signal, a
// timeout or a failed start; a code other than 0 is logged with the command
// line.
#pragma once

#include "lib/base/text/LString.h"

// 7z x -y -o<targetDir> -- <archive>
bool ExtractArchive(const LStringW& archive, const LStringW& targetDir);

// 7z a -- <archive> <source>
bool AddToArchive(const LStringW& source, const LStringW& archive);

// The program both use: beside the application, else the system's.
LStringW ArchiveProgramPath();
