/*
 * Reads named texts from a file's version resource and compares dotted version strings.
 * ReadVersionText does the resource walk for GetVersionString and GetOriginalFileName, each of
 * which first checks that the file exists. GetSiblingModuleVersion picks a module beside the
 * application and caches its version behind a mutex. CompareVersion depends only on its arguments
 * and compares numeric fields from left to right.
 */
#include "lib/system/info/VersionInfo.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/base/paths/SystemPath.h"
#include "lib/base/paths/Utils.h"
#include "platform/win32/types/LastError.h"
#include "platform/win32/system/VersionResource.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// The named text of the file's first translation; "" (logged under function)
// when the file has no version information or no translation table.
LStringW ReadVersionText(const LStringW& path, const char16_t* name, const char16_t* function)
{
    // A path with no system form fails as an invalid name, so it is logged by the same code as the
    // other failures.
    const std::optional<std::string> systemPath = ToSystemPath(path);
    std::vector<uint8_t> block;
    const void* translation = nullptr;
    UINT translationLength = 0;
    bool found = false;
    if (!systemPath) {
        SetLastError(ERROR_INVALID_NAME);
    } else {
        DWORD handle = 0;
        // handle is the value GetFileVersionInfoW expects. A size of 0 leaves found false, with
        // the last error left by this call.
        const DWORD size = GetFileVersionInfoSizeW(systemPath->c_str(), &handle);
        if (size != 0) {
            block.resize(size);
            found = GetFileVersionInfoW(systemPath->c_str(), handle, size, block.data()) &&
                    VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &translation, &translationLength);
            // A translation entry is two 16-bit values; fewer than 4 bytes means there is no
            // usable entry.
            if (found && translationLength < 4) {
                SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
                found = false;
            }
        }
    }
    if (!found) {
        Log(2, function, SysErrorMessage(GetLastError()));
        return LStringW();
    }
    uint16_t language = 0;
    uint16_t codePage = 0;
    // memcpy reads the pair without assuming alignment. For example, language 0x0409 and code page
    // 0x04b0 give the key "040904b0".
    std::memcpy(&language, translation, 2);
    std::memcpy(&codePage, static_cast<const uint8_t*>(translation) + 2, 2);
    char key[16];
    std::snprintf(key, sizeof key, "%04x%04x", language, codePage);
    const LStringW query = LStringW(u"\\StringFileInfo\\") + LStringW(key) + u"\\" + name;

    const void* value = nullptr;
    UINT units = 0;
    // A missing value gives "" without a log entry, unlike the failures above.
    if (!VerQueryValueW(block.data(), query.c_str(), &value, &units))
        return LStringW();
    // units counts UTF-16 characters here, so the copy is units times two bytes.
    std::u16string text(units, u'\0');
    std::memcpy(text.data(), value, units * sizeof(char16_t));
    return LStringW(text);
}

}  // namespace

LStringW GetVersionString(const LStringW& path)
{
    if (!FileExists(path))
        return LStringW(u"1.0.0.0");
    return ReadVersionText(path, u"ProductVersion", u"GetVersionString").Replace(u", ", u".");
}

LStringW GetOriginalFileName(const LStringW& path)
{
    if (!FileExists(path))
        return LStringW();
    return ReadVersionText(path, u"OriginalFilename", u"GetOriginalFileName");
}

LStringW GetSiblingModuleVersion()
{
    // The lock guards only the cache. The version is read outside it, so two first callers may
    // both read the file.
    static std::mutex lock;
    static LStringW cached;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!cached.empty())
            return cached;
    }
    const LStringW application = GetApplicationFileName();
    LStringW module = ExtractFilePath(application) + u"/Tellurion.dll";
    const std::u16string stem = ChangeFileExt(ExtractFileName(application), LStringW()).Lower();
    // Under these installer names, the application's own resource is read instead of the DLL's.
    if (stem == u"harvikinstall" || stem == u"harvikinstall_d")
        module = application;
    LStringW version = GetVersionString(module);
    std::lock_guard<std::mutex> guard(lock);
    // An empty result is not cached, so a later call reads the file again.
    if (!version.empty())
        cached = version;
    return version;
}

int CompareVersion(const LStringW& a, const LStringW& b)
{
    // Empty a is checked first, so two empty versions compare as -1, not 0.
    if (a.empty())
        return -1;
    if (b.empty())
        return 1;
    std::vector<std::u16string> fieldsA;
    std::vector<std::u16string> fieldsB;
    a.Split(fieldsA, u'.');
    b.Split(fieldsB, u'.');
    // Walks the longer field list, taking the shorter side's missing fields as 0.
    const size_t count = std::max(fieldsA.size(), fieldsB.size());
    for (size_t i = 0; i < count; ++i) {
        const int x = i < fieldsA.size() ? LStringW(fieldsA[i]).ToInt() : 0;
        const int y = i < fieldsB.size() ? LStringW(fieldsB[i]).ToInt() : 0;
        if (x < y)
            return -1;
        if (x > y)
            return 1;
    }
    return 0;
}
