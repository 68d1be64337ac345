// Digests as text: MD5 and SHA-1 through the system's cryptographic service
// provider as upper-case hexadecimal, and HMAC-SHA1 (the library's own) as
// raw bytes. MD5 and SHA-1 stay because stored formats and peers expect
// them.
#pragma once

#include "lib/base/text/LString.h"
#include "platform/win32/crypt/WinCrypt.h"

#include <cstddef>

// The provider's digest of length bytes with the given algorithm id, written
// to hexOut as two upper-case hexadecimal digits a byte and a terminator.
// capacity counts the units hexOut holds, terminator included; it must hold
// 2 x digest size + 1. Each failing step logs an error entry under
// "GenerateHash" with SysErrorMessage of the last error (a capacity that is
// too small: ERROR_INSUFFICIENT_BUFFER), releases what it acquired and
// returns false; hexOut is then undefined.
bool GenerateHash(const void* data, size_t length, ALG_ID algorithm, char16_t* hexOut, size_t capacity);
// The 32 or 40 digits of GenerateHash with CALG_MD5 or CALG_SHA1; the empty
// text when it failed.
LStringA GenerateMD5(const void* data, size_t length);
LStringA GenerateSHA1(const void* data, size_t length);
// The 20 raw bytes of HmacSha1 over the texts' bytes (no terminators); may
// hold NUL bytes.
LStringA GenerateHmacSha1(const LStringA& key, const LStringA& message);
