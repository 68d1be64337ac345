// Three fixed texts the program keeps only in enciphered form, deciphered
// on first use, and the setting that holds their key.
//
// The key is never part of the program: it comes from the environment
// variable LHOST_STORED_CONSTANT_KEY or, without it, from the first line of
// the file Config/StoredConstantKey.txt in the application's folder. While
// neither gives a key, the getters return "" (the missing key is logged
// once per process) and look for the key again at the next call. The first
// call of each getter must come from one thread.
#pragma once

#include "lib/base/text/LString.h"

// "LHOST_STORED_CONSTANT_KEY".
extern const char kStoredConstantKeyVariable[];
// "StoredConstantKey.txt", in the Config folder beside the application.
extern const char16_t kStoredConstantKeyFile[];

// The key from the setting, or "" when there is none.
LStringA GetStoredConstantKey();

// The three texts (5-12, 21-28 and 13-20 bytes); "" without the key. The
// second one leads the unique identifiers.
const char* GetStoredConstant1();
const char* GetStoredConstant2();
const char* GetStoredConstant3();
