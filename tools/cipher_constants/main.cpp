// Prints the enciphered form of each argument, made with the stored
// constants' key from its setting (see lib/system/ciphers/StoredConstants.h): the
// texts that lib/system/ciphers/StoredConstants.cpp keeps.
#include "lib/system/ciphers/StoredConstants.h"
#include "lib/system/ciphers/TripleDESCipher.h"

#include <cstdio>

int main(int argc, char** argv)
{
    const LStringA key = GetStoredConstantKey();
    if (key.empty()) {
        std::fprintf(stderr, "set %s first\n", kStoredConstantKeyVariable);
        return 1;
    }
    LTripleDESCipher cipher(key.c_str());
    for (int i = 1; i < argc; ++i)
        std::printf("%s\n", cipher.EncryptString(LStringA(argv[i])).c_str());
    return 0;
}
