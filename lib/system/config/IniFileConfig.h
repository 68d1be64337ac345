// The library's configuration: LConfig, the interface of named sections of
// named text values with typed reads and writes, and LIniFileConfig, its
// implementation over INI text held in memory.
//
// INI text: a line "[name]" (first character '[', last ']') opens a section;
// a line starting with ';' is a comment; "name=value" lines inside a section
// are values (the name ends at the first '='; nothing is trimmed); other
// lines are ignored. The first section and the first value of a name win,
// names ignoring ASCII letter case. Saving writes each section's header and
// its values, sections and values in key order, each line ended by CR LF;
// comments and lines outside sections are not kept. Nothing is escaped: a
// name holding '=' or starting with ';', or a value holding a line break,
// reads back differently, and so does text holding NUL units: code page
// 54936 text is cut at the first one, and UTF-16 text read back loses
// trailing ones, as the text classes convert and trim. Values are stored as
// written, in plain text.
//
// Reading, only the mark FF FE selects UTF-16LE; anything else is read as
// code page 54936. Writing, UTF-16LE with FF FE at position 0, or code page
// 54936 without a mark.
//
// A configuration is used from one thread at a time; the listener runs
// inside the call that changed it.
#pragma once

#include <map>
#include <memory>

#include "lib/core/lists/LStringList.h"
#include "lib/base/time/LDateTime.h"
#include "lib/base/text/LNameKey.h"
#include "lib/base/text/LString.h"

class LStream;
class LConfig;

class LConfigListener {
public:
    virtual ~LConfigListener() = default;
    virtual void OnConfigChanged(LConfig* config) = 0;
};

class LConfig {
public:
    virtual ~LConfig() = default;
    virtual void EraseSection(const LStringW& section) = 0;
    virtual void ClearSection(const LStringW& section) = 0;
    // Appends the names of the section's values.
    virtual void ReadSection(const LStringW& section, LStringList& names) = 0;
    // Appends the names of all sections, only when section is empty.
    virtual void ReadSections(const LStringW& section, LStringList& names) = 0;
    virtual void DeleteKey(const LStringW& section, const LStringW& name) = 0;
    virtual LStringW ReadString(const LStringW& section, const LStringW& name, const LStringW& defaultValue) = 0;
    virtual LDateTime ReadDateTime(const LStringW& section, const LStringW& name, const LDateTime& defaultValue) = 0;
    virtual double ReadFloat(const LStringW& section, const LStringW& name, double defaultValue) = 0;
    virtual int ReadInteger(const LStringW& section, const LStringW& name, int defaultValue) = 0;
    virtual bool ReadBool(const LStringW& section, const LStringW& name, bool defaultValue) = 0;
    virtual void WriteString(const LStringW& section, const LStringW& name, const LStringW& value) = 0;
    virtual void WriteDateTime(const LStringW& section, const LStringW& name, const LDateTime& value) = 0;
    virtual void WriteFloat(const LStringW& section, const LStringW& name, double value) = 0;
    virtual void WriteInteger(const LStringW& section, const LStringW& name, int value) = 0;
    virtual void WriteBool(const LStringW& section, const LStringW& name, bool value) = 0;
    // Not owned; null removes the listener.
    virtual void SetListener(LConfigListener* listener) = 0;
};

// One section: its header as read ("[name]"), and its values by name.
class LIniSection {
public:
    explicit LIniSection(const LStringW& header) : header(header) {}

    LStringW header;
    // Wide keys; each key keeps the name as first read or written.
    std::map<LNameKey, LStringW> values;
};

class LIniFileConfig : public LConfig {
public:
    LIniFileConfig() = default;
    explicit LIniFileConfig(const LStringW& fileName);
    explicit LIniFileConfig(LStream& stream);
    // A deep copy of other's sections through Assign: no file name (so the
    // copy never saves itself), no listener, modified set.
    LIniFileConfig(const LIniFileConfig& other);
    // Assign, unless other is this object.
    LIniFileConfig& operator=(const LIniFileConfig& other);
    // Saves when modified and named (UTF-16LE), logging any failure.
    ~LIniFileConfig() override;

    void EraseSection(const LStringW& section) override;
    void ClearSection(const LStringW& section) override;
    void ReadSection(const LStringW& section, LStringList& names) override;
    void ReadSections(const LStringW& section, LStringList& names) override;
    void DeleteKey(const LStringW& section, const LStringW& name) override;
    LStringW ReadString(const LStringW& section, const LStringW& name, const LStringW& defaultValue) override;
    // The default passes through its text form, so it reads back in whole
    // seconds.
    LDateTime ReadDateTime(const LStringW& section, const LStringW& name, const LDateTime& defaultValue) override;
    double ReadFloat(const LStringW& section, const LStringW& name, double defaultValue) override;
    // A present value is always converted: "abc" reads as 0.
    int ReadInteger(const LStringW& section, const LStringW& name, int defaultValue) override;
    // True only for "TRUE" in any letter case.
    bool ReadBool(const LStringW& section, const LStringW& name, bool defaultValue) override;
    // Creates the section and the value when missing. Writing the text a
    // value already holds, exactly, changes nothing.
    void WriteString(const LStringW& section, const LStringW& name, const LStringW& value) override;
    void WriteDateTime(const LStringW& section, const LStringW& name, const LDateTime& value) override;
    void WriteFloat(const LStringW& section, const LStringW& name, double value) override;
    void WriteInteger(const LStringW& section, const LStringW& name, int value) override;
    void WriteBool(const LStringW& section, const LStringW& name, bool value) override;
    void SetListener(LConfigListener* listener) override { m_listener = listener; }

    // Clear, then read the file (the name is kept even when the file is
    // missing) or the stream (no file name). Read errors pass out.
    void LoadFromFile(const LStringW& fileName);
    void LoadFromStream(LStream& stream);
    // LoadFromFile of the file name, when there is one.
    void Reload();
    // The text at the stream's position, in one write (a memory stream is
    // written directly); FF FE first when unicode and at position 0.
    void SaveToStream(LStream& stream, bool unicode);
    // Writes the text to fileName (the own file when empty) by replacing the
    // file whole; the own file only when modified, which clears the flag.
    // Failures are logged, and leave the flag set.
    void SaveToFile(const LStringW& fileName, bool unicode);
    // Writes the own file (UTF-16LE) when modified; the flag stays set.
    // Failures pass out.
    void UpdateFile();

    // Clear, set modified, then copy every section of other; the file name
    // and the listener stay. With itself, nothing happens.
    void Assign(const LIniFileConfig& other);
    // Other's values replace or join this one's; always sets modified.
    LIniFileConfig& Merge(const LIniFileConfig& other);
    // Removes every section and clears the flag; keeps the file name and the
    // listener.
    void Clear();

    LStringW GetFileName() const { return m_fileName; }
    void SetModified(bool modified) { m_modified = modified; }
    bool IsModified() const { return m_modified; }
    bool IsEmpty() const { return m_sections.empty(); }
    void NotifyChange();

private:
    using SectionMap = std::map<LNameKey, std::unique_ptr<LIniSection>>;

    LIniSection* FindSection(const LStringW& section);
    void Load(LStringList& lines, bool roundTripNarrow);
    void Changed();
    // The whole text, as SaveToStream writes it at position 0.
    std::string Text(bool unicode, bool atStart) const;

    SectionMap m_sections;
    LStringW m_fileName;
    bool m_modified = false;
    LConfigListener* m_listener = nullptr;
};
