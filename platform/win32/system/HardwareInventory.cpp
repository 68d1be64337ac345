/*
 * Builds hardware inventory objects from text the kernel publishes under the system root. The DMI
 * files give one object for the board, product or BIOS class. proc/cpuinfo gives one object per
 * physical package, and the PCI device folders give one object per display device. Every read goes
 * through SystemRootPath or ReadSystemFile, so a test root redirects all of them. Raw values pass
 * through ReadValue and Trimmed, then Text or Number turn them into UTF-16 properties in the order
 * each class lists them.
 */
#include "platform/win32/system/HardwareInventory.h"

#include "platform/win32/system/SystemRoot.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace win32 {
namespace {

constexpr const char* kDmiFolder = "/sys/class/dmi/id";

std::u16string Widen(const std::string& text)
{
    // The kernel's descriptions are ASCII; other bytes become '?'.
    std::u16string wide;
    for (unsigned char c : text)
        wide += c < 0x80 ? static_cast<char16_t>(c) : u'?';
    return wide;
}

std::string Trimmed(const std::string& text)
{
    // Strips spaces, tabs and line ends at both ends; a string of only those characters, or an
    // empty one, yields empty.
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n");
    // last is never before first here: "  ab " gives first 2, last 3, length 2.
    return text.substr(first, last - first + 1);
}

bool FolderExists(const std::string& absolutePath)
{
    // opendir is resolved under the current root and closed by the deleter; only whether it opened
    // matters.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(SystemRootPath(absolutePath).c_str()), ::closedir);
    return dir != nullptr;
}

// The first line of a sysfs file, trimmed; empty when it cannot be read.
std::string ReadValue(const std::string& absolutePath)
{
    std::string contents;
    if (!ReadSystemFile(absolutePath, &contents))
        return std::string();
    // Only the text before the first newline counts; without a newline find returns npos and
    // substr takes the whole file.
    return Trimmed(contents.substr(0, contents.find('\n')));
}

InventoryProperty Text(const char16_t* name, const std::string& value)
{
    InventoryProperty property;
    property.name = name;
    property.text = Widen(value);
    return property;
}

InventoryProperty Number(const char16_t* name, const std::string& value)
{
    InventoryProperty property;
    property.name = name;
    property.isNumber = true;
    long long number = 0;
    // A value that does not start with a number leaves number at 0: "" gives 0, "8 cores" gives 8.
    std::istringstream(value) >> number;
    // Out-of-range values saturate instead of wrapping: "5000000000" becomes INT32_MAX.
    property.number = static_cast<int32_t>(std::clamp<long long>(number, INT32_MIN, INT32_MAX));
    return property;
}

void DmiObject(std::initializer_list<std::pair<const char16_t*, const char*>> fields,
               std::vector<InventoryObject>* objects)
{
    // Without the DMI folder the class has no object at all; with it, an unreadable field still
    // yields a property with empty text, so the object keeps its full field list.
    if (!FolderExists(kDmiFolder))
        return;
    InventoryObject object;
    for (const auto& [name, file] : fields)
        object.push_back(Text(name, ReadValue(std::string(kDmiFolder) + "/" + file)));
    objects->push_back(object);
}

// The "key : value" lines of proc/cpuinfo, one map per processor.
std::vector<std::map<std::string, std::string>> CpuInfoBlocks()
{
    std::vector<std::map<std::string, std::string>> blocks;
    std::string contents;
    if (!ReadSystemFile("/proc/cpuinfo", &contents))
        return blocks;
    std::istringstream lines(contents);
    std::map<std::string, std::string> current;
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(':');
        // A blank line or a line without a colon ends the current processor's block; only
        // non-empty blocks are kept.
        if (Trimmed(line).empty() || colon == std::string::npos) {
            if (!current.empty())
                blocks.push_back(std::move(current));
            current.clear();
            continue;
        }
        // emplace keeps the first value when a key repeats within one block.
        current.emplace(Trimmed(line.substr(0, colon)), Trimmed(line.substr(colon + 1)));
    }
    if (!current.empty())
        blocks.push_back(current);
    return blocks;
}

std::string Field(const std::map<std::string, std::string>& block, const char* key)
{
    auto it = block.find(key);
    return it != block.end() ? it->second : std::string();
}

void ProcessorObjects(std::vector<InventoryObject>* objects)
{
    // The first processor of each physical package stands for the package,
    // in the order the packages first appear.
    std::set<std::string> seen;
    // Read once, so every package object carries the same cpuid text, taken from the processor
    // running this call.
    const std::u16string processorId = ProcessorIdText();
    for (const auto& block : CpuInfoBlocks()) {
        // Blocks without a processor key describe no processor and are skipped.
        if (block.find("processor") == block.end())
            continue;
        // insert fails for a package id already seen, so the later threads and cores of that
        // package add nothing.
        if (!seen.insert(Field(block, "physical id")).second)
            continue;
        InventoryObject object;
        // Model 142 and stepping 10 give "Model 142, Stepping 10"; a missing field leaves its
        // number empty.
        object.push_back(Text(u"VERSION", "Model " + Field(block, "model") + ", Stepping " + Field(block, "stepping")));
        object.push_back(Text(u"NAME", Field(block, "model name")));
        object.push_back(Text(u"MANUFACTURER", Field(block, "vendor_id")));
        InventoryProperty id;
        id.name = u"PROCESSORID";
        id.text = processorId;
        object.push_back(id);
        // cpu cores and siblings are both counted per package, so they describe the package this
        // object stands for.
        object.push_back(Number(u"NUMBEROFCORES", Field(block, "cpu cores")));
        object.push_back(Number(u"NUMBEROFLOGICALPROCESSORS", Field(block, "siblings")));
        objects->push_back(object);
    }
}

void VideoObjects(std::vector<InventoryObject>* objects)
{
    const std::string folder = "/sys/bus/pci/devices";
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(SystemRootPath(folder).c_str()), ::closedir);
    if (!dir)
        return;
    std::vector<std::string> devices;
    // Entries starting with a dot, such as . and .., are skipped.
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] != '.')
            devices.emplace_back(entry->d_name);
    }
    // readdir order is unspecified; sorting the bus addresses makes the object order repeatable.
    std::sort(devices.begin(), devices.end());
    for (const std::string& device : devices) {
        std::string base = folder;
        base.append("/").append(device).append("/");
        const std::string deviceClass = ReadValue(base + "class");  // "0x030000"
        // Only class codes beginning 0x03, the PCI display base class, count; an unreadable class
        // file reads as empty and is skipped.
        if (deviceClass.size() < 4 || deviceClass.compare(0, 4, "0x03") != 0)
            continue;
        // "0xabcd" becomes "ABCD"; a value without the prefix is only upper-cased.
        auto id = [](std::string value) {
            if (value.compare(0, 2, "0x") == 0)
                value = value.substr(2);
            for (char& c : value)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return value;
        };
        InventoryObject object;
        object.push_back(Text(u"PNPDEVICEID",
                              "PCI\\VEN_" + id(ReadValue(base + "vendor")) + "&DEV_" + id(ReadValue(base + "device"))));
        objects->push_back(object);
    }
}

}  // namespace

bool EnumerateInventory(InventoryClass type, std::vector<InventoryObject>* objects)
{
    // Cleared first, so a false return or a class without a source leaves an empty list.
    objects->clear();
    // Failing to open the root folder is the only failure; every later missing source just yields
    // fewer objects.
    if (!FolderExists("/"))
        return false;
    switch (type) {
    case InventoryClass::BaseBoard:
        DmiObject({{u"MANUFACTURER", "board_vendor"}, {u"PRODUCT", "board_name"}, {u"VERSION", "board_version"}},
                  objects);
        break;
    case InventoryClass::ComputerSystemProduct:
        DmiObject({{u"NAME", "product_name"}, {u"VENDOR", "sys_vendor"}}, objects);
        break;
    case InventoryClass::Bios:
        DmiObject({{u"MANUFACTURER", "bios_vendor"}, {u"SMBIOSBIOSVERSION", "bios_version"}}, objects);
        break;
    case InventoryClass::VideoController:
        VideoObjects(objects);
        break;
    case InventoryClass::Processor:
        ProcessorObjects(objects);
        break;
    }
    return true;
}

bool ReadSystemBiosDate(std::u16string* date)
{
    date->clear();
    if (!FolderExists(kDmiFolder))
        return false;
    const std::string value = ReadValue(std::string(kDmiFolder) + "/bios_date");
    // The value's buffer holds 19 characters and the terminator.
    if (value.size() <= 19)
        *date = Widen(value);
    // Also true when bios_date cannot be read; the date is then empty.
    return true;
}

std::u16string ProcessorIdText()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid returns 0 when leaf 1 lies beyond the highest supported leaf; the text is then
    // empty.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
        return std::u16string();
    // Sixteen hex digits plus the terminator.
    char text[17];
    // EDX comes first, each register padded to eight digits: edx 0xABC and eax 0x12 give
    // "00000ABC00000012".
    std::snprintf(text, sizeof text, "%08X%08X", edx, eax);
    return Widen(text);
#else
    return std::u16string();
#endif
}

}  // namespace win32
