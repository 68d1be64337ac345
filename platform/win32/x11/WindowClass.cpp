// RegisterClassExW, RegisterClassW, UnregisterClassW: a per-process table of
// window classes by name.
#include "platform/win32/x11/WindowTable.h"

#include <algorithm>

namespace win32::detail {

namespace {

constexpr size_t kMaxClassName = 256;
constexpr ATOM kFirstAtom = 0xC000;

struct ClassTable {
    std::mutex mutex;
    std::vector<std::shared_ptr<const WindowClass>> classes;
    unsigned nextAtom = kFirstAtom;
};

ClassTable& Classes()
{
    // Allocated and never deleted, so the table stays valid even during static destruction.
    static auto* table = new ClassTable;
    return *table;
}

// Pointer values up to 0xFFFF carry an atom in place of a string address.
bool IsAtom(LPCWSTR name) { return reinterpret_cast<uintptr_t>(name) <= 0xFFFF; }

// Only a–z are folded, so "Button" and "BUTTON" match while non-ASCII units must match exactly.
char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool SameName(const std::u16string& a, const std::u16string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return FoldAscii(x) == FoldAscii(y);
           });
}

// Reads a class name; false when it is missing, an atom, empty or too long.
bool ReadName(LPCWSTR name, std::u16string* out)
{
    if (name == nullptr || IsAtom(name))
        return false;
    std::u16string text;
    for (size_t i = 0; name[i] != 0; ++i) {
        // The check runs only when a unit exists at index i. A name of exactly 256 units passes,
        // and a 257th unit rejects it.
        if (i >= kMaxClassName)
            return false;
        text.push_back(name[i]);
    }
    if (text.empty())
        return false;
    *out = std::move(text);
    return true;
}

// An atom is matched against the stored atoms and a string against the names, both by a linear
// scan. An invalid string name finds nothing.
std::shared_ptr<const WindowClass> FindLocked(ClassTable& table, LPCWSTR nameOrAtom)
{
    if (nameOrAtom == nullptr)
        return nullptr;
    if (IsAtom(nameOrAtom)) {
        auto atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(nameOrAtom));
        for (const auto& c : table.classes) {
            if (c->atom == atom)
                return c;
        }
        return nullptr;
    }
    std::u16string name;
    if (!ReadName(nameOrAtom, &name))
        return nullptr;
    for (const auto& c : table.classes) {
        if (SameName(c->name, name))
            return c;
    }
    return nullptr;
}

ATOM Register(LPCWSTR className, UINT style, WNDPROC proc, HCURSOR cursor, HINSTANCE instance)
{
    auto windowClass = std::make_shared<WindowClass>();
    // The name and procedure are checked before taking the lock. A name given as an atom is
    // rejected here.
    if (proc == nullptr || !ReadName(className, &windowClass->name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    windowClass->style = style;
    windowClass->proc = proc;
    windowClass->cursor = cursor;
    windowClass->instance = instance;

    ClassTable& table = Classes();
    std::lock_guard lock(table.mutex);
    // Duplicates are found with the same case folding that lookup uses, so "edit" is refused once
    // "EDIT" exists.
    for (const auto& c : table.classes) {
        if (SameName(c->name, windowClass->name)) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    }
    // Atoms run from 0xC000 to 0xFFFF and are never reused after unregistering, so at most 16384
    // registrations can ever succeed.
    if (table.nextAtom > 0xFFFF) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    windowClass->atom = static_cast<ATOM>(table.nextAtom++);
    table.classes.push_back(windowClass);
    return windowClass->atom;
}

}  // namespace

std::shared_ptr<const WindowClass> FindWindowClass(LPCWSTR nameOrAtom)
{
    ClassTable& table = Classes();
    std::lock_guard lock(table.mutex);
    return FindLocked(table, nameOrAtom);
}

}  // namespace win32::detail

using namespace win32::detail;

ATOM RegisterClassExW(const WNDCLASSEXW* wc)
{
    // Either of the two accepted structure sizes passes; any other cbSize is refused.
    if (wc == nullptr || (wc->cbSize != WNDCLASSEXW_SIZE_32 && wc->cbSize != sizeof(WNDCLASSEXW))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Register(wc->lpszClassName, wc->style, wc->lpfnWndProc, wc->hCursor, wc->hInstance);
}

ATOM RegisterClassW(const WNDCLASSW* wc)
{
    if (wc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Register(wc->lpszClassName, wc->style, wc->lpfnWndProc, wc->hCursor, wc->hInstance);
}

// The instance argument is ignored; the class is found by name or atom alone.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE)
{
    ClassTable& table = Classes();
    std::shared_ptr<const WindowClass> found;
    {
        std::lock_guard lock(table.mutex);
        found = FindLocked(table, className);
    }
    if (found == nullptr) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // Lock order: the window table before the class table.
    std::lock_guard windows(WindowTableMutex());
    // Windows hold shared pointers to their class, so a class still in use is refused rather than
    // removed.
    if (ClassHasWindowsLocked(found.get())) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    std::lock_guard lock(table.mutex);
    std::erase(table.classes, found);
    return TRUE;
}
