// LMessageTable: loading the file and the lookups.
#include "lib/system/config/MessageTable.h"

#include <mutex>

#include "lib/core/lists/LStringList.h"
#include "lib/base/paths/Utils.h"

namespace {

// Serializes Instance and FreeInstance, so two first calls on different threads can never both
// load the table or free it twice.
std::mutex g_instanceLock;
LMessageTable* g_instance = nullptr;

}  // namespace

// The lock is held while the file is read, so a second caller waits for the first load. If
// LoadFrom throws, g_instance stays null and the next call reads the file again.
LMessageTable* LMessageTable::Instance()
{
    std::lock_guard lock(g_instanceLock);
    if (g_instance == nullptr)
        g_instance = LoadFrom(FilePath()).release();
    return g_instance;
}

void LMessageTable::FreeInstance()
{
    std::lock_guard lock(g_instanceLock);
    // Deleting a null pointer does nothing, so FreeInstance without a table is harmless.
    delete g_instance;
    g_instance = nullptr;
}

std::unique_ptr<LMessageTable> LMessageTable::LoadFrom(const LStringW& path)
{
    return std::unique_ptr<LMessageTable>(new LMessageTable(path));
}

LStringW LMessageTable::FilePath() { return ExtractFilePath(GetApplicationFileName()) + u"/Config/msgtable.txt"; }

LMessageTable::LMessageTable(const LStringW& path)
{
    if (!FileExists(path))
        return;
    LStringList lines;
    lines.LoadFromFile(path);
    for (int i = 0; i < lines.Count(); ++i) {
        std::vector<std::u16string> fields;
        lines.GetString(static_cast<uint32_t>(i)).Split(fields, u'|');
        if (fields.size() != 2)
            continue;
        // emplace keeps the entry already there for an equal key.
        m_entries.emplace(LStringW(std::move(fields[0])), std::vector<LStringW>{LStringW(std::move(fields[1]))});
    }
}

LMessageTable::~LMessageTable() = default;

LStringW LMessageTable::GetText(const LStringW& key) const
{
    const auto it = m_entries.find(key);
    // Each entry holds exactly one text and m_textIndex is 0, so a found key always passes the
    // index check. A key with no entry comes back unchanged, for example "Save" gives "Save".
    if (it == m_entries.end() || static_cast<size_t>(m_textIndex) >= it->second.size())
        return key;
    const LStringW& text = it->second[static_cast<size_t>(m_textIndex)];
    return text.empty() ? key : text;
}
