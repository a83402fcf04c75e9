// TNavora: names of the current object, finding an object by name, browsing, renaming, its user-interface
// objects and the smaller queries (info tip, overlay, icons, dates, sizes, links, notifier registration).
#include "navora/Navora.h"
#include "navora/Navora.SystemImageList.h"

#include "classlib/Exceptions.h"
#include "classlib/MainThread.h"
#include "navora/Navora.ItemIdListCollection.h"
#include "navora/Navora.LocalTime.h"
#include "platform/Pidl.h"
#include "platform/ShellNamespace.h"
#include "shell/KivItemIdList.PathText.h"
#include "shell/KivItemIdList.h"
#include "shell/ShellLinkHelper.h"
#include "shell/Shell_Win32.h"
#include "platform/PathText.h"

#include <lm.h>
#include <winnetwk.h>

#include <algorithm>
#include <optional>

namespace navora {

using platform::ComPtr;
using platform::OwnedPidl;
using namespace itemidlist;

namespace {

// The name kind the rename passes to the folder.
constexpr SHGDNF kRenameNameKind = 0x20;
// SHGetDataFromIDListW with SHGDFIL_NETRESOURCE fills a NETRESOURCEW and its strings into this buffer.
constexpr int kNetResourceBufferSize = 1056;
// The modification time of an object (System.DateModified).
constexpr PROPERTYKEY kDateModified = {{0xB725F130, 0x47EF, 0x101A, {0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC}}, 14};

// The extension of a name or path: from the last "." after the last delimiter; empty when there is none.
std::wstring ExtensionOf(const std::wstring& name)
{
    std::wstring_view file = FileNamePart(name);
    std::size_t dot = file.rfind(L'.');
    return dot == std::wstring_view::npos ? std::wstring() : std::wstring(file.substr(dot));
}

// A new name the folder could read as a path: it would move the object instead of renaming it.
bool IsPathLikeName(const std::wstring& name)
{
    if (name.find_first_of(L"\\/") != std::wstring::npos || name.find(L'\0') != std::wstring::npos)
        return true;
    return name.find_first_not_of(L'.') == std::wstring::npos;
}

// Sets the screen cursor to the hourglass for the scope.
class HourglassCursor {
public:
    HourglassCursor() noexcept : fPrevious(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
    ~HourglassCursor() { SetCursor(fPrevious); }
    HourglassCursor(const HourglassCursor&) = delete;
    HourglassCursor& operator=(const HourglassCursor&) = delete;

private:
    HCURSOR fPrevious;
};

double FileTimeToLocalDate(const FILETIME& utc)
{
    SYSTEMTIME universal, local;
    if (!FileTimeToSystemTime(&utc, &universal) || !UtcToLocalTime(universal, local))
        return 0;
    double date = 0;
    return SystemTimeToVariantTime(&local, &date) ? date : 0;
}

int DesktopFileInfo(SHFILEINFOW& info, UINT flags)
{
    OwnedPidl desktop = OwnedPidl::Empty();
    return SHGetFileInfoW(reinterpret_cast<LPCWSTR>(desktop.Get()), 0, &info, sizeof(info), SHGFI_PIDL | flags) != 0;
}

} // namespace

// ----- Names

std::wstring TNavora::ObjectName()
{
    if (!FFolderIdList || !FItemIDList || FItemIDList->IsInvalid())
        return {};
    std::wstring name = PhysicalName();
    if (!name.empty() && !IsRoot(name))
        name = std::wstring(FileNamePart(name));
    if (!name.empty())
        return name;
    // A domain or server of the network has no physical name: its remote name stands for it.
    PCUITEMID_CHILD child = CurrentChild();
    if (!child || !ShellFolder())
        return {};
    alignas(NETRESOURCEW) BYTE buffer[kNetResourceBufferSize] = {};
    if (FAILED(SHGetDataFromIDListW(FShellFolder.Get(), child, SHGDFIL_NETRESOURCE, buffer, sizeof(buffer))))
        return {};
    const auto* resource = reinterpret_cast<const NETRESOURCEW*>(buffer);
    if ((resource->dwDisplayType == RESOURCEDISPLAYTYPE_DOMAIN || resource->dwDisplayType == RESOURCEDISPLAYTYPE_SERVER) &&
        resource->lpRemoteName) {
        // The strings lie inside the buffer; a pointer outside it is not read.
        const auto* text = reinterpret_cast<const BYTE*>(resource->lpRemoteName);
        if (text >= buffer && text < buffer + sizeof(buffer)) {
            const std::size_t room = (buffer + sizeof(buffer) - text) / sizeof(wchar_t);
            return std::wstring(resource->lpRemoteName, wcsnlen(resource->lpRemoteName, room));
        }
    }
    return {};
}

std::wstring TNavora::FullPath()
{
    IItemIdListPtr absolute = AbsoluteItemIdList();
    return absolute ? absolute->Path() : std::wstring();
}

void TNavora::SetObjectName(const std::wstring& Value)
{
    if (Value.empty()) {
        SetItemIdList({});
        RaiseMessage(L"Cannot find Object with empty name");
    }
    if (Value.find(L'\\') != std::wstring::npos) {
        SetAbsoluteItemIdList(TKivItemIdList::Parse(Value));
        return;
    }
    ComPtr<IShellFolder> folder = ShellFolder();
    if (!folder)
        RaiseMessage(L"No active folder was set.");
    // "." and ".." name no object of the folder; the shell would answer its parent or itself.
    if (Value != L"." && Value != L"..") {
        std::optional<platform::CriticalErrorsSuppressed> noErrorBoxes;
        if (!fShowErrorMessages)
            noErrorBoxes.emplace();
        IItemIdListPtr child = TKivItemIdList::Create(Value, folder.Get(), GetWindowHandle());
        if (child && !child->IsInvalid()) {
            LPITEMIDLIST pidl = child->WindowsPointer();
            if (pidl && OwnedPidl::ElementCount(pidl) == 1) {
                EndEnumeration();
                SetItemIdList(child);
                return;
            }
        }
    }
    EndEnumeration();
    while (Next()) {
        if (platform::EqualsOrdinalNoCase(AbsoluteItemIdList()->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder),
                                          Value)) {
            EndEnumeration();
            return;
        }
    }
    RaiseMessage(L"Error: Cannot find Object \"" + Value + L"\" in Folder \"" + Folder() + L"\"");
}

std::wstring TNavora::GetShellObjectName(bool pInFolderName)
{
    if (!FItemIDList)
        throw classlib::EInvalidOpException(ClassName() +
                                            L" cannot return the current object's name if there is no current object.");
    std::wstring name;
    PCUITEMID_CHILD child = pInFolderName && !FItemIDList->IsInvalid() ? CurrentChild() : nullptr;
    if (child && FShellFolder && OwnedPidl::ElementCount(child) == 1) {
        // The in-folder name is the folder's name of its child, which the bound folder gives at once; the
        // absolute item would bind its parent from the Desktop again for every object.
        name = TrimSchemeHostSlash(platform::FolderDisplayNameOf(FShellFolder.Get(), child, SHGDN_INFOLDER));
    } else if (IItemIdListPtr absolute = AbsoluteItemIdList(); absolute && !absolute->IsInvalid()) {
        name = absolute->DisplayName(pInFolderName ? TItemIdListDisplayNameFormat::dnfInFolder
                                                   : TItemIdListDisplayNameFormat::dnfNormal);
    }
    return name.empty() ? ObjectName() : name;
}

int TNavora::IconNumber()
{
    return TKivSystemImageList::GetIndexFromItemIdList(AbsoluteItemIdList().Get(), TKivImageListSize::si_Small, false);
}

int TNavora::SelectedIconNumber()
{
    return TKivSystemImageList::GetIndexFromItemIdList(AbsoluteItemIdList().Get(), TKivImageListSize::si_Small, true);
}

// ----- Acting on the object

bool TNavora::BrowseObject()
{
    if (!IsFolder())
        return false;
    try {
        SetFolderIdList(AbsoluteItemIdList());
        return static_cast<bool>(ShellFolder());
    } catch (const ENavoraError& error) {
        if (fShowErrorMessages)
            MessageBoxW(GetWindowHandle(true), error.Message().c_str(), nullptr, MB_OK | MB_ICONERROR);
        return false;
    }
}

HRESULT TNavora::RenameObject(std::wstring& NewName)
{
    HourglassCursor hourglass;
    PCUITEMID_CHILD child = CurrentChild();
    classlib::Assert(child != nullptr && CheckIfValid(false), L"No valid object was set in TNavora instance.",
                     L"Navora");
    ComPtr<IShellFolder> folder = ShellFolder();
    const std::wstring nameBefore = GetShellObjectName(true);

    if (!ShellShowsExtensions()) {
        const std::wstring newExtension = ExtensionOf(NewName);
        const std::wstring pathExtension = ExtensionOf(FullPath());
        if (!newExtension.empty() && platform::EqualsOrdinalNoCase(newExtension, pathExtension) &&
            !platform::EqualsOrdinalNoCase(ExtensionOf(nameBefore), pathExtension))
            NewName.erase(NewName.size() - newExtension.size());
    }

    HRESULT hr;
    PITEMID_CHILD renamed = nullptr;
    // A name with a path delimiter or made of dots only would make the folder move the object elsewhere or
    // name nothing: refused before the shell sees it.
    if (IsPathLikeName(NewName) || !folder)
        hr = HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    else
        hr = folder->SetNameOf(GetWindowHandle(true), child, NewName.c_str(), kRenameNameKind, &renamed);
    OwnedPidl newElement = OwnedPidl::Adopt(reinterpret_cast<PIDLIST_RELATIVE>(renamed));
    if (FAILED(hr) || !newElement) {
        std::wstring message = L"Renaming failed. Error code: " + std::to_wstring(static_cast<long>(hr)) + L"  " +
                               GetErrorText(static_cast<std::uint32_t>(hr));
        OutputDebugStringW(message.c_str());
    } else {
        SetItemIdList(TKivItemIdList::Create(newElement.Get(), TItemIdListOwnership::iloOwnsMemory));
        static_cast<void>(newElement.Detach());
    }
    NewName = GetShellObjectName(true);
    if (NewName == nameBefore) {
        // The shell may report the new name a moment after the rename. On the main thread the queued calls
        // keep running meanwhile, so that a worker waiting on it in Synchronize does not stall the wait.
        classlib::SleepRunningQueuedCalls(300);
        NewName = GetShellObjectName(true);
    }
    return hr;
}

bool TNavora::CanRename()
{
    if (FItemIDList && !FItemIDList->IsInvalid() && CheckIfValid(false))
        return (GetAttributes(SFGAO_CANRENAME) & SFGAO_CANRENAME) != 0;
    if (FMultiObjects && FMultiObjects->Count() > 0)
        return FMultiObjects->GetItem(0)->HasAttributes(SFGAO_CANRENAME);
    throw classlib::EInvalidOpException(L"No valid shell objects is currently assigned in this instance of " +
                                        ClassName());
}

IItemIdListCollectionPtr TNavora::MultiObjects()
{
    if (!FMultiObjects) {
        ComPtr<IShellFolder> folder;
        try {
            folder = ShellFolder();
        } catch (const ENavoraError&) {
            // A folder that cannot be bound gives a collection of absolute items.
        }
        FMultiObjects = TItemIdListCollection::Create(folder.Get());
    }
    return FMultiObjects;
}

ComPtr<IUnknown> TNavora::GetUIObject(REFIID pInterfaceID)
{
    const bool multiple = FMultiObjects && FMultiObjects->Count() > 0;
    PCUITEMID_CHILD child = CurrentChild();
    if (!multiple && !(child && CheckIfValid(false)))
        throw classlib::EInvalidOpException(L"No valid shell objects is currently assigned in this instance of " +
                                            ClassName());
    if (multiple)
        return FMultiObjects->GetUIObject(pInterfaceID);
    ComPtr<IShellFolder> folder = ShellFolder();
    if (!folder)
        CheckHResult(E_UNEXPECTED);
    // An access violation inside the shell cannot be caught with this compiler; the call's HRESULT decides.
    ComPtr<IUnknown> result;
    HRESULT hr = folder->GetUIObjectOf(GetWindowHandle(), 1, &child, pInterfaceID, nullptr, result.PutVoid());
    CheckHResult(hr);
    if (!result)
        CheckHResult(E_NOINTERFACE);
    return result;
}

// ----- Further queries

std::wstring TNavora::GetInfoTip(bool UseSlowInfoTip)
{
    platform::CriticalErrorsSuppressed noErrorBoxes;
    ComPtr<IQueryInfo> info;
    try {
        ComPtr<IUnknown> object = GetUIObject(IID_IQueryInfo);
        if (object)
            object->QueryInterface(IID_IQueryInfo, info.PutVoid());
    } catch (const ENavoraError&) {
        return {};
    }
    if (!info)
        return {};
    platform::TaskMem<wchar_t> tip;
    if (FAILED(info->GetInfoTip(UseSlowInfoTip ? QITIPF_USESLOWTIP : 0, tip.Put())) || !tip.Get())
        return {};
    return tip.Get();
}

int TNavora::GetOverlayIndex()
{
    PCUITEMID_CHILD child = CurrentChild();
    if (ComPtr<IShellFolder> folder = ShellFolder(); folder && child) {
        ComPtr<IShellIconOverlay> overlay;
        if (SUCCEEDED(folder->QueryInterface(IID_IShellIconOverlay, overlay.PutVoid())) && overlay) {
            int index = 0;
            if (overlay->GetOverlayIndex(child, &index) == S_OK)
                return index - 1;
        }
    }
    // Without the folder's overlay interface: the link and share overlays by attribute.
    const ULONG a = GetAttributes(SFGAO_LINK | SFGAO_SHARE);
    if (a & SFGAO_LINK)
        return 1;
    if (a & SFGAO_SHARE)
        return 0;
    return -1;
}

int TNavora::GetDesktopIconIndex()
{
    SHFILEINFOW info{};
    return DesktopFileInfo(info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON) ? info.iIcon : -1;
}

std::wstring TNavora::GetDesktopName()
{
    SHFILEINFOW info{};
    return DesktopFileInfo(info, SHGFI_DISPLAYNAME) ? std::wstring(info.szDisplayName) : std::wstring();
}

double TNavora::GetLastChangeDate()
{
    PCUITEMID_CHILD child = CurrentChild();
    if (!child || !ShellFolder())
        return 0;
    if (ComPtr<IShellFolder2> folder2 = ShellFolder2()) {
        VARIANT value;
        VariantInit(&value);
        if (SUCCEEDED(folder2->GetDetailsEx(child, &kDateModified, &value))) {
            // The folder answers in UTC, as the Modified column does.
            double date = 0;
            if (value.vt == VT_DATE && value.date != 0 && !UtcDateToLocal(value.date, date))
                date = 0;
            VariantClear(&value);
            if (date != 0)
                return date;
        }
    }
    // Where the folder does not answer the property, the find data the shell keeps for the object does.
    WIN32_FIND_DATAW data{};
    if (FAILED(SHGetDataFromIDListW(FShellFolder.Get(), child, SHGDFIL_FINDDATA, &data, sizeof(data))))
        return 0;
    if (data.ftLastWriteTime.dwLowDateTime == 0 && data.ftLastWriteTime.dwHighDateTime == 0)
        return 0;
    return FileTimeToLocalDate(data.ftLastWriteTime);
}

std::int64_t TNavora::GetFileSize()
{
    const std::wstring name = ObjectName();
    const std::wstring folder = Folder();
    if (name.empty() || folder.empty() || name.find_first_of(L"*?") != std::wstring::npos)
        return -1;
    return GetFileSizeByFind(folder + name);
}

void TNavora::CopyTo(IKivShellChangeNotifier* pChangeNotifier)
{
    if (!pChangeNotifier)
        return;
    if (FMultiObjects && FMultiObjects->Count() > 0) {
        for (int i = 0; i < FMultiObjects->Count(); ++i)
            pChangeNotifier->AddItemIdList(FMultiObjects->GetItem(i).Get(), false, {});
    } else if (FItemIDList && !FItemIDList->IsInvalid()) {
        pChangeNotifier->AddItemIdList(AbsoluteItemIdList().Get(), false, {});
    } else if (FFolderIdList) {
        pChangeNotifier->AddItemIdList(FFolderIdList.Get(), false, {});
    }
}

bool TNavora::ShowNetConnectionDialog()
{
    using Dialog = DWORD(WINAPI*)(HWND, DWORD);
    static const Dialog dialog = [] {
        HMODULE mpr = LoadLibraryW(L"mpr.dll");
        return mpr ? reinterpret_cast<Dialog>(reinterpret_cast<void*>(GetProcAddress(mpr, "WNetConnectionDialog")))
                   : nullptr;
    }();
    return dialog && dialog(GetWindowHandle(true), RESOURCETYPE_DISK) == NO_ERROR;
}

IItemIdListPtr TNavora::AddLinkTo(const std::wstring& pDestinationFolder, const std::wstring& pLinkName)
{
    return TShellLinkHelper::AddLinkTo(AbsoluteItemIdList().Get(), pDestinationFolder, pLinkName);
}

} // namespace navora
