/*
 * Exercises the CryptoAPI-style provider and hash functions: acquiring a provider, then creating a
 * hash from it, feeding it data, reading its size and value, and destroying it. ProviderTest
 * acquires a verify-context provider in SetUp and releases it in TearDown, so each fixture test
 * starts with one live provider handle. Every failing call is checked through GetLastError, and
 * SetLastError(0) runs just before each call so a stale error from an earlier call cannot satisfy
 * the check. Failed calls are also expected to write 0 to their output handle.
 */
#include "platform/win32/crypt/WinCrypt.h"

#include "platform/win32/types/LastError.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// m_provider stays 0 if acquiring it fails in SetUp, and then TearDown releases nothing.
class ProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CryptAcquireContextW(&m_provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    }
    void TearDown() override
    {
        if (m_provider != 0) {
            EXPECT_TRUE(CryptReleaseContext(m_provider, 0));
        }
    }
    HCRYPTPROV m_provider = 0;
};

// Only PROV_RSA_FULL with CRYPT_VERIFYCONTEXT and no container is accepted. A wrong type gives
// NTE_BAD_PROV_TYPE, and a container name or a missing verify flag gives ERROR_INVALID_PARAMETER.
TEST(CryptAcquireTest, OnlyTheFullRsaTypeWithoutContainers)
{
    struct Case {
        DWORD type;
        const char16_t* container;
        DWORD flags;
        DWORD error;
    };
    const Case cases[] = {
        {24, nullptr, CRYPT_VERIFYCONTEXT, NTE_BAD_PROV_TYPE},  // the AES provider type
        {0, nullptr, CRYPT_VERIFYCONTEXT, NTE_BAD_PROV_TYPE},
        {PROV_RSA_FULL, u"keys", CRYPT_VERIFYCONTEXT, ERROR_INVALID_PARAMETER},
        {PROV_RSA_FULL, nullptr, 0, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // The output handle is preset to a nonzero value so that the check can see the failing
        // call zero it.
        HCRYPTPROV provider = 77;
        SetLastError(0);
        EXPECT_FALSE(CryptAcquireContextW(&provider, c.container, nullptr, c.type, c.flags)) << c.type;
        EXPECT_EQ(GetLastError(), c.error) << c.type;
        EXPECT_EQ(provider, 0u);
    }
}

TEST_F(ProviderTest, DigestAndItsSize)
{
    HCRYPTHASH hash = 0;
    ASSERT_TRUE(CryptCreateHash(m_provider, CALG_MD5, 0, 0, &hash));
    ASSERT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>("ab"), 2, 0));
    // The data goes in as two pieces and must give the same digest as the expected table, so
    // successive CryptHashData calls add to one stream.
    ASSERT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>("c"), 1, 0));

    DWORD size = 0;
    // length is in and out: the buffer size goes in, and the bytes written come out (4 for a
    // DWORD).
    DWORD length = sizeof size;
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&size), &length, 0));
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(length, 4u);

    // Too small: ERROR_MORE_DATA and the size needed; nothing written.
    BYTE value[20];
    // The buffer is filled with 0xEE so any write into it would show.
    std::memset(value, 0xEE, sizeof value);
    // 15 is one byte short of the 16-byte digest.
    length = 15;
    SetLastError(0);
    EXPECT_FALSE(CryptGetHashParam(hash, HP_HASHVAL, value, &length, 0));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(value[0], 0xEE);

    length = sizeof value;
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &length, 0));
    EXPECT_EQ(length, 16u);
    const BYTE expected[16] = {
        0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0, 0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    EXPECT_EQ(std::memcmp(value, expected, 16), 0);

    // A finished hash takes no more data but gives its value again.
    SetLastError(0);
    // Reading HP_HASHVAL above finished the hash.
    EXPECT_FALSE(CryptHashData(hash, reinterpret_cast<const BYTE*>("d"), 1, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_HASH_STATE);
    BYTE again[16];
    length = sizeof again;
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, again, &length, 0));
    EXPECT_EQ(std::memcmp(again, expected, 16), 0);
    EXPECT_TRUE(CryptDestroyHash(hash));
}

TEST_F(ProviderTest, OnlyMd5AndSha1)
{
    // Each of these IDs, including 0, is refused with NTE_BAD_ALGID, and the output handle, preset
    // to 5, is zeroed.
    const ALG_ID refused[] = {0x800C, 0x800D, 0x800E, 0x8001, 0};
    for (ALG_ID id : refused) {
        HCRYPTHASH hash = 5;
        SetLastError(0);
        EXPECT_FALSE(CryptCreateHash(m_provider, id, 0, 0, &hash)) << std::hex << id;
        EXPECT_EQ(GetLastError(), NTE_BAD_ALGID) << std::hex << id;
        EXPECT_EQ(hash, 0u);
    }
    HCRYPTHASH hash = 0;
    ASSERT_TRUE(CryptCreateHash(m_provider, CALG_SHA1, 0, 0, &hash));
    DWORD size = 0;
    DWORD length = sizeof size;
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&size), &length, 0));
    // SHA-1 reports a 20-byte size, where MD5 reported 16.
    EXPECT_EQ(size, 20u);
    EXPECT_TRUE(CryptDestroyHash(hash));
}

TEST_F(ProviderTest, UnknownAndClosedHandlesFail)
{
    HCRYPTHASH hash = 0;
    ASSERT_TRUE(CryptCreateHash(m_provider, CALG_SHA1, 0, 0, &hash));
    ASSERT_TRUE(CryptDestroyHash(hash));

    DWORD length = 4;
    BYTE value[4];
    SetLastError(0);
    // Each error is read right after its own call and reset before the next one, and all of them
    // are asserted together below.
    const BOOL hashData = CryptHashData(hash, value, 1, 0);
    const DWORD hashDataError = GetLastError();
    SetLastError(0);
    const BOOL getParam = CryptGetHashParam(hash, HP_HASHSIZE, value, &length, 0);
    const DWORD getParamError = GetLastError();
    SetLastError(0);
    const BOOL destroy = CryptDestroyHash(hash);
    const DWORD destroyError = GetLastError();
    SetLastError(0);
    // A provider handle is no hash handle, nor the other way round.
    const BOOL providerAsHash = CryptDestroyHash(m_provider);
    const DWORD providerAsHashError = GetLastError();
    HCRYPTHASH made = 0;
    SetLastError(0);
    // This value was never handed out as a provider.
    const BOOL unknownProvider = CryptCreateHash(12345678, CALG_SHA1, 0, 0, &made);
    const DWORD unknownProviderError = GetLastError();

    EXPECT_FALSE(hashData);
    EXPECT_EQ(hashDataError, ERROR_INVALID_HANDLE);
    EXPECT_FALSE(getParam);
    EXPECT_EQ(getParamError, ERROR_INVALID_HANDLE);
    EXPECT_FALSE(destroy);
    EXPECT_EQ(destroyError, ERROR_INVALID_HANDLE);
    EXPECT_FALSE(providerAsHash);
    EXPECT_EQ(providerAsHashError, ERROR_INVALID_HANDLE);
    EXPECT_FALSE(unknownProvider);
    EXPECT_EQ(unknownProviderError, ERROR_INVALID_HANDLE);

    HCRYPTPROV released = 0;
    ASSERT_TRUE(CryptAcquireContextW(&released, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    ASSERT_TRUE(CryptReleaseContext(released, 0));
    SetLastError(0);
    // Releasing a provider a second time fails, as an unknown handle does.
    EXPECT_FALSE(CryptReleaseContext(released, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
