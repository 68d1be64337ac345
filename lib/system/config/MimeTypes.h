// Translation between file extensions (without a dot) and MIME types, from two
// fixed tables built into the program. Lookups ignore ASCII letter case; the
// texts returned are spelled as the tables store them; the first row of a key
// wins; a key no row holds gives the empty text. Safe from any thread.
#pragma once

#include "lib/base/text/LString.h"

// The MIME type of the extension, for example "pdf" gives "application/pdf".
LStringA GetMimeTypeByExtension(const LStringA& extension);
// The extension of the MIME type, for example "text/plain" gives "txt".
LStringA GetExtensionByMimeType(const LStringA& mimeType);
