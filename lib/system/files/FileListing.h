// Collecting the paths of files and sub-directories into a caller's list.
// Every function appends full paths (the directory with a separator, then
// the name) with LStringList::Add and never clears the list; a null list or
// an empty directory path does nothing. Entries come in the order of
// DirectoryEntries.h (sorted by upper-cased name); a symbolic link counts as
// a file, never as a directory. A missing directory lists nothing.
#pragma once

#include "lib/core/lists/LStringList.h"
#include "lib/base/text/LString.h"
#include "platform/win32/types/Types.h"

// Every sub-directory of the tree, depth first, each after all of its own
// sub-directories (children before their parents).
void ListSubDirectories(const LStringW& dir, LStringList* list);

// The files of one directory (not its sub-directories):
// - ext empty: every file;
// - ext holding a '.' (a pattern or a name, such as "*.log"): the files that
//   match it, whatever the mode;
// - mode 0: the files matching "*." + ext (so ext htm lists a.htm, not
//   b.html: there are no short names here);
// - mode 1: every file whose extension (upper-cased) differs from ext
//   (upper-cased), files without an extension included;
// - any other mode: nothing.
// maxCount > 0 stops after that many files. An ext holding a separator lists
// nothing and is logged under "FindFiles".
void FindFiles(const LStringW& dir, const LStringW& ext, LStringList* list, BYTE mode, int maxCount);

// The files of the whole tree, descending into each sub-directory where the
// listing meets it: ext empty every file; mode 0 the files whose extension
// equals ext, mode 1 those whose extension differs (both ignoring ASCII
// case); any other mode with an ext nothing. An ext holding a separator
// lists nothing and is logged under "FindFilesRecursive".
void FindFilesRecursive(const LStringW& dir, const LStringW& ext, LStringList* list, BYTE mode);
