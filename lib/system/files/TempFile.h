// New temporary files in the user's temporary folder.
#pragma once

#include "lib/base/text/LString.h"

#include <functional>

// Creates a new empty file "qv" + random characters + ".tmp" (mode 0600,
// never an existing file) in the temporary folder (TMPDIR when it is set
// and absolute, else the system's) and returns its full path. With an ext
// (given with its dot) the file is renamed to ChangeFileExt(path, ext) and
// that name is returned; an existing file of that name is never replaced:
// the rename then fails, the new file is deleted and the result is the empty
// text. Every failure is logged under "CreateTempFile" and gives the empty
// text.
LStringW CreateTempFile(const LStringW& ext);

// Called with the ".tmp" file's path after it was made and before it is
// renamed (for tests, which make the name taken meanwhile); an empty function
// removes the hook.
void SetTempFileRenameHook(std::function<void(const LStringW& tmpPath)> hook);
