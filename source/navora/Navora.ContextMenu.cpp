// TNavora: the shell's context menu of the current or the multiple objects merged with the application's
// popup menu, a folder's background menu, commands by action or verb, and the application's veto before a
// command runs.
#include "navora/Navora.h"

#include "classlib/Exceptions.h"
#include "classlib/Forms.h"
#include "classlib/MainThread.h"
#include "classlib/Menus.h"
#include "navora/Navora.ItemIdListCollection.h"
#include "navora/Navora.ShellControlHelper.h"
#include "platform/FolderStorageStandIn.h"
#include "platform/PathText.h"
#include "platform/UniqueAny.h"
#include "shell/ContextMenuCommand.h"
#include "shell/KivItemIdList.h"
#include "shell/Shell_Win32.h"

#include <shellapi.h>
#include <shlobj.h>

namespace navora {

using platform::ComPtr;

namespace {

// Menus with more objects than this are built for the first few only (building them for all is slow).
constexpr int kMaxMenuObjects = 160;
// Must not exceed kMaxMenuObjects: the loop that fills the reduced collection reads this many
// items without asking for the count. With 161 objects the menu is built for the first 16, with
// 160 for all.
constexpr int kReducedMenuObjects = 16;
// The shell's entries get the identifiers 1 to 255. 0 stays free because TrackPopupMenuEx returns
// it when nothing was chosen, and the handler's own offset of an entry is its identifier minus 1.
constexpr UINT kLastShellCommand = 255;
// The menu for all objects is searched but not displayed, so its range can be wider than that of
// the menu shared with the application's entries.
constexpr UINT kLastFullMenuCommand = 10000;
// Tells ShowContextMenu that there is no shell menu to show, as opposed to an empty result, which
// covers a cancelled menu as well. It is also passed on to the caller.
constexpr wchar_t kErrorResult[] = L"__ERROR__";
constexpr wchar_t kCallbackClass[] = L"TNavoraContextMenuCallback";

bool SameVerb(const std::wstring& pVerb, const wchar_t* pName)
{
    // Verbs are compared without regard to case, so "DELETE" and "delete" are one command
    // throughout.
    return platform::EqualsOrdinalNoCase(pVerb, pName);
}

// The wait cursor until the end of the scope, or until Restore.
class WaitCursor {
public:
    // An inactive object leaves the cursor alone from start to end; InvokeContextMenuCommand uses
    // this outside the main thread.
    explicit WaitCursor(bool pActive = true) : fActive(pActive)
    {
        if (fActive)
            fPrevious = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    }
    ~WaitCursor() { Restore(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    void Restore() noexcept
    {
        if (fActive)
            SetCursor(fPrevious);
        // Cleared so that the destructor does not set the old cursor a second time, after the menu
        // has been used and the cursor may have changed.
        fActive = false;
    }

private:
    bool fActive;
    HCURSOR fPrevious = nullptr;
};

std::wstring CommandString(IContextMenu* pMenu, UINT_PTR pOffset, UINT pType, UINT pSize)
{
    // pSize counts characters and the buffer is wide, so pType must be one of the wide kinds such
    // as GCS_VERBW. pOffset is the handler's own offset, not the menu identifier.
    std::wstring text(pSize, L'\0');
    // A menu extension that writes beyond the buffer cannot be caught here; the HRESULT decides.
    if (FAILED(pMenu->GetCommandString(pOffset, pType, nullptr, reinterpret_cast<CHAR*>(text.data()), pSize)))
        return {};
    // Cuts the text at its terminator; the bounded search also ends when the handler filled the
    // buffer without writing one.
    text.resize(wcsnlen(text.c_str(), pSize));
    return text;
}

std::wstring MenuText(HMENU pMenu, UINT pCommand)
{
    // An unknown command leaves the buffer zeroed and gives an empty text; captions are cut at 511
    // characters, as in FindByCaption, so the two can be compared.
    wchar_t text[512] = {};
    GetMenuStringW(pMenu, pCommand, text, 512, MF_BYCOMMAND);
    return text;
}

// The identifier of the entry with the caption, searched depth-first (sub-menus are told they open first, so
// that menus which fill them on demand do so); 0 when none has it.
UINT FindByCaption(HMENU pMenu, const std::wstring& pCaption, IContextMenu2* pHandler)
{
    // For an invalid menu the count is -1, so the loop does not run and the result is 0.
    const int count = GetMenuItemCount(pMenu);
    for (int index = 0; index < count; ++index) {
        MENUITEMINFOW info{sizeof info};
        info.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE;
        if (!GetMenuItemInfoW(pMenu, static_cast<UINT>(index), TRUE, &info) || (info.fType & MFT_SEPARATOR))
            continue;
        // The caption of a sub-menu itself is not compared, only those of its entries. The message
        // has to go out before the recursion, which counts the entries as soon as it starts.
        if (info.hSubMenu) {
            if (pHandler)
                pHandler->HandleMenuMsg(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(info.hSubMenu),
                                        MAKELPARAM(index, FALSE));
            if (UINT found = FindByCaption(info.hSubMenu, pCaption, pHandler))
                return found;
            continue;
        }
        wchar_t text[512] = {};
        GetMenuStringW(pMenu, static_cast<UINT>(index), text, 512, MF_BYPOSITION);
        // Both captions come from GetMenuStringW, so ampersands and shortcut texts are compared
        // along with the words. Of equal captions the first one found wins.
        if (platform::EqualsOrdinalNoCase(text, pCaption))
            return info.wID;
    }
    return 0;
}

LRESULT CALLBACK CallbackWindowProc(HWND pWindow, UINT pMessage, WPARAM wParam, LPARAM lParam)
{
    // The pointer is stored only after CreateWindowExW has returned, so the messages sent during
    // creation find null and get the default handling.
    if (auto* navora = reinterpret_cast<TNavora*>(GetWindowLongPtrW(pWindow, GWLP_USERDATA)))
        return navora->HandlePopupMessages(pMessage, wParam, lParam);
    return DefWindowProcW(pWindow, pMessage, wParam, lParam);
}

using UniqueWindow = platform::UniqueAny<HWND, platform::CloseWith<&::DestroyWindow>>;

// The hidden window that owns the menu while it is tracked and hands its messages to the navigator.
UniqueWindow CreateCallbackWindow(TNavora* pNavora)
{
    // The class is registered once per process, on the first call; the static keeps the result for
    // later menus.
    static const ATOM atom = [] {
        WNDCLASSEXW windowClass{sizeof windowClass};
        windowClass.lpfnWndProc = &CallbackWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kCallbackClass;
        return RegisterClassExW(&windowClass);
    }();
    if (!atom)
        classlib::RaiseLastOSError();
    UniqueWindow window(CreateWindowExW(WS_EX_TOOLWINDOW, kCallbackClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr));
    if (!window)
        classlib::RaiseLastOSError();
    // A raw pointer that keeps nothing alive: the window must be destroyed before the navigator.
    // Both menu methods do so as soon as tracking ends.
    SetWindowLongPtrW(window.Get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pNavora));
    return window;
}

// Tracks the menu with the callback window as owner; the chosen identifier or 0.
UINT TrackMenu(HMENU pMenu, POINT pPoint, HWND pOwner)
{
    // The menu closes on a click elsewhere only while its owner is the foreground window.
    SetForegroundWindow(pOwner);
    // With TPM_RETURNCMD the choice comes back as the result instead of as a WM_COMMAND message,
    // so the callers run it themselves.
    UINT command = static_cast<UINT>(
        TrackPopupMenuEx(pMenu, TPM_RETURNCMD | TPM_RIGHTBUTTON, pPoint.x, pPoint.y, pOwner, nullptr));
    // The empty message makes the owner's thread go through its queue once more; without it the
    // next menu can close as soon as it opens.
    PostMessageW(pOwner, WM_NULL, 0, 0);
    return command;
}

// Invokes the entry at the offset, or the verb when one is given (step of every shell command).
DWORD AsyncMask(bool pAsync)
{
    // The flag permits a handler to go on in another thread or process after the invocation has
    // returned.
    return pAsync ? CMIC_MASK_ASYNCOK : 0;
}

std::wstring ParentFolderPath(const std::wstring& pPath)
{
    // "C:\dir\a.txt" gives "C:\dir", but "C:\a.txt" gives "C:\" with its backslash, because "C:"
    // alone means the current directory of that drive. A path without a backslash gives an empty
    // text.
    std::size_t at = pPath.find_last_of(L'\\');
    if (at == std::wstring::npos)
        return {};
    return at == 2 && pPath[1] == L':' ? pPath.substr(0, 3) : pPath.substr(0, at);
}

// Stand-in for a menu that cannot run "open" (or the default entry) of one item: the shell runs the verb on
// the item's identifier list. Folders are left to the menu, whose failure stands.
HRESULT OpenThroughIdList(HRESULT pMenuResult, const std::wstring& pVerb, IItemIdList* pItem, HWND pOwner)
{
    // A success, a missing item, a folder or any other verb hands the menu's result back
    // unchanged, so callers can pass theirs through without testing it first.
    if (SUCCEEDED(pMenuResult) || !pItem || pItem->IsFolder() ||
        !(pVerb.empty() || SameVerb(pVerb, L"open") || SameVerb(pVerb, L"default")))
        return pMenuResult;
    const std::wstring path = pItem->Path();
    // A path of MAX_PATH characters or more gives no working directory; the verb then runs without
    // one.
    const std::wstring directory = !path.empty() && path.size() < MAX_PATH ? ParentFolderPath(path) : std::wstring();
    // A null verb asks the shell for the item's default action, so an empty verb and "default"
    // both turn into null.
    const bool named = !pVerb.empty() && !SameVerb(pVerb, L"default");
    return platform::InvokeVerbOnIdList(pItem->WindowsPointer(), pOwner, named ? L"open" : nullptr,
                                        directory.empty() ? nullptr : directory.c_str());
}

} // namespace

classlib::TObject* TNavora::CommandSender()
{
    // Event handlers see the owning component where there is one, otherwise the navigator itself.
    return Owner() ? static_cast<classlib::TObject*>(Owner()) : this;
}

IItemIdListCollectionPtr TNavora::CommandItems()
{
    // With several objects set this is the live collection, not a copy. Otherwise a new collection
    // holds the current item, or nothing if there is none.
    if (FMultiObjects && FMultiObjects->Count() > 0)
        return FMultiObjects;
    IItemIdListCollectionPtr items = TItemIdListCollection::Create();
    if (IItemIdListPtr current = AbsoluteItemIdList())
        items->Add(current.Get());
    return items;
}

bool TNavora::BeforeCommand(const TShellCommand& pCommand, const TBeforeCommandFunc& pBeforeCommand,
                            TCommandSource pSource)
{
    bool execute = true;
    if (OnContextMenuSelect)
        OnContextMenuSelect(pCommand.ToCommand(), execute);
    // A callback given by the caller takes the place of BeforeInvokeCommand, so
    // OnBeforeShellCommand and OnBeforeCommand are not raised from here in that case.
    TBeforeCommandFunc callable = pBeforeCommand;
    if (!callable)
        callable = [this](TBeforeCommandEventArgs& pArgs) { BeforeInvokeCommand(pArgs); };
    // Asked even when OnContextMenuSelect has already refused, so both see every command; it runs
    // only if both agree.
    const bool allowed = TShellControlHelper::DoBeforeShellCommand(callable, pCommand, CommandItems().Get(), pSource);
    return execute && allowed;
}

bool TNavora::BeforeInvokeCommand(TBeforeCommandEventArgs& pEventArgs)
{
    if (OnBeforeShellCommand) {
        bool allowExecute = true;
        OnBeforeShellCommand(CommandSender(), pEventArgs.fCommand.ToCommand(), pEventArgs.fItems, allowExecute);
        pEventArgs.fCancel = !allowExecute;
    }
    // Runs second with the same arguments, so it sees the cancel flag left by OnBeforeShellCommand
    // and has the last word on it.
    if (OnBeforeCommand)
        OnBeforeCommand(CommandSender(), pEventArgs);
    return !pEventArgs.fCancel;
}

LRESULT TNavora::HandlePopupMessages(UINT Msg, WPARAM wParam, LPARAM lParam)
{
    // Worked out first, as it is the answer for other messages, for a menu without IContextMenu2
    // and for messages that nobody below handles.
    LRESULT defaultResult = DefWindowProcW(fContextMenuCallbackWnd, Msg, wParam, lParam);
    if (!FActiveIContextMenu || classlib::Application().Terminated())
        return defaultResult;
    switch (Msg) {
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_INITMENUPOPUP:
    case WM_MENUCHAR: {
        LRESULT result = 0;
        HRESULT hr;
        // HandleMenuMsg2 can return a result, which WM_MENUCHAR needs to tell what the key
        // selects. The older interface has no way to return one, so the result stays 0.
        if (ComPtr<IContextMenu3> menu3 = FActiveIContextMenu.As<IContextMenu3>())
            hr = menu3->HandleMenuMsg2(Msg, wParam, lParam, &result);
        else
            hr = FActiveIContextMenu->HandleMenuMsg(Msg, wParam, lParam);
        // A message the shell's menu refuses may concern an owner-drawn entry of the application,
        // so the popup list is asked before the default result is used.
        if (FAILED(hr) && !classlib::PopupList().HandleMenuMessage(Msg, wParam, lParam, result))
            return defaultResult;
        return result;
    }
    case WM_MENUSELECT: {
        // The low word is the identifier of an entry, but for a sub-menu (MF_POPUP) it is the
        // position within the menu. That is why the range test below leaves sub-menus out and the
        // search uses their handle.
        const UINT item = LOWORD(wParam);
        const UINT flags = HIWORD(wParam);
        auto* menu = reinterpret_cast<HMENU>(lParam);
        std::wstring hint;
        // Entries 1 to 255 are the shell's, and their hint is asked by offset: entry 1 is offset
        // 0.
        if (!(flags & MF_POPUP) && item >= 1 && item <= kLastShellCommand) {
            hint = CommandString(FActiveIContextMenu.Get(), item - 1, GCS_HELPTEXTW, 2601);
        } else if (FActiveAppContextMenu) {
            classlib::TMenuItem* found =
                (flags & MF_POPUP)
                    ? FActiveAppContextMenu->FindItem(reinterpret_cast<UINT_PTR>(GetSubMenu(menu, static_cast<int>(item))),
                                                      classlib::fkHandle)
                    : FActiveAppContextMenu->FindItem(item, classlib::fkCommand);
            if (found) {
                // The long hint: the part after "|", or the whole hint.
                const std::wstring& text = found->Hint();
                std::size_t bar = text.find(L'|');
                hint = bar == std::wstring::npos ? text : text.substr(bar + 1);
            }
        }
        // Also set when it is empty, which removes the hint of the entry selected before.
        classlib::Application().SetHint(hint);
        return 0;
    }
    default:
        return defaultResult;
    }
}

std::wstring TNavora::ShowContextMenuCore(POINT lppt, classlib::TPopupMenu* M, classlib::TMenuItem* ShellMenuAnchor,
                                          const TBeforeCommandFunc& pBeforeCommand)
{
    // Runs on every way out, exceptions included. The multiple objects therefore serve one menu
    // only and have to be set again before the next.
    struct Cleanup {
        TNavora* self;
        ~Cleanup()
        {
            self->FActiveIContextMenu = nullptr;
            self->FActiveAppContextMenu = nullptr;
            if (self->FMultiObjects)
                self->FMultiObjects->Clear();
        }
    } cleanup{this};
    WaitCursor wait;

    classlib::TMenuItem* anchor = ShellMenuAnchor;
    // The shell's entries go into this clone, so the application's own menu keeps its contents and
    // can be shown alone if the shell's part fails.
    std::unique_ptr<classlib::TPopupMenu> clone = TShellControlHelper::ClonePopupMenu(M, anchor);

    const int objectCount = FMultiObjects ? FMultiObjects->Count() : 0;
    const bool reduced = objectCount > kMaxMenuObjects;
    ComPtr<IUnknown> object;
    if (reduced) {
        auto* collection = dynamic_cast<TItemIdListCollection*>(FMultiObjects.Get());
        // The base folder is handed on so that lists relative to it still lead to the right items
        // in the smaller collection.
        IItemIdListCollectionPtr first = TItemIdListCollection::Create(collection ? collection->BaseFolder().Get() : nullptr);
        for (int index = 0; index < kReducedMenuObjects; ++index)
            first->Add(FMultiObjects->GetItem(index).Get());
        object = first->GetUIObject(IID_IContextMenu);
    } else {
        object = GetUIObject(IID_IContextMenu);
    }
    ComPtr<IContextMenu> shellMenu = object ? object.As<IContextMenu>() : ComPtr<IContextMenu>();
    // HandlePopupMessages works through these two members while the menu is open. Without
    // IContextMenu2 the first is null and the messages get the default handling.
    FActiveIContextMenu = shellMenu ? shellMenu.As<IContextMenu2>() : ComPtr<IContextMenu2>();
    FActiveAppContextMenu = clone.get();
    if (!shellMenu)
        return kErrorResult;

    HMENU target = clone->Handle();
    // By default the shell's entries follow the application's. fShowContextMenuOnTop puts them
    // first and takes precedence over the anchor.
    UINT position = static_cast<UINT>(GetMenuItemCount(target));
    if (fShowContextMenuOnTop) {
        position = 0;
    } else if (anchor) {
        classlib::TMenuItem* parent = anchor->Parent();
        if (parent && parent != &clone->Items())
            target = parent->Handle();
        // The platform entries of the visible items only: the anchor's position among them.
        UINT visibleBefore = 0;
        // The anchor is counted as well, so the shell's entries come right behind it. With a
        // visible entry, a hidden one and then a visible anchor the count is 2: the platform menu
        // holds two entries, and position 2 is the place after the anchor.
        for (int index = 0; parent && index <= anchor->MenuIndex(); ++index)
            if (parent->Items(index)->Visible())
                ++visibleBefore;
        position = visibleBefore;
    }
    UINT flags = CMF_EXPLORE;
    // The shell offers renaming only when asked to, and the choice is carried out by OnRename, so
    // without a handler it is not requested.
    if (OnRename)
        flags |= CMF_CANRENAME;
    // A negative key state means that the key is down; the shell then adds the verbs it otherwise
    // keeps out of the menu.
    if (GetKeyState(VK_SHIFT) < 0)
        flags |= CMF_EXTENDEDVERBS;
    // An operating-system exception inside the handler cannot be caught with this compiler; the HRESULT decides.
    if (FAILED(shellMenu->QueryContextMenu(target, position, 1, kLastShellCommand, flags)))
        return kErrorResult;

    UniqueWindow callback = CreateCallbackWindow(this);
    fContextMenuCallbackWnd = callback.Get();
    // Building the menu can take long, but the user must not choose from it under a wait cursor.
    wait.Restore();
    UINT command = TrackMenu(clone->Handle(), lppt, callback.Get());
    // The window goes before the command runs, so messages that arise during the command no longer
    // reach HandlePopupMessages.
    callback.Reset();
    fContextMenuCallbackWnd = nullptr;
    if (command == 0)
        return {};
    // The application's entries are looked up first. They run through their own click, without
    // BeforeCommand, and report no verb.
    if (classlib::TMenuItem* item = clone->FindItem(command, classlib::fkCommand)) {
        item->Click();
        return {};
    }
    if (command > kLastShellCommand)
        return {};

    std::wstring verb = CommandString(shellMenu.Get(), command - 1, GCS_VERBW, MAX_PATH);
    // Worked out apart from the veto below, which is asked first, so the handlers hear of the
    // command even when read-only mode then refuses it.
    const bool refusedWhileReadOnly =
        fReadOnly && (SameVerb(verb, L"delete") || SameVerb(verb, L"cut") || SameVerb(verb, L"paste"));
    if (!BeforeCommand(TShellCommand(verb), pBeforeCommand, TCommandSource::ContextMenu) || refusedWhileReadOnly)
        return {};

    // Verbs with a way of their own are taken out first: renaming by the event, properties of one
    // item, opening or copying several, and a few by name. The others go through the shell menu
    // that listed them.
    const bool multiple = FMultiObjects && FMultiObjects->Count() > 0;
    if (SameVerb(verb, L"rename") && OnRename) {
        OnRename(CommandSender());
    } else if (SameVerb(verb, L"properties") && !multiple) {
        AbsoluteItemIdList()->InvokeCommand(TShellCommand(verb));
    } else if ((SameVerb(verb, L"open") || SameVerb(verb, L"copy")) && multiple && FMultiObjects->Count() > 1) {
        FMultiObjects->InvokeCommand(verb);
    } else if (SameVerb(verb, L"unlock-bde")) {
        AbsoluteItemIdList()->InvokeCommand(TShellCommand(verb));
    } else if (SameVerb(verb, L"Windows.ModernShare")) {
        if (multiple)
            FMultiObjects->InvokeCommand(verb);
        else
            AbsoluteItemIdList()->InvokeCommand(TShellCommand(verb));
    } else {
        ComPtr<IContextMenu> invoked = shellMenu;
        platform::UniqueMenu full;
        // The menu on screen knows only the first 16 objects, so invoking it would leave out the
        // rest. A second menu is made for all of them, where the same entry may have another
        // identifier; only the caption links the two.
        if (reduced) {
            // The entry chosen in the menu of the first objects, found again by caption in a menu for all.
            const std::wstring caption = MenuText(clone->Handle(), command);
            ComPtr<IUnknown> allObject = FMultiObjects->GetUIObject(IID_IContextMenu);
            invoked = allObject ? allObject.As<IContextMenu>() : ComPtr<IContextMenu>();
            full.Reset(CreatePopupMenu());
            if (!invoked || !full ||
                FAILED(invoked->QueryContextMenu(full.Get(), 0, 1, kLastFullMenuCommand, CMF_EXPLORE | CMF_SYNCCASCADEMENU)))
                return {};
            ComPtr<IContextMenu2> handler = invoked.As<IContextMenu2>();
            command = FindByCaption(full.Get(), caption, handler.Get());
            if (command == 0)
                return {};
        }
        // Only a single item that is no folder gets a working directory, the folder it lies in;
        // otherwise the text stays empty.
        std::wstring directory;
        if (!multiple) {
            IItemIdListPtr current = AbsoluteItemIdList();
            std::wstring path = current ? current->Path() : std::wstring();
            if (current && !current->IsFolder() && !path.empty() && path.size() < MAX_PATH)
                directory = ParentFolderPath(path);
        }
        // The verb is left empty so that the entry is run by its offset, which also reaches
        // entries without a verb. Both menus number from 1, so the same subtraction fits either.
        HRESULT hr = InvokeContextMenuEntry(invoked.Get(), command - 1, {}, GetWindowHandle(true),
                                            AsyncMask(fAsyncContextMenuOperations), directory);
        if (!multiple && SameVerb(verb, L"open"))
            hr = OpenThroughIdList(hr, verb, AbsoluteItemIdList().Get(), GetWindowHandle(true));
        if (FAILED(hr)) {
            // Nothing ran: no verb to report.
            OutputDebugStringW((L"TNavora.ShowContextMenu: " + verb + L" failed: " +
                                GetErrorText(static_cast<std::uint32_t>(hr)))
                                   .c_str());
            return {};
        }
    }
    // Empty for an entry that ran but has no verb of its own.
    return verb;
}

std::wstring TNavora::ShowContextMenu(POINT lppt, classlib::TPopupMenu* M, classlib::TMenuItem* ShellMenuAnchor,
                                      TBeforeCommandFunc pBeforeCommand)
{
    std::wstring result;
    try {
        // An ENavoraError while the shell's part is built leads to the same fallback as the error
        // result; other exceptions pass to the caller.
        result = ShowContextMenuCore(lppt, M, ShellMenuAnchor, pBeforeCommand);
    } catch (const ENavoraError&) {
        result = kErrorResult;
    }
    if (result == kErrorResult && M) {
        // The application's menu alone, without the shell's entries; it tells its OnClose itself.
        M->Popup(lppt.x, lppt.y);
    } else if (M && M->OnClose) {
        // The clone was on the screen and not M, so M would not raise the event by itself.
        M->OnClose(M);
    }
    return result;
}

std::wstring TNavora::ShowContextMenu(POINT Pos, classlib::TMenuItem* ShellMenuAnchor, TBeforeCommandFunc pBeforeCommand)
{
    // If the anchor does not belong to a popup menu the cast gives null, and the menu is built
    // without an application menu.
    classlib::TMenu* menu = ShellMenuAnchor ? ShellMenuAnchor->GetParentMenu() : nullptr;
    return ShowContextMenu(Pos, dynamic_cast<classlib::TPopupMenu*>(menu), ShellMenuAnchor, std::move(pBeforeCommand));
}

ComPtr<IContextMenu> TNavora::BackgroundContextMenu()
{
    ComPtr<IShellFolder> folder = ShellFolder();
    if (!folder)
        CheckHResult(E_UNEXPECTED);
    // The background menu belongs to the folder's view and not to an item, so a view object is
    // created just to ask for it. Each failure is raised, so callers need not test for null.
    ComPtr<IShellView> view;
    CheckHResult(folder->CreateViewObject(GetWindowHandle(true), IID_IShellView, view.PutVoid()));
    ComPtr<IContextMenu> menu;
    CheckHResult(view->GetItemObject(SVGIO_BACKGROUND, IID_IContextMenu, menu.PutVoid()));
    if (!menu)
        CheckHResult(E_NOINTERFACE);
    return menu;
}

std::wstring TNavora::ShowBackgroundMenu(POINT aPoint, classlib::TPopupMenu* aMenu)
{
    std::wstring result;
    struct Cleanup {
        TNavora* self;
        ~Cleanup()
        {
            self->FActiveIContextMenu = nullptr;
            self->FActiveAppContextMenu = nullptr;
        }
    } cleanup{this};
    ComPtr<IContextMenu> shellMenu = BackgroundContextMenu();
    // Kept for HandlePopupMessages while the menu is open; the cleanup above resets it on every
    // way out. FMultiObjects is not touched, as this menu is about the folder itself.
    FActiveIContextMenu = shellMenu.As<IContextMenu2>();
    classlib::TMenuItem* anchor = nullptr;
    std::unique_ptr<classlib::TPopupMenu> clone = TShellControlHelper::ClonePopupMenu(aMenu, anchor);
    FActiveAppContextMenu = clone.get();
    HMENU target = clone->Handle();
    // Also the place where the loop below looks for the view's sub-menus. Each deletion moves the
    // next entry up to this position, so the position does not change.
    const UINT position = fShowContextMenuOnTop ? 0 : static_cast<UINT>(GetMenuItemCount(target));
    if (FAILED(shellMenu->QueryContextMenu(target, position, 1, kLastShellCommand, CMF_EXPLORE)))
        return result;
    // The first three entries of the shell's part are the view's own sub-menus (view, sort, group), which
    // apply to the shell's view and not to the application's. Only such sub-menus go: the application's
    // entries before them stay, and a shell whose menu starts otherwise keeps its entries.
    for (int index = 0; index < 3 && GetSubMenu(target, static_cast<int>(position)); ++index)
        DeleteMenu(target, position, MF_BYPOSITION);

    UniqueWindow callback = CreateCallbackWindow(this);
    fContextMenuCallbackWnd = callback.Get();
    UINT command = TrackMenu(target, aPoint, callback.Get());
    callback.Reset();
    fContextMenuCallbackWnd = nullptr;
    if (command == 0)
        return result;
    if (classlib::TMenuItem* item = clone->FindItem(command, classlib::fkCommand)) {
        item->Click();
        return result;
    }
    if (command > kLastShellCommand)
        return result;
    result = CommandString(shellMenu.Get(), command - 1, GCS_VERBW, MAX_PATH);
    // An entry without a verb is reported by a name for the identifiers 6 and 19, otherwise by its
    // number: 25 gives "25".
    if (result.empty())
        result = command == 6 ? L"refresh" : command == 19 ? L"thumbnails" : std::to_wstring(command);
    CMINVOKECOMMANDINFO info{};
    info.cbSize = sizeof info;
    info.hwnd = GetWindowHandle(true);
    // A value below 65536 in the verb's place is read as the entry's offset, so identifier 6 is
    // invoked as offset 5.
    info.lpVerb = MAKEINTRESOURCEA(command - 1);
    info.nShow = SW_SHOWNORMAL;
    // An empty result tells the caller that nothing was carried out, even if the entry had a verb.
    if (FAILED(shellMenu->InvokeCommand(&info)))
        result.clear();
    return result;
}

void TNavora::QueryBackgroundMenu(POINT)
{
    ComPtr<IContextMenu> shellMenu = BackgroundContextMenu();
    platform::UniqueMenu menu(CreatePopupMenu());
    if (!menu)
        classlib::RaiseLastOSError();
    // The handler fills a menu that is destroyed on return; nothing is shown or run, and the
    // result is not used.
    shellMenu->QueryContextMenu(menu.Get(), 0, 1, kLastShellCommand, CMF_EXPLORE);
}

void TNavora::InvokeCommand(const TShellCommand& pCommand)
{
    if (!BeforeCommand(pCommand, nullptr, TCommandSource::Call))
        return;
    // Multiple objects take precedence over the current item, and they stay set afterwards, unlike
    // in InvokeContextMenuCommand.
    if (FMultiObjects && FMultiObjects->Count() > 0)
        FMultiObjects->InvokeCommand(pCommand);
    else if (IItemIdListPtr current = AbsoluteItemIdList())
        current->InvokeCommand(pCommand);
}

bool TNavora::InvokeContextMenuCommand(const TShellCommand& pCommand)
{
    // The multiple objects are cleared on every return, a refusal included, so a later call cannot
    // act on them by accident.
    struct ClearMultiObjects {
        TNavora* self;
        ~ClearMultiObjects()
        {
            if (self->FMultiObjects)
                self->FMultiObjects->Clear();
        }
    } clear{this};
    // An empty command means the default one. The verb serves the comparisons here, while
    // `command` is what the handlers and the shell get.
    const std::wstring verb = pCommand.ToCommand().empty() ? std::wstring(L"default") : pCommand.ToCommand();
    const bool multiple = FMultiObjects && FMultiObjects->Count() > 0;
    // Tested before the handlers are asked, so they are not bothered with a deletion the item does
    // not allow. Several objects are not tested here.
    if (SameVerb(verb, L"DELETE") && !multiple && !(GetAttributes(SFGAO_CANDELETE) & SFGAO_CANDELETE))
        return false;
    TShellCommand command = pCommand;
    if (pCommand.ToCommand().empty())
        command = TShellCommand(verb);
    if (!BeforeCommand(command, nullptr, TCommandSource::Call))
        return false;
    // The cursor belongs to the user interface thread, so calls from other threads leave it alone.
    WaitCursor wait(classlib::IsMainThread());

    if (multiple && SameVerb(verb, L"default")) {
        FMultiObjects->InvokeCommand(TShellCommand(TShellAction::saDefault));
        return true;
    }
    if (SameVerb(verb, L"copypath")) {
        SetClipboardText(multiple ? FMultiObjects->ToString() : AbsoluteItemIdList()->DisplayPath());
        return true;
    }
    if (SameVerb(verb, L"explore")) {
        if (!multiple) {
            AbsoluteItemIdList()->InvokeCommand(TShellCommand(TShellAction::saExplore));
            return true;
        }
        auto* collection = dynamic_cast<TItemIdListCollection*>(FMultiObjects.Get());
        // Items of a collection can be relative to its base folder, and such a list alone does not
        // tell where the item lies. Absolute items, and those without a base folder, are returned
        // as they are.
        auto absolute = [&](IItemIdListPtr pItem) {
            if (!pItem->IsAbsolute() && collection && collection->BaseFolder())
                return TKivItemIdList::Create(collection->BaseFolder().Get(), pItem->WindowsPointer());
            return pItem;
        };
        IItemIdListPtr first = FMultiObjects->GetItem(0);
        // Items that share a parent and lie more than two levels deep are covered by one command
        // for the first of them. In other cases each item gets its own.
        if (FMultiObjects->Count() == 1 || (first->Depth() > 2 && collection && collection->HaveSameParent())) {
            absolute(first)->InvokeCommand(TShellCommand(TShellAction::saExplore));
        } else {
            for (IItemIdListPtr item : FMultiObjects->GetEnumerator())
                absolute(item)->InvokeCommand(TShellCommand(TShellAction::saExplore));
        }
        return true;
    }
    TShellAction action = TShellAction::saUnknown;
    // Comparing the action and not the text accepts every spelling that TryStringToShellAction
    // knows.
    if (TryStringToShellAction(verb, action) && action == TShellAction::saOpenCommandPrompt) {
        IItemIdListPtr target;
        if (multiple) {
            target = FMultiObjects->GetItem(0);
            auto* collection = dynamic_cast<TItemIdListCollection*>(FMultiObjects.Get());
            if (!target->IsAbsolute() && collection && collection->BaseFolder())
                target = TKivItemIdList::Create(collection->BaseFolder().Get(), target->WindowsPointer());
        } else {
            target = AbsoluteItemIdList();
        }
        // A prompt needs a directory, so a file is replaced by its parent. A target without a path
        // ends below with false.
        if (target && !target->IsFolder())
            target = target->GetParent();
        const std::wstring path = target ? target->Path() : std::wstring();
        if (path.empty())
            return false;
        // The folder goes in as the working directory, not into the command line, so that no name of a
        // folder can add to the command the prompt runs.
        HWND owner = classlib::Application().MainForm() ? classlib::Application().MainForm()->Handle() : nullptr;
        // ShellExecuteW reports success by a value above 32; smaller values are error codes, and
        // the value is not a handle to be closed.
        auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(owner, nullptr, L"CMD.EXE", L"/K", path.c_str(), SW_SHOWNORMAL));
        return result > 32;
    }
    if (SameVerb(verb, L"pintohome") && !IsWindows10OrLater()) {
        if (IItemIdListPtr links = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_LINKS);
            links && !links->IsInvalid()) {
            AddLinkTo(links->Path(), {});
            // Tells the shell that the contents of the Links folder have changed, without waiting
            // for the notification to be delivered.
            SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_IDLIST | SHCNF_FLUSHNOWAIT, links->WindowsPointer(), nullptr);
        }
        return false;
    }

    // Verbs that were not dealt with above go through a context menu that is filled but not shown.
    ComPtr<IUnknown> object = GetUIObject(IID_IContextMenu);
    ComPtr<IContextMenu> menu = object ? object.As<IContextMenu>() : ComPtr<IContextMenu>();
    if (!menu)
        return false;
    platform::UniqueMenu popup(CreatePopupMenu());
    if (!popup)
        return false;
    HRESULT hr = S_OK;
    HWND owner = GetWindowHandle(true);
    if (SameVerb(verb, L"DEFAULT")) {
        hr = menu->QueryContextMenu(popup.Get(), 0, kFirstMenuCommand, kLastMenuCommand, CMF_DEFAULTONLY);
        // GetMenuDefaultItem gives -1 when no entry is marked as default, the same value a failed
        // query is given here. The offset for the handler is the identifier minus
        // kFirstMenuCommand.
        UINT entry = SUCCEEDED(hr) ? GetMenuDefaultItem(popup.Get(), FALSE, 0) : static_cast<UINT>(-1);
        // In the branch without a default entry, E_FAIL is handed to OpenThroughIdList because
        // that function returns a success unchanged and would do nothing.
        if (entry != static_cast<UINT>(-1) && entry >= kFirstMenuCommand) {
            hr = InvokeContextMenuEntry(menu.Get(), entry - kFirstMenuCommand, {}, owner,
                                        AsyncMask(fAsyncContextMenuOperations), {});
        } else if (SUCCEEDED(hr) && !multiple) {
            // A menu that lists no default entry: the item's default verb through its identifier list.
            hr = OpenThroughIdList(E_FAIL, {}, AbsoluteItemIdList().Get(), owner);
        }
    } else if (SameVerb(verb, L"rename")) {
        if (OnRename)
            OnRename(CommandSender());
    } else {
        // The handler fills a menu before the verb is invoked, as it may prepare its commands only
        // then. The verb is given by name, so the offset 0 does not choose the entry.
        hr = menu->QueryContextMenu(popup.Get(), 0, kFirstMenuCommand, kLastMenuCommand,
                                    CMF_EXPLORE | CMF_EXTENDEDVERBS | CMF_OPTIMIZEFORINVOKE);
        if (SUCCEEDED(hr))
            hr = InvokeContextMenuEntry(menu.Get(), 0, command.ShellVerb(), owner,
                                        AsyncMask(fAsyncContextMenuOperations), {});
        // Only "open" and the default verb of a single item that is no folder get this second try;
        // for others the failure stays.
        if (FAILED(hr) && !multiple)
            hr = OpenThroughIdList(hr, command.ShellVerb(), AbsoluteItemIdList().Get(), owner);
    }
    if (FAILED(hr)) {
        SetLastError(static_cast<DWORD>(hr));
        return false;
    }
    return true;
}

bool TNavora::InvokeDefaultContextMenuCommand(const classlib::TStrings& pPaths)
{
    // A navigator of its own works through the paths, so the current item and the multiple objects
    // of this one stay as they are.
    TNavora navora;
    // The two handlers are copied so that the application can still refuse each command.
    navora.OnBeforeShellCommand = OnBeforeShellCommand;
    navora.OnBeforeCommand = OnBeforeCommand;
    navora.SetFolderIdList(FFolderIdList);
    for (int index = 0; index < pPaths.Count(); ++index) {
        // Each path becomes the current item in turn, and InvokeCommand then acts on it, as this
        // navigator has no multiple objects set.
        navora.SetObjectName(pPaths[index]);
        navora.InvokeCommand(TShellCommand(TShellAction::saDefault));
    }
    return true;
}

} // namespace navora
