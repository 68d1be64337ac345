// Cipher texts and cipher bytes from stored files and peers, deciphered with
// the library's AES (LAESCipher, ECB) and triple DES (LTripleDESCipher, CBC)
// under a key taken from the input: byte 0 picks AES-128 or AES-256, byte 1
// the key's length (the key ends at its first NUL, as the classes take it),
// then the key, then the text or bytes.
//
// Beyond not failing, with the padding and length checks fed anything:
// whatever deciphers gives a payload that enciphers and deciphers back to
// itself; the input itself enciphers (as text and as raw bytes) and
// deciphers back to itself; the text form uses the cipher's alphabet only,
// five characters a word; and libcrypto (EVP, no padding) deciphers what
// our AES and triple DES wrote (keys over 8 bytes for triple DES) to the
// framed payload: its length in 4 bytes little-endian, the bytes, zeros to
// the block.
#include "lib/core/lists/LStringList.h"
#include "lib/core/streams/Stream.h"
#include "lib/system/ciphers/AESCipher.h"
#include "lib/system/ciphers/CipherText.h"
#include "lib/system/ciphers/TripleDESCipher.h"
#include "tests/fuzz/fuzz_support.h"

#include <openssl/evp.h>

#include <cstring>
#include <string>

namespace {

const std::string& Bytes(const LStringA& text) { return text; }

// The whole bytes as a text: the std::string constructor stops at a NUL.
LStringA Whole(const std::string& bytes) { return LStringA(bytes, static_cast<int>(bytes.size())); }

std::string BytesOf(LMemoryStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.GetMemory()), static_cast<size_t>(stream.GetSize()));
}

// The framed plain bytes of a payload.
std::string Framed(const std::string& payload, size_t block)
{
    std::string out(4, '\0');
    const auto n = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i)
        out[static_cast<size_t>(i)] = static_cast<char>(n >> (8 * i));
    out += payload;
    out.resize((out.size() + block - 1) / block * block, '\0');
    return out;
}

// libcrypto's decipherment of cipher bytes, no padding.
std::string Reference(const EVP_CIPHER* cipher, const uint8_t* key, const uint8_t* iv, const std::string& bytes)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    FUZZ_CHECK(context != nullptr);
    FUZZ_CHECK(EVP_DecryptInit_ex(context, cipher, nullptr, key, iv) == 1);
    EVP_CIPHER_CTX_set_padding(context, 0);
    std::string out(bytes.size() + 32, '\0');
    int n = 0;
    int tail = 0;
    FUZZ_CHECK(EVP_DecryptUpdate(context,
                                 reinterpret_cast<uint8_t*>(out.data()),
                                 &n,
                                 reinterpret_cast<const uint8_t*>(bytes.data()),
                                 static_cast<int>(bytes.size())) == 1);
    FUZZ_CHECK(EVP_DecryptFinal_ex(context, reinterpret_cast<uint8_t*>(out.data()) + n, &tail) == 1);
    EVP_CIPHER_CTX_free(context);
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

void CheckAlphabet(const std::string& text, const ciphertext::DigitAlphabet& alphabet)
{
    FUZZ_CHECK(text.size() % 5 == 0);
    for (const char c : text)
        FUZZ_CHECK(alphabet.values[static_cast<unsigned char>(c)] >= 0);
}

void CheckAes(const std::string& key, bool aes256, const std::string& body)
{
    LAESCipher cipher(key.c_str(), aes256);
    const LStringA payload = cipher.DecryptString(Whole(body));
    if (!payload.empty())
        FUZZ_CHECK(Bytes(cipher.DecryptString(cipher.EncryptString(payload))) == Bytes(payload));

    const LStringA text = cipher.EncryptString(Whole(body));
    CheckAlphabet(text, ciphertext::AESAlphabet());
    FUZZ_CHECK(Bytes(cipher.DecryptString(text)) == body);

    LMemoryStream source;
    source.WriteBuffer(body.data(), static_cast<uint32_t>(body.size()));
    LMemoryStream plain;
    if (cipher.DecryptBinaryStream(source, plain)) {
        const std::string bytes = BytesOf(plain);
        LMemoryStream again;
        LMemoryStream encrypted;
        again.WriteBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
        if (!bytes.empty()) {
            FUZZ_CHECK(cipher.EncryptBinaryStream(again, encrypted));
            LMemoryStream back;
            FUZZ_CHECK(cipher.DecryptBinaryStream(encrypted, back));
            FUZZ_CHECK(BytesOf(back) == bytes);
        }
    }
    LMemoryStream textPlain;
    (void)cipher.DecryptStream(source, textPlain);

    if (body.empty())
        return;
    LMemoryStream encrypted;
    FUZZ_CHECK(cipher.EncryptBinaryStream(source, encrypted));
    uint8_t keyBytes[32] = {};
    std::memcpy(keyBytes, key.c_str(), std::min<size_t>(std::strlen(key.c_str()), aes256 ? 32 : 16));
    const std::string reference =
        Reference(aes256 ? EVP_aes_256_ecb() : EVP_aes_128_ecb(), keyBytes, nullptr, BytesOf(encrypted));
    FUZZ_CHECK(reference == Framed(body, 16));
}

void CheckTripleDes(const std::string& key, const std::string& body)
{
    LTripleDESCipher cipher(key.c_str());
    const LStringA payload = cipher.DecryptString(Whole(body));
    if (!payload.empty())
        FUZZ_CHECK(Bytes(cipher.DecryptString(cipher.EncryptString(payload))) == Bytes(payload));

    const LStringA text = cipher.EncryptString(Whole(body));
    FUZZ_CHECK(text.empty() == body.empty());
    CheckAlphabet(text, ciphertext::TripleDESAlphabet());
    FUZZ_CHECK(Bytes(cipher.DecryptString(text)) == body);

    LMemoryStream source;
    source.WriteBuffer(body.data(), static_cast<uint32_t>(body.size()));
    source.SetPosition(static_cast<uint64_t>(0));
    LMemoryStream plain;
    (void)cipher.DecryptStream(source, plain);
    LStringList list;
    (void)cipher.DecryptStrings(Whole(body), list);

    const size_t keyLength = std::strlen(key.c_str());
    if (body.empty() || keyLength <= 8)
        return;
    ciphertext::WipedBytes bytes;
    FUZZ_CHECK(ciphertext::Decode(text.data(), text.size(), ciphertext::TripleDESAlphabet(), 8, bytes));
    uint8_t keyBytes[24] = {};
    std::memcpy(keyBytes, key.c_str(), std::min<size_t>(keyLength, 24));
    const std::string reference = Reference(
        EVP_des_ede3_cbc(), keyBytes, keyBytes, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    FUZZ_CHECK(reference == Framed(body, 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Reader in(data, size);
    const bool aes256 = (in.Byte() & 1) != 0;
    const std::string key = in.Bytes(in.Byte() % 48);
    const std::string body = in.Rest();
    CheckAes(key, aes256, body);
    CheckTripleDes(key, body);
    return 0;
}
