// LIniFileConfig: loading and saving INI text, the typed reads and writes,
// and combining configurations.
#include "lib/system/config/IniFileConfig.h"

#include <cstdint>
#include <exception>

#include "lib/core/logging/GeneralLogger.h"
#include "lib/core/streams/Stream.h"
#include "lib/base/Exception.h"
#include "lib/system/files/AtomicFile.h"
#include "lib/base/paths/Utils.h"

namespace {

// Keys are the bracketed header: "Main" looks up "[Main]", as Load and WriteString store sections.
LNameKey SectionKey(const LStringW& section)
{
    return LNameKey(u"[" + static_cast<const std::u16string&>(section) + u"]");
}

// UTF-16LE puts each unit low byte first, so u'A' becomes 41 00; the narrow form converts through
// LStringA.
void AppendLine(std::string& out, const std::u16string& line, bool unicode)
{
    if (unicode) {
        for (char16_t u : line) {
            out.push_back(static_cast<char>(u & 0xFF));
            out.push_back(static_cast<char>(u >> 8));
        }
        // The length is given because the literal holds NUL bytes: CR LF as 0D 00 0A 00.
        out.append("\r\0\n\0", 4);
    } else {
        out += LStringA(line);
        out += "\r\n";
    }
}

LStringW Formatted(const char16_t* format, double value)
{
    LStringW text;
    text.Format(format, value);
    return text;
}

LStringW Formatted(const char16_t* format, int value)
{
    LStringW text;
    text.Format(format, value);
    return text;
}

}  // namespace

// ---- Construction, copies and the destructor -------------------------------------

LIniFileConfig::LIniFileConfig(const LStringW& fileName) { LoadFromFile(fileName); }

// A stream load leaves no file name, so this object never saves itself.
LIniFileConfig::LIniFileConfig(LStream& stream) { LoadFromStream(stream); }

// m_fileName and m_listener keep their defaults, empty and null; only the sections come from
// other.
LIniFileConfig::LIniFileConfig(const LIniFileConfig& other) : LConfig() { Assign(other); }

LIniFileConfig& LIniFileConfig::operator=(const LIniFileConfig& other)
{
    if (this != &other)
        Assign(other);
    return *this;
}

LIniFileConfig::~LIniFileConfig()
{
    try {
        // Saved as UTF-16LE; SaveToFile logs its own failures, so Clear still runs.
        if (m_modified && !m_fileName.empty())
            SaveToFile(m_fileName, true);
        Clear();
    } catch (const std::exception& e) {
        LOG_EXCEPTION(e);
    } catch (...) {
        Log(2, u"LIniFileConfig::~LIniFileConfig", u"An unknown exception error!");
    }
}

// ---- Sections and values -----------------------------------------------------------

LIniSection* LIniFileConfig::FindSection(const LStringW& section)
{
    // An empty name never matches; WriteString likewise refuses it.
    if (section.empty())
        return nullptr;
    const auto it = m_sections.find(SectionKey(section));
    return it != m_sections.end() ? it->second.get() : nullptr;
}

// Runs the listener synchronously, inside the caller's change.
void LIniFileConfig::NotifyChange()
{
    if (m_listener)
        m_listener->OnConfigChanged(this);
}

// Assign, Merge and loading do not come here: they set or clear the flag without notifying.
void LIniFileConfig::Changed()
{
    m_modified = true;
    NotifyChange();
}

void LIniFileConfig::EraseSection(const LStringW& section)
{
    if (section.empty())
        return;
    const auto it = m_sections.find(SectionKey(section));
    if (it == m_sections.end())
        return;
    // Erasing the unique_ptr frees the section and its values.
    m_sections.erase(it);
    Changed();
}

void LIniFileConfig::ClearSection(const LStringW& section)
{
    LIniSection* found = FindSection(section);
    // Clearing a missing or already empty section is not a change and does not notify.
    if (!found || found->values.empty())
        return;
    found->values.clear();
    Changed();
}

// Appends without clearing names first; each name has the spelling its key keeps.
void LIniFileConfig::ReadSection(const LStringW& section, LStringList& names)
{
    if (LIniSection* found = FindSection(section))
        for (const auto& value : found->values)
            names.Add(value.first.GetNameW());
}

void LIniFileConfig::ReadSections(const LStringW& section, LStringList& names)
{
    // A non-empty section argument appends nothing.
    if (!section.empty())
        return;
    for (const auto& entry : m_sections) {
        const LStringW& header = entry.second->header;
        // Strips the brackets: "[Main]" gives "Main".
        names.Add(header.size() >= 2 ? header.substr(1, header.size() - 2) : std::u16string());
    }
}

void LIniFileConfig::DeleteKey(const LStringW& section, const LStringW& name)
{
    LIniSection* found = FindSection(section);
    if (!found)
        return;
    const auto it = found->values.find(LNameKey(name));
    if (it == found->values.end())
        return;
    found->values.erase(it);
    Changed();
}

// ---- Reading -----------------------------------------------------------------------

LStringW LIniFileConfig::ReadString(const LStringW& section, const LStringW& name, const LStringW& defaultValue)
{
    LIniSection* found = FindSection(section);
    if (!found)
        return defaultValue;
    const auto it = found->values.find(LNameKey(name));
    return it != found->values.end() ? it->second : defaultValue;
}

LDateTime LIniFileConfig::ReadDateTime(const LStringW& section, const LStringW& name, const LDateTime& defaultValue)
{
    try {
        LDateTime value;
        // A missing value parses the default's text; any exception from Parse gives the default
        // itself.
        value.Parse(ReadString(section, name, defaultValue.ToString()), 2);
        return value;
    } catch (...) {
        return defaultValue;
    }
}

double LIniFileConfig::ReadFloat(const LStringW& section, const LStringW& name, double defaultValue)
{
    try {
        // 32 significant digits are more than a double needs, so the default's text parses back to
        // the same value.
        return ReadString(section, name, Formatted(u"%.32g", defaultValue)).ToDouble();
    } catch (...) {
        return defaultValue;
    }
}

int LIniFileConfig::ReadInteger(const LStringW& section, const LStringW& name, int defaultValue)
{
    try {
        // A missing value converts the default's text; only a thrown exception returns
        // defaultValue directly.
        return ReadString(section, name, Formatted(u"%d", defaultValue)).ToInt();
    } catch (...) {
        return defaultValue;
    }
}

bool LIniFileConfig::ReadBool(const LStringW& section, const LStringW& name, bool defaultValue)
{
    // "true" reads as true, while "1" and "yes" read as false; a missing value reads its default.
    return ReadString(section, name, defaultValue ? u"TRUE" : u"FALSE").Upper() == u"TRUE";
}

// ---- Writing -----------------------------------------------------------------------

void LIniFileConfig::WriteString(const LStringW& section, const LStringW& name, const LStringW& value)
{
    // Nothing is created for an empty section name, and no change is reported.
    if (section.empty())
        return;
    LIniSection* found = FindSection(section);
    if (found) {
        const auto it = found->values.find(LNameKey(name));
        if (it != found->values.end()) {
            // Exact: a change of letter case only is a change.
            if (static_cast<const std::u16string&>(it->second) == static_cast<const std::u16string&>(value))
                return;
            it->second = value;
        } else {
            // A new key keeps the name exactly as written here.
            found->values.emplace(LNameKey(name), value);
        }
    } else {
        // The header and its key are both built as "[section]", so FindSection finds the new
        // section later.
        auto created =
            std::make_unique<LIniSection>(LStringW(u"[" + static_cast<const std::u16string&>(section) + u"]"));
        created->values.emplace(LNameKey(name), value);
        m_sections.emplace(LNameKey(static_cast<const std::u16string&>(created->header)), std::move(created));
    }
    // Reached only when a section, a value or a value's text was added or changed.
    Changed();
}

void LIniFileConfig::WriteDateTime(const LStringW& section, const LStringW& name, const LDateTime& value)
{
    WriteString(section, name, value.ToString());
}

void LIniFileConfig::WriteFloat(const LStringW& section, const LStringW& name, double value)
{
    WriteString(section, name, Formatted(u"%.32g", value));
}

void LIniFileConfig::WriteInteger(const LStringW& section, const LStringW& name, int value)
{
    WriteString(section, name, Formatted(u"%d", value));
}

void LIniFileConfig::WriteBool(const LStringW& section, const LStringW& name, bool value)
{
    WriteString(section, name, value ? u"TRUE" : u"FALSE");
}

// ---- Loading -----------------------------------------------------------------------

void LIniFileConfig::LoadFromFile(const LStringW& fileName)
{
    // Clear first, so a missing file leaves an empty configuration that still carries the name; a
    // later save then writes that file.
    Clear();
    m_fileName = fileName;
    m_modified = false;
    if (!FileExists(fileName))
        return;
    LStringList lines;
    lines.LoadFromFile(fileName);
    // Values of a file pass through the narrow form; stream values do not.
    Load(lines, true);
}

void LIniFileConfig::LoadFromStream(LStream& stream)
{
    Clear();
    m_fileName.clear();
    m_modified = false;
    LStringList lines;
    lines.LoadFromStream(stream);
    Load(lines, false);
}

void LIniFileConfig::Reload()
{
    // A configuration without a name stays as it is.
    if (!m_fileName.empty())
        LoadFromFile(m_fileName);
}

void LIniFileConfig::Load(LStringList& lines, bool roundTripNarrow)
{
    // current is the section being filled; file moves it into the map.
    std::unique_ptr<LIniSection> current;
    // The first section of a header wins: a later equal one is dropped with
    // its values.
    const auto file = [this](std::unique_ptr<LIniSection>& section) {
        if (section)
            m_sections.try_emplace(LNameKey(static_cast<const std::u16string&>(section->header)), std::move(section));
        section.reset();
    };
    for (int i = 0; i < lines.Count(); ++i) {
        const LStringW line = lines.GetString(static_cast<uint32_t>(i));
        // The header test comes first: "[a=b]" opens a section rather than giving a value.
        if (!line.empty() && line.front() == u'[' && line.back() == u']') {
            file(current);
            current = std::make_unique<LIniSection>(line);
            continue;
        }
        if (!line.empty() && line.front() == u';')
            continue;
        // Value lines before the first header are dropped.
        if (!current)
            continue;
        // A line without '=' names nothing and is ignored, like a comment.
        const size_t equals = line.find(u'=');
        if (equals == std::u16string::npos)
            continue;
        // Nothing is trimmed: "a = b" gives the name "a " and the value " b".
        LStringW value(line.substr(equals + 1));
        // The value is converted to narrow text and back, so it keeps only what that conversion
        // keeps.
        if (roundTripNarrow)
            value = LStringW(LStringA(value));
        // emplace keeps the first value of a repeated name.
        current->values.emplace(LNameKey(line.substr(0, equals)), std::move(value));
    }
    // Files the last section, which no later header closed.
    file(current);
}

// ---- Saving ------------------------------------------------------------------------

std::string LIniFileConfig::Text(bool unicode, bool atStart) const
{
    std::string out;
    // The FF FE mark is written only at the start of the output.
    if (unicode && atStart)
        out += "\xFF\xFE";
    // Sections and values come out in key order, not in the order they were read.
    for (const auto& entry : m_sections) {
        AppendLine(out, entry.second->header, unicode);
        for (const auto& value : entry.second->values)
            AppendLine(out, value.first.GetNameW() + u"=" + static_cast<const std::u16string&>(value.second), unicode);
    }
    return out;
}

void LIniFileConfig::SaveToStream(LStream& stream, bool unicode)
{
    // The stream's position decides whether the mark is written.
    const std::string text = Text(unicode, stream.GetPosition() == 0);
    // WriteBuffer takes a 32-bit count.
    if (text.size() > UINT32_MAX)
        throw LException("The configuration is too large for one write");
    // A memory stream takes the text at its position; any other stream gets
    // it in one write.
    stream.WriteBuffer(text.data(), static_cast<uint32_t>(text.size()));
}

void LIniFileConfig::SaveToFile(const LStringW& fileName, bool unicode)
{
    try {
        // An empty fileName means the own file; with no own name either, nothing is written.
        const LStringW name = fileName.empty() ? m_fileName : fileName;
        if (name.empty())
            return;
        // File names are case-sensitive: compared exactly.
        const bool own = static_cast<const std::u16string&>(name) == static_cast<const std::u16string&>(m_fileName);
        // Another file is always written; the own file only when modified.
        if (own && !m_modified)
            return;
        const std::string text = Text(unicode, true);
        // The flag is cleared only after ReplaceFileContents returns, so a throw leaves it set.
        ReplaceFileContents(name, text.data(), text.size());
        if (own)
            m_modified = false;
    } catch (const std::exception& e) {
        LOG_EXCEPTION(e);
    } catch (...) {
        Log(2, u"LIniFileConfig::SaveToFile", u"An unknown exception error!");
    }
}

void LIniFileConfig::UpdateFile()
{
    if (!m_modified || m_fileName.empty())
        return;
    // Always UTF-16LE; because the flag stays set, the destructor writes the file again.
    const std::string text = Text(true, true);
    ReplaceFileContents(m_fileName, text.data(), text.size());
}

// ---- Combining ---------------------------------------------------------------------

void LIniFileConfig::Assign(const LIniFileConfig& other)
{
    // Also required because Clear would otherwise empty the source.
    if (this == &other)
        return;
    // Clear resets the flag, which is then set, since the content changed.
    Clear();
    m_modified = true;
    // Each section is copied whole, keeping its header and the spelling of its names.
    for (const auto& entry : other.m_sections)
        m_sections.emplace(entry.first, std::make_unique<LIniSection>(*entry.second));
}

LIniFileConfig& LIniFileConfig::Merge(const LIniFileConfig& other)
{
    // Set even when other holds no sections.
    m_modified = true;
    for (const auto& entry : other.m_sections) {
        // Sections match by key; a matched section keeps this object's header spelling.
        const auto here = m_sections.find(entry.first);
        if (here == m_sections.end()) {
            m_sections.emplace(entry.first, std::make_unique<LIniSection>(*entry.second));
            continue;
        }
        for (const auto& value : entry.second->values) {
            // A replaced value keeps this object's spelling of its name.
            const auto it = here->second->values.find(value.first);
            if (it != here->second->values.end())
                it->second = value.second;
            else
                here->second->values.emplace(value.first, value.second);
        }
    }
    return *this;
}

void LIniFileConfig::Clear()
{
    // Destroying the unique_ptrs frees every section.
    m_sections.clear();
    m_modified = false;
}
