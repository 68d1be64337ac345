// Base64 texts (LStringA::DecodeBase64) and the encoder beside it.
//
// Beyond not failing: decoding reads the text up to its first byte outside
// the alphabet ('=' included) and gives 6 bits a character in whole bytes;
// the whole groups of four characters of that run encode back to the same
// characters; any bytes encode to a canonical text of 4 characters per 3
// bytes (rounded up) that decodes to them.
#include "lib/base/text/LString.h"
#include "tests/fuzz/fuzz_support.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Whole texts: the std::string constructor would stop at a NUL.
    const LStringA text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const LStringA decoded = text.DecodeBase64();
    size_t run = 0;
    while (run < text.size() && IsBase64Char(text[run]))
        ++run;
    FUZZ_CHECK(decoded.size() == run * 6 / 8);
    const std::string head(text, 0, run);
    FUZZ_CHECK(static_cast<const std::string&>(LStringA(head, static_cast<int>(head.size())).DecodeBase64()) ==
               static_cast<const std::string&>(decoded));
    const LStringA encoded = decoded.EncodeBase64();
    const size_t whole = run / 4 * 4;
    FUZZ_CHECK(encoded.compare(0, whole, text, 0, whole) == 0);

    const LStringA bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const LStringA canonical = bytes.EncodeBase64();
    FUZZ_CHECK(canonical.size() == (size + 2) / 3 * 4);
    FUZZ_CHECK(static_cast<const std::string&>(canonical.DecodeBase64()) == static_cast<const std::string&>(bytes));
    return 0;
}
