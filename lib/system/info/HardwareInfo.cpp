/*
 * Builds text from the Windows hardware inventory for one narrow query form and derives a machine
 * code from it. GetHardwareInfoText accepts only "select * from <class>", walks the table blocks
 * whose key appears in the query, reports listed non-empty properties when level-2 logging is on,
 * and collects the values marked for collection. GetWmiInfo joins four such queries, drops
 * duplicate lines, sorts, prefixes kMachineCodePrefix and checksums the result, caching a non-zero
 * code that the test hook clears.
 */
#include "lib/system/info/HardwareInfo.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/core/lists/LStringList.h"
#include "lib/core/variants/LVariant.h"
#include "lib/core/streams/Stream.h"
#include "lib/system/hashes/Checksum.h"
#include "platform/win32/system/HardwareInventory.h"

#include <atomic>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

// collected decides whether the value joins the returned lines and so the machine code; every
// listed property with a value is reported either way.
struct Listed {
    const char16_t* property;
    const char16_t* label;
    bool collected;
};

struct ClassBlock {
    const char* key;
    win32::InventoryClass type;
    std::vector<Listed> properties;
};

const std::vector<ClassBlock>& Blocks()
{
    // Built once on first use; turning collected on or off for any property changes every machine
    // code derived from that class.
    static const std::vector<ClassBlock> blocks = {
        {"WIN32_BASEBOARD",
         win32::InventoryClass::BaseBoard,
         {{u"MANUFACTURER", u"主板厂商:", true}, {u"PRODUCT", u"主板型号:", true}, {u"VERSION", u"主板版本:", false}}},
        {"WIN32_COMPUTERSYSTEMPRODUCT",
         win32::InventoryClass::ComputerSystemProduct,
         {{u"UUID", u"DMI系统UUID:", true},
          {u"NAME", u"DMI系统产品:", false},
          {u"IDENTIFYINGNUMBER", u"DMI系统序列号:", false},
          {u"VENDOR", u"DMI系统制造商:", true}}},
        {"FROM WIN32_BIOS",
         win32::InventoryClass::Bios,
         {{u"MANUFACTURER", u"BIOS厂商:", true},
          {u"SMBIOSBIOSVERSION", u"BIOS版本:", false},
          {u"SERIALNUMBER", u"BIOS序号:", true}}},
        {"WIN32_VIDEOCONTROLLER",
         win32::InventoryClass::VideoController,
         {{u"CAPTION", u"显卡名称:", false},
          {u"VIDEOPROCESSOR", u"显卡芯片:", false},
          {u"PNPDEVICEID", u"硬件ID:", false},
          {u"ADAPTERCOMPATIBILITY", u"驱动厂商:", false}}},
        {"WIN32_PROCESSOR",
         win32::InventoryClass::Processor,
         {{u"VERSION", u"型号，步进: ", false},
          {u"NAME", u"处理器类型:", true},
          {u"SOCKETDESIGNATION", u"插槽:", true},
          {u"MANUFACTURER", u"处理器厂商:", true},
          {u"PROCESSORID", u"CPUID:", true},
          {u"NUMBEROFCORES", u"核心数:", true},
          {u"NUMBEROFLOGICALPROCESSORS", u"逻辑处理器个数:", false}}},
    };
    return blocks;
}

// The query upper-cased with its blanks folded to single spaces.
std::string Normalized(const LStringW& query)
{
    // Example: " Select  *\tfrom Win32_BIOS " becomes "SELECT * FROM WIN32_BIOS": leading and
    // trailing blanks are dropped and runs collapse to one space.
    const std::string upper = LStringA(query).Upper();
    std::string folded;
    for (char c : upper) {
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (blank && (folded.empty() || folded.back() == ' '))
            continue;
        folded += blank ? ' ' : c;
    }
    if (!folded.empty() && folded.back() == ' ')
        folded.pop_back();
    return folded;
}

// A property's value in its variant text form.
LStringW ValueText(const win32::InventoryProperty& property)
{
    // Numbers are narrowed to int before conversion, so the text is that of a signed 32-bit value.
    const LVariant value = property.isNumber ? LVariant(static_cast<int>(property.number)) : LVariant(property.text);
    return value.ToWString();
}

const Listed* Find(const ClassBlock& block, const std::u16string& name)
{
    for (const Listed& listed : block.properties) {
        if (name == listed.property)
            return &listed;
    }
    return nullptr;
}

void Report(const char16_t* label, const LStringW& value, bool logging)
{
    if (logging)
        Log(0, u"", LStringW(label) + value);
}

std::atomic<uint32_t> g_machineCode{0};
std::atomic<uint32_t (*)(LStream*, uint64_t)> g_checksum{nullptr};

}  // namespace

LStringA GetHardwareInfoText(const LStringW& query)
{
    // Only "select * from <class>": no WQL engine stands behind the blocks,
    // so a property list or a WHERE clause cannot be honoured.
    const std::string text = Normalized(query);
    constexpr std::string_view kPlainForm = "SELECT * FROM ";
    // No space may follow the fixed prefix, so exactly one class name remains; any other form
    // gives the empty text without querying.
    if (!text.starts_with(kPlainForm) || text.find(' ', kPlainForm.size()) != std::string::npos)
        return LStringA();
    const bool logging = IsLogLevelEnabled(2);
    LStringList collected;
    for (const ClassBlock& block : Blocks()) {
        if (text.find(block.key) == std::string::npos)
            continue;
        std::vector<win32::InventoryObject> objects;
        // A failed enumeration ends the whole query with the empty text, dropping values already
        // collected.
        if (!win32::EnumerateInventory(block.type, &objects))
            return LStringA();  // no source tree at all
        for (const win32::InventoryObject& object : objects) {
            for (const win32::InventoryProperty& property : object) {
                const LStringW value = ValueText(property);
                // Empty values are skipped before the look-up, so they are neither reported nor
                // collected.
                const Listed* listed = value.empty() ? nullptr : Find(block, property.name);
                if (listed == nullptr)
                    continue;
                Report(listed->label, value, logging);
                if (listed->collected)
                    collected.Add(value);
            }
        }
        // A failed registry read empties the whole result; the date is collected even when empty,
        // but reported only when not.
        if (block.type == win32::InventoryClass::Bios) {
            std::u16string date;
            if (!win32::ReadSystemBiosDate(&date)) {
                Log(2, u"", u"错误：无法查询BIOS日期有关的注册表信息");
                return LStringA();
            }
            if (!date.empty())
                Report(u"BIOS日期:", date, logging);
            collected.Add(date);
        }
        // The video BIOS version has no source here: the video block ends
        // with its objects.
    }
    return LStringA(collected.GetText());
}

uint32_t GetWmiInfo()
{
    // 0 marks no cached code, so a checksum of 0 is never cached and is computed again on each
    // call.
    const uint32_t cached = g_machineCode.load();
    if (cached != 0)
        return cached;
    const LStringA inventory = GetHardwareInfoText(u"Select * from Win32_Processor") +
                               GetHardwareInfoText(u"Select * from Win32_BaseBoard") +
                               GetHardwareInfoText(u"Select * from Win32_BIOS") +
                               GetHardwareInfoText(u"Select * from Win32_ComputerSystemProduct");
    LStringList all;
    all.SetText(LStringW(inventory));
    // Exact duplicates by their narrow bytes, the first occurrence kept: one
    // set look-up per line, so that a machine of many processor packages
    // costs n log n.
    LStringList lines;
    std::unordered_set<std::string> seen;
    for (int i = 0; i < all.Count(); ++i) {
        if (seen.insert(std::string(LStringA(all[i]))).second)
            lines.Add(all[i]);
    }
    // Sorting after removing duplicates makes the code independent of the order in which objects
    // and queries give their lines.
    lines.Sort();
    const std::string bytes = std::string(1, kMachineCodePrefix) + std::string(LStringA(lines.GetText()));
    LMemoryStream stream(LMemoryStream::kDefaultBlockSize);
    // The stream stands at its end after writing; count 0 makes the checksum rewind and take all
    // of it.
    stream.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    uint32_t (*checksum)(LStream*, uint64_t) = g_checksum.load();
    const uint32_t code = checksum != nullptr ? checksum(&stream, 0) : GenerateCRC32(&stream, 0);
    if (code != 0)
        g_machineCode.store(code);
    return code;
}

void SetMachineCodeChecksumForTesting(uint32_t (*checksum)(LStream* stream, uint64_t count))
{
    g_checksum.store(checksum);
    // Clearing the cache makes the next GetWmiInfo use the new function.
    g_machineCode.store(0);
}
