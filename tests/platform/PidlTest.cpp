/*
 * Tests OwnedPidl, the owner of a shell item list, on real files and folders and on the two
 * borderline cases of an empty list and no list. Parse turns a path into a list and PathOf turns
 * it back, so splitting and joining can be checked by path as well as by bytes. The last test
 * reads text out of STRRET values.
 */
#include "platform/Pidl.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <shlobj.h>

using platform::OwnedPidl;

namespace {

// The expectation records a failed parse without stopping the test, so the caller has to check the
// list before relying on it.
OwnedPidl Parse(const std::wstring& path)
{
    OwnedPidl pidl;
    HRESULT hr = SHParseDisplayName(path.c_str(), nullptr, pidl.Put(), 0, nullptr);
    EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
    return pidl;
}

std::wstring PathOf(const OwnedPidl& pidl)
{
    // SHGetPathFromIDListW takes no length and expects room for MAX_PATH characters; a list
    // without a file system path gives an empty string.
    wchar_t path[MAX_PATH] = {};
    return SHGetPathFromIDListW(pidl.Absolute(), path) ? path : L"";
}

} // namespace

TEST(OwnedPidl, CloneParentLastAndCombineRoundTrip)
{
    testsupport::TempFolder temp;
    auto file = temp.MakeFile(L"sub\\a.txt", "x");
    OwnedPidl pidl = Parse(file.wstring());
    ASSERT_TRUE(pidl);

    OwnedPidl copy = pidl;
    EXPECT_NE(copy.Get(), pidl.Get());
    EXPECT_TRUE(OwnedPidl::BinaryEqual(copy.Get(), pidl.Get()));

    OwnedPidl parent = pidl.Parent();
    EXPECT_EQ(parent.Count(), pidl.Count() - 1);
    EXPECT_EQ(PathOf(parent), (temp.Path() / L"sub").wstring());

    OwnedPidl last = pidl.Last();
    EXPECT_EQ(last.Count(), 1);
    // Parent and last item together must give back the full list, byte for byte.
    OwnedPidl again = OwnedPidl::Combine(parent.Get(), last.Get());
    EXPECT_TRUE(OwnedPidl::BinaryEqual(again.Get(), pidl.Get()));
    EXPECT_EQ(PathOf(again), file.wstring());
}

TEST(OwnedPidl, PrefixAndEmptyLists)
{
    testsupport::TempFolder temp;
    OwnedPidl pidl = Parse(temp.MakeFolder(L"a\\b").wstring());
    int count = pidl.Count();
    ASSERT_GE(count, 3);
    EXPECT_EQ(OwnedPidl::Prefix(pidl.Get(), 1).Count(), 1);
    // A count beyond the end is cut down to the whole list.
    EXPECT_EQ(OwnedPidl::Prefix(pidl.Get(), count + 5).Count(), count);
    EXPECT_EQ(OwnedPidl::Prefix(pidl.Get(), 0).Count(), 0);

    OwnedPidl empty = OwnedPidl::Empty();
    EXPECT_TRUE(empty);
    EXPECT_EQ(empty.Count(), 0);
    // An empty list is still a list: it consists of the two-byte terminator alone, so it tests
    // true, whereas an owner without a list tests false and has size 0.
    EXPECT_EQ(empty.Size(), sizeof(USHORT));
    EXPECT_EQ(empty.Parent().Count(), 0);
    EXPECT_FALSE(empty.Last());

    OwnedPidl none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.Size(), 0u);
    EXPECT_FALSE(OwnedPidl(none));
    EXPECT_TRUE(OwnedPidl::BinaryEqual(nullptr, nullptr));
    EXPECT_FALSE(OwnedPidl::BinaryEqual(empty.Get(), nullptr));
}

TEST(OwnedPidl, AdoptAndDetachHandOverOwnership)
{
    LPITEMIDLIST raw = ILClone(OwnedPidl::Empty().Get());
    OwnedPidl owner = OwnedPidl::Adopt(raw);
    EXPECT_EQ(owner.Get(), raw);
    // After this the owner no longer frees the list, so someone else has to.
    LPITEMIDLIST released = owner.Detach();
    EXPECT_EQ(released, raw);
    EXPECT_FALSE(owner);
    OwnedPidl::Adopt(released); // freed again by the temporary owner
}

TEST(StrRet, TextFromEveryForm)
{
    STRRET wide{};
    wide.uType = STRRET_WSTR;
    // Twelve bytes hold six two-byte characters: the five letters and the terminator.
    wide.pOleStr = static_cast<LPWSTR>(CoTaskMemAlloc(12));
    wcscpy(wide.pOleStr, L"hello");
    EXPECT_EQ(platform::StrRetToString(wide), L"hello");

    STRRET ansi{};
    ansi.uType = STRRET_CSTR;
    // This form keeps its text inside the structure, so nothing is allocated.
    strcpy(ansi.cStr, "plain");
    EXPECT_EQ(platform::StrRetToString(ansi), L"plain");
}
