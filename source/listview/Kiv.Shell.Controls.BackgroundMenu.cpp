// TKivBackgroundContextMenu: the items, their state before the menu shows, and their actions.
#include "listview/Kiv.Shell.Controls.BackgroundMenu.h"

#include "classlib/Controls.h"
#include "classlib/Exceptions.h"
#include "classlib/Forms.h"
#include "classlib/MainThread.h"
#include "navora/Navora.ShellControlHelper.h"
#include "navora/Navora.SystemImageList.h"
#include "navora/Navora.h"
#include "platform/ComPtr.h"
#include "platform/PathText.h"
#include "platform/UniqueAny.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"
#include "shell/Shell_Win32.h"

#include <shlguid.h>
#include <shlobj.h>

#include <algorithm>
#include <set>

namespace navora {

namespace {

constexpr const wchar_t* kSortItemName = L"_SortColumnPopupMenuItem";

std::wstring Without(std::wstring pText, wchar_t pCharacter)
{
    pText.erase(std::remove(pText.begin(), pText.end(), pCharacter), pText.end());
    return pText;
}

std::wstring Or(const std::wstring& pText, const wchar_t* pFallback)
{
    return pText.empty() ? std::wstring(pFallback) : pText;
}

// The shell's captions (by shell32 string: view 33585; thumbnails 33577; extra-large icons 31138; list
// 33579; details 33580; sort 50690; paste 33562; shortcut 30318; "New" 30315; new folder 30317; properties
// 33555), with a text of the pack's own where the system has none.
struct TMenuCaptions {
    std::wstring View, Thumbnails, ExtraLarge, List, Details, Sort, Refresh, Paste, PasteShortcut, New, NewFolder,
        Shortcut, Properties;
};

const TMenuCaptions& MenuCaptions()
{
    static const TMenuCaptions captions = [] {
        const TShellCaptions& shell = ShellCaptions();
        TMenuCaptions c;
        c.View = Or(shell.ViewMenu, L"&View");
        c.Thumbnails = Or(shell.ViewLargeIcons, L"T&humbnails");
        c.ExtraLarge = Or(shell.ViewList, L"E&xtra large icons");
        c.List = Or(shell.ViewDetails, L"&List");
        c.Details = Or(shell.ViewTiles, L"&Details");
        c.Sort = Or(Without(shell.SortMenu, L':'), L"S&ort by");
        c.Refresh = Or(shell.Refresh, L"R&efresh");
        c.Paste = Or(shell.Paste, L"&Paste");
        if (!shell.PasteShortcut.empty() && !shell.Paste.empty()) {
            std::wstring paste = shell.Paste;
            CharLowerBuffW(paste.data(), static_cast<DWORD>(paste.size()));
            c.PasteShortcut = shell.PasteShortcut + L" " + paste;
        } else {
            c.PasteShortcut = L"Paste &shortcut";
        }
        c.New = Or(shell.NewMenu, L"Ne&w");
        c.NewFolder = Or(shell.NewFolderEntry, L"&Folder");
        c.Shortcut = Or(shell.PasteShortcut, L"&Shortcut");
        c.Properties = Or(shell.Properties, L"P&roperties");
        return c;
    }();
    return captions;
}

classlib::TMenuItem* AddItem(classlib::TComponent* pOwner, classlib::TMenuItem& pParent, const std::wstring& pCaption,
                             classlib::TNotifyEvent pOnClick = nullptr)
{
    auto* item = new classlib::TMenuItem(pOwner);
    item->SetCaption(pCaption);
    item->OnClick = std::move(pOnClick);
    pParent.Add(item);
    return item;
}

bool CacheKeyOpens()
{
    platform::UniqueRegKey key;
    return RegOpenKeyExW(HKEY_CURRENT_USER, kShellNewCacheKey, 0, KEY_READ, key.Put()) == ERROR_SUCCESS;
}

std::wstring SystemProgram(const wchar_t* pName)
{
    wchar_t folder[MAX_PATH] = {};
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return pName;
    return std::wstring(folder, length) + L"\\" + pName;
}

std::wstring WithoutTrailingDelimiter(std::wstring pPath)
{
    while (pPath.size() > 3 && pPath.back() == L'\\')
        pPath.pop_back();
    return pPath;
}

} // namespace

// ----- The view's defaults

bool IKivBackgroundMenuView::InvokeCommandOnFolder(const TShellCommand& pCommand)
{
    IItemIdListPtr folder = FolderIdList();
    if (!folder)
        return false;
    try {
        folder->InvokeCommand(pCommand);
        return true;
    } catch (const classlib::Exception&) {
        return false;
    }
}

bool IKivBackgroundMenuView::CreateDir(const std::wstring& pName, bool pEditMode)
{
    IItemIdListPtr folder = FolderIdList();
    if (!folder)
        return false;
    try {
        if (!pName.empty())
            CheckNewItemName(folder->Path(), pName);
        IItemIdListPtr created = folder->CreateNewFolder(pName);
        SHChangeNotify(SHCNE_MKDIR, SHCNF_IDLIST | SHCNF_FLUSHNOWAIT, created->WindowsPointer(), nullptr);
        if (pEditMode) {
            FullRefresh();
            EditNewItem(created->Path(), created->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder));
        }
        return true;
    } catch (const classlib::Exception& e) {
        if (ShowErrorMessages())
            ShowErrorMessage(e.Message());
        return false;
    }
}

bool IKivBackgroundMenuView::EditNewItem(const std::wstring&, const std::wstring& pCaption)
{
    classlib::TCustomListView& list = ListControl();
    std::set<classlib::TListItem*> visited;
    // FindCaption ignores case: a hit whose caption differs in case is not the new item, and the search goes
    // on after it until it comes round to an item it has seen.
    classlib::TListItem* hit = list.FindCaption(0, pCaption, false, true, true);
    while (hit && visited.insert(hit).second) {
        if (hit->Caption() == pCaption) {
            list.SetSelected(hit);
            list.SetItemFocused(hit);
            return hit->EditCaption();
        }
        hit = list.FindCaption(hit->Index(), pCaption, false, false, true);
    }
    return false;
}

void IKivBackgroundMenuView::ShowErrorMessage(const std::wstring& pMessage)
{
    classlib::TCustomListView& list = ListControl();
    MessageBoxW(list.HandleAllocated() ? list.Handle() : nullptr, pMessage.c_str(), nullptr, MB_OK | MB_ICONERROR);
}

// ----- The shell's new-file data

void EnsureShellNewData()
{
    if (CacheKeyOpens())
        return;
    try {
        TNavora desktop;
        desktop.SetFolderIdList(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DESKTOP));
        desktop.QueryBackgroundMenu(POINT{0, 0});
    } catch (const classlib::Exception&) {
        // No background menu: the key is tried all the same.
    }
    // Only the shell's new-menu handler writes the key: where it does not exist, waiting cannot help.
    platform::ComPtr<IUnknown> handler;
    if (FAILED(CoCreateInstance(CLSID_NewMenu, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, handler.PutVoid())))
        return;
    handler = nullptr;
    for (int attempt = 0; attempt < 15 && !CacheKeyOpens(); ++attempt)
        classlib::SleepRunningQueuedCalls(200);
}

// ----- The menu

TKivBackgroundContextMenu::TKivBackgroundContextMenu(IKivBackgroundMenuView& ListView)
    : classlib::TPopupMenu(ListView.ListControl().GetParentForm()), fListView(ListView)
{
    EnsureShellNewData();
    BuildItems();
    SetImages(TKivSystemImageList::GetInstance(TKivImageListSize::si_FreeScaled));
}

TKivBackgroundContextMenu::~TKivBackgroundContextMenu() = default;

void TKivBackgroundContextMenu::BuildItems()
{
    const TMenuCaptions& c = MenuCaptions();
    classlib::TMenuItem& root = Items();
    classlib::TMenuItem* view = AddItem(this, root, c.View);
    const std::array<std::wstring, 4> viewCaptions = {c.Thumbnails, c.ExtraLarge, c.List, c.Details};
    for (std::size_t index = 0; index < viewCaptions.size(); ++index) {
        classlib::TMenuItem* item = AddItem(this, *view, viewCaptions[index], [this, index](classlib::TObject*) {
            switch (index) {
            case 0:
                fListView.SetThumbnails(true);
                break;
            case 1:
                fListView.SetShowExtraLargeIcons(true);
                break;
            case 2:
                fListView.ListControl().SetViewStyle(classlib::vsList);
                break;
            default:
                fListView.ListControl().SetViewStyle(classlib::vsReport);
                break;
            }
        });
        item->SetRadioItem(true);
        item->SetGroupIndex(1);
        item->SetAutoCheck(true);
        fMenuItemsView[index] = item;
    }
    AddItem(this, root, classlib::cLineCaption);
    fMenuItemSort = AddItem(this, root, c.Sort);
    AddItem(this, root, c.Refresh, [this](classlib::TObject*) { fListView.FullRefresh(); });
    AddItem(this, root, classlib::cLineCaption);
    fMenuItemFilePaste = AddItem(this, root, c.Paste, [this](classlib::TObject*) {
        fListView.InvokeCommandOnFolder(TShellCommand(TShellAction::saPaste));
    });
    fMenuItemFilePasteShortcut = AddItem(this, root, c.PasteShortcut, [this](classlib::TObject*) { PasteShortcuts(); });
    AddItem(this, root, classlib::cLineCaption);
    fMenuItemNew = AddItem(this, root, c.New);
    auto newFolder = [this](classlib::TObject*) { fListView.CreateDir(std::wstring(), true); };
    AddItem(this, *fMenuItemNew, c.NewFolder, newFolder);
    AddItem(this, *fMenuItemNew, c.Shortcut, [this](classlib::TObject*) {
        try {
            StartNewShortcutWizard(FolderPath());
        } catch (const classlib::Exception& e) {
            ShowError(e.Message());
        }
    });
    AddItem(this, *fMenuItemNew, classlib::cLineCaption);
    BuildNewFileItems();
    AddItem(this, root, classlib::cLineCaption);
    AddItem(this, root, c.Properties,
            [this](classlib::TObject*) { fListView.InvokeCommandOnFolder(TShellCommand(TShellAction::saProperties)); });
    fNewFolderLine = AddItem(this, root, classlib::cLineCaption);
    fMenuItemNewFolder = AddItem(this, root, c.NewFolder, newFolder);
}

void TKivBackgroundContextMenu::BuildNewFileItems()
{
    for (const std::wstring& name : ReadNewFileClasses()) {
        TShellNewEntry entry;
        ReadShellNewEntry(name, entry);
        std::wstring typeName = TKivSystemImageList::GetFileType(name);
        if (typeName.empty())
            typeName = name;
        auto* item = new TKivNewFileMenuItem(this, typeName, name, ResolveTemplatePath(entry.TemplateName));
        item->setData(std::move(entry.Data));
        item->SetCaption(typeName);
        item->SetImageIndex(TKivSystemImageList::GetIndexFromExtension(name, TKivImageListSize::si_Small, false));
        item->OnClick = [this, item](classlib::TObject*) { CreateNewFile(*item); };
        fMenuItemNew->Add(item);
    }
}

std::wstring TKivBackgroundContextMenu::FolderPath()
{
    IItemIdListPtr folder = fListView.FolderIdList();
    return folder ? folder->Path() : std::wstring();
}

void TKivBackgroundContextMenu::ShowError(const std::wstring& pMessage)
{
    if (fListView.ShowErrorMessages())
        fListView.ShowErrorMessage(pMessage);
}

void TKivBackgroundContextMenu::Popup(int X, int Y)
{
    UpdateItems();
    // The icons the shell added since the list was last brought up to date are copied before the menu
    // draws from it.
    if (auto* images = dynamic_cast<TKivSystemImageList*>(Images()))
        images->UpdateImages();
    classlib::TPopupMenu::Popup(X, Y);
}

void TKivBackgroundContextMenu::UpdateItems()
{
    IItemIdListPtr folder = fListView.FolderIdList();
    const bool storage = folder && folder->HasAttributes(SFGAO_STORAGE);
    const bool fileSystemStorage = storage && folder->HasAttributes(SFGAO_FILESYSTEM);
    fMenuItemNew->SetVisible(fileSystemStorage);
    fMenuItemNewFolder->SetVisible(!fileSystemStorage && storage);
    // No line closes the menu.
    fNewFolderLine->SetVisible(fMenuItemNewFolder->Visible());
    const bool paste = ClipboardHasFiles();
    fMenuItemFilePaste->SetEnabled(paste);
    fMenuItemFilePasteShortcut->SetEnabled(paste);
    UpdateSortItems();
    UpdateViewChecks();
}

void TKivBackgroundContextMenu::UpdateSortItems()
{
    fMenuItemSort->Clear();
    std::vector<TKivMenuColumn> columns = fListView.MenuColumns();
    fMenuItemSort->SetVisible(!columns.empty());
    const int sortColumn = fListView.SortColumn();
    const bool sorted = sortColumn >= 0 && fListView.Sorted();
    for (const TKivMenuColumn& column : columns) {
        if (!column.Visible)
            continue;
        classlib::TMenuItem* item = AddItem(this, *fMenuItemSort, column.Caption, [this](classlib::TObject* pSender) {
            fListView.SetSortColumn(static_cast<int>(static_cast<classlib::TComponent*>(pSender)->Tag()));
        });
        item->SetName(kSortItemName + std::to_wstring(column.Index));
        item->SetTag(column.Index);
        item->SetRadioItem(true);
        item->SetGroupIndex(2);
        item->SetChecked(sorted && column.Index == sortColumn);
    }
}

void TKivBackgroundContextMenu::UpdateViewChecks()
{
    for (classlib::TMenuItem* item : fMenuItemsView)
        item->SetChecked(false);
    const classlib::TViewStyle style = fListView.ListControl().ViewStyle();
    int checked = -1;
    if (style == classlib::vsIcon && !fListView.Thumbnails())
        checked = fListView.ShowExtraLargeIcons() ? 1 : -1;
    else if (style == classlib::vsIcon)
        checked = 0;
    else if (style == classlib::vsList)
        checked = 2;
    else if (style == classlib::vsReport)
        checked = 3;
    // Small icons have no entry of their own: none is checked.
    if (checked >= 0)
        fMenuItemsView[static_cast<std::size_t>(checked)]->SetChecked(true);
}

void TKivBackgroundContextMenu::PasteShortcuts()
{
    const std::wstring folder = FolderPath();
    if (folder.empty())
        return;
    for (const std::wstring& file : TShellControlHelper::GetFilenamesFromClipboard()) {
        try {
            TNavora navora;
            navora.SetFullPath(file);
            navora.AddLinkTo(folder, std::wstring());
        } catch (const ENavoraError&) {
            // A file the shell cannot link to is skipped.
        }
    }
}

void TKivBackgroundContextMenu::RunHelper(const std::wstring& pProgram, const std::wstring& pParameters)
{
    // The program by its full path, so that no program of the same name earlier on the search path runs.
    std::wstring commandLine = QuoteArgument(pProgram) + L" " + pParameters;
    STARTUPINFOW startup{sizeof startup};
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(pProgram.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_PROCESS_GROUP | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &process)) {
        ShowError(L"Unable to run " + pProgram + L" " + pParameters);
        return;
    }
    platform::UniqueHandle processHandle(process.hProcess);
    platform::UniqueHandle threadHandle(process.hThread);
    WaitForSingleObject(process.hProcess, 2000);
}

void TKivBackgroundContextMenu::CreateNewFile(const TKivNewFileMenuItem& pItem)
{
    const std::wstring folder = FolderPath();
    if (folder.empty())
        return;
    const std::wstring folderPrefix = folder.back() == L'\\' ? folder : folder + L'\\';
    const std::wstring& type = pItem.getExtension();
    const bool briefcase = platform::EqualsOrdinalNoCase(type, L".bfc");
    const bool contact = platform::EqualsOrdinalNoCase(type, L".contact");
    const std::wstring extension = NewFileExtension(type);
    std::wstring name;
    try {
        for (const std::wstring& candidate : NewFileCandidates(pItem.getName(), extension)) {
            // A type name from the registry is no path: every candidate is one new item in this folder.
            CheckNewItemName(folder, candidate);
            if (GetFileAttributesW(platform::LongPathForm(folderPrefix + candidate).c_str()) ==
                INVALID_FILE_ATTRIBUTES) {
                name = candidate;
                break;
            }
        }
    } catch (const ENavoraError& e) {
        ShowError(e.Message());
        return;
    }
    if (name.empty() && !briefcase && !contact) {
        ShowError(L"File already exists");
        return;
    }
    const std::wstring path = folderPrefix + name;
    if (briefcase) {
        RunHelper(SystemProgram(L"rundll32.exe"), L"syncui.dll,Briefcase_Create 1!d! " + path);
        return;
    }
    if (contact) {
        wchar_t programFiles[MAX_PATH] = {};
        DWORD length = GetEnvironmentVariableW(L"ProgramFiles", programFiles, MAX_PATH);
        std::wstring program = std::wstring(programFiles, length < MAX_PATH ? length : 0) + L"\\Windows Mail\\wab.exe";
        if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES)
            ShowError(L"Windows Mail not found, TKivBackGroundContextMenu.MenuItemNewFile");
        else
            RunHelper(program, L"/CreateContact \"" + WithoutTrailingDelimiter(folder) + L"\"");
        return;
    }

    const std::wstring target = platform::LongPathForm(path);
    bool made;
    if (!pItem.getTemplate().empty()) {
        made = CopyFileW(platform::LongPathForm(pItem.getTemplate()).c_str(), target.c_str(), TRUE) != 0;
    } else {
        platform::UniqueHandle file(
            CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        made = static_cast<bool>(file);
        const std::vector<std::uint8_t>& data = pItem.getData();
        DWORD written = 0;
        if (made && !data.empty())
            made = WriteFile(file.Get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
                   written == data.size();
    }
    if (!made) {
        ShowError(GetErrorText(GetLastError()) + L" " + path);
        return;
    }
    SHChangeNotify(SHCNE_CREATE, SHCNF_PATHW | SHCNF_FLUSHNOWAIT, path.c_str(), nullptr);
    fListView.FullRefresh();
    fListView.EditNewItem(path, name.substr(0, name.size() - extension.size()));
}

} // namespace navora
