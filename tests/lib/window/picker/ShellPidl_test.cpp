// Item identifier lists byte by byte, and display names in the three forms a
// folder may return them in.
#include "lib/window/picker/ShellPidl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies exactly count raw bytes from the start of the list, so a check covers the size fields and
// the terminator as laid out; the caller must know that count bytes are there.
std::vector<BYTE> Bytes(LPCITEMIDLIST list, size_t count)
{
    const auto* p = reinterpret_cast<const BYTE*>(list);
    return std::vector<BYTE>(p, p + count);
}

// Views the vector's own storage as a list without copying, so the result is valid only while that
// vector lives and is unchanged.
LPCITEMIDLIST AsList(const std::vector<BYTE>& bytes) { return reinterpret_cast<LPCITEMIDLIST>(bytes.data()); }

// Blocks handed back by CShellPidl are returned here to the allocator that SHGetMalloc gives, the
// same one the copy tests use directly.
void Free(void* block)
{
    IMalloc* heap = nullptr;
    SHGetMalloc(&heap);
    heap->Free(block);
}

// Each item begins with a two-byte little-endian size that counts itself: 6 is 2 size bytes plus 4
// data bytes, and the two zero bytes that follow end the list, 8 bytes in all.
const std::vector<BYTE> kOne = {6, 0, 'a', 'b', 'c', 'd', 0, 0};
const std::vector<BYTE> kOther = {6, 0, 'w', 'x', 'y', 'z', 0, 0};

TEST(CShellPidlTest, SizesCountEveryItemAndTheTerminator)
{
    // A null list has size 0; for two, the items are 4 and 5 bytes and the terminator 2, so 4 + 5
    // + 2 = 11, and NextItemId steps over the first item's 4 bytes, leaving 5 + 2 = 7.
    EXPECT_EQ(CShellPidl::GetIdListSize(nullptr), 0u);
    EXPECT_EQ(CShellPidl::GetIdListSize(AsList(kOne)), 8u);
    const std::vector<BYTE> two = {4, 0, 1, 2, 5, 0, 3, 4, 5, 0, 0};
    EXPECT_EQ(CShellPidl::GetIdListSize(AsList(two)), 11u);
    EXPECT_EQ(reinterpret_cast<const BYTE*>(CShellPidl::NextItemId(AsList(two))), two.data() + 4);
    EXPECT_EQ(CShellPidl::GetIdListSize(CShellPidl::NextItemId(AsList(two))), 7u);
}

TEST(CShellPidlTest, ConcatenationKeepsOneTerminator)
{
    // With a null first list the result is a new block holding the second list, not the caller's
    // pointer.
    LPITEMIDLIST copy = CShellPidl::ConcatIdLists(nullptr, AsList(kOne));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(reinterpret_cast<const BYTE*>(copy), kOne.data());
    EXPECT_EQ(Bytes(copy, 8), kOne);
    Free(copy);

    LPITEMIDLIST joined = CShellPidl::ConcatIdLists(AsList(kOne), AsList(kOther));
    ASSERT_NE(joined, nullptr);
    // 6 + 6 + 2 = 14: the first list's terminator is dropped and only the second's ends the joined
    // list.
    EXPECT_EQ(CShellPidl::GetIdListSize(joined), 14u);
    EXPECT_EQ(Bytes(joined, 14), (std::vector<BYTE>{6, 0, 'a', 'b', 'c', 'd', 6, 0, 'w', 'x', 'y', 'z', 0, 0}));
    Free(joined);

    // A null second list gives null even though the first list is valid.
    EXPECT_EQ(CShellPidl::ConcatIdLists(AsList(kOne), nullptr), nullptr);
}

TEST(CShellPidlTest, CopyItemIdTakesTheFirstItemAndTwoBytesMore)
{
    IMalloc* heap = nullptr;
    ASSERT_EQ(SHGetMalloc(&heap), S_OK);
    const std::vector<BYTE> two = {4, 0, 1, 2, 5, 0, 3, 4, 5, 0, 0};
    LPITEMIDLIST first = CShellPidl::CopyItemId(heap, AsList(two));
    ASSERT_NE(first, nullptr);
    // The two bytes after the item are the next item's count, as they are.
    EXPECT_EQ(Bytes(first, 6), (std::vector<BYTE>{4, 0, 1, 2, 5, 0}));
    heap->Free(first);

    // With a one-item list the two extra bytes are the terminator, so the copy is a whole list of
    // 8 bytes.
    LPITEMIDLIST one = CShellPidl::CopyItemId(heap, AsList(kOne));
    EXPECT_EQ(Bytes(one, 8), kOne);
    heap->Free(one);

    // The block is freed through the shell heap, so it comes from the same allocator, and all 16
    // bytes are zero.
    LPITEMIDLIST zeroed = CShellPidl::AllocIdList(16);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(Bytes(zeroed, 16), std::vector<BYTE>(16, 0));
    heap->Free(zeroed);
}

// Answers GetDisplayNameOf in the form it is set to; nothing else is used.
class NameFolder final : public IShellFolder {
public:
    UINT form = STRRET_WSTR;
    // Any value other than S_OK is returned at once, before the STRRET is touched.
    HRESULT answer = S_OK;

    // Counts are fixed at 1 because the folder lives on the stack and must never delete itself.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT ParseDisplayName(HWND, void*, LPCWSTR, ULONG*, LPITEMIDLIST*, ULONG*) override { return E_FAIL; }
    HRESULT EnumObjects(HWND, DWORD, IEnumIDList**) override { return E_FAIL; }
    HRESULT BindToObject(LPCITEMIDLIST, void*, REFIID, void**) override { return E_FAIL; }
    HRESULT CompareIDs(LPARAM, LPCITEMIDLIST, LPCITEMIDLIST) override { return E_FAIL; }
    HRESULT GetAttributesOf(UINT, LPCITEMIDLIST*, ULONG*) override { return E_FAIL; }
    HRESULT GetDisplayNameOf(LPCITEMIDLIST, DWORD, STRRET* name) override
    {
        if (answer != S_OK)
            return answer;
        name->uType = form;
        if (form == STRRET_WSTR) {
            IMalloc* heap = nullptr;
            SHGetMalloc(&heap);
            const std::u16string text = u"\u6587\u6863 wide";
            // (size + 1) * 2 bytes hold the UTF-16 text and its zero terminator, from the shell
            // allocator.
            name->pOleStr = static_cast<LPWSTR>(heap->Alloc((text.size() + 1) * 2));
            std::memcpy(name->pOleStr, text.c_str(), (text.size() + 1) * 2);
        } else if (form == STRRET_OFFSET) {
            // The offset is in bytes from the item's start: 2 skips the size field and lands on
            // the 'o' of the ANSI text.
            name->uOffset = 2;
        } else {
            std::strcpy(name->cStr, "in the structure");
        }
        return S_OK;
    }
};

TEST(CShellPidlTest, DisplayNamesComeFromAllThreeForms)
{
    // An item whose data is ANSI text, as an offset name points into it.
    const std::vector<BYTE> item = {9, 0, 'o', 'f', 'f', 's', 'e', 't', 0, 0, 0};
    const struct {
        UINT form;
        std::u16string name;
    } cases[] = {
        {STRRET_WSTR, u"\u6587\u6863 wide"},
        {STRRET_OFFSET, u"offset"},
        {STRRET_CSTR, u"in the structure"},
    };
    NameFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        folder.form = c.form;
        // The name starts as "old" so the test sees it overwritten on success and, below, kept on
        // failure.
        std::u16string name = u"old";
        EXPECT_TRUE(CShellPidl::GetDisplayName(&folder, AsList(item), SHGDN_NORMAL, &name));
        EXPECT_EQ(name, c.name);
    }
    folder.answer = E_FAIL;
    std::u16string name = u"old";
    EXPECT_FALSE(CShellPidl::GetDisplayName(&folder, AsList(item), SHGDN_NORMAL, &name));
    EXPECT_EQ(name, u"old");
}

TEST(CShellPidlTest, AnOffsetOutsideTheItemIsRefused)
{
    // The item's size is 2, so it has no data, and offset 2 points past its bytes.
    const std::vector<BYTE> item = {2, 0, 0, 0};
    NameFolder folder;
    folder.form = STRRET_OFFSET;
    std::u16string name;
    EXPECT_FALSE(CShellPidl::GetDisplayName(&folder, AsList(item), SHGDN_NORMAL, &name));
}

}  // namespace
