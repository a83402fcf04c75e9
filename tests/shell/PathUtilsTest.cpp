/*
 * Compares the path functions with tables of inputs and exact results, and with Windows itself
 * where the answer depends on the machine: the current directory, short names, the display name of
 * This PC and symbolic links. In those cases the expected value comes from direct Windows calls
 * instead of from the functions under test. The table loops print the failing input through Show.
 * Tests that need short names or symbolic links make their items in a temporary folder and skip
 * when the file system does not provide the feature.
 */
#include <windows.h>

#include "classlib/Exceptions.h"
#include "platform/ComPtr.h"
#include "platform/Pidl.h"
#include "shell/Kiv.Shell.PathUtils.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <vector>

using navora::TPathUtils;

namespace {

struct BoolCase {
    std::wstring input;
    bool expected;
};

struct TextCase {
    std::wstring input;
    std::wstring expected;
};

// Messages of the test framework take narrow text, so wide input is converted to UTF-8 for
// display.
std::string Show(const std::wstring& text) { return classlib::ToUtf8(text); }

std::wstring CurrentDirectory()
{
    wchar_t buffer[MAX_PATH * 4];
    // On success the returned length leaves out the terminating zero, so it is the exact size of
    // the text.
    DWORD length = GetCurrentDirectoryW(MAX_PATH * 4, buffer);
    return std::wstring(buffer, length);
}

std::wstring VolumeGuidName() { return L"Volume{12345678-1234-1234-1234-123456789abc}"; }

} // namespace

TEST(PathUtils, Classification)
{
    // Rooted means that the path names its own starting point. "C:foo" and a URL count, while "\x"
    // does not, as it leaves the drive open. A volume name needs the capital V and a complete
    // GUID.
    const std::vector<BoolCase> rooted = {
        {L"C:", true},           {L"C:foo", true},         {L"c:\\x", true},          {L"a\\b", false},
        {L"\\\\srv\\share", true}, {L"\\x", false},        {L"", false},              {L"C", false},
        {L"1:\\x", false},       {L"xy://host", true},     {VolumeGuidName(), true},  {L"volume{12345678-1234-1234-1234-123456789abc}", false},
        {VolumeGuidName() + L"\\dir", true},               {L"Volume{1234}", false},
    };
    for (const auto& c : rooted)
        EXPECT_EQ(TPathUtils::IsRooted(c.input), c.expected) << Show(c.input);

    // A scheme needs at least two characters, which keeps "C:\x" a drive path, and something must
    // follow the colon. A backslash, "{" or "%" directly after the colon rules a URL out, except
    // that "file:" in either case accepts the backslash. Digits may form a scheme, but a hyphen or
    // a blank may not.
    const std::vector<BoolCase> urls = {
        {L"ab:x", true},   {L"xy://host", true}, {L"file:\\x", true},  {L"FILE:\\x", true}, {L"http://a/b", true},
        {L"C:\\x", false}, {L"\\\\srv\\x", false}, {L"ab:", false},    {L"abc", false},     {L"ab:\\x", false},
        {L"ab:{x", false}, {L"ab:%20", false},   {L"a-b:x", false},    {L"ab :x", false},   {L"12:34", true},
    };
    for (const auto& c : urls)
        EXPECT_EQ(TPathUtils::IsURL(c.input), c.expected) << Show(c.input);

    // The dotless i (U+0131) has the capital I, so a check that only converts to upper case would
    // take it for a drive letter.
    const std::vector<BoolCase> drive = {
        {L"C:", true}, {L"z:\\", true}, {L"C", false}, {L"1:", false}, {L"\x0131:", false}, {L":C", false},
    };
    for (const auto& c : drive)
        EXPECT_EQ(TPathUtils::StartsWithDriveLetter(c.input), c.expected) << Show(c.input);

    EXPECT_TRUE(TPathUtils::IsUnicodeAPICallPath(L"\\\\?\\C:\\x"));
    // All four characters of the prefix are required, and the device prefix "\\.\" is not accepted
    // in its place.
    EXPECT_FALSE(TPathUtils::IsUnicodeAPICallPath(L"\\\\?"));
    EXPECT_FALSE(TPathUtils::IsUnicodeAPICallPath(L"\\\\.\\C:"));
}

TEST(PathUtils, IPAddresses)
{
    // A number may have leading zeros but at most three digits, so "002" passes and "0001" fails.
    // Blanks around the address are not allowed.
    const std::vector<BoolCase> v4 = {
        {L"1.2.3.4", true},     {L"255.255.255.255", true}, {L"01.002.000.9", true}, {L"256.1.1.1", false},
        {L"1.2.3", false},      {L"1.2.3.4.5", false},      {L"1.2.3.4 ", false},    {L"0001.2.3.4", false},
        {L"a.b.c.d", false},    {L"", false},
    };
    for (const auto& c : v4)
        EXPECT_EQ(TPathUtils::IsValidIPv4(c.input), c.expected) << Show(c.input);

    // Surrounding white space is accepted here, unlike for IPv4. "::" may stand for a single
    // group, as in "1:2:3:4:5:6:7::", but may occur only once. A trailing IPv4 address fills two
    // of the eight groups, so six groups may precede it and seven may not; its numbers must have
    // no leading zero, which IsValidIPv4 itself permits. A zone after "%" needs at least one
    // character, where a blank is enough, and must not contain a line break.
    const std::vector<BoolCase> v6 = {
        {L"::1", true},
        {L"fe80::1%eth0", true},
        {L"::", true},
        {L"1:2:3:4:5:6:7:8", true},
        {L"1:2:3:4:5:6:7::", true},
        {L"1::8", true},
        {L"FE80::ABCD:1", true},
        {L"::ffff:192.168.1.1", true},
        {L"1:2:3:4:5:6:1.2.3.4", true},
        {L"  ::1\t", true},
        {L"fe80::1% ", true},
        {L"1:2:3:4:5:6:7:8:9", false},
        {L"1::2::3", false},
        {L"12345::", false},
        {L"g::1", false},
        {L"::ffff:192.168.01.1", false},
        {L"::ffff:256.1.1.1", false},
        {L"1:2:3:4:5:6:7:1.2.3.4", false},
        {L"fe80::1%", false},
        {L"fe80::1%a\nb", false},
        {L"1:2", false},
        {L"1.2.3.4", false},
    };
    for (const auto& c : v6)
        EXPECT_EQ(TPathUtils::IsValidIPv6(c.input), c.expected) << Show(c.input);

    EXPECT_TRUE(TPathUtils::IsValidIP(L"10.0.0.1"));
    EXPECT_TRUE(TPathUtils::IsValidIP(L"::1"));
    EXPECT_FALSE(TPathUtils::IsValidIP(L"server"));
}

TEST(PathUtils, RemoveRelativePartsWithDelimiter)
{
    // A ".." never climbs above the root, which is the drive, the server or the volume name; the
    // share is an ordinary part and can be removed. In "C:\a\.\b\..\..\..\c" the first ".."
    // removes b, the second removes a, the third has nothing left to remove, and c gives "C:\c".
    // Input without a root comes back with a leading delimiter, as "..\a" gives "\a".
    const std::vector<TextCase> cases = {
        {L"a\\b\\..\\c", L"\\a\\c"},
        {L"C:\\..\\x", L"C:\\x"},
        {L"C:\\a\\.\\b\\..\\..\\..\\c", L"C:\\c"},
        {L"..\\a", L"\\a"},
        {L"\\\\server\\share\\..\\..\\x", L"\\\\server\\x"},
        {L"\\\\..", L"\\\\"},
        {L"\\\\?\\C:\\..\\..\\x", L"\\\\?\\C:\\x"},
        {L"\\\\?\\UNC\\srv\\share\\..\\..\\x", L"\\\\?\\UNC\\srv\\x"},
        {VolumeGuidName() + L"\\..\\x", VolumeGuidName() + L"\\x"},
        {L"C:\\a\\", L"C:\\a\\"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TPathUtils::RemoveRelativeParts(c.input, L'\\'), c.expected) << Show(c.input);
    EXPECT_EQ(TPathUtils::RemoveRelativeParts(L"a/b/../c", L'/'), L"/a/c");
}

TEST(PathUtils, RemoveRelativePartsByTheShell)
{
    EXPECT_EQ(TPathUtils::RemoveRelativeParts(L"C:\\a\\b\\..\\c"), L"C:\\a\\c");
    EXPECT_EQ(TPathUtils::RemoveRelativeParts(L"C:\\a\\.\\b"), L"C:\\a\\b");
    EXPECT_EQ(TPathUtils::RemoveRelativeParts(L"\\\\?\\C:\\..\\x"), L"\\\\?\\C:\\x");
    // The device prefix and the root survive whatever the shell's function makes of them.
    EXPECT_EQ(TPathUtils::RemoveRelativeParts(L"\\\\.\\C:\\a\\..\\b"), L"\\\\.\\C:\\b");
    // The first ".." removes the share and the other two stop at the server, just as under the
    // rules with a delimiter.
    EXPECT_EQ(TPathUtils::RemoveRelativeParts(L"\\\\server\\share\\..\\..\\.."), L"\\\\server");
    EXPECT_EQ(TPathUtils::RemoveRelativeParts(L"..\\a"), L"\\a");
    // Long paths take the pack's own rules.
    std::wstring longPart(300, L'x');
    // The 300-letter folder takes the path past MAX_PATH, which is 260 characters.
    EXPECT_EQ(TPathUtils::RemoveRelativeParts(L"C:\\" + longPart + L"\\..\\y"), L"C:\\y");
    // A zero character inside the path: nothing after it is lost.
    std::wstring withZero = L"C:\\a\\..\\b";
    // The zero is appended as a single character because a string built from a plain literal would
    // end at it.
    withZero += L'\0';
    withZero += L"c";
    EXPECT_EQ(TPathUtils::RemoveRelativeParts(withZero), std::wstring(L"C:\\b") + L'\0' + L"c");
}

TEST(PathUtils, MakeCanonic)
{
    const std::wstring cwd = CurrentDirectory();
    // The drive is taken from the first two characters, so this test expects a current directory
    // that begins with a drive letter.
    const std::wstring drive = cwd.substr(0, 2);
    // "C:foo" is placed under the root of the drive, not under the drive's own current directory.
    // An IPv6 host is rewritten because a UNC server name cannot contain colons: each becomes "-",
    // so "fe80::1" turns into "fe80--1.ipv6-literal.net". A final "*" is dropped but the backslash
    // before it stays, while "\\*" has no server in front and is left alone. Relative input is
    // completed from the current directory, and "\x\y" from its drive only.
    const std::vector<TextCase> cases = {
        {L"C:foo\\.\\bar\\..\\baz", L"C:\\foo\\baz"},
        {L"\\\\server\\\\\\share\\\\dir", L"\\\\server\\share\\dir"},
        {L"\\\\fe80::1\\share", L"\\\\fe80--1.ipv6-literal.net\\share"},
        {L"\\\\server\\share\\*", L"\\\\server\\share\\"},
        {L"C:\\dir\\*", L"C:\\dir\\"},
        {L"\\\\*", L"\\\\*"},
        {L"http://host/a/../b", L"http://host/a/../b"},
        {L"x\\y\\..\\z", cwd + L"\\x\\z"},
        {L".\\x", cwd + L"\\x"},
        {L"\\x\\y", drive + L"\\x\\y"},
        {L"C:\\a\\\\\\b\\", L"C:\\a\\b\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TPathUtils::MakeCanonic(c.input), c.expected) << Show(c.input);
}

// The canonicalisation reads paths several characters at a time: what it must see (a doubled backslash, a
// "." or ".." part, a final "\*") is found wherever it stands, the long paths of the own rules included.
TEST(PathUtils, MakeCanonicFindsMarksAtEveryPosition)
{
    // Growing the name by one character at a time moves each mark across 40 neighbouring
    // positions, which covers every offset within a block of up to 40 characters.
    for (std::size_t n = 1; n <= 40; ++n) {
        const std::wstring name(n, L'a');
        // The endings differ: a final "\." goes together with its backslash, but a final "\.."
        // that leads back to the drive keeps it, since "C:" alone would not name the root.
        const std::vector<TextCase> cases = {
            {L"C:\\" + name + L"\\\\b", L"C:\\" + name + L"\\b"},
            {L"C:\\" + name + L"\\..\\b", L"C:\\b"},
            {L"C:\\" + name + L"\\.\\b", L"C:\\" + name + L"\\b"},
            {L"C:\\" + name + L"\\.", L"C:\\" + name},
            {L"C:\\" + name + L"\\..", L"C:\\"},
            {L"C:\\" + name + L"\\*", L"C:\\" + name + L"\\"},
            {L"C:\\" + name + L".txt", L"C:\\" + name + L".txt"},
            {L"\\\\server\\" + name + L"\\\\x\\..\\y", L"\\\\server\\" + name + L"\\y"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(TPathUtils::MakeCanonic(c.input), c.expected) << Show(c.input);
    }
    const std::wstring longName(300, L'l');
    // The doubled backslash is merged, "." is dropped and ".." cancels y, which leaves x\z behind
    // the long name.
    EXPECT_EQ(TPathUtils::MakeCanonic(L"C:\\" + longName + L"\\\\x\\.\\y\\..\\z"), L"C:\\" + longName + L"\\x\\z");
}

// Fills the stack below the caller with `fill`, so that a function called next that reads memory it never
// wrote sees that value.
[[gnu::noinline]] void DirtyStack(wchar_t fill)
{
    // Volatile keeps the compiler from dropping writes to an array that nobody reads. The array
    // covers 8192 bytes of stack, and its values remain there after the return until another call
    // overwrites them.
    volatile wchar_t junk[4096];
    for (auto& c : junk)
        c = fill;
}

// Texts with a colon that is no drive colon once made some shells read their output buffer before writing it:
// the result must not depend on what was on the stack.
TEST(PathUtils, CanonicalFormsDoNotDependOnStackContents)
{
    for (const wchar_t* text : {L"::\\..", L"ab:\\..", L"x:y\\..\\z", L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\.."}) {
        // RemoveRelativeParts is overloaded, so the cast picks the form with one argument; both
        // entries then have the same pointer type, which the braced list needs.
        for (auto form : {&TPathUtils::MakeCanonic,
                          static_cast<std::wstring (*)(const std::wstring&)>(&TPathUtils::RemoveRelativeParts)}) {
            // The fill comes directly before the call under test, since a call in between could
            // overwrite it. A letter, a backslash and a dot are used because each would change a
            // path in a different way if it were read by mistake.
            DirtyStack(L'a');
            const std::wstring first = form(text);
            DirtyStack(L'\\');
            const std::wstring second = form(text);
            DirtyStack(L'.');
            // Only agreement between the three runs is required; the canonical text itself is not
            // fixed here, as it may differ between shells.
            EXPECT_EQ(form(text), first) << classlib::ToUtf8(text);
            EXPECT_EQ(second, first) << classlib::ToUtf8(text);
        }
    }
}

TEST(PathUtils, MakeCanonicExpandsShortNames)
{
    testsupport::TempFolder temp;
    // The name is longer than eight characters and contains blanks, so a file system that keeps
    // short names has to invent one with "~".
    std::wstring folder = temp.MakeFolder(L"A long folder name").wstring();
    wchar_t shortName[MAX_PATH];
    DWORD length = GetShortPathNameW(folder.c_str(), shortName, MAX_PATH);
    ASSERT_GT(length, 0u);
    std::wstring shortPath(shortName, length);
    if (shortPath.find(L'~') == std::wstring::npos)
        GTEST_SKIP() << "the file system made no short name";
    wchar_t longName[MAX_PATH];
    // The expected path is expanded from the short one instead of taken from the folder variable,
    // because parent folders of the temporary folder may be given in short form too.
    length = GetLongPathNameW(shortPath.c_str(), longName, MAX_PATH);
    EXPECT_EQ(TPathUtils::MakeCanonic(shortPath), std::wstring(longName, length));
}

TEST(PathUtils, Combine)
{
    struct CombineCase {
        std::wstring base, relative, expected;
    };
    // A leading backslash on the second path does not lead back to the root: "C:\a" and "\b" give
    // "C:\a\b". A second path with its own drive replaces the base, and an empty side yields the
    // other side. Relative results get no leading backslash here, unlike those of
    // RemoveRelativeParts.
    const std::vector<CombineCase> cases = {
        {L"C:\\a", L"b", L"C:\\a\\b"},
        {L"C:\\a", L"\\b", L"C:\\a\\b"},
        {L"C:\\a\\", L"..\\b", L"C:\\b"},
        {L"C:\\a", L"", L"C:\\a"},
        {L"", L"x", L"x"},
        {L"x", L"", L"x"},
        {L"a", L".\\b", L"a\\b"},
        {L"a\\", L"\\b", L"a\\b"},
        {L"a", L"C:\\x", L"C:\\x"},
        {L"\\\\?\\C:\\a", L"b", L"\\\\?\\C:\\a\\b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TPathUtils::Combine(c.base, c.relative), c.expected) << Show(c.base) << " + " << Show(c.relative);

    // Beyond the shell's limit the plain join applies.
    std::wstring longBase = L"C:\\" + std::wstring(300, L'd');
    // The plain join still drops the leading ".\", so no "." part is left inside the result.
    EXPECT_EQ(TPathUtils::Combine(longBase, L".\\x"), longBase + L"\\x");

    // Caught by hand because the message text is checked as well as the type.
    try {
        TPathUtils::Combine(L"", L"");
        FAIL() << "no exception";
    } catch (const classlib::EArgumentException& e) {
        EXPECT_EQ(e.Message(), L"Both parameters (BasePath and RelativePath) are empty.");
    }
}

TEST(PathUtils, LongPathForms)
{
    // "C:\" has 3 characters and "\\server\share\" has 15, so 297 and 285 letters bring both paths
    // to 300, above MAX_PATH.
    std::wstring local = L"C:\\" + std::wstring(297, L'a');
    std::wstring unc = L"\\\\server\\share\\" + std::wstring(285, L'b');
    ASSERT_EQ(local.size(), 300u);
    ASSERT_EQ(unc.size(), 300u);
    EXPECT_EQ(TPathUtils::GetUnicodeAPICallPath(local, true, false), L"\\\\?\\" + local);
    // The UNC form replaces the two leading backslashes, which is why the first two characters are
    // cut off.
    EXPECT_EQ(TPathUtils::GetUnicodeAPICallPath(unc, true, false), L"\\\\?\\UNC\\" + unc.substr(2));
    EXPECT_EQ(TPathUtils::GetUnicodeAPICallPath(L"C:\\a\\..\\b", false, false), L"C:\\a\\..\\b");
    // Relative parts are resolved before the prefix is added, because Windows does not interpret
    // ".." behind "\\?\". The short path above is not prefixed and keeps its "..".
    EXPECT_EQ(TPathUtils::GetUnicodeAPICallPath(L"C:\\a\\..\\b", false, true), L"\\\\?\\C:\\b");
    // A path that already has the prefix does not get a second one.
    EXPECT_EQ(TPathUtils::GetUnicodeAPICallPath(L"\\\\?\\C:\\x", true, true), L"\\\\?\\C:\\x");
}

TEST(PathUtils, CurrentDirectoryAndDrive)
{
    EXPECT_EQ(TPathUtils::GetCurrentDir(), CurrentDirectory());
    std::wstring cwd = CurrentDirectory();
    // The current directory may lie on a network share, and then there is no drive to compare.
    if (cwd.size() >= 2 && cwd[1] == L':') {
        EXPECT_EQ(TPathUtils::GetCurrentDrive(), cwd.substr(0, 2));
    }
}

TEST(PathUtils, SpecialFolderRoot)
{
    // This PC's in-folder name as the Desktop folder gives it.
    platform::ComPtr<IShellFolder> desktop;
    ASSERT_HRESULT_SUCCEEDED(SHGetDesktopFolder(desktop.Put()));
    platform::OwnedPidl thisPc;
    ASSERT_HRESULT_SUCCEEDED(SHGetKnownFolderIDList(FOLDERID_ComputerFolder, 0, nullptr, thisPc.Put()));
    STRRET strret{};
    // This PC is a direct child of the desktop, so its ID list can be passed to the desktop folder
    // as a child item. The name depends on the system language and is therefore read instead of
    // written into the test.
    ASSERT_HRESULT_SUCCEEDED(desktop->GetDisplayNameOf(thisPc.Get(), SHGDN_INFOLDER, &strret));
    std::wstring name = platform::StrRetToString(strret);
    ASSERT_FALSE(name.empty());

    EXPECT_EQ(TPathUtils::GetSpecialFolderRoot(name + L"\\x"), name);
    std::wstring upper = name;
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    // Case is ignored in the match, and the result has the folder's own spelling, not the
    // caller's.
    EXPECT_EQ(TPathUtils::GetSpecialFolderRoot(upper), name);
    // A path outside the special folder gives an empty text.
    EXPECT_EQ(TPathUtils::GetSpecialFolderRoot(L"C:\\x"), L"");
    // A path under This PC counts as rooted for canonicalisation.
    EXPECT_EQ(TPathUtils::MakeCanonic(name + L"\\a\\..\\b"), name + L"\\b");
}

TEST(PathUtils, ReparsePoints)
{
    testsupport::TempFolder temp;
    std::wstring target = temp.MakeFolder(L"target").wstring();
    std::wstring file = temp.MakeFile(L"file.txt", "x").wstring();
    std::wstring link = temp.Str() + L"\\link";
    EXPECT_FALSE(TPathUtils::IsReparsePoint(target));
    EXPECT_FALSE(TPathUtils::IsReparsePoint(target + L"\\"));
    EXPECT_FALSE(TPathUtils::IsReparsePoint(file));
    // A missing item and an empty path answer false instead of raising.
    EXPECT_FALSE(TPathUtils::IsReparsePoint(temp.Str() + L"\\missing"));
    EXPECT_FALSE(TPathUtils::IsReparsePoint(L""));
    // The second flag allows the link without administrator rights where developer mode is on. If
    // creation still fails, the test is skipped.
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "symbolic links cannot be made here (" << GetLastError() << ")";
    // Windows is asked directly whether the link shows as a reparse point, so that a platform
    // without them leads to a skip and not to a failure.
    DWORD attributes = GetFileAttributesW(link.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // The skip leaves the test at once, so the link has to be removed before it.
        RemoveDirectoryW(link.c_str());
        GTEST_SKIP() << "the platform does not show the link as a reparse point";
    }
    EXPECT_TRUE(TPathUtils::IsReparsePoint(link));
    EXPECT_TRUE(TPathUtils::IsReparsePoint(link + L"\\"));
    // A wildcard names no single item.
    EXPECT_FALSE(TPathUtils::IsReparsePoint(temp.Str() + L"\\lin*"));
    // Removing a directory link deletes the link itself and leaves the target folder in place.
    RemoveDirectoryW(link.c_str());
}
