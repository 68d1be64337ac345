/*
 * Tests the emulated Win32 file-mapping calls (CreateFileMappingW, OpenFileMappingW,
 * MapViewOfFile, UnmapViewOfFile) together with win32::GetMappingSize and win32::GetViewSize. The
 * Area helper owns a handle and one full read-write view, and CreateArea and OpenArea store the
 * last error taken right after the call, so a test can tell a new area from an attached one. Each
 * name is backed by an area object file and a guard object file, located through
 * MemoryArea::NamesOf. Tests plant or inspect those raw files to check the ownership and mode
 * checks, the handling of leftovers and removal when the last holder goes. Later tests drive a
 * ShmPeer process through text commands and race threads on a single name.
 */
#include "platform/win32/files/FileMapping.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/types/Handle.h"
#include "platform/win32/types/LastError.h"
#include "platform/win32/files/MemoryArea.h"
#include "platform/win32/files/Mutex.h"
#include "platform/win32/types/UniqueFd.h"
#include "tests/platform/win32/files/shm_peer.h"

namespace {

using shmtest::AreaExists;
using shmtest::GuardExists;
using testsupport::Utf8;
using shmtest::ShmPeer;

// A mapping handle with one view of it all, closed on destruction.
class Area {
public:
    Area() = default;
    // A view is mapped only when the handle is non-null. Offset 0 with length 0 asks for the whole
    // area, and a failed map leaves view_ null, which callers check through view().
    Area(HANDLE handle, DWORD error) : handle_(handle), error_(error)
    {
        if (handle_) {
            view_ = static_cast<unsigned char*>(MapViewOfFile(handle_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
        }
    }
    // The source is left with a null handle and view, so its destructor releases nothing twice.
    Area(Area&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)),
          view_(std::exchange(other.view_, nullptr)),
          error_(other.error_)
    {}
    Area& operator=(Area&& other) noexcept
    {
        // Releases the view and handle this Area already held before it takes over the other's.
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
        view_ = std::exchange(other.view_, nullptr);
        error_ = other.error_;
        return *this;
    }
    ~Area() { Close(); }

    // The view is unmapped before the handle is closed, and both releases go through EXPECT_TRUE
    // so a failed release fails the test. Nulling both pointers makes a later Close, including the
    // destructor's after an explicit Close, do nothing.
    void Close()
    {
        if (view_) {
            EXPECT_TRUE(UnmapViewOfFile(view_));
        }
        if (handle_) {
            EXPECT_TRUE(CloseHandle(handle_));
        }
        view_ = nullptr;
        handle_ = nullptr;
    }

    HANDLE handle() const { return handle_; }
    unsigned char* view() const { return view_; }
    DWORD error() const { return error_; }  // the last error right after creating or opening
    // The size comes from the mapping through its handle, not from the size that was asked for, so
    // it can differ when the name already existed.
    ULONGLONG extent() const { return win32::GetMappingSize(handle_); }
    // There is no bounds check: offset plus length must lie inside the view.
    std::string Text(size_t offset, size_t length) const
    {
        return std::string(reinterpret_cast<const char*>(view_) + offset, length);
    }
    void Put(size_t offset, const std::string& text) const { std::memcpy(view_ + offset, text.data(), text.size()); }

private:
    HANDLE handle_ = nullptr;
    unsigned char* view_ = nullptr;
    DWORD error_ = 0;
};

// The 64-bit size is split into high and low DWORDs. For example, 5000 gives high 0 and low 5000,
// while 2^32 + 16 gives high 1 and low 16.
Area CreateArea(const std::u16string& name, uint64_t size)
{
    // A sentinel is set before the call so the recorded error is the one this call left, not one
    // from an earlier call.
    SetLastError(0xDEAD);
    HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE,
                                  nullptr,
                                  PAGE_READWRITE,
                                  static_cast<DWORD>(size >> 32),
                                  static_cast<DWORD>(size),
                                  name.c_str());
    return Area(h, GetLastError());
}

Area OpenArea(const std::u16string& name)
{
    SetLastError(0xDEAD);
    HANDLE h = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name.c_str());
    return Area(h, GetLastError());
}

// Returns true when n is 0.
bool AllZero(const unsigned char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != 0) {
            return false;
        }
    }
    return true;
}

// A peer command on a name: "<verb> <name> <rest>".
std::string Command(const char* verb, const std::u16string& name, const std::string& rest = "")
{
    // For example, verb "write", a name that converts to "n1" and rest "0 hi" give "write n1 0
    // hi". An empty rest adds no trailing space.
    return std::string(verb) + " " + Utf8(name) + (rest.empty() ? "" : " " + rest);
}

// A newly made area: created, not attached, of the size asked, all zero.
void ExpectNewArea(const Area& area, uint64_t size)
{
    // ASSERT leaves only this helper. The calling test records the failure and goes on.
    ASSERT_TRUE(area.view());
    EXPECT_EQ(area.error(), ERROR_SUCCESS);
    EXPECT_EQ(area.extent(), size);
    EXPECT_TRUE(AllZero(area.view(), size));
}

// The raw object file of a named area, opened or made beside the layer.
win32::UniqueFd RawArea(const std::u16string& name, int flags, mode_t mode = 0600, bool guard = false)
{
    // When NamesOf gives no names, an empty UniqueFd comes back, which callers catch with
    // ASSERT_TRUE(raw). The guard flag picks the guard object file instead of the area object
    // file.
    auto names = win32::MemoryArea::NamesOf(name.c_str());
    return names ? win32::MemoryArea::OpenObjectFile(guard ? names->guard : names->area, flags, mode)
                 : win32::UniqueFd();
}

class FileMappingTest : public ::testing::Test {
protected:
    // Every name handed out is recorded so TearDown removes its leftovers even when an assertion
    // ends the test early.
    std::u16string Name(const char* tag = "map")
    {
        names_.push_back(shmtest::UniqueName(tag));
        return names_.back();
    }
    void TearDown() override
    {
        for (const std::u16string& n : names_) {
            shmtest::RemoveAreaLeftovers(n);
        }
    }

private:
    std::vector<std::u16string> names_;
};

TEST_F(FileMappingTest, CreatingAnExistingNameAttachesAndKeepsItsExtent)
{
    struct Case {
        uint64_t first;
        uint64_t second;
    };
    // The cases cover a second size that is larger than, smaller than and equal to the first.
    // Attaching never resizes, so b's extent and view size stay at c.first.
    const Case cases[] = {{1000, 5000}, {5000, 1000}, {4096, 4096}};
    for (const Case& c : cases) {
        const std::u16string name = Name();
        Area a = CreateArea(name, c.first);
        ASSERT_TRUE(a.view());
        EXPECT_EQ(a.error(), ERROR_SUCCESS);
        a.Put(0, "first");
        Area b = CreateArea(name, c.second);
        ASSERT_TRUE(b.view());
        EXPECT_EQ(b.error(), ERROR_ALREADY_EXISTS);
        EXPECT_EQ(b.extent(), c.first);
        EXPECT_EQ(win32::GetViewSize(b.view()), c.first);
        EXPECT_EQ(b.Text(0, 5), "first");
        // With {1000, 5000}, b's view is only 1000 bytes long, so byte 999 is its last. Seeing 'z'
        // at that byte through a shows that both views share memory.
        b.Put(c.first - 1, "z");
        EXPECT_EQ(a.view()[c.first - 1], 'z');
    }
}

TEST_F(FileMappingTest, NewAreaIsZeroFilledAndExactlyAsLarge)
{
    // The reported extent and view size must equal this exact byte count. The memset through the
    // last byte shows that the whole range is writable.
    const uint64_t size = 983524 + 20;
    Area a = CreateArea(Name(), size);
    ASSERT_TRUE(a.view());
    EXPECT_EQ(a.extent(), size);
    EXPECT_EQ(win32::GetViewSize(a.view()), size);
    EXPECT_TRUE(AllZero(a.view(), size));
    std::memset(a.view(), 0xA5, size);
    EXPECT_EQ(a.view()[size - 1], 0xA5);
}

TEST_F(FileMappingTest, OpenSeesTheDataAndAnAbsentNameFails)
{
    const std::u16string name = Name();
    Area a = CreateArea(name, 100);
    a.Put(10, "shared");
    Area b = OpenArea(name);
    ASSERT_TRUE(b.view());
    EXPECT_EQ(b.error(), ERROR_SUCCESS);
    EXPECT_EQ(b.extent(), 100u);
    EXPECT_EQ(b.Text(10, 6), "shared");
    b.Put(0, "back");
    EXPECT_EQ(a.Text(0, 4), "back");

    // A failed open must not bring either backing file into being.
    const std::u16string absent = Name();
    Area c = OpenArea(absent);
    EXPECT_EQ(c.handle(), nullptr);
    EXPECT_EQ(c.error(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(GuardExists(absent));
    EXPECT_FALSE(AreaExists(absent));
}

TEST_F(FileMappingTest, LastHolderRemovesAreaAndGuard)
{
    const std::u16string name = Name();
    Area a = CreateArea(name, 64);
    a.Put(0, "data");
    Area b = OpenArea(name);
    // While b still holds the area, closing a keeps it. Closing b, the last holder, removes both
    // files, so a later create is new and zero-filled again.
    a.Close();
    EXPECT_TRUE(AreaExists(name));
    EXPECT_EQ(b.Text(0, 4), "data");
    b.Close();
    EXPECT_FALSE(AreaExists(name));
    EXPECT_FALSE(GuardExists(name));
    EXPECT_EQ(OpenArea(name).error(), ERROR_FILE_NOT_FOUND);

    ExpectNewArea(CreateArea(name, 64), 64);
}

TEST_F(FileMappingTest, AViewKeepsTheAreaAfterItsHandleIsClosed)
{
    const std::u16string name = Name();
    HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 32, name.c_str());
    ASSERT_TRUE(h);
    auto* view = static_cast<unsigned char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_TRUE(view);
    std::memcpy(view, "kept", 4);
    // The handle is closed but the view stays mapped, and that view alone keeps the area alive
    // until UnmapViewOfFile.
    EXPECT_TRUE(CloseHandle(h));
    {
        Area b = OpenArea(name);
        ASSERT_TRUE(b.view());
        EXPECT_EQ(b.Text(0, 4), "kept");
    }
    EXPECT_TRUE(AreaExists(name));
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_FALSE(AreaExists(name));
    EXPECT_FALSE(GuardExists(name));
}

TEST_F(FileMappingTest, PrefixesNameTheSameAreaAndCaseMatters)
{
    const std::u16string name = Name("Case");
    Area a = CreateArea(u"Local\\" + name, 16);
    a.Put(0, "x");
    // "Local\" and "Global\" prefixes and no prefix at all must all reach the area created under
    // "Local\".
    for (const std::u16string& alias : {name, u"Global\\" + name, u"Local\\" + name}) {
        Area b = OpenArea(alias);
        ASSERT_TRUE(b.view()) << Utf8(alias);
        EXPECT_EQ(b.Text(0, 1), "x");
    }
    std::u16string lower = name;
    // Lowering the first character turns "Case..." into "case...", which names a different area
    // that does not exist.
    lower[0] = u'c';
    EXPECT_EQ(OpenArea(lower).error(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileMappingTest, EmptyOrNullNameGivesANewPrivateAreaEachTime)
{
    // An empty name and a null name each give a private area. The write through a must not show up
    // in b.
    Area a = CreateArea(u"", 4096);
    HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    Area b(h, GetLastError());
    ASSERT_TRUE(a.view());
    ASSERT_TRUE(b.view());
    EXPECT_EQ(a.error(), ERROR_SUCCESS);
    EXPECT_EQ(b.extent(), 4096u);
    a.Put(0, "a");
    EXPECT_EQ(b.view()[0], 0);
}

TEST_F(FileMappingTest, CreateRefusesWhatItDoesNotProvide)
{
    const std::u16string name = Name();
    int notAHandle = 0;
    struct Case {
        HANDLE file;
        DWORD protect;
        DWORD high;
        DWORD low;
        std::u16string name;
        DWORD error;
    };
    // Refused here: a pointer to a local int or a null handle instead of INVALID_HANDLE_VALUE, the
    // read-only protection, a zero size with a name or with an empty name, an all-ones 64-bit
    // size, a backslash not following a known prefix, and a prefix with nothing after it.
    const Case cases[] = {
        {&notAHandle, PAGE_READWRITE, 0, 16, name, ERROR_INVALID_HANDLE},
        {nullptr, PAGE_READWRITE, 0, 16, name, ERROR_INVALID_HANDLE},
        {INVALID_HANDLE_VALUE, 0x02 /* read-only */, 0, 16, name, ERROR_INVALID_PARAMETER},
        {INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, 0, name, ERROR_INVALID_PARAMETER},
        {INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, 0, u"", ERROR_INVALID_PARAMETER},
        {INVALID_HANDLE_VALUE, PAGE_READWRITE, 0xFFFFFFFF, 0xFFFFFFFF, name, ERROR_INVALID_PARAMETER},
        {INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, 16, u"a\\b", ERROR_PATH_NOT_FOUND},
        {INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, 16, u"Local\\", ERROR_INVALID_NAME},
        // More than any memory file system holds: refused at once, not a fault later.
        {INVALID_HANDLE_VALUE, PAGE_READWRITE, 0x7FFFFFFF, 0, name, ERROR_NOT_ENOUGH_MEMORY},
        {INVALID_HANDLE_VALUE, PAGE_READWRITE, 0x7FFFFFFF, 0, u"", ERROR_NOT_ENOUGH_MEMORY},
    };
    for (const Case& c : cases) {
        // The error is cleared before each call so the check sees only what that call set.
        SetLastError(0);
        EXPECT_EQ(CreateFileMappingW(c.file, nullptr, c.protect, c.high, c.low, c.name.c_str()), nullptr);
        EXPECT_EQ(GetLastError(), c.error) << Utf8(c.name) << " " << c.high << ":" << c.low;
    }
    // A failed creation leaves nothing behind.
    EXPECT_FALSE(AreaExists(name));
    // The case table reuses name for most rows, so this shows that none of those failures created
    // the area or guard file.
    EXPECT_FALSE(GuardExists(name));
}

TEST_F(FileMappingTest, OpenRefusesBadArguments)
{
    struct Case {
        DWORD access;
        const char16_t* name;
        DWORD error;
    };
    // A null or empty name and an access of 0 are invalid parameters. A backslash inside the name
    // is a missing path.
    const Case cases[] = {
        {FILE_MAP_ALL_ACCESS, nullptr, ERROR_INVALID_PARAMETER},
        {FILE_MAP_ALL_ACCESS, u"", ERROR_INVALID_PARAMETER},
        {0, u"x", ERROR_INVALID_PARAMETER},
        {FILE_MAP_READ, u"a\\b", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(OpenFileMappingW(c.access, FALSE, c.name), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(FileMappingTest, ViewsCoverOnlyWhatTheAreaAndTheHandleAllow)
{
    const std::u16string name = Name();
    const uint64_t size = 3 * 65536;
    Area a = CreateArea(name, size);
    ASSERT_TRUE(a.view());
    a.Put(65536, "second");
    a.Put(131072, "third");
    struct Case {
        DWORD access;
        DWORD high;
        DWORD low;
        SIZE_T bytes;
        DWORD error;  // 0: the view is made
        SIZE_T viewSize;
        const char* starts;
    };
    // A length of 0 maps from the offset to the end of the area: at 65536, that leaves 3*65536 -
    // 65536 = 131072 bytes. Offset 4096 is refused while 65536 and 131072 are accepted. An offset
    // at the end, a length reaching past the end, high 1 (an offset of 2^32) and SIZE_MAX are all
    // access denied.
    const Case cases[] = {
        {FILE_MAP_ALL_ACCESS, 0, 0, 0, 0, size, ""},
        {FILE_MAP_READ, 0, 65536, 0, 0, 2 * 65536, "second"},
        {FILE_MAP_WRITE, 0, 131072, 100, 0, 100, "third"},
        {FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size, 0, size, ""},
        {0, 0, 0, 0, ERROR_INVALID_PARAMETER, 0, nullptr},
        {FILE_MAP_COPY, 0, 0, 0, ERROR_INVALID_PARAMETER, 0, nullptr},
        {FILE_MAP_ALL_ACCESS, 0, 4096, 0, ERROR_INVALID_PARAMETER, 0, nullptr},
        {FILE_MAP_ALL_ACCESS, 0, 3 * 65536, 0, ERROR_ACCESS_DENIED, 0, nullptr},
        {FILE_MAP_ALL_ACCESS, 0, 0, size + 1, ERROR_ACCESS_DENIED, 0, nullptr},
        {FILE_MAP_ALL_ACCESS, 0, 65536, 2 * 65536 + 1, ERROR_ACCESS_DENIED, 0, nullptr},
        {FILE_MAP_ALL_ACCESS, 1, 0, 0, ERROR_ACCESS_DENIED, 0, nullptr},
        {FILE_MAP_ALL_ACCESS, 0, 0, SIZE_MAX, ERROR_ACCESS_DENIED, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.access << " @" << c.high << ":" << c.low << " +" << c.bytes);
        SetLastError(0);
        void* view = MapViewOfFile(a.handle(), c.access, c.high, c.low, c.bytes);
        if (c.error != 0) {
            EXPECT_EQ(view, nullptr);
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(win32::GetViewSize(view), c.viewSize);
        // Rows with an empty starts string compare zero bytes, so only their view size is checked.
        EXPECT_EQ(std::memcmp(view, c.starts, std::strlen(c.starts)), 0);
        EXPECT_TRUE(UnmapViewOfFile(view));
    }

    // A handle opened read-only cannot give a writable view, but it can still give a read view at
    // an offset.
    HANDLE readOnly = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
    ASSERT_TRUE(readOnly);
    SetLastError(0);
    EXPECT_EQ(MapViewOfFile(readOnly, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    void* view = MapViewOfFile(readOnly, FILE_MAP_READ, 0, 65536, 0);
    ASSERT_TRUE(view);
    EXPECT_EQ(std::memcmp(view, "second", 6), 0);
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_TRUE(CloseHandle(readOnly));
}

TEST_F(FileMappingTest, HandleAndViewQueriesRefuseWhatIsNotTheirs)
{
    Area a = CreateArea(Name(), 4096);
    ASSERT_TRUE(a.view());
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    ASSERT_TRUE(mutex);
    HANDLE closed = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    // Each of these must be refused by both MapViewOfFile and GetMappingSize with
    // ERROR_INVALID_HANDLE: null, INVALID_HANDLE_VALUE, a mutex handle and an already-closed
    // mapping handle. GetMappingSize signals the failure by returning 0.
    for (HANDLE h : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, mutex, closed}) {
        SetLastError(0);
        EXPECT_EQ(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_EQ(win32::GetMappingSize(h), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    EXPECT_TRUE(CloseHandle(mutex));

    int local = 0;
    // Only the exact start of a view counts: null, a stack address and an address one byte into a
    // view all give size 0, and unmapping any of them fails with ERROR_INVALID_PARAMETER.
    for (const void* p : {static_cast<const void*>(nullptr),
                          static_cast<const void*>(&local),
                          static_cast<const void*>(a.view() + 1)}) {
        SetLastError(0);
        EXPECT_EQ(win32::GetViewSize(p), 0u);
        EXPECT_EQ(UnmapViewOfFile(p), FALSE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    void* second = MapViewOfFile(a.handle(), FILE_MAP_READ, 0, 0, 0);
    EXPECT_TRUE(UnmapViewOfFile(second));
    // A view that has already been unmapped cannot be unmapped again.
    EXPECT_FALSE(UnmapViewOfFile(second));
}

TEST_F(FileMappingTest, NewAreasAreOwnerOnlyWhateverTheDescriptorOrUmaskSays)
{
    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    // The null DACL would grant access to everyone, yet the backing file must still come out 0600.
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE));  // "everyone" on the original
    SECURITY_ATTRIBUTES sa{sizeof sa, &sd, TRUE};
    // Under each of the umasks 0000, 0022 and 0277, the object file must be mode 0600 and owned by
    // the effective uid.
    for (mode_t mask : {0000, 0022, 0277}) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
        const mode_t oldMask = umask(mask);
        const std::u16string name = Name();
        HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, 64, name.c_str());
        // The umask is restored right after creation, before any ASSERT can end the test with a
        // changed process umask.
        umask(oldMask);
        ASSERT_TRUE(h);
        win32::UniqueFd raw = RawArea(name, O_RDONLY);
        ASSERT_TRUE(raw);
        struct stat status {};
        ASSERT_EQ(fstat(raw.get(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_EQ(status.st_uid, geteuid());
        EXPECT_TRUE(CloseHandle(h));
    }
}

TEST_F(FileMappingTest, RefusesAnAreaOrGuardOthersCouldOpen)
{
    struct Case {
        bool guard;
        mode_t mode;
    };
    const Case cases[] = {
        {false, 0666}, {false, 0644}, {false, 0660}, {false, 0604}, {false, 0610}, {true, 0666}, {true, 0644}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.guard ? "guard " : "area ") << std::oct << c.mode);
        const std::u16string name = Name();
        {
            // O_EXCL makes sure the test itself made the file. The mode is then set with fchmod
            // because, unlike the creation mode, fchmod is not narrowed by the umask.
            win32::UniqueFd raw = RawArea(name, O_RDWR | O_CREAT | O_EXCL, 0600, c.guard);
            ASSERT_TRUE(raw);
            ASSERT_EQ(write(raw.get(), "planted", 7), 7);
            ASSERT_EQ(fchmod(raw.get(), c.mode), 0);
        }
        // The block above has already closed the raw descriptor. Both create and open must refuse
        // the planted file and leave its content untouched.
        EXPECT_EQ(CreateArea(name, 64).error(), ERROR_ACCESS_DENIED);
        EXPECT_EQ(OpenArea(name).error(), ERROR_ACCESS_DENIED);
        // Refused, not recovered: the object is left as it was.
        win32::UniqueFd raw = RawArea(name, O_RDONLY, 0, c.guard);
        ASSERT_TRUE(raw);
        char text[8] = {};
        EXPECT_EQ(pread(raw.get(), text, 7, 0), 7);
        EXPECT_STREQ(text, "planted");
    }
}

TEST_F(FileMappingTest, RefusesAnAreaWidenedWhileHeld)
{
    const std::u16string name = Name();
    Area a = CreateArea(name, 64);
    ASSERT_TRUE(a.view());
    {
        win32::UniqueFd raw = RawArea(name, O_RDONLY);
        // The mode is widened on the live object, so the check must happen on every create and
        // open, not only when the area is first made.
        ASSERT_EQ(fchmod(raw.get(), 0666), 0);
    }
    EXPECT_EQ(CreateArea(name, 64).error(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(OpenArea(name).error(), ERROR_ACCESS_DENIED);
}

TEST_F(FileMappingTest, RefusesAnAreaOrGuardOfAnotherUser)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give an object to another user";
    }
    for (bool guard : {false, true}) {
        const std::u16string name = Name();
        {
            win32::UniqueFd raw = RawArea(name, O_RDWR | O_CREAT | O_EXCL, 0600, guard);
            ASSERT_TRUE(raw);
            // The file is handed to a different uid and gid, which requires root.
            ASSERT_EQ(fchown(raw.get(), 4242, 4242), 0);
        }
        EXPECT_EQ(CreateArea(name, 64).error(), ERROR_ACCESS_DENIED) << guard;
        EXPECT_EQ(OpenArea(name).error(), ERROR_ACCESS_DENIED) << guard;
    }
}

TEST_F(FileMappingTest, LeftoverWithoutHoldersIsAbsentForOpenAndNewForCreate)
{
    const std::u16string name = Name();
    // An ASSERT inside the lambda returns only from the lambda.
    const auto plant = [&] {
        win32::UniqueFd raw = RawArea(name, O_RDWR | O_CREAT | O_EXCL);
        ASSERT_TRUE(raw);
        ASSERT_EQ(ftruncate(raw.get(), 8192), 0);
        ASSERT_EQ(pwrite(raw.get(), "stale", 5, 0), 5);
    };
    plant();
    // A stale area file with no holders counts as absent for open, and the open also removes it.
    // Create instead makes a fresh 100-byte zeroed area rather than reusing the 8192 stale bytes.
    EXPECT_EQ(OpenArea(name).error(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(AreaExists(name));
    EXPECT_FALSE(GuardExists(name));

    plant();
    ExpectNewArea(CreateArea(name, 100), 100);
}

// ---- Across processes ----

// A peer that has created `name` with `size` bytes and written `text` at its
// start; `ok` tells whether all of that worked.
struct CreatingPeer {
    // The && stops at the first step that fails, leaving ok false. The create reply must be "ok 0
    // <size>", which is the same form the tests expect for a new area.
    CreatingPeer(const std::u16string& name, uint64_t size, const std::string& text)
    {
        ok = peer.started() &&
             peer.Call(Command("create", name, std::to_string(size))) == "ok 0 " + std::to_string(size) &&
             peer.Call(Command("write", name, "0 " + text)) == "ok";
    }
    ShmPeer peer;
    bool ok = false;
};

TEST_F(FileMappingTest, PeerCreatesAndThisProcessOpens)
{
    const std::u16string name = Name();
    CreatingPeer creator(name, 4096, "from-peer");
    ASSERT_TRUE(creator.ok);
    Area opened = OpenArea(name);
    ASSERT_TRUE(opened.view());
    EXPECT_EQ(opened.Text(0, 9), "from-peer");
    // Attaching with a smaller size keeps the peer's 4096 bytes. The reply written at offset 100
    // must reach the peer's view.
    Area attached = CreateArea(name, 100);
    EXPECT_EQ(attached.error(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(attached.extent(), 4096u);
    attached.Put(100, "reply");
    EXPECT_EQ(creator.peer.Call(Command("read", name, "100 5")), "ok reply");
}

TEST_F(FileMappingTest, AreaOutlivesItsCreatorWhileAPeerHoldsIt)
{
    const std::u16string name = Name();
    Area created = CreateArea(name, 4096);
    created.Put(0, "hello");
    ShmPeer peer;
    ASSERT_TRUE(peer.started());
    EXPECT_EQ(peer.Call(Command("open", name)), "ok 0 4096");
    // The peer's open handle keeps the area alive after this process closes its own. The peer's
    // close, as the last holder, then removes both files.
    created.Close();
    EXPECT_TRUE(AreaExists(name));
    EXPECT_EQ(peer.Call(Command("read", name, "0 5")), "ok hello");
    EXPECT_EQ(peer.Call(Command("close", name)), "ok");
    EXPECT_FALSE(AreaExists(name));
    EXPECT_FALSE(GuardExists(name));
}

TEST_F(FileMappingTest, HolderThatExitsWithoutClosingLeavesNothingToOpen)
{
    const std::u16string name = Name();
    CreatingPeer creator(name, 4096, "written");
    ASSERT_TRUE(creator.ok);
    // The peer ends without closing its handle, and the area must still be gone afterward.
    creator.peer.Finish();
    EXPECT_EQ(OpenArea(name).error(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(AreaExists(name));
    EXPECT_FALSE(GuardExists(name));
}

TEST_F(FileMappingTest, AfterSigkillOfEveryHolderTheNextCreateIsNew)
{
    const std::u16string name = Name();
    {
        CreatingPeer creator(name, 8192, "old");
        ShmPeer opener;
        ASSERT_TRUE(creator.ok);
        EXPECT_EQ(opener.Call(Command("open", name)), "ok 0 8192");
        // While one holder lives, the area is attached, not made new.
        creator.peer.Kill();
        // The creator was killed, but the opener is still alive, so this create attaches and sees
        // "old".
        Area attached = CreateArea(name, 100);
        EXPECT_EQ(attached.error(), ERROR_ALREADY_EXISTS);
        EXPECT_EQ(attached.Text(0, 3), "old");
        opener.Kill();
    }
    // The attached handle above was the last holder and removed the area.
    EXPECT_FALSE(AreaExists(name));

    // When the only holder is killed, its files stay on disk, yet the next create must treat them
    // as a leftover and make a new zeroed area.
    CreatingPeer again(name, 8192, "old");
    ASSERT_TRUE(again.ok);
    again.peer.Kill();
    EXPECT_TRUE(AreaExists(name));  // left by the killed holder
    ExpectNewArea(CreateArea(name, 100), 100);
}

TEST_F(FileMappingTest, ChildOfAHolderDoesNotKeepTheAreaAlive)
{
    const std::u16string name = Name();
    CreatingPeer creator(name, 4096, "x");
    ASSERT_TRUE(creator.ok);
    // The child is spawned while its parent holds the area, but it must not count as a holder:
    // once the parent closes, the area is gone while the child still runs. "reap" collects the
    // child afterward.
    const pid_t child = creator.peer.SpawnChild();
    ASSERT_GT(child, 0);
    EXPECT_EQ(creator.peer.Call(Command("close", name)), "ok");
    EXPECT_TRUE(shmtest::IsRunning(child));
    EXPECT_FALSE(AreaExists(name));
    EXPECT_EQ(OpenArea(name).error(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(creator.peer.Call("reap"), "ok");
}

// ---- Threads ----

// Create, open and close of one name from several threads at once: every
// handle a thread holds refers to one and the same area, which is never seen
// half made, and nothing is left at the end.
TEST(FileMappingThreadTest, ConcurrentStepsOnOneNameStayConsistent)
{
    // This is not a fixture test, so the name is not tracked and is cleaned up at the end of the
    // test.
    const std::u16string name = shmtest::UniqueName("threads");
    constexpr uint64_t kSize = 8192;
    constexpr int kThreads = 4;
    constexpr int kRounds = 150;
    std::vector<std::thread> threads;
    std::vector<int> faults(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                HANDLE created =
                    CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, name.c_str());
                if (!created || win32::GetMappingSize(created) != kSize) {
                    ++faults[t];
                    continue;
                }
                auto* mine = static_cast<unsigned char*>(MapViewOfFile(created, FILE_MAP_ALL_ACCESS, 0, 0, 0));
                // Each thread writes a marker of round + 1 (at most 150, so it fits in a byte) at
                // its own offset t, so threads never overwrite each other's marker.
                const auto marker = static_cast<unsigned char>(round + 1);
                mine[t] = marker;
                HANDLE opened = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
                auto* theirs =
                    opened ? static_cast<unsigned char*>(MapViewOfFile(opened, FILE_MAP_READ, 0, 0, 0)) : nullptr;
                // The second handle, opened by name, must see this thread's marker and the same
                // size, which shows that both handles refer to one fully made area.
                if (!theirs || theirs[t] != marker || win32::GetMappingSize(opened) != kSize) {
                    ++faults[t];
                }
                if (theirs) {
                    UnmapViewOfFile(theirs);
                }
                if (opened) {
                    CloseHandle(opened);
                }
                UnmapViewOfFile(mine);
                CloseHandle(created);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(faults[t], 0) << "thread " << t;
    }
    EXPECT_FALSE(AreaExists(name));
    EXPECT_FALSE(GuardExists(name));
    // Leftovers are removed even after the checks above, so a failed run does not leave files for
    // the next one.
    shmtest::RemoveAreaLeftovers(name);
}

}  // namespace
