/*
 * Deciphers three fixed texts on demand with a triple DES key taken from an environment variable
 * or, failing that, from the first line of a key file beside the application. Each getter has its
 * own function-local static cache, and Decipher fills it once and hands back its buffer on later
 * calls. While no key is found the cache stays empty, so each later call searches for the key
 * again. An atomic flag limits the missing-key log entry to one per process. The returned pointer
 * points into the getter's static cache.
 */
#include "lib/system/ciphers/StoredConstants.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/system/ciphers/TripleDESCipher.h"
#include "lib/base/paths/SystemPath.h"
#include "lib/base/paths/Utils.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>

const char kStoredConstantKeyVariable[] = "LHOST_STORED_CONSTANT_KEY";
const char16_t kStoredConstantKeyFile[] = u"StoredConstantKey.txt";

namespace {

// The enciphered texts, made by tools/cipher_constants with the key of the
// deployment's setting.
constexpr const char* kStoredText1 = "?B=}B#{&V,9ZUg+p)#c<";
constexpr const char* kStoredText2 = "TG$b4.G339e~wA&7Q@VW!Qqv+[UvFL}/iF2ql[EY";
constexpr const char* kStoredText3 = "pt?:&/8mia~#i=ZXv-9_t<3;K_0b[;";

// exchange(true) returns the earlier value, so only the first caller that finds no key writes the
// log entry.
std::atomic<bool> g_missingKeyLogged{false};

LStringW KeyFilePath()
{
    return ExtractFilePath(GetApplicationFileName()) + LStringW(u"/Config/") + LStringW(kStoredConstantKeyFile);
}

const char* Decipher(LStringA& cache, const char* stored)
{
    // A non-empty cache means an earlier call deciphered a text. A result of "", such as
    // DecryptString gives for a wrong key, is not kept, so the next call deciphers again.
    if (!cache.empty())
        return cache.c_str();
    const LStringA key = GetStoredConstantKey();
    if (key.empty()) {
        if (!g_missingKeyLogged.exchange(true)) {
            Log(2,
                u"GetStoredConstant",
                u"The stored constants have no key: set " + LStringW(kStoredConstantKeyVariable) + u" or write " +
                    KeyFilePath());
        }
        return cache.c_str();
    }
    LTripleDESCipher cipher(key.c_str());
    cache = cipher.DecryptString(LStringA(stored));
    return cache.c_str();
}

}  // namespace

LStringA GetStoredConstantKey()
{
    // A set but empty variable counts as unset and falls through to the file.
    if (const char* value = std::getenv(kStoredConstantKeyVariable); value && *value)
        return LStringA(value);
    const std::optional<std::string> path = ToSystemPath(KeyFilePath());
    if (!path)
        return LStringA();
    std::ifstream file(*path, std::ios::binary);
    std::string line;
    if (!file || !std::getline(file, line))
        return LStringA();
    // getline already drops the '\n'. This also strips a trailing '\r', so a file with CRLF line
    // endings gives the same key.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return LStringA(line);
}

const char* GetStoredConstant1()
{
    static LStringA text;
    return Decipher(text, kStoredText1);
}

const char* GetStoredConstant2()
{
    static LStringA text;
    return Decipher(text, kStoredText2);
}

const char* GetStoredConstant3()
{
    static LStringA text;
    return Decipher(text, kStoredText3);
}
