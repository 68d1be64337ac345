/*
 * Points the system root at a fixture tree of proc/cpuinfo, DMI and PCI files and checks the text
 * and log entries GetHardwareInfoText returns for each query, and the machine code GetWmiInfo
 * derives from the distinct text lines. The fixture raises the log level to 2 so entries are
 * logged, and TearDown restores it and clears the root and the checksum hook, state every test
 * shares through the code under test. GetWmiInfo keeps a nonzero code, so tests needing a fresh
 * one first call SetMachineCodeChecksumForTesting(nullptr); the last test compares the real code
 * with a second process's.
 */
#include "lib/system/info/HardwareInfo.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/system/hashes/Checksum.h"
#include "platform/win32/system/HardwareInventory.h"
#include "platform/win32/system/SystemRoot.h"
#include "tests/lib/system/system_test_support.h"
#include "tests/support/self_spawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Started again as a peer with this variable, the binary prints its machine
// code and ends before any test runs.
const bool g_printsMachineCode = [] {
    // Runs during static initialization, before main and so before any test; without the variable
    // the binary runs its tests as usual.
    if (std::getenv("LHOST_PRINT_MACHINE_CODE") == nullptr)
        return false;
    std::printf("%u\n", GetWmiInfo());
    std::fflush(stdout);
    // _Exit ends the peer at once, running no destructors, exit handlers or tests.
    std::_Exit(0);
}();

// The machine code of these distinct lines: their checksum after the
// prefix, in case-insensitive order, each ended by CR LF.
uint32_t ExpectedCode(std::vector<std::string> lines)
{
    // A stable sort keeps lines that differ only in case in their given order.
    std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
        });
    });
    std::string text(1, kMachineCodePrefix);
    for (const std::string& line : lines)
        text += line + "\r\n";
    return GenerateCRC32(text.data(), text.size());
}

// Every processor in the fixture has this model name; it reaches both the text and the logged
// entries.
const char* const kModel = "Intel(R) Xeon(R) Fixture CPU @ 2.00GHz";

class HardwareInfoTest : public systemtest::UtilityTest {
protected:
    void SetUp() override
    {
        UtilityTest::SetUp();
        m_oldLevel = LFileLogger::GetInstance()->GetLevel();
        SetLogLevel(2);
        // The processor id comes from the real machine, not from the fixture, so it can be empty;
        // expectations add its line only when it is not.
        m_processorId = LStringA(LStringW(win32::ProcessorIdText()));
    }
    void TearDown() override
    {
        // Undoes SetUp's level change and the test's root and checksum hook before the base
        // fixture tears down.
        SetLogLevel(m_oldLevel);
        win32::SetSystemRootForTesting("");
        SetMachineCodeChecksumForTesting(nullptr);
        UtilityTest::TearDown();
    }

    void Write(const std::string& relative, const std::string& contents)
    {
        // Every fixture file lives under "root/" of the fixture's Path; missing parent directories
        // are created first.
        const std::filesystem::path path = Path("root/" + relative);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << contents;
    }

    // Two packages of one model, four logical processors each; DMI values
    // with the root-only files present too; one display device.
    void WriteTree(bool withDmi)
    {
        std::string cpuinfo;
        // Processors 0 to 3 get physical id 0 and 4 to 7 physical id 1, two packages; core id
        // alternates 0 and 1, matching two cores and four siblings per package.
        for (int processor = 0; processor < 8; ++processor) {
            cpuinfo += "processor\t: " + std::to_string(processor) + "\nvendor_id\t: GenuineIntel\ncpu family\t: 6\n" +
                       "model\t\t: 85\nmodel name\t: " + kModel +
                       "\nstepping\t: 7\nphysical id\t: " + std::to_string(processor / 4) +
                       "\nsiblings\t: 4\ncore id\t\t: " + std::to_string(processor % 2) + "\ncpu cores\t: 2\n\n";
        }
        Write("proc/cpuinfo", cpuinfo);
        // Without DMI only the cpuinfo and PCI files exist, which the BIOS and baseboard failure
        // test relies on.
        if (withDmi) {
            const std::pair<const char*, const char*> files[] = {
                {"board_vendor", "Fixture Boards Inc.\n"},
                {"board_name", "FB-100\n"},
                {"board_version", "Rev 1.02\n"},
                {"sys_vendor", "Fixture Systems\n"},
                {"product_name", "Model 7\n"},
                {"bios_vendor", "Fixture BIOS Ltd.\n"},
                {"bios_version", "2.4.1\n"},
                {"bios_date", "03/14/2024\n"},
                {"product_uuid", "4c4c4544-0000-1111-2222-333344445555\n"},
                {"product_serial", "SERIAL-ROOT-ONLY\n"},
            };
            for (const auto& [name, value] : files)
                Write(std::string("sys/class/dmi/id/") + name, value);
        }
        // Only the device at 02.0, with class 0x030000, is reported by the video query; the one at
        // 1f.0 is not.
        Write("sys/bus/pci/devices/0000:00:02.0/class", "0x030000\n");
        Write("sys/bus/pci/devices/0000:00:02.0/vendor", "0x8086\n");
        Write("sys/bus/pci/devices/0000:00:02.0/device", "0x3e9b\n");
        Write("sys/bus/pci/devices/0000:00:1f.0/class", "0x060100\n");
        win32::SetSystemRootForTesting(Path("root"));
    }

    std::vector<std::u16string> ProcessorEntries()
    {
        // Entries for one package, in logged order; the counts 2 and 4 come from the cpu cores and
        // siblings fields.
        std::vector<std::u16string> entries = {
            u"0||型号，步进: Model 85, Stepping 7",
            u"0||处理器类型:" + systemtest::Wide(kModel),
            u"0||处理器厂商:GenuineIntel",
        };
        if (!m_processorId.empty())
            entries.push_back(u"0||CPUID:" + systemtest::Wide(m_processorId));
        entries.push_back(u"0||核心数:2");
        entries.push_back(u"0||逻辑处理器个数:4");
        return entries;
    }

    std::string ProcessorLines()
    {
        // One package's text: model name, vendor, optional processor id and core count, each ended
        // by CR LF.
        std::string lines = std::string(kModel) + "\r\nGenuineIntel\r\n";
        if (!m_processorId.empty())
            lines += m_processorId + "\r\n";
        return lines + "2\r\n";
    }

    int m_oldLevel = 0;
    std::string m_processorId;
};

TEST_F(HardwareInfoTest, ClassBlocksOverAFixtureTree)
{
    WriteTree(true);
    std::vector<std::u16string> processorEntries = ProcessorEntries();
    // Both packages log the same entries, so the expectation is one package's list twice.
    std::vector<std::u16string> twice = processorEntries;
    twice.insert(twice.end(), processorEntries.begin(), processorEntries.end());

    struct Case {
        const char16_t* query;
        std::string text;
        std::vector<std::u16string> entries;
    };
    // Class names and keywords match regardless of case and extra spaces. The text holds only some
    // values: the board version, BIOS version and product name are logged but left out. The video
    // query gives an entry and no text, while an unhandled class, a where clause or a column list
    // gives neither.
    const Case cases[] = {
        {u"Select * from Win32_Processor", ProcessorLines() + ProcessorLines(), twice},
        {u"select * FROM   win32_baseboard",
         "Fixture Boards Inc.\r\nFB-100\r\n",
         {u"0||主板厂商:Fixture Boards Inc.", u"0||主板型号:FB-100", u"0||主板版本:Rev 1.02"}},
        {u"Select * from Win32_BIOS",
         "Fixture BIOS Ltd.\r\n03/14/2024\r\n",
         {u"0||BIOS厂商:Fixture BIOS Ltd.", u"0||BIOS版本:2.4.1", u"0||BIOS日期:03/14/2024"}},
        {u"Select * from Win32_ComputerSystemProduct",
         "Fixture Systems\r\n",
         {u"0||DMI系统产品:Model 7", u"0||DMI系统制造商:Fixture Systems"}},
        {u"Select * from Win32_VideoController", "", {u"0||硬件ID:PCI\\VEN_8086&DEV_3E9B"}},
        {u"Select * from Win32_OperatingSystem", "", {}},
        {u"Select * from Win32_Processor where DeviceID = 'CPU0'", "", {}},
        {u"Select Name from Win32_Processor", "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(GetHardwareInfoText(c.query)), c.text) << std::string(LStringA(c.query));
        EXPECT_EQ(Entries(), c.entries) << std::string(LStringA(c.query));
    }
}

TEST_F(HardwareInfoTest, WithoutDmiTheBiosQueryFails)
{
    WriteTree(false);
    EXPECT_EQ(std::string(GetHardwareInfoText(u"Select * from Win32_BIOS")), "");
    // Only the BIOS query logs a failure at level 2; the baseboard query with no DMI files returns
    // empty text silently.
    EXPECT_EQ(Entries(), std::vector<std::u16string>{u"2||错误：无法查询BIOS日期有关的注册表信息"});
    EXPECT_EQ(std::string(GetHardwareInfoText(u"Select * from Win32_BaseBoard")), "");
    EXPECT_TRUE(Entries().empty());
}

TEST_F(HardwareInfoTest, BelowLevelTwoNothingIsLoggedButAllIsCollected)
{
    WriteTree(true);
    // Level 1 stops the entries, but the text is the same as at level 2.
    SetLogLevel(1);
    EXPECT_EQ(std::string(GetHardwareInfoText(u"Select * from Win32_Processor")), ProcessorLines() + ProcessorLines());
    EXPECT_EQ(std::string(GetHardwareInfoText(u"Select * from Win32_BIOS")), "Fixture BIOS Ltd.\r\n03/14/2024\r\n");
    EXPECT_TRUE(Entries().empty());
}

TEST_F(HardwareInfoTest, MachineCodeOfTheFixture)
{
    WriteTree(true);
    // The test relies on this also dropping a code an earlier test kept, so the code is computed
    // from this tree.
    SetMachineCodeChecksumForTesting(nullptr);
    // The distinct lines in case-insensitive order.
    std::vector<std::string> lines = {kModel,
                                      "GenuineIntel",
                                      "2",
                                      "Fixture Boards Inc.",
                                      "FB-100",
                                      "Fixture BIOS Ltd.",
                                      "03/14/2024",
                                      "Fixture Systems"};
    if (!m_processorId.empty())
        lines.push_back(m_processorId);
    const uint32_t expected = ExpectedCode(lines);
    // A zero checksum would not be kept, so the caching checks below need a nonzero one.
    ASSERT_NE(expected, 0u);
    EXPECT_EQ(GetWmiInfo(), expected);
    EXPECT_EQ(GetWmiInfo(), expected);
    // The result is not checked; the call only takes the entries logged while collecting.
    Entries();

    // The code is kept: a changed tree does not change it.
    WriteTree(false);
    EXPECT_EQ(GetWmiInfo(), expected);
}

// 16,000 processor packages of three models: each distinct line once, as
// for a small machine. (Comparing every pair of lines made this take a
// minute.)
TEST_F(HardwareInfoTest, MachineCodeOfManyPackages)
{
    WriteTree(true);
    const char* const models[] = {"Fixture Model A", "Fixture Model B", "Fixture Model C"};
    std::string cpuinfo;
    // Each package has its own physical id and one core, and the model cycles through three names,
    // so the 16,000 packages reduce to the same few distinct lines.
    for (int package = 0; package < 16000; ++package) {
        cpuinfo += "processor\t: " + std::to_string(package) + "\nvendor_id\t: GenuineIntel\nmodel\t\t: 85\n" +
                   "model name\t: " + models[package % 3] +
                   "\nstepping\t: 7\nphysical id\t: " + std::to_string(package) + "\nsiblings\t: 1\ncpu cores\t: 1\n\n";
    }
    Write("proc/cpuinfo", cpuinfo);
    SetMachineCodeChecksumForTesting(nullptr);
    // Level 0 keeps 16,000 packages' worth of entries out of the log.
    SetLogLevel(0);
    std::vector<std::string> lines = {"Fixture Model A",
                                      "Fixture Model B",
                                      "Fixture Model C",
                                      "GenuineIntel",
                                      "1",
                                      "Fixture Boards Inc.",
                                      "FB-100",
                                      "Fixture BIOS Ltd.",
                                      "03/14/2024",
                                      "Fixture Systems"};
    if (!m_processorId.empty())
        lines.push_back(m_processorId);
    EXPECT_EQ(GetWmiInfo(), ExpectedCode(lines));
    Entries();
}

// Counts the calls to the zero checksum; the test that installs it resets the count first.
uint32_t g_zeroCalls = 0;
uint32_t ZeroChecksum(LStream*, uint64_t)
{
    ++g_zeroCalls;
    return 0;
}

// Both calls reach the hook because a zero result is never kept; once the default checksum is
// back, the same tree gives a nonzero code.
TEST_F(HardwareInfoTest, ZeroCodeIsNotKept)
{
    WriteTree(true);
    g_zeroCalls = 0;
    SetMachineCodeChecksumForTesting(&ZeroChecksum);
    EXPECT_EQ(GetWmiInfo(), 0u);
    EXPECT_EQ(GetWmiInfo(), 0u);
    EXPECT_EQ(g_zeroCalls, 2u);  // a new attempt at each call
    SetMachineCodeChecksumForTesting(nullptr);
    EXPECT_NE(GetWmiInfo(), 0u);
}

// No fixture root is set, so the code comes from the real machine; a peer started with
// LHOST_PRINT_MACHINE_CODE prints its own code through g_printsMachineCode, and both must agree.
TEST_F(HardwareInfoTest, RealMachineCodeIsStableAcrossProcesses)
{
    SetMachineCodeChecksumForTesting(nullptr);
    const uint32_t code = GetWmiInfo();
    EXPECT_NE(code, 0u);
    EXPECT_EQ(GetWmiInfo(), code);

    std::string output;
    EXPECT_TRUE(testsupport::RunSelfForOutput({"LHOST_PRINT_MACHINE_CODE=1"}, &output));
    // The peer prints the number and a newline, so the output must be exactly that text.
    EXPECT_EQ(output, std::to_string(code) + "\n");
}

}  // namespace
