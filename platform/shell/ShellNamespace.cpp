/*
 * Provides the namespace's file-system reads and settings through two process-wide slots, each
 * guarded by its own mutex. Both slots are allocated on first use and never freed. The source slot
 * falls back to one shared real source built on stat, opendir and statfs. The settings slot is
 * filled from the environment the first time it is read without an earlier set.
 * HasVisibleSubdirectory asks the current source for a directory's link count before listing it,
 * so a file system that counts subdirectory links can be answered without reading entries.
 * NaturalCompare orders names so that digit runs compare by value and ASCII letters ignore case.
 */
#include "platform/shell/ShellNamespace.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstdlib>
#include <mutex>

namespace shell {

namespace {

std::mutex g_settingsLock;
NamespaceSettings* g_settings = nullptr;

// File systems whose directories have 2 links plus one per subdirectory:
// ext2/3/4, XFS, tmpfs.
bool CountsSubdirectoryLinks(const std::string& path)
{
    struct statfs fs {};
    if (statfs(path.c_str(), &fs) != 0)
        return false;
    // The cast gives one unsigned width to compare against, whatever type f_type has on this
    // platform.
    const auto type = static_cast<unsigned long>(fs.f_type);
    // Any other type, or a failed statfs, gives false, so SubdirectoryLinks reports 0 and the
    // caller falls back to listing.
    return type == 0xEF53 || type == 0x58465342 || type == 0x01021994;
}

class RealSource final : public FileSystemSource {
public:
    bool Exists(const std::string& path, bool* directory) override
    {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0)
            return false;
        if (directory != nullptr)
            *directory = S_ISDIR(st.st_mode);
        return true;
    }

    std::optional<std::vector<Entry>> List(const std::string& path, size_t limit) override
    {
        DIR* dir = opendir(path.c_str());
        if (dir == nullptr)
            return std::nullopt;
        std::vector<Entry> entries;
        // Only kept entries count toward limit, since "." and ".." are skipped before the push.
        while (entries.size() < limit) {
            const dirent* entry = readdir(dir);
            if (entry == nullptr)
                break;
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            bool directory = entry->d_type == DT_DIR;
            // The entry's type when the listing does not tell it, or it is a
            // link (to a directory or not).
            if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
                struct stat st {};
                // Flags 0 make fstatat follow links, relative to the open directory. A link to a
                // directory therefore counts as a directory, and a failing stat, such as a
                // dangling link, counts as not one.
                directory = fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
            }
            entries.push_back({name, directory});
        }
        closedir(dir);
        return entries;
    }

    unsigned long SubdirectoryLinks(const std::string& path) override
    {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !CountsSubdirectoryLinks(path))
            return 0;
        // For example, a directory with three subdirectories has 5 links.
        return static_cast<unsigned long>(st.st_nlink);
    }
};

std::mutex g_sourceLock;
std::shared_ptr<FileSystemSource>* g_source = nullptr;

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

NamespaceSettings DefaultNamespaceSettings()
{
    NamespaceSettings s;
    const char* home = std::getenv("HOME");
    s.home = home != nullptr ? home : "/";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    s.userDirsFile =
        (config != nullptr && config[0] == '/' ? std::string(config) : s.home + "/.config") + "/user-dirs.dirs";
    s.mountTable = "/proc/self/mounts";
    s.fileSystemRoot = "/";
    s.volumePlaces = {"/media", "/run/media", "/mnt"};
    return s;
}

unsigned long FileSystemSource::SubdirectoryLinks(const std::string&) { return 0; }

std::shared_ptr<FileSystemSource> RealFileSystem()
{
    // The object is heap-allocated and never deleted, so every call returns the same object for
    // the whole process. The local static is initialized once, even when threads race.
    static auto* real = new std::shared_ptr<FileSystemSource>(std::make_shared<RealSource>());
    return *real;
}

void SetFileSystemSource(std::shared_ptr<FileSystemSource> source)
{
    std::lock_guard lock(g_sourceLock);
    // Created on the first set. A stored nullptr makes CurrentFileSystemSource fall back to the
    // real source.
    if (g_source == nullptr)
        g_source = new std::shared_ptr<FileSystemSource>();
    *g_source = std::move(source);
}

std::shared_ptr<FileSystemSource> CurrentFileSystemSource()
{
    {
        std::lock_guard lock(g_sourceLock);
        // The copy is taken under the lock, so the caller keeps its own reference even if another
        // thread replaces the source.
        if (g_source != nullptr && *g_source != nullptr)
            return *g_source;
    }
    return RealFileSystem();
}

void SetNamespaceSettings(const NamespaceSettings& settings)
{
    std::lock_guard lock(g_settingsLock);
    if (g_settings == nullptr) {
        g_settings = new NamespaceSettings(settings);
    } else {
        *g_settings = settings;
    }
}

NamespaceSettings CurrentNamespaceSettings()
{
    std::lock_guard lock(g_settingsLock);
    // A read before any set takes the environment as it is now; later changes to HOME or
    // XDG_CONFIG_HOME are not seen.
    if (g_settings == nullptr)
        g_settings = new NamespaceSettings(DefaultNamespaceSettings());
    // The value is returned as a copy, so a concurrent SetNamespaceSettings cannot change what the
    // caller holds.
    return *g_settings;
}

bool HasVisibleSubdirectory(const std::string& path)
{
    const std::shared_ptr<FileSystemSource> source = CurrentFileSystemSource();
    // Only exactly 2 proves there are no subdirectories. A count of 0 (unknown) goes on to
    // listing, and so does a higher count, since those subdirectories may all be hidden.
    if (source->SubdirectoryLinks(path) == 2)
        return false;
    const std::optional<std::vector<FileSystemSource::Entry>> entries = source->List(path, 256);
    if (!entries)
        return true;
    for (const FileSystemSource::Entry& entry : *entries) {
        // A dot name is hidden and does not count, even when it is a directory.
        if (entry.name[0] != '.' && entry.directory)
            return true;
    }
    return false;
}

int NaturalCompare(const std::u16string& a, const std::u16string& b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            // Compare the runs by value: skip leading zeros, then the longer
            // run is the larger number, else the first differing digit.
            size_t si = i;
            size_t sj = j;
            while (si < a.size() && a[si] == u'0')
                ++si;
            while (sj < b.size() && b[sj] == u'0')
                ++sj;
            size_t ei = si;
            size_t ej = sj;
            while (ei < a.size() && IsDigit(a[ei]))
                ++ei;
            while (ej < b.size() && IsDigit(b[ej]))
                ++ej;
            // For example, "a010" against "a9": after the zeros are skipped, the runs "10" and "9"
            // have lengths 2 and 1, so the result is 1.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (size_t k = 0; k < ei - si; ++k) {
                if (a[si + k] != b[sj + k])
                    return a[si + k] < b[sj + k] ? -1 : 1;
            }
            i = ei;
            j = ej;
            continue;
        }
        const char16_t ca = FoldAscii(a[i]);
        const char16_t cb = FoldAscii(b[j]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // When one name is a prefix of the other, the longer one sorts after it.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    // Equal but for case or leading zeros: the plain order of the units.
    return a == b ? 0 : (a < b ? -1 : 1);
}

}  // namespace shell
