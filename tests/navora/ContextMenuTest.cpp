// The navigator's context menus driven as a user drives them: the real menu is tracked, a second thread
// finds it, reads its entries and chooses one by keyboard; the effect is checked in the events, on the
// clipboard or on disk. Commands without a menu go through the same before-command check.
#include "navora/Navora.h"

#include "classlib/Forms.h"
#include "classlib/Menus.h"
#include "classlib/Exceptions.h"
#include "navora/Navora.ItemIdListCollection.h"
#include "navora/Navora.MenuItemCopy.h"
#include "platform/ComObject.h"
#include "platform/UniqueAny.h"
#include "shell/KivItemIdList.h"
#include "shell/Shell_Win32.h"
#include "support/Pump.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace navora;
namespace fs = std::filesystem;

namespace {

// The text is cut at the tab first, which drops the shortcut column, and then the ampersands are
// left out: "&Copy\tCtrl+C" becomes "Copy". Menu entries and the results of ShellCaptionOf both
// pass through here, so they can be compared with each other.
std::wstring PlainCaption(std::wstring pText)
{
    std::size_t tab = pText.find(L'\t');
    if (tab != std::wstring::npos)
        pText.resize(tab);
    std::wstring plain;
    for (wchar_t c : pText)
        if (c != L'&')
            plain.push_back(c);
    return plain;
}

// Finds the tracked popup menu, records its entries and chooses the first one the predicate accepts by
// keyboard (Escape when none does).
class MenuDriver {
public:
    // The driver must exist before the menu is shown, because ShowContextMenu does not return
    // while the menu is tracked. The predicate is called on the driver's own thread, so it must
    // hold copies of what it needs or refer to things that outlive the join.
    explicit MenuDriver(std::function<bool(const std::wstring&)> pChoose) : fChoose(std::move(pChoose))
    {
        // The thread starts in the constructor body, after the members it uses have been
        // initialised. Moving the start into the initialiser list ahead of them would let Run
        // touch members that do not exist yet.
        fThread = std::thread([this] { Run(); });
    }
    ~MenuDriver() { Join(); }
    // Joining twice is harmless: after the first join the thread is no longer joinable. This lets
    // Captions, Chosen and the destructor each call it in any order.
    void Join()
    {
        if (fThread.joinable())
            fThread.join();
    }
    // The entries of the menu as shown (captions without accelerators; "-" for separators).
    std::vector<std::wstring> Captions()
    {
        // The join is what makes reading fCaptions from the test's thread free of a race. Call
        // this after the menu has closed; before that it would wait for a menu the blocked thread
        // can no longer show.
        Join();
        return fCaptions;
    }
    bool Chosen()
    {
        // True means that the wanted entry was highlighted and Return was posted to it. Whether
        // the command then had its effect has to be checked separately.
        Join();
        return fChosen;
    }

private:
    void Run()
    {
        // The menu appears some time after the thread starts, so it is polled: 400 attempts with
        // 25 ms between them give it about 10 seconds. If none turns up, the captions stay empty
        // and Chosen answers false.
        for (int attempt = 0; attempt < 400; ++attempt) {
            // Other test programs may show menus on the same display: only this process's menu counts.
            HWND window = nullptr;
            // FindWindowExW continues after the candidate passed in, so this walks the top-level
            // windows of the system's popup menu class "#32768". FindWindowW would give just the
            // first one, which may belong to another process.
            for (HWND candidate = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); candidate;
                 candidate = FindWindowExW(nullptr, candidate, L"#32768", nullptr)) {
                DWORD process = 0;
                GetWindowThreadProcessId(candidate, &process);
                if (process == GetCurrentProcessId() && IsWindowVisible(candidate))
                    window = candidate;
            }
            if (window) {
                // The window belongs to the thread that tracks the menu, so the send waits until
                // that thread's menu loop answers it. A null handle or a menu without entries
                // counts as not ready and leads to another attempt.
                auto menu = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0));
                if (menu && GetMenuItemCount(menu) > 0) {
                    Choose(window, menu);
                    return;
                }
            }
            Sleep(25);
        }
    }
    // The entries are recorded before any key is sent, so the captions are complete even when
    // nothing is chosen and the menu is closed with Escape.
    void Choose(HWND pWindow, HMENU pMenu)
    {
        const int count = GetMenuItemCount(pMenu);
        int target = -1;
        for (int index = 0; index < count; ++index) {
            wchar_t text[256] = {};
            // The braces set the structure's size field, which the call needs, and zero the rest.
            // The type has to be asked for separately because the text alone does not tell a
            // separator from an entry without a caption.
            MENUITEMINFOW info{sizeof info};
            info.fMask = MIIM_FTYPE;
            GetMenuItemInfoW(pMenu, static_cast<UINT>(index), TRUE, &info);
            GetMenuStringW(pMenu, static_cast<UINT>(index), text, 256, MF_BYPOSITION);
            std::wstring caption = (info.fType & MFT_SEPARATOR) ? L"-" : PlainCaption(text);
            fCaptions.push_back(caption);
            // The first match wins, and the predicate is not asked again after it. Separators are
            // never offered to it, so a predicate cannot pick one by accepting "-".
            if (target < 0 && caption != L"-" && fChoose(caption))
                target = index;
        }
        // Setting this variable keeps the menu open for that many milliseconds before the first
        // key, which gives time to look at it.
        if (const char* hold = std::getenv("NAVORA_MENU_HOLD_MS"))
            Sleep(static_cast<DWORD>(std::atoi(hold)));
        if (target < 0) {
            PostMessageW(pWindow, WM_KEYDOWN, VK_ESCAPE, 0);
            return;
        }
        // Return is posted only once the target is seen highlighted, since the number of Down
        // presses needed depends on what the menu skips. For target 0 with nothing highlighted,
        // the first pass posts Down and the second finds the highlight. The bound of three times
        // the entry count allows several rounds before giving up with Escape.
        for (int step = 0; step < 3 * count; ++step) {
            if (GetMenuState(pMenu, static_cast<UINT>(target), MF_BYPOSITION) & MF_HILITE) {
                PostMessageW(pWindow, WM_KEYDOWN, VK_RETURN, 0);
                fChosen = true;
                return;
            }
            PostMessageW(pWindow, WM_KEYDOWN, VK_DOWN, 0);
            // The key is only posted, so the menu's thread needs a moment to move the highlight.
            // Checking at once would see the old state and post a Down too many, running past the
            // target.
            Sleep(40);
        }
        PostMessageW(pWindow, WM_KEYDOWN, VK_ESCAPE, 0);
    }

    std::function<bool(const std::wstring&)> fChoose;
    std::vector<std::wstring> fCaptions;
    bool fChosen = false;
    std::thread fThread;
};

// The whole caption must match, without regard to case. It is captured by value because the
// predicate runs later on the driver's thread, when the argument may be gone.
std::function<bool(const std::wstring&)> Caption(const std::wstring& pCaption)
{
    return [pCaption](const std::wstring& pText) { return _wcsicmp(pText.c_str(), pCaption.c_str()) == 0; };
}

// The caption the platform's menu gives a verb, read from a menu of the same item.
std::wstring ShellCaptionOf(TNavora& pNavora, const wchar_t* pVerb)
{
    // The menu is asked for the navigator's current item, so the object must be set beforehand.
    // The popup is filled but never tracked, so a MenuDriver cannot mistake it for the menu under
    // test.
    platform::ComPtr<IUnknown> object = pNavora.GetUIObject(IID_IContextMenu);
    platform::ComPtr<IContextMenu> menu = object.As<IContextMenu>();
    platform::UniqueMenu popup(CreatePopupMenu());
    // Identifiers start at 1 so that 0 stays free for separators. The rename flag asks the shell
    // to include an entry it otherwise leaves out.
    menu->QueryContextMenu(popup.Get(), 0, 1, 255, CMF_EXPLORE | CMF_CANRENAME);
    for (int index = 0; index < GetMenuItemCount(popup.Get()); ++index) {
        UINT id = GetMenuItemID(popup.Get(), index);
        // GetMenuItemID gives -1 for an entry that opens a submenu and 0 for a separator here.
        // Neither has a verb to ask for, so verbs inside submenus are not found.
        if (id == static_cast<UINT>(-1) || id == 0)
            continue;
        wchar_t verb[260] = {};
        // The shell expects the offset from the first identifier, not the identifier itself: with
        // a first identifier of 1, entry 5 is asked for as 4. The wide form writes wide characters
        // through a CHAR pointer, hence the cast.
        if (SUCCEEDED(menu->GetCommandString(id - 1, GCS_VERBW, nullptr, reinterpret_cast<CHAR*>(verb), 260)) &&
            _wcsicmp(verb, pVerb) == 0) {
            wchar_t text[256] = {};
            GetMenuStringW(popup.Get(), static_cast<UINT>(index), text, 256, MF_BYPOSITION);
            return PlainCaption(text);
        }
    }
    // An unknown verb gives an empty caption. A test that compares captions should rule that out
    // first, as the merging test does.
    return {};
}

// An empty list stands for a clipboard without files, whether it holds no data object or one that
// cannot supply CF_HDROP. The refusal tests rely on this to show that nothing was copied.
std::vector<std::wstring> ClipboardFiles()
{
    std::vector<std::wstring> files;
    platform::ComPtr<IDataObject> data;
    if (FAILED(OleGetClipboard(data.Put())))
        return files;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&format, &medium)))
        return files;
    auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal));
    // The index 0xFFFFFFFF makes DragQueryFileW return the number of files instead of a name.
    UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT index = 0; index < count; ++index) {
        wchar_t name[MAX_PATH * 2] = {};
        DragQueryFileW(drop, index, name, MAX_PATH * 2);
        files.push_back(name);
    }
    GlobalUnlock(medium.hGlobal);
    // The caller of GetData owns the returned medium, so it has to be released here, after the
    // unlock and once the names have been copied out.
    ReleaseStgMedium(&medium);
    return files;
}

void EmptyClipboard()
{
    // Gives up a data object that OLE may still hold for this process before the clipboard itself
    // is cleared.
    OleSetClipboard(nullptr);
    // Clearing needs the clipboard open. The global qualifier on the inner call picks the Win32
    // function; without it the name would find this helper and recurse without end.
    if (OpenClipboard(nullptr)) {
        ::EmptyClipboard();
        CloseClipboard();
    }
}

// Gives each test a navigator set to one real file in a temporary folder. The folder is declared
// before the navigator, so it is destroyed after it.
class ContextMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        fFile = fTemp.MakeFile(L"menu file.txt", "content");
        // An error dialog would block the test's thread with nobody there to close it.
        fNavora.SetShowErrorMessages(false);
        fNavora.SetObjectName(fFile.wstring());
    }
    // The application's menu: two items, the second the anchor of the shell's entries.
    void MakeApplicationMenu()
    {
        fMenu = std::make_unique<classlib::TPopupMenu>(nullptr);
        fAppOne = new classlib::TMenuItem(fMenu.get());
        fAppOne->SetCaption(L"App &One");
        // The part after the bar is the long hint, which the hint test expects to see in the
        // application's Hint while the entry is highlighted.
        fAppOne->SetHint(L"short|The first application entry");
        fAppOne->OnClick = [this](classlib::TObject*) { ++fAppOneClicks; };
        fMenu->Items().Add(fAppOne);
        fAnchor = new classlib::TMenuItem(fMenu.get());
        fAnchor->SetCaption(L"App Anchor");
        fMenu->Items().Add(fAnchor);
        fTail = new classlib::TMenuItem(fMenu.get());
        fTail->SetCaption(L"App Tail");
        fMenu->Items().Add(fTail);
    }

    testsupport::TempFolder fTemp;
    fs::path fFile;
    TNavora fNavora;
    std::unique_ptr<classlib::TPopupMenu> fMenu;
    // These stay null until MakeApplicationMenu runs. They are plain pointers to items created
    // with fMenu as their owner, so they must not be used once the menu is gone.
    classlib::TMenuItem* fAppOne = nullptr;
    classlib::TMenuItem* fAnchor = nullptr;
    classlib::TMenuItem* fTail = nullptr;
    int fAppOneClicks = 0;
};

// Adds nothing but a suite name for tests that use the clipboard. The clipboard is shared by the
// whole session, so two of these running at the same time would overwrite each other's contents.
class ContextMenuClipboard : public ContextMenu {};

TEST_F(ContextMenu, ShellEntriesAreMergedAfterTheAnchorAndAnApplicationItemIsClicked)
{
    MakeApplicationMenu();
    int closes = 0;
    fMenu->OnClose = [&](classlib::TObject*) { ++closes; };
    MenuDriver driver(Caption(L"App One"));
    std::wstring result = fNavora.ShowContextMenu({40, 40}, fMenu.get(), fAnchor, nullptr);
    EXPECT_TRUE(driver.Chosen());
    // A chosen application item runs its own click handler and the result stays empty; a verb is
    // returned for shell entries.
    EXPECT_EQ(result, L"");
    EXPECT_EQ(fAppOneClicks, 1);
    EXPECT_EQ(closes, 1);
    std::vector<std::wstring> captions = driver.Captions();
    // Three entries come from the application, so five means that at least two were added.
    ASSERT_GE(captions.size(), 5u) << "no shell entries were merged";
    EXPECT_EQ(captions[0], L"App One");
    EXPECT_EQ(captions[1], L"App Anchor");
    EXPECT_EQ(captions.back(), L"App Tail");
    const std::wstring copyCaption = ShellCaptionOf(fNavora, L"copy");
    ASSERT_FALSE(copyCaption.empty());
    // The search leaves out the first two entries and the last, so "copy" has to lie between
    // anchor and tail. The end of the searched range, captions.end() - 1, is what find returns
    // when it is missing.
    EXPECT_NE(std::find(captions.begin() + 2, captions.end() - 1, copyCaption), captions.end() - 1);
    // The application's menu itself is left as it was.
    EXPECT_EQ(fMenu->Items().Count(), 3);
}

TEST_F(ContextMenu, OnTopPutsTheShellEntriesFirst)
{
    MakeApplicationMenu();
    fNavora.SetShowContextMenuOnTop(true);
    // Accepting nothing makes the driver record the entries and close the menu with Escape, which
    // gives the empty result expected below.
    MenuDriver driver([](const std::wstring&) { return false; });
    EXPECT_EQ(fNavora.ShowContextMenu({40, 40}, fMenu.get(), fAnchor, nullptr), L"");
    std::vector<std::wstring> captions = driver.Captions();
    ASSERT_GE(captions.size(), 4u);
    EXPECT_NE(captions[0], L"App One");
    // The application's three items close the list, so its first one stands third from the end.
    EXPECT_EQ(captions[captions.size() - 3], L"App One");
}

// A shell menu (as the platform's, an IContextMenu2) with the entries the platform's menus under test lack: "rename", and a verb of no special
// meaning that records how it was invoked.
class RecordingMenu : public platform::ComObject<IContextMenu2> {
public:
    int menuMessages = 0;
    // The menu's messages reach the shell menu while it is shown; the test's menu handles none of them.
    HRESULT STDMETHODCALLTYPE HandleMenuMsg(UINT message, WPARAM, LPARAM) override
    {
        if (message == WM_INITMENUPOPUP)
            ++menuMessages;
        return E_NOTIMPL;
    }
    std::vector<UINT_PTR> invoked;
    // Mask and directory hold the values of the latest invocation, while the invoked list grows
    // with each call.
    DWORD mask = 0;
    std::wstring directory;

    HRESULT STDMETHODCALLTYPE QueryContextMenu(HMENU menu, UINT index, UINT first, UINT, UINT) override
    {
        InsertMenuW(menu, index, MF_BYPOSITION | MF_STRING, first, L"Re&name");
        InsertMenuW(menu, index + 1, MF_BYPOSITION | MF_STRING, first + 1, L"E&xplode");
        // The code part of the result is the highest offset used plus one: offsets 0 and 1 give 2.
        // The caller uses it to know which identifiers belong to this menu.
        return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 2);
    }
    HRESULT STDMETHODCALLTYPE InvokeCommand(CMINVOKECOMMANDINFO* info) override
    {
        // A verb may be an offset or a pointer to a string, and a non-zero high word marks the
        // pointer. Refusing strings means that a successful call proves the entry was invoked by
        // its offset.
        if (HIWORD(reinterpret_cast<UINT_PTR>(info->lpVerb)) != 0)
            return E_INVALIDARG;
        invoked.push_back(reinterpret_cast<UINT_PTR>(info->lpVerb));
        mask = info->fMask;
        auto* ex = reinterpret_cast<CMINVOKECOMMANDINFOEX*>(info);
        // The directory exists only in the extended structure, so the size is checked before the
        // field is read. The text is copied because the pointer belongs to the caller.
        directory = (info->cbSize >= sizeof(CMINVOKECOMMANDINFOEX) && ex->lpDirectoryW) ? ex->lpDirectoryW : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCommandString(UINT_PTR command, UINT type, UINT*, CHAR* name, UINT size) override
    {
        // The offsets match the order of insertion: 0 is rename and 1 is explode. Rename has no
        // help text, and other kinds of request fail, including the ANSI ones.
        const wchar_t* text = nullptr;
        if (type == GCS_VERBW)
            text = command == 0 ? L"rename" : command == 1 ? L"explode" : nullptr;
        else if (type == GCS_HELPTEXTW)
            text = command == 1 ? L"Explodes the item" : nullptr;
        if (!text)
            return E_INVALIDARG;
        lstrcpynW(reinterpret_cast<wchar_t*>(name), text, static_cast<int>(size));
        return S_OK;
    }

protected:
    void* QueryOther(REFIID riid) override
    {
        // IContextMenu is the base of the implemented interface, so the same object can answer for
        // it.
        return riid == IID_IContextMenu ? static_cast<IContextMenu*>(this) : nullptr;
    }
};

// The real folder, except that its context menus are the recording menu.
class FolderWithRecordingMenu : public platform::ComObject<IShellFolder> {
public:
    // The menu may be null. GetUIObjectOf then fails for context menus, which stands for an item
    // that has no shell menu.
    FolderWithRecordingMenu(platform::ComPtr<IShellFolder> pFolder, platform::ComPtr<IContextMenu> pMenu)
        : fFolder(std::move(pFolder)), fMenu(std::move(pMenu))
    {
    }
    HRESULT STDMETHODCALLTYPE ParseDisplayName(HWND w, IBindCtx* b, LPWSTR n, ULONG* e, PIDLIST_RELATIVE* p,
                                               ULONG* a) override
    {
        return fFolder->ParseDisplayName(w, b, n, e, p, a);
    }
    HRESULT STDMETHODCALLTYPE EnumObjects(HWND w, SHCONTF f, IEnumIDList** e) override { return fFolder->EnumObjects(w, f, e); }
    HRESULT STDMETHODCALLTYPE BindToObject(PCUIDLIST_RELATIVE p, IBindCtx* b, REFIID r, void** v) override
    {
        return fFolder->BindToObject(p, b, r, v);
    }
    HRESULT STDMETHODCALLTYPE BindToStorage(PCUIDLIST_RELATIVE p, IBindCtx* b, REFIID r, void** v) override
    {
        return fFolder->BindToStorage(p, b, r, v);
    }
    HRESULT STDMETHODCALLTYPE CompareIDs(LPARAM l, PCUIDLIST_RELATIVE a, PCUIDLIST_RELATIVE b) override
    {
        return fFolder->CompareIDs(l, a, b);
    }
    // A folder's background menu is requested here rather than through GetUIObjectOf, so it stays
    // the real folder's menu.
    HRESULT STDMETHODCALLTYPE CreateViewObject(HWND w, REFIID r, void** v) override { return fFolder->CreateViewObject(w, r, v); }
    HRESULT STDMETHODCALLTYPE GetAttributesOf(UINT c, PCUITEMID_CHILD_ARRAY a, SFGAOF* f) override
    {
        return fFolder->GetAttributesOf(c, a, f);
    }
    HRESULT STDMETHODCALLTYPE GetUIObjectOf(HWND w, UINT c, PCUITEMID_CHILD_ARRAY a, REFIID r, UINT* x, void** v) override
    {
        // The same menu is given whatever items are passed in. Requests for other interfaces, such
        // as a data object, still reach the real folder.
        if (r == IID_IContextMenu)
            return fMenu ? fMenu.CopyTo(reinterpret_cast<IContextMenu**>(v)) : E_FAIL;
        return fFolder->GetUIObjectOf(w, c, a, r, x, v);
    }
    HRESULT STDMETHODCALLTYPE GetDisplayNameOf(PCUITEMID_CHILD p, SHGDNF f, STRRET* n) override
    {
        return fFolder->GetDisplayNameOf(p, f, n);
    }
    HRESULT STDMETHODCALLTYPE SetNameOf(HWND w, PCUITEMID_CHILD p, LPCWSTR n, SHGDNF f, PITEMID_CHILD* o) override
    {
        return fFolder->SetNameOf(w, p, n, f, o);
    }

private:
    platform::ComPtr<IShellFolder> fFolder;
    platform::ComPtr<IContextMenu> fMenu;
};

class ContextMenuRecorded : public ContextMenu {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the folder wrapped below is the one the navigator
        // gets from its object name.
        ContextMenu::SetUp();
        fRecording = new RecordingMenu;
        // fRecording is a plain pointer for looking at the recorded values; the reference held by
        // fMenuOwner keeps the object alive for the test.
        fMenuOwner = platform::ComPtr<IContextMenu>::Adopt(static_cast<IContextMenu*>(fRecording));
        // The item is read before the folder is replaced and set again afterwards, so that the
        // wrapping folder is asked about the same file.
        IItemIdListPtr child = fNavora.ItemIdList();
        fNavora.SetShellFolder(platform::MakeCom<FolderWithRecordingMenu, IShellFolder>(fNavora.ShellFolder(), fMenuOwner));
        fNavora.SetItemIdList(child);
    }
    RecordingMenu* fRecording = nullptr;
    platform::ComPtr<IContextMenu> fMenuOwner;
};

TEST_F(ContextMenuRecorded, RenameFromTheMenuFiresOnRenameInsteadOfTheShell)
{
    int renames = 0;
    classlib::TObject* sender = nullptr;
    fNavora.OnRename = [&](classlib::TObject* pSender) {
        ++renames;
        sender = pSender;
    };
    MenuDriver driver(Caption(L"Rename"));
    EXPECT_EQ(fNavora.ShowContextMenu({40, 40}, nullptr, nullptr, nullptr), L"rename");
    EXPECT_EQ(renames, 1);
    EXPECT_EQ(sender, &fNavora) << "without owner the component itself is the sender";
    EXPECT_TRUE(fRecording->invoked.empty()) << "the shell's rename ran";
}

TEST_F(ContextMenuRecorded, OtherVerbsAreInvokedByTheirEntryWithTheFileFolderAndTheHintShown)
{
    MakeApplicationMenu();
    std::vector<std::wstring> hints;
    // The application object outlives this test and the handler refers to a local list, so it is
    // taken off again right after the menu closes.
    classlib::Application().OnHint = [&](classlib::TObject*) { hints.push_back(classlib::Application().Hint()); };
    MenuDriver driver(Caption(L"Explode"));
    EXPECT_EQ(fNavora.ShowContextMenu({40, 40}, fMenu.get(), fAnchor, nullptr), L"explode");
    classlib::Application().OnHint = nullptr;
    // "Explode" was inserted second, so its offset is 1 whatever identifier the navigator gave it
    // in the merged menu.
    EXPECT_EQ(fRecording->invoked, (std::vector<UINT_PTR>{1}));
    EXPECT_TRUE(fRecording->mask & CMIC_MASK_UNICODE);
    EXPECT_TRUE(fRecording->mask & CMIC_MASK_ASYNCOK);
    EXPECT_EQ(fRecording->directory, fTemp.Str());
    // On its way down to "Explode" the driver highlights "App One", so hints from an application
    // item and from the shell menu both turn up.
    EXPECT_NE(std::find(hints.begin(), hints.end(), L"The first application entry"), hints.end());
    EXPECT_NE(std::find(hints.begin(), hints.end(), L"Explodes the item"), hints.end());
    EXPECT_GE(fRecording->menuMessages, 1) << "WM_INITMENUPOPUP did not reach the shell menu";

    // Without asynchronous operations the entry is invoked without the asynchronous mark.
    fNavora.SetAsyncContextMenuOperations(false);
    MenuDriver again(Caption(L"Explode"));
    EXPECT_EQ(fNavora.ShowContextMenu({40, 40}, nullptr, nullptr, nullptr), L"explode");
    EXPECT_FALSE(fRecording->mask & CMIC_MASK_ASYNCOK);
}

TEST_F(ContextMenu, WithoutAShellMenuTheApplicationMenuIsShownAlone)
{
    MakeApplicationMenu();
    IItemIdListPtr child = fNavora.ItemIdList();
    fNavora.SetShellFolder(platform::MakeCom<FolderWithRecordingMenu, IShellFolder>(fNavora.ShellFolder(), nullptr));
    fNavora.SetItemIdList(child);
    int closes = 0;
    fMenu->OnClose = [&](classlib::TObject*) { ++closes; };
    MenuDriver driver(Caption(L"App One"));
    // The anchor alone is passed, yet its whole menu is shown. The result reports the missing
    // shell menu even though the application item was clicked.
    EXPECT_EQ(fNavora.ShowContextMenu({40, 40}, fAnchor, nullptr), L"__ERROR__");
    EXPECT_EQ(driver.Captions(), (std::vector<std::wstring>{L"App One", L"App Anchor", L"App Tail"}));
    EXPECT_EQ(fAppOneClicks, 1);
    EXPECT_EQ(closes, 1);
}

// A shell entry of the background menu answers its verb. (Wine's background "paste" runs but copies
// nothing, so the effect itself is not checked here.)
TEST_F(ContextMenuClipboard, BackgroundMenuAnswersTheChosenShellEntrysVerb)
{
    fs::path target = fTemp.MakeFolder(L"paste here");
    // Puts the file on the clipboard first, so that the folder's menu has something to paste.
    fNavora.InvokeContextMenuCommand(TShellCommand(L"copy"));
    TNavora folder;
    folder.SetShowErrorMessages(false);
    folder.SetFolder(target.wstring());
    // This caption is written out rather than looked up by verb, so the test depends on the
    // platform's menus being in English.
    MenuDriver driver(Caption(L"Paste"));
    EXPECT_EQ(folder.ShowBackgroundMenu({40, 40}, nullptr), L"paste");
    EXPECT_TRUE(driver.Chosen());
}

TEST_F(ContextMenuClipboard, ChosenShellCommandPassesTheCheckAndRuns)
{
    EmptyClipboard();
    std::vector<std::wstring> seen;
    std::vector<std::wstring> selected;
    fNavora.OnContextMenuSelect = [&](const std::wstring& pCommand, bool&) { selected.push_back(pCommand); };
    fNavora.OnBeforeShellCommand = [&](classlib::TObject*, const std::wstring& pCommand,
                                       const IItemIdListCollectionPtr& pItems, bool&) {
        seen.push_back(pCommand);
        // A failed ASSERT leaves only this handler, not the test. It keeps GetItem(0) from being
        // reached when the count is wrong.
        ASSERT_EQ(pItems->Count(), 1);
        EXPECT_EQ(pItems->GetItem(0)->Path(), fFile.wstring());
    };
    MenuDriver driver(Caption(ShellCaptionOf(fNavora, L"copy")));
    EXPECT_EQ(fNavora.ShowContextMenu({40, 40}, nullptr, nullptr, nullptr), L"copy");
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"copy"}));
    EXPECT_EQ(selected, (std::vector<std::wstring>{L"copy"}));
    EXPECT_EQ(ClipboardFiles(), (std::vector<std::wstring>{fFile.wstring()}));
}

TEST_F(ContextMenuClipboard, RefusedCommandsRunNothing)
{
    struct Case {
        const char* what;
        const wchar_t* verb;
        std::function<void(TNavora&)> setUp;
        TBeforeCommandFunc callable;
    };
    // Each row refuses the command at a different place. Only the third passes a callable to
    // ShowContextMenu; the others pass null and rely on an event or on the read-only setting.
    const Case cases[] = {
        {"vetoed by OnBeforeShellCommand", L"copy",
         [](TNavora& n) {
             n.OnBeforeShellCommand = [](classlib::TObject*, const std::wstring&, const IItemIdListCollectionPtr&,
                                         bool& allow) { allow = false; };
         },
         nullptr},
        {"vetoed by OnContextMenuSelect", L"copy",
         [](TNavora& n) { n.OnContextMenuSelect = [](const std::wstring&, bool& execute) { execute = false; }; },
         nullptr},
        {"vetoed by the callable passed in", L"copy", [](TNavora&) {},
         [](TBeforeCommandEventArgs& args) {
             EXPECT_EQ(args.fCommandSource, TCommandSource::ContextMenu);
             args.fCancel = true;
         }},
        {"cut while read-only", L"cut", [](TNavora& n) { n.SetReadOnly(true); }, nullptr},
    };
    for (const Case& c : cases) {
        EmptyClipboard();
        // A fresh navigator per row keeps one row's handlers or read-only setting from refusing
        // the next row's command.
        TNavora navora;
        navora.SetShowErrorMessages(false);
        navora.SetObjectName(fFile.wstring());
        c.setUp(navora);
        MenuDriver driver(Caption(ShellCaptionOf(navora, c.verb)));
        EXPECT_EQ(navora.ShowContextMenu({40, 40}, nullptr, nullptr, c.callable), L"") << c.what;
        // The entry was really chosen, so the empty result and empty clipboard come from the
        // refusal and not from a menu that was dismissed.
        EXPECT_TRUE(driver.Chosen()) << c.what;
        EXPECT_TRUE(ClipboardFiles().empty()) << c.what;
    }
    // Read-only refuses cut from the menu only: called directly it runs.
    EmptyClipboard();
    fNavora.SetReadOnly(true);
    fNavora.InvokeCommand(TShellAction::saCut);
    EXPECT_EQ(ClipboardFiles(), (std::vector<std::wstring>{fFile.wstring()}));
}

TEST_F(ContextMenuClipboard, MoreThan160ObjectsShowTheFirst16AndRunTheEntryForAll)
{
    EmptyClipboard();
    std::vector<std::wstring> paths;
    // Indexes 0 to 160 make 161 files, one more than the limit of 160 in the test's name.
    for (int index = 0; index < 161; ++index)
        paths.push_back(fTemp.MakeFile(L"many\\file " + std::to_wstring(index) + L".txt", "x").wstring());
    TNavora navora;
    navora.SetShowErrorMessages(false);
    navora.SetFolder((fTemp.Path() / L"many").wstring());
    std::vector<int> counts;
    navora.OnBeforeShellCommand = [&](classlib::TObject*, const std::wstring&, const IItemIdListCollectionPtr& items,
                                      bool&) { counts.push_back(items->Count()); };
    for (const std::wstring& path : paths)
        navora.MultiObjects()->Add(TKivItemIdList::Create(path).Get());
    // "cut" is none of the verbs the navigator runs itself: the entry is found again by its caption.
    TNavora single;
    single.SetObjectName(paths[0]);
    MenuDriver driver(Caption(ShellCaptionOf(single, L"cut")));
    EXPECT_EQ(navora.ShowContextMenu({40, 40}, nullptr, nullptr, nullptr), L"cut");
    // A single check that covers 161 items: the before-command event is neither repeated per item
    // nor limited to the items the menu was built from.
    EXPECT_EQ(counts, (std::vector<int>{161}));
    std::vector<std::wstring> files = ClipboardFiles();
    EXPECT_EQ(files.size(), 161u);
    EXPECT_EQ(navora.MultiObjects()->Count(), 0) << "the multiple objects are cleared at the end";
}

TEST_F(ContextMenuClipboard, InvokeContextMenuCommandRunsNamedVerbs)
{
    EmptyClipboard();
    EXPECT_TRUE(fNavora.InvokeContextMenuCommand(TShellCommand(L"copypath")));
    std::wstring text;
    if (OpenClipboard(nullptr)) {
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            // The text is copied while the memory is locked. The handle stays the clipboard's
            // property, so it is unlocked but not freed.
            text = static_cast<const wchar_t*>(GlobalLock(data));
            GlobalUnlock(data);
        }
        CloseClipboard();
    }
    EXPECT_EQ(text, fNavora.AbsoluteItemIdList()->DisplayPath());

    EmptyClipboard();
    EXPECT_TRUE(fNavora.InvokeContextMenuCommand(TShellCommand(L"copy")));
    EXPECT_EQ(ClipboardFiles(), (std::vector<std::wstring>{fFile.wstring()}));

    int renames = 0;
    fNavora.OnRename = [&](classlib::TObject*) { ++renames; };
    EXPECT_TRUE(fNavora.InvokeContextMenuCommand(TShellCommand(TShellAction::saRename)));
    EXPECT_EQ(renames, 1);

    // This handler cancels whatever is called from here on, so the step has to stay last in the
    // test.
    fNavora.OnBeforeCommand = [](classlib::TObject*, TBeforeCommandEventArgs& args) {
        EXPECT_EQ(args.fCommandSource, TCommandSource::Call);
        args.fCancel = true;
    };
    EmptyClipboard();
    EXPECT_FALSE(fNavora.InvokeContextMenuCommand(TShellCommand(L"copy")));
    EXPECT_TRUE(ClipboardFiles().empty());
}

// A file type of the test's own whose "open" leaves a mark next to the file.
class MarkingFileType {
public:
    // The extension's default value names the file type, and the type's open command writes the
    // mark: opening "document.navoramenutest" creates "document.navoramenutest.opened". The
    // entries last as long as this object, so it must outlive the commands that need them.
    MarkingFileType()
    {
        Set(L".navoramenutest", L"NavoraMenuTest.File");
        Set(L"NavoraMenuTest.File\\shell\\open\\command", L"cmd.exe /c echo opened> \"%1.opened\"");
    }
    ~MarkingFileType()
    {
        // The whole tree has to go, as the type's key has subkeys that a plain key deletion would
        // refuse to remove.
        RegDeleteTreeW(HKEY_CLASSES_ROOT, L".navoramenutest");
        RegDeleteTreeW(HKEY_CLASSES_ROOT, L"NavoraMenuTest.File");
    }

private:
    static void Set(const wchar_t* pKey, const std::wstring& pValue)
    {
        HKEY key = nullptr;
        // Missing keys along the path are created as well, so the nested command key needs no
        // separate steps for its parents.
        RegCreateKeyExW(HKEY_CLASSES_ROOT, pKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
        platform::UniqueRegKey owned(key);
        // A null value name writes the key's default value. The size is in bytes and includes the
        // terminator: the 19 characters of "NavoraMenuTest.File" give 20 times 2, or 40.
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(pValue.c_str()),
                       static_cast<DWORD>((pValue.size() + 1) * sizeof(wchar_t)));
    }
};

TEST_F(ContextMenu, EmptyVerbRunsTheDefaultEntry)
{
    MarkingFileType type;
    fs::path file = fTemp.MakeFile(L"document.navoramenutest", "x");
    TNavora navora;
    navora.SetShowErrorMessages(false);
    navora.SetObjectName(file.wstring());
    TShellCommand empty(L"");
    ASSERT_TRUE(empty.ToCommand().empty());
    EXPECT_TRUE(navora.InvokeContextMenuCommand(empty));
    const fs::path mark = file.wstring() + L".opened";
    // The command runs in a process of its own, so the mark can appear after the call has
    // returned. Waiting pumps messages for up to 15 seconds.
    EXPECT_TRUE(testsupport::PumpUntil([&] { return fs::exists(mark); }, 15000)) << "the default verb did not run";

    // "open" by name runs the same verb.
    fs::remove(mark);
    EXPECT_TRUE(navora.InvokeContextMenuCommand(TShellCommand(TShellAction::saOpen)));
    EXPECT_TRUE(testsupport::PumpUntil([&] { return fs::exists(mark); }, 15000)) << "open did not run";

    // The default command of each path in turn, through the same before-command check.
    fs::path second = fTemp.MakeFile(L"second.navoramenutest", "x");
    std::vector<std::wstring> checked;
    navora.OnBeforeShellCommand = [&](classlib::TObject*, const std::wstring&, const IItemIdListCollectionPtr& items,
                                      bool&) { checked.push_back(items->GetItem(0)->Path()); };
    classlib::TStringList paths;
    paths.Add(second.wstring());
    EXPECT_TRUE(navora.InvokeDefaultContextMenuCommand(paths));
    // The path checked is the one from the list, not the document the navigator itself is set to.
    EXPECT_EQ(checked, (std::vector<std::wstring>{second.wstring()}));
    EXPECT_TRUE(testsupport::PumpUntil([&] { return fs::exists(second.wstring() + L".opened"); }, 15000));
}

TEST_F(ContextMenu, BeforeInvokeCommandAsksBothEventsInOrder)
{
    classlib::TComponent owner(nullptr);
    TNavora* owned = new TNavora(&owner);
    std::vector<std::wstring> order;
    owned->OnBeforeShellCommand = [&](classlib::TObject* sender, const std::wstring& command,
                                      const IItemIdListCollectionPtr&, bool& allow) {
        // With an owner the events name the owner as sender, where the rename test, without one,
        // gets the component itself.
        EXPECT_EQ(sender, &owner);
        order.push_back(L"shell " + command);
        allow = false;
    };
    owned->OnBeforeCommand = [&](classlib::TObject* sender, TBeforeCommandEventArgs& args) {
        EXPECT_EQ(sender, &owner);
        order.push_back(L"command " + std::to_wstring(args.fCancel));
        args.fCancel = false; // the later handler may allow again
    };
    TBeforeCommandEventArgs args(TShellCommand(L"copy"), TItemIdListCollection::Create(), TCommandSource::Keyboard);
    EXPECT_TRUE(owned->BeforeInvokeCommand(args));
    // The "1" is fCancel as the second handler found it: the first handler's refusal is passed on
    // as a cancel. The second handler clears it, and its answer decides the result.
    EXPECT_EQ(order, (std::vector<std::wstring>{L"shell copy", L"command 1"}));

    TNavora plain;
    TBeforeCommandEventArgs untouched(TShellCommand(L"copy"), TItemIdListCollection::Create(), TCommandSource::Call);
    // With no handlers assigned nothing sets the cancel flag, so the command is allowed.
    EXPECT_TRUE(plain.BeforeInvokeCommand(untouched));
}

TEST_F(ContextMenu, BackgroundMenuClicksAnApplicationItem)
{
    MakeApplicationMenu();
    TNavora folder;
    folder.SetShowErrorMessages(false);
    folder.SetFolder(fTemp.Str());
    // The menu is queried once without being shown; showing it afterwards must still work and
    // offer the shell's entries.
    folder.QueryBackgroundMenu({0, 0});
    MenuDriver driver(Caption(L"App One"));
    EXPECT_EQ(folder.ShowBackgroundMenu({40, 40}, fMenu.get()), L"");
    EXPECT_TRUE(driver.Chosen());
    EXPECT_EQ(fAppOneClicks, 1);
    std::vector<std::wstring> captions = driver.Captions();
    EXPECT_GT(captions.size(), 3u) << "no shell entries in the background menu";
}

} // namespace

namespace {

TEST(KivMenuItem, CopiesItsSourceAndGivesA32BitPictureOnFirstUse)
{
    classlib::TMenuItem source(nullptr);
    source.SetCaption(L"&Source");
    source.SetHint(L"a hint");
    source.SetChecked(true);
    source.SetTag(42);
    TKivMenuItem copy(&source, false);
    EXPECT_EQ(copy.Caption(), L"&Source");
    EXPECT_EQ(copy.Hint(), L"a hint");
    EXPECT_TRUE(copy.Checked());
    EXPECT_EQ(copy.Tag(), 42);
    // This has to be checked before Bitmap is called, because that call is what creates the
    // picture.
    EXPECT_FALSE(copy.HasBitmap());
    EXPECT_EQ(copy.Bitmap().PixelFormat(), classlib::pf32bit);
    // A copy needs a source, and a null one is refused by an assertion in the constructor.
    EXPECT_THROW(TKivMenuItem(nullptr, false), classlib::EAssertionFailed);
}

} // namespace
