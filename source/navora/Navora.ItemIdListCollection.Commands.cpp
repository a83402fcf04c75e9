// How a collection runs one command: on each item, or once for all items together (clipboard text, property
// sheet, clipboard copy, permanent deletion, share, or any verb through the items' common context menu).
#include "navora/Navora.ItemIdListCollection.h"

#include "classlib/Exceptions.h"
#include "navora/Navora.ShellItemArray.h"
#include "navora/Navora.ShellServices.h"
#include "platform/FileOperationStandIn.h"
#include "platform/FileSystem.h"
#include "platform/FolderStorageStandIn.h"
#include "platform/PathText.h"
#include "shell/ContextMenuCommand.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"
#include "shell/OperationFlags.h"
#include "shell/Shell_Win32.h"
#include "platform/ServiceMissing.h"

#include <ole2.h>
#include <shobjidl.h>

namespace navora {

namespace {

constexpr wchar_t kClassName[] = L"TItemIdListCollection";
constexpr wchar_t kShareVerb[] = L"Windows.ModernShare";

template <class I>
platform::ComPtr<I> As(const platform::ComPtr<IUnknown>& pObject)
{
    return pObject ? pObject.As<I>() : platform::ComPtr<I>();
}

// The file operation engine's deletion of the items (the platform's engine, or its stand-in where the
// platform has none).
HRESULT DeleteWithFileOperation(IShellItemArray* pItems, DWORD pFlags, HWND pOwner)
{
    platform::ComPtr<IFileOperation> operation;
    HRESULT hr = platform::CreateFileOperationEngine(operation);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = operation->SetOperationFlags(pFlags)))
        return hr;
    if (pOwner && FAILED(hr = operation->SetOwnerWindow(pOwner)))
        return hr;
    if (FAILED(hr = operation->DeleteItems(pItems)))
        return hr;
    if (FAILED(hr = operation->PerformOperations()))
        return hr;
    BOOL aborted = FALSE;
    if (SUCCEEDED(operation->GetAnyOperationsAborted(&aborted)) && aborted)
        return E_ABORT;
    return S_OK;
}

// Deletes every item permanently (no recycle bin), raising on any failure.
void DeletePermanently(const std::vector<IItemIdListPtr>& pItems, const TShellCommand& pCommand)
{
    for (const IItemIdListPtr& item : pItems)
        if (item->IsInvalid())
            RaiseWin32(ERROR_FILE_NOT_FOUND, item->DisplayPath());
    TOperationOptions options = pCommand.OperationOptions;
    options.Exclude(TOperationOption::soAllowUndo);
    DWORD flags = OperationOptionsToFlags(options);
    HWND owner = ApplicationWindow();
    platform::ComPtr<IShellItemArray> array = TShellItemArray::Create(pItems);
    platform::FsRedirectionGuard guard;
    CheckHResult(DeleteWithFileOperation(array.Get(), flags, owner));
}

std::wstring ProgramFileName()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    std::size_t at = path.find_last_of(L"\\/");
    return at == std::wstring::npos ? path : path.substr(at + 1);
}

} // namespace

void STDMETHODCALLTYPE TItemIdListCollection::InvokeCommand(const std::wstring& pVerb)
{
    InvokeCommand(TShellCommand(pVerb));
}

void TItemIdListCollection::InvokeCommand(TShellAction pAction)
{
    InvokeCommand(TShellCommand(pAction));
}

void STDMETHODCALLTYPE TItemIdListCollection::InvokeCommand(const TShellCommand& pCommand)
{
    int count = Count();
    if (count == 0)
        return;
    const TShellAction action = pCommand.fCommand;
    if (count == 1 && action != TShellAction::saProperties)
        InvokeCommandOnEach(pCommand);
    else if (pCommand.In({TShellAction::saDefault, TShellAction::saExplore, TShellAction::saPinToHome,
                          TShellAction::saOpenCommandPrompt}))
        InvokeCommandOnEach(pCommand);
    else
        InvokeCommandOnAll(pCommand);
}

std::vector<IItemIdListPtr> TItemIdListCollection::AbsoluteItems()
{
    std::vector<IItemIdListPtr> items = Snapshot();
    if (fBaseFolder)
        for (IItemIdListPtr& item : items)
            if (item->Depth() == 1)
                item = TKivItemIdList::Create(fBaseFolder.Get(), item->WindowsPointer());
    return items;
}

void TItemIdListCollection::InvokeCommandOnEach(const TShellCommand& pCommand)
{
    std::vector<IItemIdListPtr> items = Snapshot();
    // One explorer window or command prompt for items of one folder is enough.
    if (pCommand.In({TShellAction::saExplore, TShellAction::saOpenCommandPrompt}) && items.size() >= 2 &&
        items[0]->Depth() > 2 && HaveSameParent()) {
        if (!items[0]->IsAbsolute())
            throw classlib::ENotImplemented(std::wstring(kClassName) + L".InvokeCommandOnEach(" +
                                            pCommand.ToString(true));
        items[0]->InvokeCommand(pCommand);
        return;
    }
    for (const IItemIdListPtr& item : AbsoluteItems())
        item->InvokeCommand(pCommand);
}

void TItemIdListCollection::InvokeCommandOnAll(const TShellCommand& pCommand)
{
    const TShellAction action = pCommand.fCommand;
    if (action == TShellAction::saCopyPath) {
        SetClipboardText(ToString());
        return;
    }
    if (action == TShellAction::saProperties) {
        platform::ComPtr<IDataObject> data = As<IDataObject>(GetUIObject(IID_IDataObject));
        if (!data)
            return;
        HRESULT hr = ShowMultiFileProperties(data.Get());
        if (platform::IsServiceMissing(hr)) {
            // Stand-in where the platform has no multi-file sheet: the items' common menu shows their
            // properties.
            if (platform::ComPtr<IContextMenu> menu = As<IContextMenu>(GetUIObject(IID_IContextMenu)))
                RunContextMenuCommand(menu.Get(), pCommand, ApplicationWindow());
            return;
        }
        CheckHResult(hr);
        return;
    }
    if (action == TShellAction::saCopy && pCommand.Destination.empty()) {
        platform::ComPtr<IDataObject> data = As<IDataObject>(GetUIObject(IID_IDataObject));
        if (data)
            CheckHResult(OleSetClipboard(data.Get()));
        return;
    }
    if (action == TShellAction::saDeleteNoUndo) {
        DeletePermanently(AbsoluteItems(), pCommand);
        return;
    }
    if (pCommand.Equals(std::wstring_view(kShareVerb))) {
        std::vector<IItemIdListPtr> items = Snapshot();
        TSharingContract contract;
        for (const IItemIdListPtr& item : items)
            contract.Files.push_back(item->Path());
        contract.ApplicationName = ProgramFileName();
        contract.Description = L"Files";
        contract.DataText = L" ";
        contract.DataTitle = items[0]->Name() + L" & " + std::to_wstring(items.size() - 1) + L" elements";
        ShowShareUI(contract, [this, &pCommand] {
            // The platform's share: the share entry of the items' common menu, where the system has one.
            try {
                platform::ComPtr<IContextMenu> menu = As<IContextMenu>(GetUIObject(IID_IContextMenu));
                if (!menu)
                    RaiseHResult(E_NOINTERFACE);
                RunContextMenuCommand(menu.Get(), pCommand, ApplicationWindow());
            } catch (const ENavoraError& e) {
                RaiseMessage(L"The system share dialog is not available for these items: " + e.Message());
            }
        });
        return;
    }

    platform::ComPtr<IContextMenu> menu = As<IContextMenu>(GetUIObject(IID_IContextMenu));
    if (!menu)
        return;
    try {
        RunContextMenuCommand(menu.Get(), pCommand, ApplicationWindow());
    } catch (const ENavoraError&) {
        if (action != TShellAction::saOpen)
            throw;
        // Stand-in for a menu that cannot run "open": the shell runs the verb on each item's list.
        for (const IItemIdListPtr& item : AbsoluteItems())
            if (FAILED(platform::InvokeVerbOnIdList(item->WindowsPointer(), ApplicationWindow(), L"open", nullptr)))
                throw;
    }
}

} // namespace navora
