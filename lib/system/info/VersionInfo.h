// Version texts of files and the comparison of dotted versions.
//
// Version texts come from a PE file's version resource (VersionResource.h):
// the first entry of its translation table gives the key (language and code
// page as "%04x%04x"), and the text is read under
// "\StringFileInfo\<key>\<name>", the key matched ignoring ASCII case. Files
// of other kinds (ELF) hold none. Only a regular file is opened: a FIFO,
// socket or device is logged with ERROR_BAD_FILE_TYPE's text and gives "".
#pragma once

#include "lib/base/text/LString.h"

// The file's ProductVersion with every ", " replaced by "." ("1, 0, 0, 3"
// gives "1.0.0.3"). A missing file gives "1.0.0.0"; a file without version
// information or translation table logs an error entry under
// "GetVersionString" with SysErrorMessage of the last error and gives "";
// a missing value gives "".
LStringW GetVersionString(const LStringW& path);
// The file's OriginalFilename as it stands; a missing file gives "", and
// errors are logged under "GetOriginalFileName".
LStringW GetOriginalFileName(const LStringW& path);

// The version of "Tellurion.dll" beside the application (of the
// application itself when its name without extension is "harvikinstall" or
// "harvikinstall_d"), cached for the process once it is not empty.
LStringW GetSiblingModuleVersion();

// -1, 0 or 1 as dotted version a is below, equal to or above b. An empty a
// is below anything; otherwise an empty b is below a. Fields are read with
// LStringW::ToInt (a non-digit ends a number, an empty field is 0), and
// fields missing on either side count as 0: "1.2" equals "1.2.0" and lies
// below "1.2.5".
int CompareVersion(const LStringW& a, const LStringW& b);
