// LMessageTable: the process-wide table of display texts looked up by a text
// key, read once from "Config/msgtable.txt" in the application's folder.
//
// Each line of the file is split at '|'; a line of exactly two fields is an
// entry (key, text); every other line is ignored. Keys ignore ASCII letter
// case and the first entry of a key wins. Nothing is trimmed and there is no
// comment syntax. The file is read as the string lists read files (UTF-16LE
// after FF FE, otherwise code page 54936) and never written.
//
// Instance and FreeInstance take a lock, so the first lookup may come from any
// thread; a FreeInstance that races with GetText on a table other threads
// still use remains the caller's to avoid. Once made, a table is only read.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "lib/base/text/LString.h"

class LMessageTable {
public:
    // The process's table, loaded from the fixed path on the first call. A
    // read error passes out as the exception of the file layer; no table is
    // kept then, and the next call tries again. Never null when it returns.
    static LMessageTable* Instance();
    // Destroys the process's table, if there is one; the next Instance reads
    // the file anew.
    static void FreeInstance();
    // A table read from path (a missing file gives an empty table); the
    // process's table is this loader on the fixed path.
    static std::unique_ptr<LMessageTable> LoadFrom(const LStringW& path);
    // The application's folder followed by "/Config/msgtable.txt".
    static LStringW FilePath();

    ~LMessageTable();
    LMessageTable(const LMessageTable&) = delete;
    LMessageTable& operator=(const LMessageTable&) = delete;

    // The key's text; the key itself when the table has no text for it, or
    // an empty one.
    LStringW GetText(const LStringW& key) const;

private:
    explicit LMessageTable(const LStringW& path);

    // Lookups take the text at this index of an entry's texts.
    int m_textIndex = 0;
    // LStringW's own order: ASCII letter case ignored.
    std::map<LStringW, std::vector<LStringW>> m_entries;
};
