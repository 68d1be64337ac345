#include "lib/system/ciphers/StoredConstants.h"

#include "lib/system/ciphers/TripleDESCipher.h"
#include "tests/support/log_capture.h"
#include "tests/support/self_spawn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// The key of the shipped texts is a setting of the deployment and appears
// nowhere in the sources: the tests that decipher those texts take it from
// LHOST_STORED_CONSTANT_KEY and are skipped without it. The getters keep
// what they deciphered for the life of the process, so their checks run in
// a fresh copy of this binary each.

namespace {

// The printable bytes of a deciphered text, within the lengths the header
// names; a wrong key gives no such text.
bool Plausible(const std::string& text, std::size_t shortest, std::size_t longest)
{
    if (text.size() < shortest || text.size() > longest)
        return false;
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

// Started again with LHOST_STORED_CONSTANT_PEER, the binary runs one check of
// the getters in a process of its own, prints what failed and ends with 0
// when nothing did, before any test runs.
const bool g_storedConstantPeer = [] {
    const char* mode = std::getenv("LHOST_STORED_CONSTANT_PEER");
    if (mode == nullptr)
        return false;
    std::string failures;
    const auto check = [&failures](bool ok, const char* what) {
        if (!ok)
            failures += std::string(what) + "\n";
    };
    {
        testsupport::ScopedLogCapture log;
        if (std::string(mode) == "no-key") {
            // No key: nothing, and one entry however often they are asked.
            for (int i = 0; i < 3; ++i) {
                check(std::string(GetStoredConstant1()).empty(), "constant 1 without the key");
                check(std::string(GetStoredConstant2()).empty(), "constant 2 without the key");
                check(std::string(GetStoredConstant3()).empty(), "constant 3 without the key");
            }
            int missing = 0;
            for (const LLogRecord& record : log.Take()) {
                if (record.source == u"GetStoredConstant") {
                    ++missing;
                    check(record.kind == 2, "the kind of the missing-key entry");
                    check(record.text.find(u"LHOST_STORED_CONSTANT_KEY") != std::u16string::npos,
                          "the setting's name in the missing-key entry");
                }
            }
            check(missing == 1, "one missing-key entry");
        } else if (std::string(mode) == "with-key") {
            // With the key they decipher, and stay when the key goes.
            const std::string first = GetStoredConstant1();
            const std::string second = GetStoredConstant2();
            const std::string third = GetStoredConstant3();
            check(Plausible(first, 5, 12), "constant 1 under the key");
            check(Plausible(second, 21, 28), "constant 2 under the key");
            check(Plausible(third, 13, 20), "constant 3 under the key");
            ::unsetenv(kStoredConstantKeyVariable);
            check(std::string(GetStoredConstant2()) == second, "constant 2 kept without the key");
            check(log.Take().empty(), "nothing logged");
        } else {
            check(false, "the peer mode");
        }
    }
    std::fputs(failures.c_str(), stdout);
    std::fflush(stdout);
    std::_Exit(failures.empty() ? 0 : 1);
}();

TEST(StoredConstantsTest, NeedTheKeyFromTheSetting)
{
    // An empty variable counts as no key; no key file lies beside the tests.
    std::string output;
    EXPECT_TRUE(
        testsupport::RunSelfForOutput({"LHOST_STORED_CONSTANT_PEER=no-key", "LHOST_STORED_CONSTANT_KEY="}, &output))
        << output;
    (void)g_storedConstantPeer;
}

TEST(StoredConstantsTest, TheDeploymentKeyDeciphersTheShippedTexts)
{
    const char* key = std::getenv(kStoredConstantKeyVariable);
    if (key == nullptr || *key == '\0')
        GTEST_SKIP() << "set " << kStoredConstantKeyVariable << " to the deployment's key to run this test";
    std::string output;
    EXPECT_TRUE(testsupport::RunSelfForOutput({"LHOST_STORED_CONSTANT_PEER=with-key"}, &output)) << output;
}

// The way tools/cipher_constants makes new stored texts: the key from the
// setting, the triple-DES text cipher. A key of the test's own takes a text
// there and back, and another key does not read it.
TEST(StoredConstantsTest, TextsMadeUnderAKeyDecipherUnderItOnly)
{
    const char* previous = std::getenv(kStoredConstantKeyVariable);
    const std::string saved = previous ? previous : "";
    ::setenv(kStoredConstantKeyVariable, "a key of this test only", 1);
    const LStringA key = GetStoredConstantKey();
    if (previous)
        ::setenv(kStoredConstantKeyVariable, saved.c_str(), 1);
    else
        ::unsetenv(kStoredConstantKeyVariable);
    EXPECT_EQ(std::string(key), "a key of this test only");

    LTripleDESCipher cipher(key.c_str());
    const LStringA stored = cipher.EncryptString(LStringA("TEST-PREFIX-0001"));
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(std::string(stored).find("TEST-PREFIX"), std::string::npos);
    EXPECT_EQ(std::string(LTripleDESCipher(key.c_str()).DecryptString(stored)), "TEST-PREFIX-0001");
    EXPECT_NE(std::string(LTripleDESCipher("another key").DecryptString(stored)), "TEST-PREFIX-0001");
}

}  // namespace
