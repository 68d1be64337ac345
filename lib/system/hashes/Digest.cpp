/*
 * Computes MD5 and SHA-1 digests through the Windows CryptoAPI as upper-case hexadecimal, and
 * wraps HmacSha1 for text keys. GenerateHash holds the provider and hash object in HashHandles,
 * feeds the data in pieces, checks the caller's buffer against the digest size, then writes the
 * digits. HexDigest gives it a stack buffer of kHexCapacity units.
 */
#include "lib/system/hashes/Digest.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/system/hashes/Sha1.h"
#include "lib/base/paths/Utils.h"
#include "platform/win32/types/LastError.h"

#include <algorithm>
#include <vector>

namespace {

// Room for 40 digits and the terminator.
constexpr size_t kHexCapacity = 41;

// Logs the failure with the text of the thread's last error and returns false, so each failing
// step ends in a single return.
bool LogHashFailure()
{
    Log(2, u"GenerateHash", SysErrorMessage(GetLastError()));
    return false;
}

// Releases the provider and the hash object when the call ends.
struct HashHandles {
    // 0 marks a handle never acquired, so the destructor releases only what a step obtained; the
    // hash is destroyed before the provider that made it.
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    ~HashHandles()
    {
        if (hash != 0)
            CryptDestroyHash(hash);
        if (provider != 0)
            CryptReleaseContext(provider, 0);
    }
};

LStringA HexDigest(const void* data, size_t length, ALG_ID algorithm)
{
    char16_t hex[kHexCapacity];
    if (!GenerateHash(data, length, algorithm, hex, kHexCapacity))
        return LStringA();
    return LStringA(hex);
}

}  // namespace

bool GenerateHash(const void* data, size_t length, ALG_ID algorithm, char16_t* hexOut, size_t capacity)
{
    HashHandles handles;
    if (!CryptAcquireContextW(&handles.provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        return LogHashFailure();
    if (!CryptCreateHash(handles.provider, algorithm, 0, 0, &handles.hash))
        return LogHashFailure();
    // The provider takes at most 4 GiB - 1 bytes a call.
    const auto* bytes = static_cast<const BYTE*>(data);
    do {
        // Each piece is at most 0x80000000 bytes, so 5 GiB goes as 2, 2 and 1 GiB; the do-while
        // makes one call even for empty data.
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(length, 0x80000000u));
        if (!CryptHashData(handles.hash, bytes, piece, 0))
            return LogHashFailure();
        bytes += piece;
        length -= piece;
    } while (length > 0);

    DWORD size = 0;
    DWORD sizeLength = sizeof size;
    if (!CryptGetHashParam(handles.hash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&size), &sizeLength, 0))
        return LogHashFailure();
    // The size is asked first so that the buffer is checked before the value is read: MD5 needs 33
    // units, SHA-1 41.
    if (hexOut == nullptr || capacity < 2 * static_cast<size_t>(size) + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return LogHashFailure();
    }
    std::vector<BYTE> digest(size);
    DWORD digestLength = size;
    if (!CryptGetHashParam(handles.hash, HP_HASHVAL, digest.data(), &digestLength, 0))
        return LogHashFailure();

    static const char16_t kDigits[] = u"0123456789ABCDEF";
    for (size_t i = 0; i < digestLength; ++i) {
        hexOut[2 * i] = kDigits[digest[i] >> 4];
        hexOut[2 * i + 1] = kDigits[digest[i] & 0x0F];
    }
    hexOut[2 * size_t{digestLength}] = u'\0';
    return true;
}

LStringA GenerateMD5(const void* data, size_t length) { return HexDigest(data, length, CALG_MD5); }

LStringA GenerateSHA1(const void* data, size_t length) { return HexDigest(data, length, CALG_SHA1); }

LStringA GenerateHmacSha1(const LStringA& key, const LStringA& message)
{
    uint8_t digest[kSha1DigestSize];
    HmacSha1(key.data(), key.size(), message.data(), message.size(), digest, sizeof digest);
    return LStringA(reinterpret_cast<const char*>(digest), static_cast<int>(sizeof digest));
}
