// The namespace over a temporary tree: the home folder, the user-dirs file
// and the mount table all point at fixtures.
#include "platform/shell/Shell.h"
#include "platform/shell/ShellNamespace.h"
#include "tests/support/wide_text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using testsupport::Wide;

// One enumerated item as List collects it: the display name, the attributes the folder kept out of
// those asked for, and the path SHGetPathFromIDListW gave for the item's absolute list. When
// hasPath is false the tests expect the path to be empty.
struct Entry {
    std::u16string name;
    ULONG attributes;
    std::u16string path;
    bool hasPath;
};

// Gives an item-id list back to the shell allocator from SHGetMalloc. Each list the tests receive
// from ParseDisplayName or from an enumerator's Next is released this way once the test is done
// with it.
void FreeList(LPITEMIDLIST list)
{
    IMalloc* heap = nullptr;
    SHGetMalloc(&heap);
    heap->Free(list);
}

// Expects the folder to return the name as an allocated wide string. The text is copied first and
// only then is the shell-allocated buffer freed, so the returned string does not depend on that
// buffer.
std::u16string TakeName(STRRET& name)
{
    EXPECT_EQ(name.uType, STRRET_WSTR);
    std::u16string text = name.pOleStr;
    IMalloc* heap = nullptr;
    SHGetMalloc(&heap);
    heap->Free(name.pOleStr);
    return text;
}

// Builds a temporary tree, points the process-wide namespace settings at it, and puts the earlier
// settings back in TearDown, so each test sees the same home folder, user-dirs file and mount
// table.
class ShellNamespaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so afterwards pattern holds the created
        // directory's name. If it fails, the ASSERT leaves SetUp early with root still empty, and
        // TearDown then removes nothing.
        char pattern[] = "/tmp/lhost-shell-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        home = root + "/home";
        // Documents gets a child so that it has a subfolder, empty has none, and .hidden is
        // dot-named. USB Disk is a mount point under the volume place set below, while elsewhere
        // is mounted outside it.
        for (const char* dir : {"home/Documents/sub",
                                "home/\xE5\x9B\xBE\xE7\x89\x87",
                                "home/empty",
                                "home/.hidden",
                                "media/u/USB Disk",
                                "elsewhere"}) {
            fs::create_directories(root + "/" + dir);
        }
        // The one plain file in home; every other entry made here is a folder.
        std::ofstream(home + "/file.txt") << "x";
        // The desktop entry points at home itself and Music at a folder that does not exist. The
        // desktop test expects neither of them as an item, only Documents and the folder named
        // with escaped bytes, in file order.
        std::ofstream(root + "/user-dirs.dirs") << "# user folders\n"
                                                   "XDG_DESKTOP_DIR=\"$HOME/\"\n"
                                                   "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
                                                   "XDG_MUSIC_DIR=\"$HOME/Missing\"\n"
                                                   "XDG_PICTURES_DIR=\"$HOME/\xE5\x9B\xBE\xE7\x89\x87\"\n";
        // Mount-table fields are space-separated, so the space in USB Disk is written as the octal
        // escape \040. Of the three mounts, the Computer test expects only the one under the
        // volume place.
        std::ofstream(root + "/mounts") << "/dev/sda1 / ext4 rw 0 0\n"
                                           "/dev/sdb1 " +
                                               root +
                                               "/media/u/USB\\040Disk vfat rw 0 0\n"
                                               "/dev/sdc1 " +
                                               root + "/elsewhere ext4 rw 0 0\n";
        shell::NamespaceSettings s;
        s.home = home;
        s.userDirsFile = root + "/user-dirs.dirs";
        s.mountTable = root + "/mounts";
        s.fileSystemRoot = "/";
        s.volumePlaces = {root + "/media"};
        // The current settings are read before the new ones are applied, so that TearDown can
        // restore what was there before the test.
        saved = shell::CurrentNamespaceSettings();
        shell::SetNamespaceSettings(s);
        // The desktop is taken after the settings change, so it is built over the fixture tree.
        ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
    }
    void TearDown() override
    {
        // desktop is still null if SetUp stopped at an earlier ASSERT.
        if (desktop != nullptr)
            desktop->Release();
        shell::SetNamespaceSettings(saved);
        if (!root.empty())
            fs::remove_all(root);
    }

    // The folder's items with the attributes asked for and their paths
    // (relative lists joined to the folder's absolute list prefix).
    std::vector<Entry> List(IShellFolder* folder, const std::vector<BYTE>& prefix, DWORD flags)
    {
        std::vector<Entry> entries;
        IEnumIDList* items = nullptr;
        // An EXPECT is used rather than an ASSERT because the function returns a value. A null
        // enumerator yields an empty list.
        EXPECT_EQ(folder->EnumObjects(0, flags, &items), S_OK);
        if (items == nullptr)
            return entries;
        LPITEMIDLIST item = nullptr;
        ULONG fetched = 0;
        // Items are fetched one at a time until Next stops returning S_OK.
        while (items->Next(1, &item, &fetched) == S_OK) {
            Entry e;
            STRRET name{};
            EXPECT_EQ(folder->GetDisplayNameOf(item, SHGDN_NORMAL, &name), S_OK);
            e.name = TakeName(name);
            // The attributes are in and out: they are preset with the three bits the tests
            // inspect, and GetAttributesOf clears the ones that do not apply.
            e.attributes = SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_HASSUBFOLDER;
            LPCITEMIDLIST one = item;
            EXPECT_EQ(folder->GetAttributesOf(1, &one, &e.attributes), S_OK);
            // A non-empty prefix ends in a two-byte zero terminator, which is dropped before the
            // item's bytes are appended, terminator included. For example, from a 30-byte prefix
            // the first 28 bytes are kept. The desktop's prefix is empty, so nothing is dropped.
            std::vector<BYTE> absolute(prefix.begin(), prefix.end() - (prefix.empty() ? 0 : 2));
            const auto* bytes = reinterpret_cast<const BYTE*>(item);
            absolute.insert(absolute.end(), bytes, bytes + win32::IdListByteCount(item));
            // The path is taken from the absolute list because the enumerated item is relative to
            // the folder.
            e.hasPath = SHGetPathFromIDListW(reinterpret_cast<LPCITEMIDLIST>(absolute.data()), &e.path) != 0;
            entries.push_back(e);
            // The item is freed only after its bytes have been copied into absolute.
            FreeList(item);
        }
        // The call that ends the loop must report zero items fetched.
        EXPECT_EQ(fetched, 0u);
        items->Release();
        return entries;
    }

    std::string root;
    std::string home;
    shell::NamespaceSettings saved;
    IShellFolder* desktop = nullptr;
};

// Expected desktop order: Home, then the user folders that exist in file order, then the virtual
// Computer, then the file-system root.
TEST_F(ShellNamespaceTest, DesktopHoldsHomeUserFoldersComputerAndTheRootInOrder)
{
    const std::vector<Entry> items = List(desktop, {}, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS);
    const std::u16string pictures = Wide("\xE5\x9B\xBE\xE7\x89\x87");
    // The pictures folder is empty, so it lacks SFGAO_HASSUBFOLDER. Computer has no path, so it
    // lacks SFGAO_FILESYSTEM.
    ASSERT_EQ(items.size(), 5u);
    const struct {
        std::u16string name;
        bool hasPath;
        std::u16string path;
        ULONG attributes;
    } expected[] = {
        {u"Home", true, Wide(home), SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_HASSUBFOLDER},
        {u"Documents", true, Wide(home + "/Documents"), SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_HASSUBFOLDER},
        {pictures, true, Wide(home) + u"/" + pictures, SFGAO_FOLDER | SFGAO_FILESYSTEM},
        {u"Computer", false, u"", SFGAO_FOLDER | SFGAO_HASSUBFOLDER},
        {u"File System", true, u"/", SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_HASSUBFOLDER},
    };
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].name, expected[i].name);
        EXPECT_EQ(items[i].hasPath, expected[i].hasPath);
        EXPECT_EQ(items[i].path, expected[i].path);
        EXPECT_EQ(items[i].attributes, expected[i].attributes);
    }
}

TEST_F(ShellNamespaceTest, FileSystemFoldersHideDotNamesAndTellFoldersFromFiles)
{
    LPITEMIDLIST homeList = nullptr;
    // Parsing home's absolute path from the desktop gives the absolute list that is then bound to
    // a folder and copied as the prefix for List.
    ASSERT_EQ(desktop->ParseDisplayName(0, nullptr, Wide(home).c_str(), nullptr, &homeList, nullptr), S_OK);
    IShellFolder* folder = nullptr;
    ASSERT_EQ(desktop->BindToObject(homeList, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder)), S_OK);
    const std::vector<BYTE> prefix(reinterpret_cast<BYTE*>(homeList),
                                   reinterpret_cast<BYTE*>(homeList) + win32::IdListByteCount(homeList));

    std::vector<Entry> items = List(folder, prefix, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS);
    // Items are sorted before checking, so the expected order is set here. u16string compares code
    // units, so "Documents" sorts before the lowercase names, and the escaped-byte name sorts last
    // because its units lie above ASCII.
    std::sort(items.begin(), items.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    const std::u16string h = Wide(home);
    const std::u16string pictures = Wide("\xE5\x9B\xBE\xE7\x89\x87");
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].name, u"Documents");
    // Documents holds sub, empty holds nothing, and file.txt keeps only SFGAO_FILESYSTEM.
    EXPECT_EQ(items[0].attributes, SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_HASSUBFOLDER);
    EXPECT_EQ(items[0].path, h + u"/Documents");
    EXPECT_EQ(items[1].name, u"empty");
    EXPECT_EQ(items[1].attributes, SFGAO_FOLDER | SFGAO_FILESYSTEM);
    EXPECT_EQ(items[2].name, u"file.txt");
    EXPECT_EQ(items[2].attributes, SFGAO_FILESYSTEM);
    EXPECT_EQ(items[3].name, pictures);
    EXPECT_EQ(items[3].path, h + u"/" + pictures);

    // Folders only: the file is gone.
    EXPECT_EQ(List(folder, prefix, SHCONTF_FOLDERS).size(), 3u);

    // The parsing name is the path; a hidden folder is there when asked for.
    std::vector<Entry> withHidden = List(folder, prefix, SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN);
    // The three visible folders plus .hidden make four.
    EXPECT_EQ(withHidden.size(), 4u);
    folder->Release();
    FreeList(homeList);
}

// A file-system folder parses a name of no parts into the empty list; asked
// for attributes too, it has no item to read them from.
TEST_F(ShellNamespaceTest, FileSystemFolderParsesANameOfNoPartsToTheEmptyList)
{
    LPITEMIDLIST homeList = nullptr;
    ASSERT_EQ(desktop->ParseDisplayName(0, nullptr, Wide(home).c_str(), nullptr, &homeList, nullptr), S_OK);
    IShellFolder* folder = nullptr;
    ASSERT_EQ(desktop->BindToObject(homeList, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder)), S_OK);
    // The cases are the names "", "/" and "//"; SCOPED_TRACE tells them apart by size (0, 1 and
    // 2).
    for (const std::u16string name : {u"", u"/", u"//"}) {
        SCOPED_TRACE(name.size());
        LPITEMIDLIST list = nullptr;
        ULONG attributes = SFGAO_FOLDER | SFGAO_FILESYSTEM;
        // eaten is preset to 99 so that the check sees it overwritten with the whole name's
        // length.
        ULONG eaten = 99;
        ASSERT_EQ(folder->ParseDisplayName(0, nullptr, name.c_str(), &eaten, &list, &attributes), S_OK);
        ASSERT_NE(list, nullptr);
        // Two bytes is the terminator alone, which is the empty list.
        EXPECT_EQ(win32::IdListByteCount(list), 2u);
        // Every requested attribute bit is cleared, since there is no item to read attributes
        // from.
        EXPECT_EQ(attributes, 0u);
        EXPECT_EQ(eaten, name.size());
        FreeList(list);
    }
    folder->Release();
    FreeList(homeList);
}

TEST_F(ShellNamespaceTest, ComputerHoldsTheVolumesOfTheMountTable)
{
    LPITEMIDLIST computer = nullptr;
    // The virtual Computer is reached by its parsing name rather than by a path.
    ASSERT_EQ(desktop->ParseDisplayName(0, nullptr, u"::{computer}", nullptr, &computer, nullptr), S_OK);
    std::u16string path = u"unchanged";
    // The output string is preset to "unchanged", so the next check shows that the failing call
    // clears it.
    EXPECT_FALSE(SHGetPathFromIDListW(computer, &path));
    EXPECT_EQ(path, u"");
    IShellFolder* folder = nullptr;
    ASSERT_EQ(desktop->BindToObject(computer, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder)), S_OK);
    const std::vector<BYTE> prefix(reinterpret_cast<BYTE*>(computer),
                                   reinterpret_cast<BYTE*>(computer) + win32::IdListByteCount(computer));
    const std::vector<Entry> volumes = List(folder, prefix, SHCONTF_FOLDERS);
    ASSERT_EQ(volumes.size(), 1u);
    // The \040 in the mount table comes back as a space in the name.
    EXPECT_EQ(volumes[0].name, u"USB Disk");
    EXPECT_EQ(volumes[0].path, Wide(root + "/media/u/USB Disk"));
    // Nothing is read of a volume to tell: unknown counts as subfolders.
    EXPECT_EQ(volumes[0].attributes, SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_HASSUBFOLDER);

    // The virtual folder's parsing name comes as ANSI text in the structure.
    STRRET name{};
    ASSERT_EQ(desktop->GetDisplayNameOf(computer, SHGDN_FORPARSING, &name), S_OK);
    EXPECT_EQ(name.uType, STRRET_CSTR);
    // cStr is an inline buffer inside STRRET, so nothing is freed here, unlike the wide names
    // TakeName frees.
    EXPECT_EQ(std::string(name.cStr), "::{computer}");
    folder->Release();
    FreeList(computer);
}

TEST_F(ShellNamespaceTest, IconsTheVirtualDesktopAndParsingOfMissingPaths)
{
    SHFILEINFOW info{};
    // A drive-root string asked for its small system icon index is expected to succeed and give
    // the volume icon.
    EXPECT_NE(SHGetFileInfoW(u"C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON), 0u);
    EXPECT_EQ(info.iIcon, kIconVolume);

    // The desktop itself (the empty list) is virtual: no path, the virtual icon.
    const BYTE desktopList[] = {0, 0};
    std::u16string desktopPath = u"unchanged";
    EXPECT_FALSE(SHGetPathFromIDListW(reinterpret_cast<LPCITEMIDLIST>(desktopList), &desktopPath));
    EXPECT_EQ(desktopPath, u"");
    // With SHGFI_PIDL the first argument is an item-id list cast to a string pointer. The return
    // value is ignored here and only iIcon is checked.
    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(desktopList),
                   0,
                   &info,
                   sizeof info,
                   SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
    EXPECT_EQ(info.iIcon, kIconVirtual);

    LPITEMIDLIST list = nullptr;
    // A path that does not exist fails with a negative HRESULT and leaves list null, so list can
    // be reused just below.
    EXPECT_LT(desktop->ParseDisplayName(0, nullptr, Wide(root + "/nothing").c_str(), nullptr, &list, nullptr), 0);
    EXPECT_EQ(list, nullptr);

    ASSERT_EQ(desktop->ParseDisplayName(0, nullptr, Wide(home + "/Documents").c_str(), nullptr, &list, nullptr), S_OK);
    const auto pidl = reinterpret_cast<LPCWSTR>(list);
    SHGetFileInfoW(pidl, 0, &info, sizeof info, SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
    EXPECT_EQ(info.iIcon, kIconFolder);
    // SHGFI_OPENICON selects the open-folder variant of the same folder's icon.
    SHGetFileInfoW(pidl, 0, &info, sizeof info, SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_OPENICON);
    EXPECT_EQ(info.iIcon, kIconFolderOpen);
    std::u16string path;
    EXPECT_TRUE(SHGetPathFromIDListW(list, &path));
    EXPECT_EQ(path, Wide(home + "/Documents"));
    FreeList(list);
}

// Stands in for the file system and records every path asked about.
class RecordingSource final : public shell::FileSystemSource {
public:
    // Every path passed to Exists or List, in call order.
    std::vector<std::string> asked;
    // Each call is recorded and then forwarded to the real file system, so results are unchanged
    // while every access is logged.
    bool Exists(const std::string& path, bool* directory) override
    {
        asked.push_back(path);
        return shell::RealFileSystem()->Exists(path, directory);
    }
    std::optional<std::vector<Entry>> List(const std::string& path, size_t limit) override
    {
        asked.push_back(path);
        return shell::RealFileSystem()->List(path, limit);
    }
    // A prefix match: with the prefix root + "/media/u/USB Disk", a recorded root + "/media/u/USB
    // Disk/Photos" counts as touching the volume.
    bool Touched(const std::string& prefix) const
    {
        return std::any_of(
            asked.begin(), asked.end(), [&](const std::string& p) { return p.compare(0, prefix.size(), prefix) == 0; });
    }
};

TEST_F(ShellNamespaceTest, VolumesAreReadOnlyWhenEnumerated)
{
    const std::string volume = root + "/media/u/USB Disk";
    // Photos gives the volume one folder to enumerate later.
    fs::create_directories(volume + "/Photos");
    auto source = std::make_shared<RecordingSource>();
    shell::SetFileSystemSource(source);
    struct Restore {
        // The source is reset at scope exit, including when an ASSERT returns from the test early.
        ~Restore() { shell::SetFileSystemSource(nullptr); }
    } restore;

    // Computer's box, the volumes, their boxes and their slowness, and a
    // volume bound: all from the mount table.
    LPITEMIDLIST computer = nullptr;
    ASSERT_EQ(desktop->ParseDisplayName(0, nullptr, u"::{computer}", nullptr, &computer, nullptr), S_OK);
    LPCITEMIDLIST one = computer;
    ULONG attributes = SFGAO_HASSUBFOLDER | SFGAO_FOLDER;
    ASSERT_EQ(desktop->GetAttributesOf(1, &one, &attributes), S_OK);
    EXPECT_EQ(attributes, SFGAO_HASSUBFOLDER | SFGAO_FOLDER);
    IShellFolder* folder = nullptr;
    ASSERT_EQ(desktop->BindToObject(computer, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder)), S_OK);
    IEnumIDList* items = nullptr;
    ASSERT_EQ(folder->EnumObjects(0, SHCONTF_FOLDERS, &items), S_OK);
    LPITEMIDLIST item = nullptr;
    ULONG fetched = 0;
    ASSERT_EQ(items->Next(1, &item, &fetched), S_OK);
    items->Release();
    one = item;
    attributes = SFGAO_HASSUBFOLDER | SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_ISSLOW;
    ASSERT_EQ(folder->GetAttributesOf(1, &one, &attributes), S_OK);
    EXPECT_EQ(attributes, SFGAO_HASSUBFOLDER | SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_ISSLOW);
    IShellFolder* disk = nullptr;
    ASSERT_EQ(folder->BindToObject(item, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&disk)), S_OK);
    // Attribute queries on Computer and on the volume, and binding the volume, must not read the
    // volume's path. The number of recorded paths is printed on failure.
    EXPECT_FALSE(source->Touched(volume)) << source->asked.size();

    // Enumerating reads it; what lies on it is slow too, and its plain
    // file-system attribute needs no read.
    ASSERT_EQ(disk->EnumObjects(0, SHCONTF_FOLDERS, &items), S_OK);
    EXPECT_TRUE(source->Touched(volume));
    LPITEMIDLIST photos = nullptr;
    ASSERT_EQ(items->Next(1, &photos, &fetched), S_OK);
    items->Release();
    // The log is cleared so that the next check sees only what the attribute query asks for.
    source->asked.clear();
    one = photos;
    attributes = SFGAO_FILESYSTEM | SFGAO_ISSLOW;
    ASSERT_EQ(disk->GetAttributesOf(1, &one, &attributes), S_OK);
    EXPECT_EQ(attributes, SFGAO_FILESYSTEM | SFGAO_ISSLOW);
    EXPECT_TRUE(source->asked.empty());
    attributes = SFGAO_FOLDER | SFGAO_ISSLOW;
    ASSERT_EQ(disk->GetAttributesOf(1, &one, &attributes), S_OK);
    EXPECT_EQ(attributes, SFGAO_FOLDER | SFGAO_ISSLOW);

    FreeList(photos);
    disk->Release();
    FreeList(item);
    folder->Release();
    FreeList(computer);
}

// Only the sign of the result is checked. The cases show that digit runs compare by value ("a2"
// before "a10"), letters compare without case first with ties put the uppercase form first, equal
// values with more leading zeros sort first, and a digit sorts before a letter.
TEST(ShellNaturalOrderTest, DigitsCompareByValueLettersWithoutCase)
{
    const struct {
        std::u16string a, b;
        int sign;
    } cases[] = {
        {u"a2", u"a10", -1},
        {u"a10", u"a2", 1},
        {u"Beta", u"alpha", 1},
        {u"alpha", u"ALPHA", 1},
        {u"x", u"x", 0},
        {u"x", u"xy", -1},
        {u"file007", u"file7", -1},
        {u"9", u"a", -1},
    };
    for (const auto& c : cases) {
        const int order = shell::NaturalCompare(c.a, c.b);
        // Maps any result to -1, 0 or 1; for example, -7 gives 0 - 1 = -1. The failure message
        // narrows each code unit to a char, which is enough for these ASCII names.
        EXPECT_EQ((order > 0) - (order < 0), c.sign)
            << std::string(c.a.begin(), c.a.end()) << " / " << std::string(c.b.begin(), c.b.end());
    }
}

TEST(ShellHasSubfolderTest, UnreadableFoldersCountAsHavingSubfolders)
{
    // A folder that cannot be read, here one that does not exist, still reports that it has
    // subfolders.
    EXPECT_TRUE(shell::HasVisibleSubdirectory("/nonexistent-lhost-folder"));
}

}  // namespace
