// INI text (LIniFileConfig) loaded from a stream and from a file, as a
// configuration file on disk may hold anything: UTF-16LE after FF FE, code
// page 54936 otherwise.
//
// Beyond not failing: loading from a file gives what loading the same bytes
// from a stream gives (where code page 54936, through which a file's values
// pass, holds the texts); every section and name listed reads back its value;
// saving as UTF-16 and loading that gives the same sections, names and
// values, and saves to the same bytes again. Texts with NUL units are left
// out of the comparison: the text classes cut or trim them, as the class
// says.
#include "lib/core/streams/Stream.h"
#include "lib/system/config/IniFileConfig.h"
#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace {

using Values = std::map<std::u16string, std::map<std::u16string, std::u16string>>;

const std::u16string& Units(const LStringW& text) { return text; }

// Every section's values as the interface reads them; the default never
// shows, since every listed name has a value.
Values ValuesOf(LIniFileConfig& config)
{
    Values values;
    LStringList sections;
    config.ReadSections(LStringW(), sections);
    for (int i = 0; i < sections.Count(); ++i) {
        const LStringW section = sections.GetString(static_cast<uint32_t>(i));
        LStringList names;
        config.ReadSection(section, names);
        auto& into = values[Units(section)];
        for (int j = 0; j < names.Count(); ++j) {
            const LStringW name = names.GetString(static_cast<uint32_t>(j));
            const LStringW value = config.ReadString(section, name, LStringW(u"\x01missing"));
            FUZZ_CHECK(Units(value) != u"\x01missing");
            into[Units(name)] = Units(value);
        }
    }
    return values;
}

// Whether every text is free of NUL units, and of surrogates unless they
// are allowed.
bool Plain(const Values& values, bool surrogatesAllowed)
{
    const auto plain = [surrogatesAllowed](const std::u16string& text) {
        for (const char16_t unit : text) {
            if (unit == 0 || (!surrogatesAllowed && unit >= 0xD800 && unit <= 0xDFFF))
                return false;
        }
        return true;
    };
    for (const auto& [section, entries] : values) {
        if (!plain(section))
            return false;
        for (const auto& [name, value] : entries) {
            if (!plain(name) || !plain(value))
                return false;
        }
    }
    return true;
}

std::string Saved(LIniFileConfig& config, bool unicode)
{
    LMemoryStream stream;
    config.SaveToStream(stream, unicode);
    return std::string(reinterpret_cast<const char*>(stream.GetMemory()), static_cast<size_t>(stream.GetSize()));
}

void LoadBytes(LIniFileConfig& config, const std::string& bytes)
{
    LMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
    stream.SetPosition(static_cast<uint64_t>(0));
    config.LoadFromStream(stream);
}

// A file of this process's own in the temporary folder.
const std::string& FilePath()
{
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("lhost-fuzz-ini-" + std::to_string(getpid()) + ".ini")).string();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    LIniFileConfig config;
    LoadBytes(config, bytes);
    const Values values = ValuesOf(config);

    {
        FILE* file = std::fopen(FilePath().c_str(), "wb");
        FUZZ_CHECK(file != nullptr);
        FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
        std::fclose(file);
        LIniFileConfig fromFile;
        fromFile.LoadFromFile(LStringW(std::u16string(FilePath().begin(), FilePath().end())));
        // A file's values pass through code page 54936 as they are read, so
        // they agree where that form holds them: no NUL, no surrogate.
        if (Plain(values, false))
            FUZZ_CHECK(ValuesOf(fromFile) == values);
        std::remove(FilePath().c_str());
    }

    const std::string unicode = Saved(config, true);
    (void)Saved(config, false);
    if (!Plain(values, true))
        return 0;
    LIniFileConfig again;
    LoadBytes(again, unicode);
    FUZZ_CHECK(ValuesOf(again) == values);
    FUZZ_CHECK(Saved(again, true) == unicode);
    return 0;
}
