// The library's unique narrow identifiers.
#pragma once

#include "lib/base/text/LString.h"

// The stored constant (GetStoredConstant2, "" while its key setting is
// missing), ".", the minute stamp of now counted from 2005-01-01 (days x
// 2048 + hour x 60 + minute, unsigned decimal), ".", and Data1 of a new GUID
// as unsigned decimal; cut to 64 characters.
LStringA MakeUniqueId();
