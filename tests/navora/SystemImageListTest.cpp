// The system image lists against the shell's own answers: the sizes of every list, the component's binding
// and scaling, the process-wide instances, the icon-index and type-name caches (their keys, what they ask
// the shell and from two threads at once), bad input, and the bitmaps made from the lists.
#include "classlib/Exceptions.h"
#include "classlib/Screen.h"
#include "navora/Navora.ShellControlHelper.h"
#include "navora/Navora.SystemImageList.Internal.h"
#include "navora/Navora.SystemImageList.h"
#include "navora/Navora.h"
#include "platform/UniqueAny.h"
#include "shell/KivItemIdList.h"
#include "shell/Shell_Win32.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <commoncontrols.h>
#include <shellapi.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using navora::TKivImageListSize;
using navora::TKivSystemImageList;
namespace sil = navora::systemimagelist;

namespace {

// What the caches asked the shell: the name (or "<item>") and the flags, in order. The shell still answers.
struct AskedLog {
    // Guards the members below, since the caches may ask from two threads at once.
    std::mutex lock;
    std::vector<std::pair<std::wstring, UINT>> asked;
    // Compared exactly, case included, with the whole probe name and not just the extension.
    std::wstring failFor; // a name for which the shell's answer is replaced by a failure
} gLog;

// Has the signature of SHGetFileInfoW, so it can be installed in its place and pass the question
// on unchanged.
DWORD_PTR WINAPI CountingQuery(LPCWSTR pPath, DWORD pAttributes, SHFILEINFOW* pInfo, UINT pSize, UINT pFlags)
{
    // With SHGFI_PIDL the first argument points to an item id list, which must not be read as
    // text.
    std::wstring name = (pFlags & SHGFI_PIDL) ? std::wstring(L"<item>") : std::wstring(pPath);
    {
        // The lock ends before the shell is called, so logging does not serialise the two threads'
        // questions and overlapping ones can really happen.
        std::lock_guard lock(gLog.lock);
        gLog.asked.emplace_back(name, pFlags);
        // Zero is how SHGetFileInfoW reports failure. The question has been logged by now, so
        // failed ones count too.
        if (!gLog.failFor.empty() && name == gLog.failFor)
            return 0;
    }
    return SHGetFileInfoW(pPath, pAttributes, pInfo, pSize, pFlags);
}

class SystemImageList : public ::testing::Test {
protected:
    // Empties the log but not the process-wide caches. A test that counts questions therefore
    // needs fresh extensions, or has to fill the cache first and then clear the log.
    void SetUp() override
    {
        std::lock_guard lock(gLog.lock);
        gLog.asked.clear();
        gLog.failFor.clear();
        sil::SetFileInfoQuery(&CountingQuery);
    }
    // Undone after each test, so that code outside this fixture does not go through the log.
    void TearDown() override { sil::SetFileInfoQuery(nullptr); }

    // Returns a copy taken under the lock, so callers can index and iterate without holding it.
    static std::vector<std::pair<std::wstring, UINT>> Asked()
    {
        std::lock_guard lock(gLog.lock);
        return gLog.asked;
    }
    static void ClearAsked()
    {
        std::lock_guard lock(gLog.lock);
        gLog.asked.clear();
    }
    // An extension no other test asks for, so that the process-wide caches start empty for it.
    static std::wstring FreshExtension(const wchar_t* pTag)
    {
        // The process id separates runs and the counter separates calls: tag "key" in process 1234
        // gives nvkey1234x1 at first. The counter has no lock, so names must be made on one
        // thread.
        static int counter = 0;
        return std::wstring(L"nv") + pTag + std::to_wstring(GetCurrentProcessId()) + L"x" + std::to_wstring(++counter);
    }

    testsupport::TempFolder fTemp;
};

// Asks the shell directly and not through CountingQuery, so working out an expected value leaves
// no trace in the log. With SHGFI_USEFILEATTRIBUTES the path need not exist and pAttributes
// describes it instead.
int ShellIconOfPath(const std::wstring& pPath, UINT pFlags, DWORD pAttributes = 0)
{
    SHFILEINFOW info{};
    if (!SHGetFileInfoW(pPath.c_str(), pAttributes, &info, sizeof(info), SHGFI_SYSICONINDEX | pFlags))
        return -1;
    return info.iIcon;
}

// The width in pixels of the shell's list, or 0 when the shell has none, which the size test
// rejects before comparing anything.
int ShellListSize(int pIndex)
{
    platform::ComPtr<IImageList> list;
    if (FAILED(SHGetImageList(pIndex, __uuidof(IImageList), reinterpret_cast<void**>(list.Put()))))
        return 0;
    int cx = 0, cy = 0;
    list->GetIconSize(&cx, &cy);
    return cx;
}

// Meant for comparing identity and counting images. The reference taken here is released on
// return, so the caller must not destroy the handle.
HIMAGELIST ShellListHandle(int pIndex)
{
    platform::ComPtr<IImageList> list;
    if (FAILED(SHGetImageList(pIndex, __uuidof(IImageList), reinterpret_cast<void**>(list.Put()))))
        return nullptr;
    // Windows documents IImageList pointers and HIMAGELIST handles as interchangeable by cast.
    return reinterpret_cast<HIMAGELIST>(list.Get());
}

std::uint32_t PixelAt(classlib::TBitmap& pBitmap, int pX, int pY)
{
    // Reads the row as 32-bit pixels in the form 0xAARRGGBB, so the bitmap must have 32 bits per
    // pixel and both coordinates must lie inside it.
    return static_cast<std::uint32_t*>(pBitmap.ScanLine(pY))[pX];
}

// A pixel counts as visible as soon as its top byte, the alpha value, is not zero; its colour does
// not matter.
bool HasVisiblePixels(classlib::TBitmap& pBitmap)
{
    for (int y = 0; y < pBitmap.Height(); ++y)
        for (int x = 0; x < pBitmap.Width(); ++x)
            if (PixelAt(pBitmap, x, y) >> 24)
                return true;
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Sizes, instances and the component

TEST_F(SystemImageList, EverySizeIsTheShellsListWithTheShellsIcons)
{
    const std::wstring file = fTemp.MakeFile(L"sizes.txt", "x").wstring();
    struct SizeCase {
        TKivImageListSize size;
        int shellIndex;
        int nominal;
    };
    // The nominal sizes are those at 96 dots per inch. si_FreeScaled has no list in the shell,
    // hence -1 for both values.
    const SizeCase cases[] = {{TKivImageListSize::si_Large, 0, 32},     {TKivImageListSize::si_Small, 1, 16},
                              {TKivImageListSize::si_ExtraLarge, 2, 48}, {TKivImageListSize::si_SysSmall, 3, 16},
                              {TKivImageListSize::si_Jumbo, 4, 256},     {TKivImageListSize::si_FreeScaled, -1, -1}};
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.shellIndex);
        EXPECT_EQ(navora::ShellImageListIndex(c.size), c.shellIndex);
        EXPECT_EQ(navora::NominalImageSize(c.size), c.nominal);
        // The free-scaled instance follows the small system size, list 3. The pixels are asked
        // from the shell, so the test does not depend on the nominal sizes matching this screen.
        const int pixels = ShellListSize(c.size == TKivImageListSize::si_FreeScaled ? 3 : c.shellIndex);
        ASSERT_GT(pixels, 0) << "the shell has no list of this size";
        EXPECT_EQ(navora::SystemImageSize(c.size), pixels);

        TKivSystemImageList* list = TKivSystemImageList::GetInstance(c.size);
        ASSERT_NE(list, nullptr);
        // A second request must return the same object, as the instances are shared by the whole
        // process.
        EXPECT_EQ(list, TKivSystemImageList::GetInstance(c.size));
        EXPECT_EQ(list->Width(), pixels);
        EXPECT_EQ(list->GetHeight(), pixels);
        EXPECT_EQ(list->BkColor(), classlib::clNone);
        EXPECT_EQ(list->DrawingStyle(), classlib::dsTransparent);
        // The free-scaled instance is left out because no shell index belongs to it to compare
        // handles with.
        if (c.size != TKivImageListSize::si_FreeScaled) {
            EXPECT_EQ(list->HandleValue(), ShellListHandle(c.shellIndex)) << "the shell's own list, shared";
        }

        // The file's icon, as the shell gives it for this size, is drawn by the list.
        const UINT sizeFlag = c.size == TKivImageListSize::si_Large ? 0u : static_cast<UINT>(SHGFI_SMALLICON);
        // Only si_Large is asked without SHGFI_SMALLICON; all other sizes, the extra large and
        // jumbo ones included, use the index of the small icon.
        const int icon = TKivSystemImageList::GetIndexFromPath(file, c.size, false);
        EXPECT_EQ(icon, ShellIconOfPath(file, sizeFlag));
        // Negative sides stand for the list's own size, which the next line checks.
        std::unique_ptr<classlib::TBitmap> image =
            TKivSystemImageList::GetAsBitmap(list, icon, -1, -1, classlib::clNone, classlib::clNone, false);
        EXPECT_EQ(image->Width(), pixels);
        EXPECT_TRUE(HasVisiblePixels(*image));
    }
}

// A width from the small size up to 3 pixels above it becomes the small size: at 20, both 22 and
// 23 give 20, while 24 and 18 stay as they are. Results are held between 16 and 256, so 15 and -5
// give 16, and 300 gives 256.
TEST(SystemImageListHeights, SnapToTheSmallSizeAtEveryResolution)
{
    struct HeightCase {
        int width, scaledSmall, expected;
    };
    // 96 dots per inch (small = 16) and 120 (small = 20).
    const HeightCase cases[] = {{17, 16, 16}, {19, 16, 16}, {20, 16, 20}, {15, 16, 16}, {300, 16, 256},
                                {-5, 16, 16}, {22, 20, 20}, {23, 20, 20}, {18, 20, 18}, {24, 20, 24}};
    for (const HeightCase& c : cases)
        EXPECT_EQ(navora::InstanceHeight(c.width, c.scaledSmall), c.expected) << c.width << " at " << c.scaledSmall;
}

TEST_F(SystemImageList, InstancesByWidthSnapToTheSmallSizeAndStayWithinTheLimits)
{
    // The small size at the screen's resolution, 16 at 96 dots per inch. The widths below are
    // relative to it so that the test holds on other screens.
    const int small = navora::TShellControlHelper::ScaledPixels(16);
    TKivSystemImageList* smallList = TKivSystemImageList::GetInstance(small);
    EXPECT_EQ(smallList->Height(), small);
    EXPECT_EQ(TKivSystemImageList::GetInstance(small + 1), smallList);
    EXPECT_EQ(TKivSystemImageList::GetInstance(small + 3), smallList);
    // Asking by size and asking by width lead to the same object.
    EXPECT_EQ(TKivSystemImageList::GetInstance(TKivImageListSize::si_FreeScaled), smallList);
    // 5 lies below the lower limit and is raised to 16 before the instance is looked up.
    EXPECT_EQ(TKivSystemImageList::GetInstance(5), TKivSystemImageList::GetInstance(16));

    // The first width past the snapping range, 20 at 96 dots per inch, so it gets an instance of
    // its own.
    TKivSystemImageList* twenty = TKivSystemImageList::GetInstance(small + 4);
    EXPECT_NE(twenty, smallList);
    EXPECT_EQ(twenty->Height(), small + 4);
    EXPECT_EQ(twenty->Size(), TKivImageListSize::si_FreeScaled);

    TKivSystemImageList* largest = TKivSystemImageList::GetInstance(300);
    EXPECT_EQ(largest, TKivSystemImageList::GetInstance(256));
    EXPECT_EQ(largest->Height(), 256);

    // A scaled list holds every system icon, the ones the shell adds later included.
    const std::wstring extension = FreshExtension(L"scaled");
    // Asking for a new extension may make the shell add an icon to its lists. The scaled list
    // holds its own images and catches up in UpdateImages.
    TKivSystemImageList::GetIndexFromExtension(extension, TKivImageListSize::si_Small, false);
    twenty->UpdateImages();
    EXPECT_EQ(twenty->Count(), ImageList_GetImageCount(ShellListHandle(1)));
    // The folder's index comes from the shell's list, so drawing it here shows that the scaled
    // list keeps the same numbering.
    std::unique_ptr<classlib::TBitmap> folder = TKivSystemImageList::GetAsBitmap(
        twenty, TKivSystemImageList::GetFolderIconNumber(false), -1, -1, classlib::clNone, classlib::clNone, false);
    EXPECT_EQ(folder->Width(), small + 4);
    EXPECT_TRUE(HasVisiblePixels(*folder));
}

TEST_F(SystemImageList, ConstructorsBindScaleAndShare)
{
    TKivSystemImageList byOwner(nullptr);
    EXPECT_EQ(byOwner.Size(), TKivImageListSize::si_Small);
    EXPECT_EQ(byOwner.Width(), navora::TShellControlHelper::ScaledPixels(16));
    EXPECT_TRUE(byOwner.ShareImages());
    // rfind with position 0 finds only a match at the very start, so this checks the prefix and
    // leaves the version number open.
    EXPECT_EQ(byOwner.Version().rfind(L"TKivSystemImageList V", 0), 0u) << classlib::ToUtf8(byOwner.Version());

    TKivSystemImageList bySize(TKivImageListSize::si_ExtraLarge, nullptr);
    EXPECT_EQ(bySize.HandleValue(), ShellListHandle(2));
    int changes = 0;
    // Only checked for being above zero, so the number of notifications for one change is not
    // fixed here.
    bySize.OnChange = [&](classlib::TObject*) { ++changes; };
    bySize.SetSize(TKivImageListSize::si_Large);
    EXPECT_EQ(bySize.HandleValue(), ShellListHandle(0));
    EXPECT_EQ(bySize.Width(), ShellListSize(0));
    EXPECT_GT(changes, 0);

    // Without sharing the component holds a copy of the shell's list.
    bySize.SetShareImages(false);
    // A different handle with the same number of images is what tells a copy from the shared list.
    EXPECT_NE(bySize.HandleValue(), ShellListHandle(0));
    EXPECT_EQ(bySize.Count(), ImageList_GetImageCount(ShellListHandle(0)));
    bySize.SetShareImages(true);
    EXPECT_EQ(bySize.HandleValue(), ShellListHandle(0));

    // Scaling to sizes the shell has no list of never resizes the shell's shared lists.
    changes = 0;
    bySize.Scale(20);
    EXPECT_EQ(bySize.Width(), 20);
    EXPECT_EQ(changes > 0, true);
    // A shared list resized in place would show 20 here. 16 and 32 are the shell's sizes at 96
    // dots per inch.
    EXPECT_EQ(ShellListSize(3), 16);
    EXPECT_EQ(ShellListSize(0), 32);
    // Zero is accepted and means the small system size.
    bySize.Scale(0);
    EXPECT_EQ(bySize.Width(), navora::SystemImageSize(TKivImageListSize::si_Small));
    // Loading re-binds to the list of the stored size.
    bySize.BeginLoading();
    // The end of loading does the binding, using whatever Size reports at that moment, so the
    // expected list is derived from it.
    bySize.EndLoading();
    EXPECT_EQ(bySize.HandleValue(), ShellListHandle(navora::ShellImageListIndex(bySize.Size())));

    TKivSystemImageList small(TKivImageListSize::si_Small, nullptr);
    const int screen = classlib::Screen().PixelsPerInch();
    // The arguments are the new and the old resolution. On a screen of 96 this is 192 to 96, and
    // the width becomes 16 * 192 / 96 = 32.
    small.ChangeScale(screen * 2, screen);
    EXPECT_EQ(small.Width(), MulDiv(16, screen * 2, 96));
    small.ChangeScale(screen, screen * 2);
    EXPECT_EQ(small.HandleValue(), ShellListHandle(1)) << "back at the screen's resolution: the shell's list";

    try {
        // The factory hands a raw pointer to the caller. Deleting it keeps a call that wrongly
        // succeeds from leaking before FAIL is reached.
        delete TKivSystemImageList::CreateScaled(TKivImageListSize::si_FreeScaled, 96, nullptr);
        FAIL() << "no error for a free-scaled size";
    } catch (const classlib::EArgumentException& e) {
        EXPECT_EQ(e.Message(), L"Use different constructor to create a freescaled imageList.");
    }
    std::unique_ptr<TKivSystemImageList> atScreen(
        TKivSystemImageList::CreateScaled(TKivImageListSize::si_Small, screen, nullptr));
    EXPECT_EQ(atScreen->HandleValue(), ShellListHandle(1));
    EXPECT_TRUE(atScreen->Scaled());
    // At 96 dots per inch this is 16 * 192 / 96 = 32, the nominal size of si_Large, so the list
    // reports that size and not si_Small, with which it was asked.
    std::unique_ptr<TKivSystemImageList> doubled(
        TKivSystemImageList::CreateScaled(TKivImageListSize::si_Small, screen * 2, nullptr));
    EXPECT_EQ(doubled->Width(), MulDiv(16, screen * 2, 96));
    EXPECT_EQ(doubled->Size(), TKivImageListSize::si_Large);
    // 48 * 144 / 96 = 72, which is no nominal size, so the list becomes free-scaled.
    std::unique_ptr<TKivSystemImageList> extraLarge(
        TKivSystemImageList::CreateScaled(TKivImageListSize::si_ExtraLarge, 144, nullptr));
    EXPECT_EQ(extraLarge->Width(), 72);
    EXPECT_EQ(extraLarge->Size(), TKivImageListSize::si_FreeScaled);
    // The constructor refuses a width of 0 with an exception, whereas InstanceHeight raises small
    // widths to 16.
    EXPECT_THROW(TKivSystemImageList(0, nullptr, TKivImageListSize::si_FreeScaled),
                 classlib::EArgumentOutOfRangeException);
}

// ---------------------------------------------------------------------------------------------------------
// Icon indices and their cache

TEST_F(SystemImageList, ExtensionIconsAreAskedOnceUnderTheirProbeName)
{
    const std::wstring ext = FreshExtension(L"key");
    const std::wstring root = navora::SystemDriveRoot();
    ASSERT_EQ(root.size(), 3u);
    ASSERT_EQ(root[1], L':');

    // Six calls follow with three distinct combinations of size and state. The leading dot must
    // make no difference to the cache.
    const int closed = TKivSystemImageList::GetIndexFromExtension(ext, TKivImageListSize::si_Small, false);
    EXPECT_EQ(TKivSystemImageList::GetIndexFromExtension(L"." + ext, TKivImageListSize::si_Small, false), closed);
    const int opened = TKivSystemImageList::GetIndexFromExtension(ext, TKivImageListSize::si_Small, true);
    const int large = TKivSystemImageList::GetIndexFromExtension(ext, TKivImageListSize::si_Large, false);
    TKivSystemImageList::GetIndexFromExtension(L"." + ext, TKivImageListSize::si_Large, false);
    TKivSystemImageList::GetIndexFromExtension(ext, TKivImageListSize::si_Small, true);

    const auto asked = Asked();
    // An ASSERT, because the lines below index the first three entries.
    ASSERT_EQ(asked.size(), 3u) << "one question per probe name";
    // In the probe name the first number is 1 for small and 0 for large, the second 0 for closed
    // and -1 for open. The shell is therefore asked about C:\test10.nvkey1234x1 for a small,
    // closed icon.
    EXPECT_EQ(asked[0].first, root + L"test10." + ext);
    EXPECT_EQ(asked[1].first, root + L"test1-1." + ext);
    EXPECT_EQ(asked[2].first, root + L"test00." + ext);
    const UINT common = SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES;
    // Small icons need a flag of their own, while large ones are what the shell gives without any.
    // SHGFI_USEFILEATTRIBUTES lets it answer for a file that does not exist.
    EXPECT_EQ(asked[0].second, common | SHGFI_SMALLICON);
    EXPECT_EQ(asked[1].second, common | SHGFI_SMALLICON | SHGFI_OPENICON);
    EXPECT_EQ(asked[2].second, common);

    // The same probe names go directly to the shell, so the cached numbers are compared with its
    // present answers.
    EXPECT_EQ(closed, ShellIconOfPath(asked[0].first, SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES, FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(opened, ShellIconOfPath(asked[1].first, SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES | SHGFI_OPENICON,
                                      FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(large, ShellIconOfPath(asked[2].first, SHGFI_USEFILEATTRIBUTES, FILE_ATTRIBUTE_NORMAL));

    // The extension's files get the same icon by their path text and, when they exist, by their path.
    const std::wstring file = fTemp.MakeFile(L"f." + ext, "x").wstring();
    // Emptied so that any entry afterwards would prove that the path's extension was not found in
    // the cache.
    ClearAsked();
    EXPECT_EQ(TKivSystemImageList::GetIndexFromPathByExt(file, TKivImageListSize::si_Small, false), closed);
    EXPECT_TRUE(Asked().empty()) << "served from the cache";
    // Here the shell is asked about the file itself, so the expected value uses the real path
    // without the attribute flag.
    EXPECT_EQ(TKivSystemImageList::GetIndexFromPath(file, TKivImageListSize::si_Small, false),
              ShellIconOfPath(file, SHGFI_SMALLICON));
}

TEST_F(SystemImageList, FolderAndUnknownIconsAreComputedOnce)
{
    const int closed = TKivSystemImageList::GetFolderIconNumber(false);
    const int opened = TKivSystemImageList::GetFolderIconNumber(true);
    const int unknown = TKivSystemImageList::GetUnknownFileIconNumber();
    // The calls above may or may not have asked the shell, depending on which tests ran before.
    // After them the values are known, so from here on the log has to stay empty.
    ClearAsked();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(TKivSystemImageList::GetFolderIconNumber(false), closed);
        EXPECT_EQ(TKivSystemImageList::GetFolderIconNumber(true), opened);
        EXPECT_EQ(TKivSystemImageList::GetUnknownFileIconNumber(), unknown);
    }
    EXPECT_TRUE(Asked().empty());

    const std::wstring folder = fTemp.Str();
    // The general folder icon has to match that of a plain real folder, both closed and open.
    EXPECT_EQ(closed, ShellIconOfPath(folder, SHGFI_SMALLICON));
    EXPECT_EQ(opened, ShellIconOfPath(folder, SHGFI_SMALLICON | SHGFI_OPENICON));
    EXPECT_EQ(unknown, ShellIconOfPath(navora::SystemDriveRoot() + L"test10.lxvbf_unknown_extension",
                                       SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES, FILE_ATTRIBUTE_NORMAL));
}

TEST_F(SystemImageList, PathsByTheirTextAndByTheShell)
{
    // The expected values come from the class itself; other tests compare them with the shell.
    // This test is about which of them a path leads to.
    const int folderClosed = TKivSystemImageList::GetFolderIconNumber(false);
    const int folderOpen = TKivSystemImageList::GetFolderIconNumber(true);
    const int txt = TKivSystemImageList::GetIndexFromExtension(L".txt", TKivImageListSize::si_Small, false);
    const int noExtension = TKivSystemImageList::GetIndexFromExtension(L"", TKivImageListSize::si_Small, false);
    const auto small = TKivImageListSize::si_Small;

    struct ByTextCase {
        const wchar_t* path;
        bool opened;
        int expected;
    };
    // No path here has to exist. A trailing backslash, a server or a share means a folder. An
    // extension counts only after the last backslash, so the dot in dir.ext is ignored, and only
    // the last dot of a name matters.
    const ByTextCase byText[] = {
        {L"C:\\some\\folder\\", false, folderClosed}, {L"C:\\some\\folder\\", true, folderOpen},
        {L"\\\\server", false, folderClosed},         {L"\\\\server\\share", false, folderClosed},
        {L"\\\\server\\share\\a.txt", false, txt},    {L"C:\\nowhere\\a.txt", false, txt},
        {L"C:\\nowhere\\dots.in.name.txt", false, txt}, {L"C:\\dir.ext\\noextension", false, noExtension},
        {L"", false, noExtension},
    };
    for (const ByTextCase& c : byText)
        EXPECT_EQ(TKivSystemImageList::GetIndexFromPathByExt(c.path, small, c.opened), c.expected)
            << classlib::ToUtf8(c.path);

    // Paths the shell cannot answer fall back to the folder or the extension icon.
    const std::wstring subfolder = fTemp.MakeFolder(L"sub").wstring();
    // A folder and a file beyond the classic path length, made through the long-path form.
    std::wstring deep = fTemp.Str();
    // Each pass adds 61 characters, a backslash and a name of 60. From a start of 60 the lengths
    // are 121, 182, 243 and 304, so four folders take it past the classic limit of 260.
    while (deep.size() < 300) {
        deep += L"\\" + std::wstring(60, L'd');
        // The prefix lifts the classic length limit for this call only. The variable keeps the
        // plain form, because that is what the class is given below.
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
    }
    const std::wstring longFile = deep + L"\\long.txt";
    platform::UniqueHandle created(CreateFileW((L"\\\\?\\" + longFile).c_str(), GENERIC_WRITE, 0, nullptr,
                                               CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(created) << "the long path could not be made";
    // The file was opened without sharing, so it has to be closed before others can open it and
    // before it can be deleted below.
    created.Reset();

    struct ByShellCase {
        std::wstring path;
        int expected; // -2: any answer the shell gives for the real path
    };
    // The missing file and the overlong one fall back to the icon of .txt, the overlong folder to
    // the folder icon although its name has no extension. Names reserved for devices come last.
    const ByShellCase byShell[] = {
        {subfolder, ShellIconOfPath(subfolder, SHGFI_SMALLICON)},
        {L"*", folderClosed},
        {L"C:\\does\\not\\exist.txt", txt},
        {deep, folderClosed},
        {longFile, txt},
        {L"CON", -2},
        {L"NUL.txt", -2},
        {fTemp.Str() + L"\\CON", -2},
    };
    for (const ByShellCase& c : byShell) {
        const int icon = TKivSystemImageList::GetIndexFromPath(c.path, small, false);
        if (c.expected == -2) {
            // For device names only the range is fixed: an icon number, or -1 for none.
            EXPECT_GE(icon, -1) << classlib::ToUtf8(c.path);
        } else {
            EXPECT_EQ(icon, c.expected) << classlib::ToUtf8(c.path);
        }
    }

    // The temporary folder's removal does not reach beyond the classic length: the deep part goes here.
    DeleteFileW((L"\\\\?\\" + longFile).c_str());
    // RemoveDirectoryW takes only empty folders, so the file goes first and the folders follow
    // from the deepest upwards. Each pass cuts off one name, until the temporary folder's own path
    // is reached.
    while (deep.size() > fTemp.Str().size()) {
        RemoveDirectoryW((L"\\\\?\\" + deep).c_str());
        deep.erase(deep.rfind(L'\\'));
    }
}

TEST_F(SystemImageList, ExtensionsOfAnyLengthAndReservedNames)
{
    const std::wstring root = navora::SystemDriveRoot();
    // Makes a probe of 3 + 6 + 1 + 300 = 310 characters, beyond MAX_PATH, which is 260.
    const std::wstring longExtension(300, L'e');
    const std::wstring cases[] = {L"", L"x", L"CON", L"NUL.txt", L"with space", L"a.b.c", longExtension};
    for (const std::wstring& ext : cases) {
        SCOPED_TRACE(classlib::ToUtf8(ext.substr(0, 20)));
        const int icon = TKivSystemImageList::GetIndexFromExtension(ext, TKivImageListSize::si_Small, false);
        // An empty extension adds no dot, so the probe is then C:\test10.
        const std::wstring probe = root + L"test10" + (ext.empty() ? L"" : L"." + ext);
        if (probe.size() >= MAX_PATH) {
            EXPECT_EQ(icon, -1) << "a name longer than the shell reads gets no icon";
        } else {
            EXPECT_EQ(icon, ShellIconOfPath(probe, SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES, FILE_ATTRIBUTE_NORMAL));
        }
        const std::wstring type = TKivSystemImageList::GetFileType(ext);
        // The type name has a probe of its own, TEST instead of test10. It is one character
        // shorter there and still too long for this extension.
        if (probe.size() >= MAX_PATH) {
            EXPECT_EQ(type, L"");
        }
    }
}

TEST_F(SystemImageList, ItemIconsAndTheNavigatorsIcons)
{
    EXPECT_EQ(TKivSystemImageList::GetIndexFromItemIdList(nullptr, TKivImageListSize::si_Small, false), -1);
    // Create returns an item even for a missing path and marks it invalid, so this case is
    // distinct from the null one above.
    navora::IItemIdListPtr invalid = navora::TKivItemIdList::Create(fTemp.Str() + L"\\missing\\nothing.txt");
    ASSERT_TRUE(invalid && invalid->IsInvalid());
    EXPECT_EQ(TKivSystemImageList::GetIndexFromItemIdList(invalid.Get(), TKivImageListSize::si_Small, false), -1);

    const std::wstring file = fTemp.MakeFile(L"item.txt", "x").wstring();
    navora::IItemIdListPtr item = navora::TKivItemIdList::Create(file);
    ASSERT_TRUE(item && !item->IsInvalid());
    // No flag means the large icon, matching si_Large in the call.
    EXPECT_EQ(TKivSystemImageList::GetIndexFromItemIdList(item.Get(), TKivImageListSize::si_Large, false),
              ShellIconOfPath(file, 0));

    // The navigator's icons of its current object: a folder, closed and open.
    navora::TNavora navigator(fTemp.MakeFolder(L"nav").wstring());
    SHFILEINFOW info{};
    // With SHGFI_PIDL the shell reads its path argument as an absolute item id list, hence the
    // cast.
    LPCWSTR pidl = reinterpret_cast<LPCWSTR>(navigator.AbsoluteItemIdList()->WindowsPointer());
    ASSERT_TRUE(SHGetFileInfoW(pidl, 0, &info, sizeof(info), SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    EXPECT_EQ(navigator.IconNumber(), info.iIcon);
    ASSERT_TRUE(SHGetFileInfoW(pidl, 0, &info, sizeof(info),
                               SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_OPENICON));
    EXPECT_EQ(navigator.SelectedIconNumber(), info.iIcon);

    // GetSpecialFolderIcon takes no size, so the component's own decides; a large list is compared
    // with the large icon of the same folder.
    TKivSystemImageList large(TKivImageListSize::si_Large, nullptr);
    navora::IItemIdListPtr desktop =
        navora::TKivItemIdList::CreateForSpecialFolder(navora::TKivShellFolder::SF_DESKTOP);
    EXPECT_EQ(large.GetSpecialFolderIcon(navora::TKivShellFolder::SF_DESKTOP),
              TKivSystemImageList::GetIndexFromItemIdList(desktop.Get(), TKivImageListSize::si_Large, false));
}

TEST_F(SystemImageList, TypeNamesAreCachedAndAFailedQueryIsNot)
{
    const std::wstring ext = FreshExtension(L"type");
    const std::wstring type = TKivSystemImageList::GetFileType(ext);
    EXPECT_EQ(TKivSystemImageList::GetFileType(L"." + ext), type);
    const auto asked = Asked();
    ASSERT_EQ(asked.size(), 1u);
    std::wstring probe = navora::SystemDriveRoot() + L"TEST." + ext;
    // Type names are asked under an upper-case probe, such as C:\TEST.NVTYPE1234X1, unlike the
    // icon probes, which keep their case.
    CharUpperBuffW(probe.data(), static_cast<DWORD>(probe.size()));
    EXPECT_EQ(asked[0].first, probe);
    EXPECT_EQ(asked[0].second, static_cast<UINT>(SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES));
    SHFILEINFOW info{};
    // Asked directly, so the cached text is compared with the shell's own and the log still holds
    // one entry.
    ASSERT_TRUE(SHGetFileInfoW(probe.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof(info),
                               SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES));
    EXPECT_EQ(type, info.szTypeName);
    EXPECT_FALSE(type.empty());

    const std::wstring failing = FreshExtension(L"fail");
    std::wstring failingProbe = navora::SystemDriveRoot() + L"TEST." + failing;
    CharUpperBuffW(failingProbe.data(), static_cast<DWORD>(failingProbe.size()));
    {
        std::lock_guard lock(gLog.lock);
        // This must be the upper-case form built above, since the comparison in CountingQuery is
        // exact.
        gLog.failFor = failingProbe;
    }
    ClearAsked();
    EXPECT_EQ(TKivSystemImageList::GetFileType(failing), L"");
    EXPECT_EQ(TKivSystemImageList::GetFileType(failing), L"");
    EXPECT_EQ(Asked().size(), 2u) << "a failed query is asked again";
    {
        std::lock_guard lock(gLog.lock);
        // From here the shell answers for the same extension. A stored failure would still return
        // the empty text below.
        gLog.failFor.clear();
    }
    EXPECT_FALSE(TKivSystemImageList::GetFileType(failing).empty());
}

TEST_F(SystemImageList, CachesServeTwoThreadsWithOneQuestionPerName)
{
    std::vector<std::wstring> extensions;
    // Made before the threads start, because the counter in FreshExtension has no lock.
    for (int i = 0; i < 50; ++i)
        extensions.push_back(FreshExtension(L"thread"));
    const TKivImageListSize sizes[] = {TKivImageListSize::si_Small, TKivImageListSize::si_Large};

    // Each thread writes only to its own element, so the results need no lock; they are read after
    // both joins.
    std::map<std::wstring, int> results[2];
    std::map<std::wstring, std::wstring> types[2];
    auto work = [&](int pThread) {
        // COM has to be initialised on every thread that asks the shell, and these are not the
        // main thread.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        for (int round = 0; round < 20; ++round)
            for (std::size_t i = 0; i < extensions.size(); ++i) {
                // The two threads walk the names in opposite orders, so they meet on every one.
                const std::wstring& ext = extensions[pThread == 0 ? i : extensions.size() - 1 - i];
                for (TKivImageListSize size : sizes) {
                    // Closed and open take turns, so each combination comes up ten times per
                    // thread, the first time as a question and later from the cache.
                    const bool opened = (round % 2) == 1;
                    // One key for each extension, size and state, 50 * 2 * 2 = 200 in each
                    // thread's map.
                    const std::wstring key = ext + L"/" + std::to_wstring(static_cast<int>(size)) + (opened ? L"o" : L"c");
                    const int icon = TKivSystemImageList::GetIndexFromPathByExt(L"C:\\dir\\file." + ext, size, opened);
                    // emplace keeps the first answer when the key exists, so later rounds are
                    // compared with it.
                    auto [at, inserted] = results[pThread].emplace(key, icon);
                    // The value -100 cannot pass the checks after the joins: in the first thread
                    // it falls below zero, in the second it breaks the equality of the maps.
                    if (!inserted && at->second != icon)
                        at->second = -100; // an answer that changed
                }
                types[pThread][ext] = TKivSystemImageList::GetFileType(ext);
            }
        CoUninitialize();
    };
    std::thread first(work, 0), second(work, 1);
    first.join();
    second.join();

    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(types[0], types[1]);
    for (const auto& [key, icon] : results[0])
        EXPECT_GE(icon, 0) << classlib::ToUtf8(key);
    std::map<std::wstring, int> times;
    for (const auto& [name, flags] : Asked())
        ++times[name];
    // 50 * 4 + 50 = 250 different names, none of them asked before this test.
    EXPECT_EQ(times.size(), extensions.size() * 4 + extensions.size()) << "icons: 2 sizes x 2 states; type names";
    // A count of 2 would mean that both threads missed the same name at once and each asked the
    // shell.
    for (const auto& [name, count] : times)
        EXPECT_EQ(count, 1) << classlib::ToUtf8(name);
}

// ---------------------------------------------------------------------------------------------------------
// Bitmaps

TEST_F(SystemImageList, BitmapsOfIcons)
{
    try {
        TKivSystemImageList::GetAsBitmap(nullptr, 0, 16, 16, classlib::clNone, classlib::clNone, false);
        FAIL() << "no assertion for a missing list";
    } catch (const classlib::EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), L"TKivSystemImageList.GetAsBitmap(): The supplied ImageList in paramter "
                               L"\"pImageList\" is not assigned.");
        EXPECT_EQ(e.Source(), L"Navora");
    }

    TKivSystemImageList* list = TKivSystemImageList::GetInstance(TKivImageListSize::si_Small);
    const int icon = TKivSystemImageList::GetFolderIconNumber(false);
    // The icon at its own size, without background or frame, serves as the reference for the pixel
    // comparison below.
    classlib::TBitmap plain;
    list->GetBitmap(icon, plain);
    const int size = list->Width();

    // Centred at its own size on an opaque background, with a frame.
    const int width = size + 20, height = size + 10;
    // The height comes before the width. The spare 20 and 10 pixels are split evenly, so the icon
    // starts at x = 10 and y = 5.
    auto framed = TKivSystemImageList::GetAsBitmap(list, icon, height, width, classlib::clRed, classlib::clBlue, false);
    ASSERT_EQ(framed->Width(), width);
    ASSERT_EQ(framed->Height(), height);
    // Pixels read as 0xAARRGGBB, so opaque blue is 0xFF0000FF and the red of the frame 0xFFFF0000.
    EXPECT_EQ(PixelAt(*framed, 0, 0), 0xFF0000FFu) << "background";
    EXPECT_EQ(PixelAt(*framed, 1, 1), 0xFFFF0000u) << "frame";
    EXPECT_EQ(PixelAt(*framed, width - 2, height - 2), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(*framed, width - 1, height - 1), 0xFF0000FFu) << "the frame ends one pixel inside";
    // x = 3 lies between the frame at 1 and the icon's left edge at 10.
    EXPECT_EQ(PixelAt(*framed, 3, height / 2), 0xFF0000FFu) << "left of the icon";
    // Where the icon is opaque, its own pixel is there.
    bool compared = false;
    // Looks for the first fully opaque pixel, because a partly transparent one would be mixed with
    // the blue background and differ.
    for (int y = 0; y < size && !compared; ++y)
        for (int x = 0; x < size && !compared; ++x)
            if ((PixelAt(plain, x, y) >> 24) == 0xFF) {
                EXPECT_EQ(PixelAt(*framed, x + 10, y + 5), PixelAt(plain, x, y));
                compared = true;
            }
    // Without this check an icon with no opaque pixel would let the test pass with nothing
    // compared.
    EXPECT_TRUE(compared) << "the folder icon has no opaque pixel";

    // Stretched over the whole bitmap on a transparent background.
    auto stretched = TKivSystemImageList::GetAsBitmap(list, icon, size * 3, size * 3, classlib::clNone,
                                                      classlib::clNone, true);
    // An icon merely centred would fill only the middle third in each direction, so visible pixels
    // outside it prove the stretching.
    int visibleOutsideCentre = 0;
    for (int y = 0; y < size * 3; ++y)
        for (int x = 0; x < size * 3; ++x)
            if ((x < size || x >= 2 * size || y < size || y >= 2 * size) && (PixelAt(*stretched, x, y) >> 24))
                ++visibleOutsideCentre;
    EXPECT_GT(visibleOutsideCentre, 0);

    // The list's own size for negative sides; no icon for an index the list lacks.
    auto own = TKivSystemImageList::GetAsBitmap(list, -1, -1, -1, classlib::clNone, classlib::clGreen, false);
    EXPECT_EQ(own->Width(), size);
    // The middle shows the plain background, 0xFF008000 for clGreen, because index -1 draws
    // nothing over it.
    EXPECT_EQ(PixelAt(*own, size / 2, size / 2), 0xFF008000u);

    // Into an image list of another size.
    classlib::TImageList target(24, 24, nullptr);
    // The result is the index of the new image in the target, 0 for an empty list. The refused -1
    // adds nothing, so the count stays at 1.
    EXPECT_EQ(TKivSystemImageList::CopySystemImageTo(target, icon), 0);
    EXPECT_EQ(TKivSystemImageList::CopySystemImageTo(target, -1), -1);
    EXPECT_EQ(target.Count(), 1);
    classlib::TBitmap copied;
    target.GetBitmap(0, copied);
    EXPECT_TRUE(HasVisiblePixels(copied));

    // Changes the given list in place, so the same object is examined afterwards.
    TKivSystemImageList::ConvertTo32BitImageList(target);
    EXPECT_EQ(target.ColorDepth(), classlib::cd32Bit);
}

TEST_F(SystemImageList, BitmapsFromHandles)
{
    auto solid = [](int pWidth, int pHeight) {
        classlib::TBitmap source(pWidth, pHeight);
        // 24 bits per pixel leave no room for alpha, so the conversion has to supply it.
        source.SetPixelFormat(classlib::pf24bit);
        source.Canvas().Brush().SetColor(classlib::clRed);
        source.Canvas().FillRect(classlib::Rect(0, 0, pWidth, pHeight));
        // Detaches the handle from the local bitmap, which would otherwise free it on return.
        return source.ReleaseHandle();
    };
    auto small = TKivSystemImageList::BitmapFromHBitmap(solid(16, 16), 16, 16, classlib::clWhite);
    ASSERT_EQ(small->Width(), 16);
    // Colour and alpha are checked apart: the colour must survive, and a source without alpha must
    // come out fully opaque, not invisible.
    EXPECT_EQ(PixelAt(*small, 8, 8) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(PixelAt(*small, 8, 8) >> 24, 0xFFu);
    // Width and height differ widely here, so swapped sides or a forced square would show.
    auto wide = TKivSystemImageList::BitmapFromHBitmap(solid(256, 8), 256, 8, classlib::clWhite);
    EXPECT_EQ(wide->Width(), 256);
    EXPECT_EQ(wide->Height(), 8);
    EXPECT_THROW(TKivSystemImageList::BitmapFromHBitmap(nullptr, 16, 16, classlib::clWhite),
                 classlib::EArgumentNilException);
}

} // namespace
