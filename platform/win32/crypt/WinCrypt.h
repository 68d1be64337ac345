// The hash calls of the cryptographic service provider: one provider (the
// full RSA type, opened without key containers) that digests with MD5 and
// SHA-1 through libcrypto.
//
// Providers and hashes are opaque numbers looked up in a table of live
// objects; a number is never reused, so an unknown, released or destroyed
// handle fails with ERROR_INVALID_HANDLE instead of reaching freed memory.
// Every failure returns FALSE and sets the thread's last error.
#pragma once

#include "platform/win32/types/Types.h"

#include <cstdint>

using HCRYPTPROV = uintptr_t;
using HCRYPTHASH = uintptr_t;
using HCRYPTKEY = uintptr_t;
using ALG_ID = unsigned int;

constexpr DWORD PROV_RSA_FULL = 1;
constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000;

constexpr ALG_ID CALG_MD5 = 0x8003;
constexpr ALG_ID CALG_SHA1 = 0x8004;

constexpr DWORD HP_HASHVAL = 2;
constexpr DWORD HP_HASHSIZE = 4;

// Opens the provider. Only PROV_RSA_FULL with CRYPT_VERIFYCONTEXT and no key
// container is offered: another type fails with NTE_BAD_PROV_TYPE, a
// container or other flags with ERROR_INVALID_PARAMETER. The provider name
// is ignored.
BOOL CryptAcquireContextW(HCRYPTPROV* provider, const char16_t* container, const char16_t* providerName,
                          DWORD providerType, DWORD flags);
// Makes a hash object: CALG_MD5 or CALG_SHA1 (every other id, the SHA-2 ones
// included, fails with NTE_BAD_ALGID); key must be 0 and flags 0.
BOOL CryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash);
// Feeds length bytes; fails with NTE_BAD_HASH_STATE once the value was read.
BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags);
// HP_HASHSIZE: the digest size as a 4-byte value. HP_HASHVAL: the digest,
// which finishes the hash (later reads give the same value). Null data asks
// for the size only; a buffer smaller than the value fails with
// ERROR_MORE_DATA, *length then holding the size needed.
BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD parameter, BYTE* data, DWORD* length, DWORD flags);
BOOL CryptDestroyHash(HCRYPTHASH hash);
BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags);
