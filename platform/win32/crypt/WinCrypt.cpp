/*
 * Keeps provider and hash handles as integers mapped to shared objects in one process-wide table,
 * each call looking its handle up by the expected type. A hash wraps an EVP digest context under
 * its own mutex; the first value read finishes the digest and caches it. Lookups return shared_ptr
 * copies, so an object removed while another thread uses it lives until that call ends.
 */
#include "platform/win32/crypt/WinCrypt.h"

#include "platform/win32/types/LastError.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

// Common base so one table holds both kinds and dynamic_pointer_cast can tell them apart; the
// virtual destructor gives it the polymorphism that cast needs.
class CryptObject {
public:
    virtual ~CryptObject() = default;
};

// Carries no state: a provider handle only has to be live when a hash is created, and releasing it
// later leaves its hashes usable.
class Provider : public CryptObject {};

class Hash : public CryptObject {
public:
    Hash(const EVP_MD* md, EVP_MD_CTX* context) : m_md(md), m_context(context) {}
    ~Hash() override { EVP_MD_CTX_free(m_context); }

    std::mutex m_lock;
    const EVP_MD* m_md;
    EVP_MD_CTX* m_context;
    bool m_finished = false;
    unsigned char m_value[EVP_MAX_MD_SIZE] = {};
    unsigned m_valueLength = 0;
};

// Live objects by handle. Never destroyed, so that handles released by other
// static destructors at exit still find it.
struct Table {
    std::mutex lock;
    // Counts up from 1 and is never decremented, so 0 is never a live handle and removed numbers
    // are not issued again.
    uintptr_t next = 1;
    std::unordered_map<uintptr_t, std::shared_ptr<CryptObject>> objects;
};

Table& Objects()
{
    static Table* table = new Table;
    return *table;
}

uintptr_t Insert(std::shared_ptr<CryptObject> object)
{
    Table& table = Objects();
    std::lock_guard<std::mutex> guard(table.lock);
    const uintptr_t handle = table.next++;
    table.objects.emplace(handle, std::move(object));
    return handle;
}

// Returns null with ERROR_INVALID_HANDLE both for an unknown number and for a live handle of the
// other kind.
template <class T>
std::shared_ptr<T> Find(uintptr_t handle)
{
    Table& table = Objects();
    std::shared_ptr<T> object;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.objects.find(handle);
        if (it != table.objects.end())
            object = std::dynamic_pointer_cast<T>(it->second);
    }
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

template <class T>
BOOL Remove(uintptr_t handle)
{
    std::shared_ptr<CryptObject> object;
    Table& table = Objects();
    {
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.objects.find(handle);
        if (it != table.objects.end() && std::dynamic_pointer_cast<T>(it->second)) {
            // The object leaves the table under the lock but is released after it, so a Hash
            // destructor freeing its EVP context runs without the table lock held; threads still
            // holding a copy keep it alive.
            object = std::move(it->second);
            table.objects.erase(it);
        }
    }
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

// A failure inside libcrypto: its queued errors mean nothing to the caller.
BOOL FailInLibrary()
{
    ERR_clear_error();
    return Fail(NTE_FAIL);
}

// Null data asks for the size; a buffer that is too small is refused with
// the size needed.
BOOL CheckRoom(DWORD size, const BYTE* data, DWORD* length)
{
    // With size 20, non-null data and *length 16, fits is false, *length becomes 20 and
    // ERROR_MORE_DATA is set; with null data, *length becomes 20 and TRUE is returned.
    const bool fits = data != nullptr && *length >= size;
    const bool sizeOnly = data == nullptr;
    *length = size;
    if (fits || sizeOnly)
        return TRUE;
    return Fail(ERROR_MORE_DATA);
}

BOOL CopyOut(const void* value, DWORD size, BYTE* data, DWORD* length)
{
    if (data == nullptr || *length < size)
        return CheckRoom(size, data, length);
    std::memcpy(data, value, size);
    *length = size;
    return TRUE;
}

}  // namespace

BOOL CryptAcquireContextW(HCRYPTPROV* provider, const char16_t* container, const char16_t*, DWORD providerType,
                          DWORD flags)
{
    if (provider == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    *provider = 0;
    // *provider was zeroed first, so every failure from here on leaves 0 in it.
    if (providerType != PROV_RSA_FULL)
        return Fail(NTE_BAD_PROV_TYPE);
    if (flags != CRYPT_VERIFYCONTEXT || (container != nullptr && container[0] != u'\0'))
        return Fail(ERROR_INVALID_PARAMETER);
    *provider = Insert(std::make_shared<Provider>());
    return TRUE;
}

BOOL CryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash)
{
    if (hash == nullptr || key != 0 || flags != 0)
        return Fail(ERROR_INVALID_PARAMETER);
    *hash = 0;
    if (!Find<Provider>(provider))
        return FALSE;
    const EVP_MD* md = algorithm == CALG_MD5 ? EVP_md5() : algorithm == CALG_SHA1 ? EVP_sha1() : nullptr;
    if (md == nullptr)
        return Fail(NTE_BAD_ALGID);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr)
        return FailInLibrary();
    // Made before the init check so that ~Hash frees the context when EVP_DigestInit_ex fails.
    auto object = std::make_shared<Hash>(md, context);
    if (EVP_DigestInit_ex(context, md, nullptr) != 1)
        return FailInLibrary();
    *hash = Insert(std::move(object));
    return TRUE;
}

BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags)
{
    if (flags != 0 || (data == nullptr && length != 0))
        return Fail(ERROR_INVALID_PARAMETER);
    std::shared_ptr<Hash> object = Find<Hash>(hash);
    if (!object)
        return FALSE;
    std::lock_guard<std::mutex> guard(object->m_lock);
    if (object->m_finished)
        return Fail(NTE_BAD_HASH_STATE);
    // Zero-length data is accepted even with a null pointer and leaves the digest unchanged.
    if (length != 0 && EVP_DigestUpdate(object->m_context, data, length) != 1)
        return FailInLibrary();
    return TRUE;
}

BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD parameter, BYTE* data, DWORD* length, DWORD flags)
{
    if (length == nullptr || flags != 0)
        return Fail(ERROR_INVALID_PARAMETER);
    std::shared_ptr<Hash> object = Find<Hash>(hash);
    if (!object)
        return FALSE;
    std::lock_guard<std::mutex> guard(object->m_lock);
    // 16 for MD5 and 20 for SHA-1; HP_HASHSIZE and the HP_HASHVAL room check both use it before
    // the digest is finished.
    const int size = EVP_MD_get_size(object->m_md);
    if (size <= 0)
        return FailInLibrary();
    if (parameter == HP_HASHSIZE) {
        const DWORD value = static_cast<DWORD>(size);
        return CopyOut(&value, sizeof value, data, length);
    }
    if (parameter != HP_HASHVAL)
        return Fail(ERROR_INVALID_PARAMETER);
    // The room check comes before finishing, so a buffer that is too small leaves the hash open to
    // more data.
    if (data == nullptr || *length < static_cast<DWORD>(size))
        return CheckRoom(static_cast<DWORD>(size), data, length);
    // Finishing happens on the first HP_HASHVAL read with room; later reads copy the cached
    // m_value.
    if (!object->m_finished) {
        if (EVP_DigestFinal_ex(object->m_context, object->m_value, &object->m_valueLength) != 1)
            return FailInLibrary();
        object->m_finished = true;
    }
    return CopyOut(object->m_value, object->m_valueLength, data, length);
}

BOOL CryptDestroyHash(HCRYPTHASH hash) { return Remove<Hash>(hash); }

BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags)
{
    if (flags != 0)
        return Fail(ERROR_INVALID_PARAMETER);
    return Remove<Provider>(provider);
}
