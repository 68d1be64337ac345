// The folder picker as one call: runs CSelectDirectoryDlg modally with the
// application's main window as its owner (none when there is no live main
// window) and, when the caption is not empty, that caption as the dialog's
// title. On OK the chosen folder's path is written to *path and the result
// is true; otherwise *path is left as it was. Belongs to the thread that owns the user interface.
#pragma once

#include "lib/base/text/LString.h"

bool SelectDirectory(const LStringW& caption, LStringW* path);
