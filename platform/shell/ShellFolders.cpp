// The namespace's folders: the virtual desktop, the virtual "Computer" with
// the volumes, and file-system folders. An item's list data is a kind byte
// and UTF-16 text: 'D' and a directory entry's name, or 'S' and the key of a
// special folder ("home", "root", "computer", "xdg:" or "vol:" and a path).
#include "platform/shell/Shell.h"
#include "platform/shell/ShellNamespace.h"

#include "platform/win32/text/Utf8Codec.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

const GUID IID_IShellFolder = {0x6c1e3a52, 0x0b47, 0x4d6e, {0x9a, 0x31, 0x5f, 0x02, 0x7d, 0xc4, 0x88, 0x19}};

namespace {

constexpr BYTE kEntry = 'D';
constexpr BYTE kSpecial = 'S';
constexpr char16_t kComputerParsingName[] = u"::{computer}";
// The largest text an item can carry: its count is 16 bits.
constexpr size_t kMaxItemUnits = (0xFFFF - 3) / 2;

struct Item {
    BYTE kind = 0;
    std::u16string text;
};

// Runs the codec twice: a first pass with no buffer only counts the UTF-8 bytes needed, and a
// second pass fills a string of exactly that size. Empty text gives an empty string.
std::string ToUtf8(const std::u16string& text)
{
    const size_t size = win32::EncodeUtf8(text.data(), text.size(), nullptr, 0).count;
    std::string out(size, '\0');
    win32::EncodeUtf8(text.data(), text.size(), out.data(), out.size());
    return out;
}

// Uses the same two passes as ToUtf8, counting UTF-16 units first and then decoding into a buffer
// of that size.
std::u16string FromUtf8(const std::string& text)
{
    const size_t size = win32::DecodeUtf8(text.data(), text.size(), nullptr, 0).count;
    std::u16string out(size, u'\0');
    win32::DecodeUtf8(text.data(), text.size(), out.data(), out.size());
    return out;
}

// The name's UTF-16 form when it can be written back byte for byte and holds
// no backslash (the path boundary would read one as a separator).
std::optional<std::u16string> ReachableName(const std::string& name)
{
    if (name.find('\\') != std::string::npos)
        return std::nullopt;
    // A name whose bytes do not come back unchanged after decoding and re-encoding is dropped, so
    // that the UTF-16 text stored in an item always maps back to the same bytes on disk.
    std::u16string wide = FromUtf8(name);
    if (ToUtf8(wide) != name)
        return std::nullopt;
    return wide;
}

// The items of a list up to its terminator; nothing for a malformed item.
std::optional<std::vector<Item>> ReadList(LPCITEMIDLIST list)
{
    // A null list reads as the empty list, which names the folder itself.
    std::vector<Item> items;
    if (list == nullptr)
        return items;
    const BYTE* p = reinterpret_cast<const BYTE*>(list);
    // Each item starts with a 16-bit byte count that covers the count, the kind byte and the text,
    // and a count of 0 ends the list. For example, cb = 7 is the count, the kind and two UTF-16
    // units; cb = 6 is rejected because three text bytes cannot be whole units.
    for (USHORT cb = win32::ItemIdByteCount(p); cb != 0; cb = win32::ItemIdByteCount(p)) {
        if (cb < 3 || (cb - 3) % 2 != 0)
            return std::nullopt;
        Item item;
        item.kind = p[2];
        if (item.kind != kEntry && item.kind != kSpecial)
            return std::nullopt;
        // The text bytes sit at an odd offset, so they are copied with memcpy instead of being
        // read in place as char16_t.
        item.text.resize((cb - 3) / 2);
        std::memcpy(item.text.data(), p + 3, cb - 3);
        items.push_back(std::move(item));
        p += cb;
    }
    return items;
}

// A list of the items, from the shell's allocator; nullptr when one is too
// long for an item.
LPITEMIDLIST MakeList(const std::vector<Item>& items)
{
    // Starts with the two bytes of the terminating zero count. For example, one item 'D' with text
    // "ab" takes 3 + 4 = 7 bytes, for 9 in all.
    size_t total = sizeof(USHORT);
    for (const Item& item : items) {
        // kMaxItemUnits is 32766, and 3 + 2 × 32766 = 65535, so any accepted item's byte count
        // fits the 16-bit field.
        if (item.text.size() > kMaxItemUnits)
            return nullptr;
        total += 3 + item.text.size() * 2;
    }
    IMalloc* heap = nullptr;
    SHGetMalloc(&heap);
    // The block comes from the shell's allocator, so the receiver frees it through IMalloc::Free,
    // as GetDisplayNameOf does with its temporary lists.
    auto* block = static_cast<BYTE*>(heap->Alloc(total));
    if (block == nullptr)
        return nullptr;
    BYTE* p = block;
    for (const Item& item : items) {
        const auto cb = static_cast<USHORT>(3 + item.text.size() * 2);
        win32::SetItemIdByteCount(p, cb);
        p[2] = item.kind;
        if (!item.text.empty())
            // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the item's byte count bounds its text
            std::memcpy(p + 3, item.text.data(), item.text.size() * 2);
        p += cb;
    }
    // Writes the zero count that ReadList stops at.
    win32::SetItemIdByteCount(p, 0);
    return reinterpret_cast<LPITEMIDLIST>(block);
}

// Avoids a doubled separator when the folder is the root: "/" and "usr" give "/usr", while "/home"
// and "x" give "/home/x".
std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// Never removes the last character, so "/" stays "/", while "/a//" becomes "/a".
std::string TrimSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Ignores trailing slashes, so "/media/usb/" gives "usb". The root "/" gives an empty name.
std::string BaseName(const std::string& path)
{
    const std::string trimmed = TrimSlashes(path);
    const size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// False both when the path does not exist and when it exists but is not a directory.
bool IsDirectory(const std::string& path)
{
    bool directory = false;
    return shell::CurrentFileSystemSource()->Exists(path, &directory) && directory;
}

// --- Special folders ----------------------------------------------------------

struct Special {
    // The text stored in an 'S' item. ResolveSpecial rebuilds the whole entry from it alone.
    std::u16string key;
    // The display name that Name returns for the item.
    std::u16string name;
    std::string path;  // empty for the virtual folder
};

// XDG_..._DIR="value" lines; $HOME at the start stands for the home folder.
std::vector<std::string> UserDirs(const shell::NamespaceSettings& s)
{
    // A file that is missing or unreadable yields no lines, so the desktop then shows only its
    // fixed items.
    std::vector<std::string> dirs;
    std::ifstream file(s.userDirsFile);
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t eq = line.find('=');
        // Only lines that start with "XDG_" and contain '=' count; what comes before the '=' is
        // not checked further.
        if (eq == std::string::npos || line.compare(0, 4, "XDG_") != 0)
            continue;
        std::string value = line.substr(eq + 1);
        // The value must be wrapped in double quotes, which are stripped on the next step.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            continue;
        value = value.substr(1, value.size() - 2);
        // For example, with home "/home/u", "$HOME/Music" becomes "/home/u/Music". Any other value
        // must already be an absolute path.
        if (value.compare(0, 5, "$HOME") == 0) {
            value = s.home + value.substr(5);
        } else if (value.empty() || value[0] != '/') {
            continue;
        }
        dirs.push_back(value);
    }
    return dirs;
}

// "\040" and the like in the mount table's fields.
std::string Unescape(const std::string& field)
{
    // Decodes only a backslash followed by three octal digits, the first 0 to 3, so the value fits
    // in a byte. "\040" gives 4 × 8 = 32, a space. Any other backslash is copied as it is.
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.push_back(
                static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// The volumes the mount table names; the volumes themselves are not
// touched (one may hang).
std::vector<Special> Volumes(const shell::NamespaceSettings& s)
{
    std::vector<Special> volumes;
    std::ifstream table(s.mountTable);
    for (std::string line; std::getline(table, line);) {
        // The mount point is the second space-separated field. Without a second space, substr
        // takes the rest of the line.
        const size_t first = line.find(' ');
        if (first == std::string::npos)
            continue;
        const size_t second = line.find(' ', first + 1);
        const std::string point = Unescape(line.substr(first + 1, second - first - 1));
        bool below = false;
        // The point must lie strictly below a place. With place "/media", "/media/usb" qualifies,
        // but "/media" itself and "/mediafoo" do not.
        for (const std::string& place : s.volumePlaces) {
            if (point.size() > place.size() + 1 && point.compare(0, place.size(), place) == 0 &&
                point[place.size()] == '/') {
                below = true;
            }
        }
        if (!below)
            continue;
        const std::optional<std::u16string> wide = ReachableName(point);
        if (!wide)
            continue;
        // The key carries the whole mount point, so ResolveSpecial can later recover the path
        // without reading the table again.
        volumes.push_back({u"vol:" + *wide, FromUtf8(BaseName(point)), point});
    }
    return volumes;
}

// This order, Home, the user directories, Computer and File System, is the order in which the
// desktop enumerates its items.
std::vector<Special> DesktopItems(const shell::NamespaceSettings& s)
{
    std::vector<Special> items;
    items.push_back({u"home", u"Home", s.home});
    for (const std::string& dir : UserDirs(s)) {
        // Skips the user directory that is the home folder itself, comparing with trailing slashes
        // ignored, so Home is not listed twice.
        if (TrimSlashes(dir) == TrimSlashes(s.home))
            continue;
        if (!IsDirectory(dir))
            continue;
        const std::optional<std::u16string> wide = ReachableName(dir);
        if (!wide)
            continue;
        items.push_back({u"xdg:" + *wide, FromUtf8(BaseName(dir)), dir});
    }
    items.push_back({u"computer", u"Computer", ""});
    items.push_back({u"root", u"File System", s.fileSystemRoot});
    return items;
}

// Everything is derived from the key text. For "xdg:" and "vol:" keys, the path after the prefix
// is used as it stands, as long as it is absolute, without consulting the user-dirs file or the
// mount table again.
std::optional<Special> ResolveSpecial(const std::u16string& key, const shell::NamespaceSettings& s)
{
    if (key == u"home")
        return Special{key, u"Home", s.home};
    if (key == u"root")
        return Special{key, u"File System", s.fileSystemRoot};
    if (key == u"computer")
        return Special{key, u"Computer", ""};
    if (key.compare(0, 4, u"xdg:") == 0 || key.compare(0, 4, u"vol:") == 0) {
        const std::string path = ToUtf8(key.substr(4));
        if (path.empty() || path[0] != '/')
            return std::nullopt;
        return Special{key, FromUtf8(BaseName(path)), path};
    }
    return std::nullopt;
}

// --- Enumerator ----------------------------------------------------------------

class ItemEnumerator final : public IEnumIDList {
public:
    // The reference count starts at 1, and that reference belongs to whoever created the
    // enumerator.
    explicit ItemEnumerator(std::vector<Item> items) : m_items(std::move(items)) {}
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT Next(ULONG count, LPITEMIDLIST* items, ULONG* fetched) override
    {
        if (items == nullptr)
            return E_INVALIDARG;
        ULONG given = 0;
        // The cursor advances even when MakeList returns nullptr, so an item that cannot be built
        // is skipped and the next one takes its slot. For example, count 10 with 3 items left
        // gives 3 items and S_FALSE, and count 0 gives S_OK with nothing.
        while (given < count && m_next < m_items.size()) {
            LPITEMIDLIST list = MakeList({m_items[m_next]});
            ++m_next;
            if (list == nullptr)
                continue;
            items[given++] = list;
        }
        if (fetched != nullptr)
            *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }

private:
    std::atomic<ULONG> m_refs{1};
    std::vector<Item> m_items;
    // Index of the next item to hand out; it only grows, so every item is given at most once.
    size_t m_next = 0;
};

// --- Folders -----------------------------------------------------------------------

HRESULT WideStrRet(const std::u16string& text, STRRET* name)
{
    // Copies the text into the shell's allocator, and the receiver of the STRRET frees pOleStr.
    IMalloc* heap = nullptr;
    SHGetMalloc(&heap);
    auto* copy = static_cast<char16_t*>(heap->Alloc((text.size() + 1) * sizeof(char16_t)));
    if (copy == nullptr)
        return E_OUTOFMEMORY;
    // With the terminator that text holds past its end.
    std::memcpy(copy, text.data(), (text.size() + 1) * sizeof(char16_t));
    name->uType = STRRET_WSTR;
    name->pOleStr = copy;
    return S_OK;
}

// A folder object holds only its kind, its path (empty for the desktop and Computer) and the slow
// flag. Each bind creates a new object, and nothing is cached between calls.
class Folder final : public IShellFolder {
public:
    enum class Kind { desktop, computer, fileSystem };

    // A slow folder is a volume or lies on one.
    Folder(Kind kind, std::string path, bool slow = false) : m_kind(kind), m_path(std::move(path)), m_slow(slow) {}

    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    // The desktop accepts the Computer parsing name or an absolute path under the file-system
    // root. A file-system folder accepts a path relative to itself, and Computer accepts nothing.
    HRESULT ParseDisplayName(HWND, void*, LPCWSTR name, ULONG* eaten, LPITEMIDLIST* list, ULONG* attributes) override
    {
        if (name == nullptr || list == nullptr)
            return E_INVALIDARG;
        *list = nullptr;
        const std::u16string text(name);
        std::vector<Item> items;
        std::string path;
        if (m_kind == Kind::desktop && text == kComputerParsingName) {
            items.push_back({kSpecial, u"computer"});
        } else {
            std::u16string rest = text;
            if (m_kind == Kind::desktop) {
                const shell::NamespaceSettings s = shell::CurrentNamespaceSettings();
                const std::u16string root = FromUtf8(s.fileSystemRoot);
                // The root is matched as a text prefix. With root "/" and name "/home/u", the rest
                // is "home/u" and the items become root, "home" and "u".
                if (rest.compare(0, root.size(), root) != 0)
                    return E_FAIL;
                rest = rest.substr(root.size());
                items.push_back({kSpecial, u"root"});
                path = s.fileSystemRoot;
            } else if (m_kind == Kind::fileSystem) {
                path = m_path;
            } else {
                return E_FAIL;
            }
            size_t start = 0;
            // Splits on '/' and skips empty parts, so "a//b" and a trailing slash are accepted,
            // while "." and ".." are refused. The loop ends once start passes the end of the text.
            while (start <= rest.size()) {
                size_t slash = rest.find(u'/', start);
                if (slash == std::u16string::npos)
                    slash = rest.size();
                const std::u16string part = rest.substr(start, slash - start);
                if (!part.empty()) {
                    if (part == u"." || part == u"..")
                        return E_FAIL;
                    items.push_back({kEntry, part});
                    path = JoinPath(path, ToUtf8(part));
                }
                start = slash + 1;
            }
            // Only the final path is checked for existence, not each part on the way.
            if (!shell::CurrentFileSystemSource()->Exists(path, nullptr))
                return E_FAIL;
        }
        *list = MakeList(items);
        // MakeList gives nullptr both for a failed allocation and for a part too long for an item,
        // and both cases are reported as E_OUTOFMEMORY.
        if (*list == nullptr)
            return E_OUTOFMEMORY;
        if (eaten != nullptr)
            *eaten = static_cast<ULONG>(text.size());
        if (attributes != nullptr && *attributes != 0) {
            // A name of no parts (the folder itself) makes an empty list:
            // there is no item to tell of.
            ULONG wanted = 0;
            if (!items.empty()) {
                wanted = *attributes;
                Folder* desktop = new Folder(Kind::desktop, "");
                desktop->Attributes(items.front(), &wanted);
                desktop->Release();
            }
            *attributes = wanted;
        }
        return S_OK;
    }

    HRESULT EnumObjects(HWND, DWORD flags, IEnumIDList** enumerator) override
    {
        if (enumerator == nullptr)
            return E_INVALIDARG;
        *enumerator = nullptr;
        std::vector<Item> items;
        // Settings are read on each call, so the desktop and Computer reflect the current
        // user-dirs file and mount table.
        const shell::NamespaceSettings s = shell::CurrentNamespaceSettings();
        if (m_kind == Kind::desktop || m_kind == Kind::computer) {
            // The desktop and Computer hold only folders, so asking only for non-folders yields an
            // empty enumeration.
            if ((flags & SHCONTF_FOLDERS) != 0) {
                for (const Special& special : m_kind == Kind::desktop ? DesktopItems(s) : Volumes(s))
                    items.push_back({kSpecial, special.key});
            }
        } else {
            const std::optional<std::vector<shell::FileSystemSource::Entry>> entries =
                shell::CurrentFileSystemSource()->List(m_path, SIZE_MAX);
            if (!entries)
                return E_FAIL;
            for (const shell::FileSystemSource::Entry& entry : *entries) {
                if (entry.name.empty())
                    continue;
                // A name that starts with a dot counts as hidden.
                if (entry.name[0] == '.' && (flags & SHCONTF_INCLUDEHIDDEN) == 0)
                    continue;
                // Picks the flag that matches the entry's type, so a directory needs
                // SHCONTF_FOLDERS and a file needs SHCONTF_NONFOLDERS.
                if ((flags & (entry.directory ? SHCONTF_FOLDERS : SHCONTF_NONFOLDERS)) == 0)
                    continue;
                std::optional<std::u16string> wide = ReachableName(entry.name);
                if (!wide || wide->size() > kMaxItemUnits)
                    continue;
                items.push_back({kEntry, std::move(*wide)});
            }
        }
        *enumerator = new ItemEnumerator(std::move(items));
        return S_OK;
    }

    HRESULT BindToObject(LPCITEMIDLIST list, void*, REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_INVALIDARG;
        *out = nullptr;
        // Compares the whole GUID byte for byte.
        if (std::memcmp(&iid, &IID_IShellFolder, sizeof(GUID)) != 0)
            return E_NOINTERFACE;
        const std::optional<std::vector<Item>> items = ReadList(list);
        if (!items || items->empty())
            return E_INVALIDARG;
        // This folder is AddRef'd first so that the loop can release whichever folder it walked
        // from, including the first. For example, [computer, vol:/media/usb, D docs] goes desktop
        // → Computer → slow "/media/usb" → slow "/media/usb/docs".
        Folder* current = this;
        current->AddRef();
        for (const Item& item : *items) {
            Folder* child = current->Child(item);
            current->Release();
            if (child == nullptr)
                return E_FAIL;
            current = child;
        }
        *out = static_cast<IShellFolder*>(current);
        return S_OK;
    }

    // Items are compared pairwise by display name. When all shared positions match, the shorter
    // list sorts first, so [A] against [A, B] gives -1, reported as low bits 0xFFFF. The how
    // argument is not consulted.
    HRESULT CompareIDs(LPARAM, LPCITEMIDLIST a, LPCITEMIDLIST b) override
    {
        const std::optional<std::vector<Item>> first = ReadList(a);
        const std::optional<std::vector<Item>> second = ReadList(b);
        if (!first || !second || first->empty() || second->empty())
            return E_INVALIDARG;
        const size_t common = std::min(first->size(), second->size());
        for (size_t i = 0; i < common; ++i) {
            const int order = shell::NaturalCompare(Name((*first)[i]), Name((*second)[i]));
            if (order != 0)
                return MAKE_HRESULT_SUCCESS(order);
        }
        return MAKE_HRESULT_SUCCESS(first->size() == second->size() ? 0 : (first->size() < second->size() ? -1 : 1));
    }

    HRESULT GetAttributesOf(UINT count, LPCITEMIDLIST* lists, ULONG* attributes) override
    {
        // With count 0, the requested attributes come back unchanged.
        if (attributes == nullptr || (count > 0 && lists == nullptr))
            return E_INVALIDARG;
        // Each item starts from the full requested set, and the results are ANDed together, so the
        // answer holds only the attributes that every item has. A failure on any item returns
        // early and leaves *attributes as it was.
        ULONG common = *attributes;
        for (UINT i = 0; i < count; ++i) {
            const std::optional<std::vector<Item>> items = ReadList(lists[i]);
            if (!items || items->size() != 1)
                return E_INVALIDARG;
            ULONG these = *attributes;
            const HRESULT hr = Attributes(items->front(), &these);
            if (FAILED(hr))
                return hr;
            common &= these;
        }
        *attributes = common;
        return S_OK;
    }

    HRESULT GetDisplayNameOf(LPCITEMIDLIST list, DWORD flags, STRRET* name) override
    {
        if (name == nullptr)
            return E_INVALIDARG;
        const std::optional<std::vector<Item>> items = ReadList(list);
        if (!items)
            return E_INVALIDARG;
        // For example, a list [root, usr, bin] is bound to the folder of [root, usr], which then
        // names [bin].
        if (items->size() > 1) {
            // A deeper item: its own folder names it.
            IShellFolder* parent = nullptr;
            std::vector<Item> head(items->begin(), items->end() - 1);
            LPITEMIDLIST headList = MakeList(head);
            LPITEMIDLIST lastList = MakeList({items->back()});
            HRESULT hr = E_OUTOFMEMORY;
            if (headList != nullptr && lastList != nullptr) {
                hr = BindToObject(headList, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&parent));
                if (SUCCEEDED(hr)) {
                    hr = parent->GetDisplayNameOf(lastList, flags, name);
                    parent->Release();
                }
            }
            IMalloc* heap = nullptr;
            SHGetMalloc(&heap);
            heap->Free(headList);
            heap->Free(lastList);
            return hr;
        }
        if (items->empty()) {
            // The folder itself.
            return WideStrRet((flags & SHGDN_FORPARSING) != 0 ? FromUtf8(m_path) : u"", name);
        }
        const Item& item = items->front();
        if ((flags & SHGDN_FORPARSING) == 0)
            return WideStrRet(Name(item), name);
        // Computer has no path, so its parsing name is returned as ANSI text in cStr. The zero
        // fill leaves it terminated, and the text is plain ASCII, so the UTF-8 bytes are the same
        // as the ANSI ones.
        if (item.kind == kSpecial && item.text == u"computer") {
            name->uType = STRRET_CSTR;
            std::memset(name->cStr, 0, sizeof name->cStr);
            const std::string ascii = ToUtf8(kComputerParsingName);
            std::memcpy(name->cStr, ascii.data(), ascii.size());
            return S_OK;
        }
        const std::optional<std::string> path = ItemPath(item);
        if (!path)
            return E_FAIL;
        return WideStrRet(FromUtf8(*path), name);
    }

private:
    std::u16string Name(const Item& item) const
    {
        // A special item whose key no longer resolves shows its raw key.
        if (item.kind == kEntry)
            return item.text;
        const std::optional<Special> special = ResolveSpecial(item.text, shell::CurrentNamespaceSettings());
        return special ? special->name : item.text;
    }

    // The path of one of this folder's items; nothing for a virtual one.
    std::optional<std::string> ItemPath(const Item& item) const
    {
        // Entries belong only to file-system folders and special items only to the desktop or
        // Computer, so a mismatch has no path. Computer itself has an empty path and gets nothing.
        if (item.kind == kEntry) {
            if (m_kind != Kind::fileSystem)
                return std::nullopt;
            return JoinPath(m_path, ToUtf8(item.text));
        }
        if (m_kind == Kind::fileSystem)
            return std::nullopt;
        const std::optional<Special> special = ResolveSpecial(item.text, shell::CurrentNamespaceSettings());
        if (!special || special->path.empty())
            return std::nullopt;
        return special->path;
    }

    static bool IsVolume(const Item& item) { return item.kind == kSpecial && item.text.compare(0, 4, u"vol:") == 0; }

    Folder* Child(const Item& item) const
    {
        // Computer can be bound only from the desktop.
        if (item.kind == kSpecial && item.text == u"computer" && m_kind == Kind::desktop)
            return new Folder(Kind::computer, "");
        const std::optional<std::string> path = ItemPath(item);
        if (!path)
            return nullptr;
        // A volume is bound without being touched: reading it is the
        // enumeration's business.
        if (IsVolume(item))
            return new Folder(Kind::fileSystem, *path, true);
        if (!IsDirectory(*path))
            return nullptr;
        // The child inherits the slow flag, so everything below a volume stays slow.
        return new Folder(Kind::fileSystem, *path, m_slow);
    }

    // The result is always masked by the attributes asked for, so no attribute is reported that
    // was not requested.
    HRESULT Attributes(const Item& item, ULONG* attributes) const
    {
        const ULONG wanted = *attributes;
        ULONG have = 0;
        if (item.kind == kSpecial && item.text == u"computer") {
            // From the mount table alone.
            have = SFGAO_FOLDER;
            if ((wanted & SFGAO_HASSUBFOLDER) != 0 && !Volumes(shell::CurrentNamespaceSettings()).empty())
                have |= SFGAO_HASSUBFOLDER;
        } else if (IsVolume(item)) {
            // Unknown counts as having subfolders.
            if (!ItemPath(item))
                return E_INVALIDARG;
            // Fixed attributes, so the volume's file system is never touched.
            have = SFGAO_FILESYSTEM | SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_ISSLOW;
        } else if (m_slow && item.kind == kEntry && (wanted & (SFGAO_FOLDER | SFGAO_HASSUBFOLDER)) == 0) {
            // An entry listed on a volume is a file-system item; asking
            // nothing more, the volume is left alone.
            have = SFGAO_FILESYSTEM | SFGAO_ISSLOW;
        } else {
            const std::optional<std::string> path = ItemPath(item);
            if (!path)
                return E_INVALIDARG;
            bool directory = false;
            // An item that no longer exists fails with E_FAIL instead of reporting no attributes.
            if (!shell::CurrentFileSystemSource()->Exists(*path, &directory))
                return E_FAIL;
            have = SFGAO_FILESYSTEM;
            if (m_slow)
                have |= SFGAO_ISSLOW;
            if (directory) {
                have |= SFGAO_FOLDER;
                // Looks for subdirectories only when they were asked for, because that needs
                // reading the directory.
                if ((wanted & SFGAO_HASSUBFOLDER) != 0 && shell::HasVisibleSubdirectory(*path))
                    have |= SFGAO_HASSUBFOLDER;
            }
        }
        *attributes = wanted & have;
        return S_OK;
    }

    std::atomic<ULONG> m_refs{1};
    Kind m_kind;
    std::string m_path;
    bool m_slow;
};

// The path of an absolute list, and whether its last item is a volume or a
// virtual folder.
struct Resolved {
    // Absent for a virtual folder.
    std::optional<std::string> path;
    bool virtualFolder = false;
    bool volume = false;
};

// The list must start with a special item. A pathless special, namely Computer, may be followed
// only by one "vol:" item, and every later item must be an entry. For example, [computer,
// vol:/media/usb, D a] gives "/media/usb/a", with volume false because the volume is not last.
std::optional<Resolved> Resolve(LPCITEMIDLIST list)
{
    const std::optional<std::vector<Item>> items = ReadList(list);
    if (!items)
        return std::nullopt;
    Resolved r;
    if (items->empty()) {
        // The empty list is the desktop.
        r.virtualFolder = true;
        return r;
    }
    const shell::NamespaceSettings s = shell::CurrentNamespaceSettings();
    size_t next = 0;
    const Item& first = (*items)[next++];
    if (first.kind != kSpecial)
        return std::nullopt;
    std::optional<Special> special = ResolveSpecial(first.text, s);
    if (!special)
        return std::nullopt;
    if (special->path.empty()) {
        if (next == items->size()) {
            r.virtualFolder = true;
            return r;
        }
        const Item& volume = (*items)[next++];
        if (volume.kind != kSpecial || volume.text.compare(0, 4, u"vol:") != 0)
            return std::nullopt;
        special = ResolveSpecial(volume.text, s);
        if (!special)
            return std::nullopt;
        r.volume = next == items->size();
    }
    std::string path = special->path;
    for (; next < items->size(); ++next) {
        if ((*items)[next].kind != kEntry)
            return std::nullopt;
        path = JoinPath(path, ToUtf8((*items)[next].text));
    }
    r.path = path;
    return r;
}

// Its address serves as the image-list handle, and count is the number of built-in icons.
struct ImageListHandleStorage {
    int count = kIconCount;
};

}  // namespace

// Each call makes a new desktop object, and the caller owns its one reference.
HRESULT SHGetDesktopFolder(IShellFolder** desktop)
{
    if (desktop == nullptr)
        return E_INVALIDARG;
    *desktop = new Folder(Folder::Kind::desktop, "");
    return S_OK;
}

BOOL SHGetPathFromIDListW(LPCITEMIDLIST list, std::u16string* path)
{
    if (path == nullptr)
        return FALSE;
    // Cleared first, so every failure leaves an empty path, including a virtual folder, which has
    // no path.
    path->clear();
    const std::optional<Resolved> resolved = Resolve(list);
    if (!resolved || !resolved->path)
        return FALSE;
    *path = FromUtf8(*resolved->path);
    return TRUE;
}

HIMAGELIST ShellSystemImageList()
{
    // A function-local static, so every call returns the same handle.
    static ImageListHandleStorage storage;
    return reinterpret_cast<HIMAGELIST>(&storage);
}

DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD, SHFILEINFOW* info, UINT infoSize, UINT flags)
{
    if (path == nullptr || info == nullptr || infoSize < sizeof(SHFILEINFOW))
        return 0;
    if ((flags & SHGFI_SYSICONINDEX) == 0)
        return 0;
    // Starts from the closed or open folder icon. For an item list, a virtual folder and then a
    // volume override it, and the volume is checked last, so it wins.
    int icon = (flags & SHGFI_OPENICON) != 0 ? kIconFolderOpen : kIconFolder;
    if ((flags & SHGFI_PIDL) != 0) {
        const std::optional<Resolved> resolved = Resolve(reinterpret_cast<LPCITEMIDLIST>(path));
        if (!resolved)
            return 0;
        if (resolved->virtualFolder)
            icon = kIconVirtual;
        if (resolved->volume)
            icon = kIconVolume;
    } else if (!IsDirectory(ToUtf8(path))) {
        // A drive name of the original platform ("C:\"), or any other path
        // that is no directory here: the volume icon.
        icon = kIconVolume;
    }
    info->hIcon = nullptr;
    info->iIcon = icon;
    info->dwAttributes = 0;
    // The handle is the address of a static object, so a successful call never returns 0.
    return reinterpret_cast<DWORD_PTR>(ShellSystemImageList());
}
