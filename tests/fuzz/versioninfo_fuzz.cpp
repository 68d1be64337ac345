// The version resource reader over arbitrary file bytes: the platform's
// GetFileVersionInfoSizeW, GetFileVersionInfoW and VerQueryValueW, and the
// library's GetVersionString and GetOriginalFileName over them. The input is
// written to a file of this process's own and read from there, as the
// reader only takes paths.
//
// Beyond not failing: the block the size call asks for is enough and is
// read into a buffer of exactly that size; every value a query returns lies
// inside that block (itself no larger than the file), a text with its
// length in units and the root value and translation table with theirs in
// bytes; a buffer one byte short is refused.
#include "lib/system/info/VersionInfo.h"
#include "platform/win32/system/VersionResource.h"
#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

const std::string& FilePath()
{
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("lhost-fuzz-version-" + std::to_string(getpid()) + ".exe")).string();
    return path;
}

// Queries sub-block; a value found must lie inside the block.
void Query(const uint8_t* block, DWORD size, const std::u16string& subBlock, size_t unitSize)
{
    const void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block, subBlock.c_str(), &value, &length))
        return;
    const auto* begin = static_cast<const uint8_t*>(value);
    FUZZ_CHECK(begin >= block && begin <= block + size);
    FUZZ_CHECK(static_cast<size_t>(length) * unitSize <= static_cast<size_t>(block + size - begin));
}

std::u16string Hex4(unsigned value)
{
    static const char16_t kDigits[] = u"0123456789abcdef";
    std::u16string out;
    for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(kDigits[(value >> shift) & 15]);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(FilePath().c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    std::fclose(file);

    DWORD handle = 1;
    const DWORD needed = GetFileVersionInfoSizeW(FilePath().c_str(), &handle);
    FUZZ_CHECK(handle == 0);
    if (needed != 0) {
        // The resource is a part of the file.
        FUZZ_CHECK(needed <= size);
        std::unique_ptr<uint8_t[]> shortBlock(new uint8_t[needed - 1]);
        FUZZ_CHECK(!GetFileVersionInfoW(FilePath().c_str(), 0, needed - 1, shortBlock.get()));
        std::unique_ptr<uint8_t[]> block(new uint8_t[needed]);
        FUZZ_CHECK(GetFileVersionInfoW(FilePath().c_str(), 0, needed, block.get()));
        Query(block.get(), needed, u"\\", 1);
        Query(block.get(), needed, u"\\VarFileInfo\\Translation", 1);
        const void* table = nullptr;
        UINT tableLength = 0;
        std::u16string key = u"040904b0";
        if (VerQueryValueW(block.get(), u"\\VarFileInfo\\Translation", &table, &tableLength) && tableLength >= 4) {
            const auto* entry = static_cast<const uint8_t*>(table);
            key = Hex4(entry[0] | (entry[1] << 8)) + Hex4(entry[2] | (entry[3] << 8));
        }
        for (const char16_t* name : {u"ProductVersion", u"OriginalFilename", u"FileVersion", u"CompanyName"})
            Query(block.get(), needed, u"\\StringFileInfo\\" + key + u"\\" + name, 2);
        Query(block.get(), needed, u"\\StringFileInfo", 1);
        Query(block.get(), needed, u"\\StringFileInfo\\" + key, 1);
    }

    const LStringW path(std::u16string(FilePath().begin(), FilePath().end()));
    (void)GetVersionString(path);
    (void)GetOriginalFileName(path);
    std::remove(FilePath().c_str());
    return 0;
}
