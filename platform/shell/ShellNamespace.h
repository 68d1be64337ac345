// Where the namespace behind SHGetDesktopFolder finds the user's folders.
//
// The desktop is virtual (it has no path). Its items, in this order: the home
// folder; the user folders of the user-dirs configuration, in the file's
// order (those that exist and differ from home); "Computer", a virtual
// folder holding the mounted volumes (mount points of the mount table under
// one of the volume places); and the file-system root. Below them every
// directory is a file-system folder: its items are its entries, directories
// as folders and everything else as non-folders; names that begin with a dot
// are hidden, and names that are no valid UTF-8 or hold a backslash are left
// out (their paths could not be written back). Links to directories are
// folders.
//
// Volumes may be slow or hung (a network volume that has gone): nothing
// about Computer or a volume item is read from the volume itself. Computer
// has subfolders when the mount table names a volume; a volume counts as a
// folder with subfolders and carries SFGAO_ISSLOW, as does everything below
// it; its contents are read only when it is bound and enumerated. Below a
// volume, SFGAO_FILESYSTEM alone is answered without reading the volume.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// What the namespace reads of the file system, one call per question, so
// that a program (or a test) can stand in for it.
class FileSystemSource {
public:
    struct Entry {
        std::string name;
        bool directory = false;  // links followed
    };

    virtual ~FileSystemSource() = default;
    // Whether the path exists (links followed), and whether it is a directory.
    virtual bool Exists(const std::string& path, bool* directory) = 0;
    // Up to limit entries of the directory ("." and ".." left out), in the
    // directory's order; nothing when it cannot be read.
    virtual std::optional<std::vector<Entry>> List(const std::string& path, size_t limit) = 0;
    // The directory's link count on a file system known to keep it as 2
    // plus the number of subdirectories; 0 when not known. The base knows
    // none.
    virtual unsigned long SubdirectoryLinks(const std::string& path);
};

// The real file system (stat, opendir); one object for the process.
std::shared_ptr<FileSystemSource> RealFileSystem();
// The source every namespace uses from now on; nullptr restores the real one.
void SetFileSystemSource(std::shared_ptr<FileSystemSource> source);
std::shared_ptr<FileSystemSource> CurrentFileSystemSource();

struct NamespaceSettings {
    std::string home;          // the home folder
    std::string userDirsFile;  // lines XDG_..._DIR="$HOME/..."
    std::string mountTable;    // the kernel's mount table format
    std::string fileSystemRoot = "/";
    std::vector<std::string> volumePlaces;  // mount points below these are volumes
};

// $HOME, $XDG_CONFIG_HOME/user-dirs.dirs (or ~/.config/user-dirs.dirs),
// /proc/self/mounts, "/", and /media, /run/media and /mnt.
NamespaceSettings DefaultNamespaceSettings();

// The settings used from now on by this thread's and every thread's namespace.
void SetNamespaceSettings(const NamespaceSettings& settings);
NamespaceSettings CurrentNamespaceSettings();

// A directory's subfolder indicator: whether one of its first 256 entries is
// a directory that is not hidden. A directory that cannot be read counts as
// having subfolders. Read through the current source; a directory of 2
// links on a file system that counts them has none, unread.
bool HasVisibleSubdirectory(const std::string& path);

// A case-insensitive (ASCII letters) natural order: runs of digits compare by
// value. Below 0, 0 or above 0.
int NaturalCompare(const std::u16string& a, const std::u16string& b);

}  // namespace shell
