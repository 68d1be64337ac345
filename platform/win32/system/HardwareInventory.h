// The hardware inventory, per class of the management service, from the
// kernel's own descriptions under the system root (SystemRoot.h): the DMI
// files of sys/class/dmi/id, proc/cpuinfo, the PCI devices of
// sys/bus/pci/devices, and the processor's cpuid instruction. Sources that
// only root may read (the product UUID and serial numbers, the SMBIOS table)
// are never read, so every user sees the same inventory; their properties
// are absent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace win32 {

// One property of an object: a number (the management service's 32-bit
// integers) or a text.
struct InventoryProperty {
    std::u16string name;
    bool isNumber = false;
    int32_t number = 0;
    std::u16string text;
};

// The properties of one object, in a fixed order per class.
using InventoryObject = std::vector<InventoryProperty>;

enum class InventoryClass {
    BaseBoard,              // MANUFACTURER, PRODUCT, VERSION
    ComputerSystemProduct,  // NAME, VENDOR
    Bios,                   // MANUFACTURER, SMBIOSBIOSVERSION
    VideoController,        // PNPDEVICEID, one object per PCI display device
    Processor,              // VERSION, NAME, MANUFACTURER, PROCESSORID,
                            // NUMBEROFCORES, NUMBEROFLOGICALPROCESSORS; one
                            // object per physical package
};

// The objects of a class; false when the system root cannot be opened at
// all. A class without a source (no DMI on the machine) has no objects.
bool EnumerateInventory(InventoryClass type, std::vector<InventoryObject>* objects);

// The BIOS date (sys/class/dmi/id/bios_date). false when the DMI folder
// cannot be opened; otherwise true, with an empty date when the file cannot
// be read or holds more than 19 characters.
bool ReadSystemBiosDate(std::u16string* date);

// cpuid leaf 1 as 16 upper-case hexadecimal digits, EDX then EAX; empty on
// processors without the instruction.
std::u16string ProcessorIdText();

}  // namespace win32
