/*
 * Fills a caller's list with the directory path (with a trailing separator) followed by each entry
 * name that ListDirectoryEntries returns. The recursive helpers list every name, filter it
 * themselves and descend into each directory as they meet it. FindFiles instead narrows the
 * listing with a pattern built from ext and filters afterwards only for mode 1. Lists are only
 * appended to.
 */
#include "lib/system/files/FileListing.h"

#include "lib/system/files/DirectoryEntries.h"
#include "lib/base/paths/Utils.h"

namespace {

// Lists every entry; the helpers choose files and directories themselves.
constexpr std::u16string_view kEveryName = u"*.*";

bool SameExtension(const LStringW& name, const std::u16string& upperExt)
{
    return static_cast<const std::u16string&>(ExtractFileExt(name).Upper()) == upperExt;
}

void CollectFiles(const LStringW& dir, const std::u16string& ext, const std::u16string& upperExt, LStringList& list,
                  BYTE mode)
{
    const LStringW base = IncludeTrailingBackslash(dir);
    // Nothing is listed under an empty path.
    if (base.empty())
        return;
    for (const DirectoryEntryW& entry : ListDirectoryEntries(base, kEveryName)) {
        const LStringW path = base + entry.name;
        if (entry.isDirectory) {
            CollectFiles(path, ext, upperExt, list, mode);
            continue;
        }
        const bool wanted = ext.empty() || (mode == 0 && SameExtension(entry.name, upperExt)) ||
                            (mode == 1 && !SameExtension(entry.name, upperExt));
        if (wanted)
            list.Add(path);
    }
}

void CollectSubDirectories(const LStringW& dir, LStringList& list)
{
    const LStringW base = IncludeTrailingBackslash(dir);
    if (base.empty())
        return;
    for (const DirectoryEntryW& entry : ListDirectoryEntries(base, kEveryName)) {
        if (!entry.isDirectory)
            continue;
        const LStringW path = base + entry.name;
        // The recursion comes before Add, so each directory follows all of its descendants, the
        // order in which they can be removed.
        CollectSubDirectories(path, list);
        list.Add(path);
    }
}

}  // namespace

void ListSubDirectories(const LStringW& dir, LStringList* list)
{
    if (list != nullptr)
        CollectSubDirectories(dir, *list);
}

void FindFiles(const LStringW& dir, const LStringW& ext, LStringList* list, BYTE mode, int maxCount)
{
    const LStringW base = IncludeTrailingBackslash(dir);
    if (list == nullptr || base.empty() || RefusePatternWithSeparator(u"FindFiles", ext))
        return;
    std::u16string pattern(kEveryName);
    bool filtered = false;
    if (mode == 0 && !ext.empty()) {
        pattern = u"*." + ext;
        filtered = true;
    }
    // A pattern or a name wins over the mode.
    if (ext.find(u'.') != std::u16string::npos) {
        pattern = ext;
        filtered = true;
    }
    const std::u16string upperExt = ext.Upper();
    int appended = 0;
    for (const DirectoryEntryW& entry : ListDirectoryEntries(base, pattern)) {
        if (entry.isDirectory)
            continue;
        // A filtered listing already holds only the wanted files. Otherwise only an empty ext or
        // mode 1 keeps an entry, so any other mode with an ext keeps none.
        const bool wanted = filtered || ext.empty() || (mode == 1 && !SameExtension(entry.name, upperExt));
        if (!wanted)
            continue;
        list->Add(base + entry.name);
        // appended counts only when maxCount > 0; with maxCount 2 the loop stops right after the
        // second file is added.
        if (maxCount > 0 && ++appended >= maxCount)
            break;
    }
}

void FindFilesRecursive(const LStringW& dir, const LStringW& ext, LStringList* list, BYTE mode)
{
    if (list == nullptr || RefusePatternWithSeparator(u"FindFilesRecursive", ext))
        return;
    CollectFiles(dir, ext, ext.Upper(), *list, mode);
}
