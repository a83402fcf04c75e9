// TKivFileOperation::PerformTask: one operation through the shell's file operation engine (or its
// stand-in), and zip and unzip through the shell's zip folders or the pack's own archives.
#include "fileops/Kiv.Shell.Dialogs.FileOperation.h"

#include "fileops/Kiv.Shell.Dialogs.FileOperation.Paths.h"

#include "classlib/Exceptions.h"
#include "navora/Navora.h"
#include "navora/Navora.ItemIdListCollection.h"
#include "navora/Navora.ShellItemArray.h"
#include "platform/FileOperationStandIn.h"
#include "platform/ComObject.h"
#include "platform/FileSystem.h"
#include "platform/PropertyChangeArrayStandIn.h"
#include "platform/ZipArchiveStandIn.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"
#include "shell/Shell_Win32.h"

#include <oleidl.h>

#include <atomic>

namespace navora {

namespace {

std::atomic<TKivFileOperation::TEngineFactory> gEngineFactory{nullptr};

// The code a failed creation of the zip archive is reported with.
constexpr std::uint32_t kZipCreationFailed = 1013;

constexpr wchar_t kInvalidDestination[] = L"Destination is invalid: Parameter 'Destination' contains an invalid path";

[[noreturn]] void RaiseInvalidDestination()
{
    throw ENavoraError(static_cast<std::uint32_t>(ERROR_PATH_NOT_FOUND), kInvalidDestination);
}

bool NeedsDestination(TKivOperationType pOperation)
{
    switch (pOperation) {
    case TKivOperationType::otCopy:
    case TKivOperationType::otMove:
    case TKivOperationType::otNewFile:
    case TKivOperationType::otNewFolder:
    case TKivOperationType::otZip:
    case TKivOperationType::otUnzip:
        return true;
    default:
        return false;
    }
}

// The engine's answer, raised with its whole code as the component reports it.
void CheckEngine(HRESULT pResult)
{
    if (FAILED(pResult))
        RaiseHResultCode(pResult);
}

platform::ComPtr<IFileOperation> CreateEngine()
{
    if (TKivFileOperation::TEngineFactory factory = gEngineFactory.load())
        return factory();
    platform::ComPtr<IFileOperation> engine;
    CheckEngine(platform::CreateFileOperationEngine(engine));
    return engine;
}

// The items as absolute lists; an item that no longer exists (or never had a list, as paths beyond the
// classic length) is reported before anything is done.
std::vector<IItemIdListPtr> SourceItems(IItemIdListCollection* pSource)
{
    std::vector<IItemIdListPtr> items;
    platform::ComPtr<IShellFolder> base;
    if (auto* collection = dynamic_cast<TItemIdListCollection*>(pSource))
        base = collection->BaseFolder();
    for (IItemIdListPtr item : pSource->GetEnumerator()) {
        if (base && item->Depth() == 1)
            item = TKivItemIdList::Create(base.Get(), item->WindowsPointer());
        if (item->IsInvalid()) {
            std::wstring path = item->Path();
            RaiseWin32(path.size() >= MAX_PATH ? ERROR_FILENAME_EXCED_RANGE : ERROR_FILE_NOT_FOUND, path);
        }
        items.push_back(item);
    }
    if (items.empty())
        throw ENavoraError(static_cast<std::uint32_t>(ERROR_PATH_NOT_FOUND), L"No source items");
    return items;
}

// The sources as the engine takes them: the shell's item array, which also hands out the items' paths that
// the pack knows already (see IFileSystemPathArray).
class TSourceItemArray : public platform::ComObject<IShellItemArray, platform::IFileSystemPathArray> {
public:
    explicit TSourceItemArray(std::vector<IItemIdListPtr> pItems)
        : fItems(std::move(pItems)), fArray(TShellItemArray::Create(fItems))
    {
    }
    HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx* pbc, REFGUID bhid, REFIID riid, void** ppvOut) override
    {
        return fArray->BindToHandler(pbc, bhid, riid, ppvOut);
    }
    // NOLINTNEXTLINE(readability-identifier-naming): the SDK's names
    HRESULT STDMETHODCALLTYPE GetPropertyStore(GETPROPERTYSTOREFLAGS flags, REFIID riid, void** ppv) override
    {
        return fArray->GetPropertyStore(flags, riid, ppv);
    }
    // NOLINTNEXTLINE(readability-identifier-naming): the SDK's names
    HRESULT STDMETHODCALLTYPE GetPropertyDescriptionList(REFPROPERTYKEY keyType, REFIID riid, void** ppv) override
    {
        return fArray->GetPropertyDescriptionList(keyType, riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE GetAttributes(SIATTRIBFLAGS AttribFlags, SFGAOF sfgaoMask, SFGAOF* psfgaoAttribs) override
    {
        return fArray->GetAttributes(AttribFlags, sfgaoMask, psfgaoAttribs);
    }
    HRESULT STDMETHODCALLTYPE GetCount(DWORD* pdwNumItems) override { return fArray->GetCount(pdwNumItems); }
    HRESULT STDMETHODCALLTYPE GetItemAt(DWORD dwIndex, IShellItem** ppsi) override
    {
        return fArray->GetItemAt(dwIndex, ppsi);
    }
    HRESULT STDMETHODCALLTYPE EnumItems(IEnumShellItems** ppenumShellItems) override
    {
        return fArray->EnumItems(ppenumShellItems);
    }
    HRESULT STDMETHODCALLTYPE GetPathAt(DWORD pIndex, std::wstring& pPath) override
    {
        if (pIndex >= fItems.size())
            return E_INVALIDARG;
        pPath = fItems[pIndex]->Path();
        return pPath.empty() ? HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED) : S_OK;
    }

private:
    std::vector<IItemIdListPtr> fItems;
    platform::ComPtr<IShellItemArray> fArray;
};

platform::ComPtr<IShellItemArray> SourceArrayOf(std::vector<IItemIdListPtr> pItems)
{
    return platform::MakeCom<TSourceItemArray, IShellItemArray>(std::move(pItems));
}

// A target folder as the engine takes it: the shell's item, which also hands out the path the pack knows
// (the shell names items beyond the classic path length wrongly or not at all).
class TTargetShellItem : public platform::ComObject<IShellItem, platform::IFileSystemPathArray> {
public:
    TTargetShellItem(platform::ComPtr<IShellItem> pItem, std::wstring pPath)
        : fItem(std::move(pItem)), fPath(std::move(pPath))
    {
    }
    HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx* pbc, REFGUID bhid, REFIID riid, void** ppv) override
    {
        return fItem->BindToHandler(pbc, bhid, riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE GetParent(IShellItem** ppsi) override { return fItem->GetParent(ppsi); }
    HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN sigdnName, LPWSTR* ppszName) override
    {
        return fItem->GetDisplayName(sigdnName, ppszName);
    }
    HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF sfgaoMask, SFGAOF* psfgaoAttribs) override
    {
        return fItem->GetAttributes(sfgaoMask, psfgaoAttribs);
    }
    // NOLINTNEXTLINE(readability-identifier-naming): the SDK's names
    HRESULT STDMETHODCALLTYPE Compare(IShellItem* psi, SICHINTF hint, int* piOrder) override
    {
        return fItem->Compare(psi, hint, piOrder);
    }
    HRESULT STDMETHODCALLTYPE GetPathAt(DWORD pIndex, std::wstring& pPath) override
    {
        if (pIndex != 0 || fPath.empty())
            return E_INVALIDARG;
        pPath = fPath;
        return S_OK;
    }

private:
    platform::ComPtr<IShellItem> fItem;
    std::wstring fPath;
};

platform::ComPtr<IShellItem> ShellItemOf(IItemIdList* pItem)
{
    platform::ComPtr<IShellItem> item = pItem ? pItem->ShellItem() : platform::ComPtr<IShellItem>();
    if (!item)
        RaiseInvalidDestination();
    return platform::MakeCom<TTargetShellItem, IShellItem>(std::move(item), pItem->Path());
}

platform::ComPtr<IPropertyChangeArray> ChangeArrayOf(const TKivPropertyDictionary& pProperties)
{
    std::vector<PROPERTYKEY> keys;
    std::vector<PROPVARIANT> values;
    std::vector<std::pair<PROPERTYKEY, PROPVARIANT>> changes;
    for (const auto& [column, value] : pProperties.Entries()) {
        keys.push_back(column.Column);
        values.push_back(value.PropVariant());
        changes.emplace_back(column.Column, value.PropVariant());
    }
    const auto& entries = ShellEntryPoints();
    if (entries.PSCreatePropertyChangeArray) {
        std::vector<PKA_FLAGS> flags(keys.size(), PKA_SET);
        platform::ComPtr<IPropertyChangeArray> array;
        HRESULT hr = entries.PSCreatePropertyChangeArray(keys.data(), flags.data(), values.data(),
                                                         static_cast<UINT>(keys.size()), IID_IPropertyChangeArray,
                                                         array.PutVoid());
        if (SUCCEEDED(hr))
            return array;
        if (!platform::IsServiceMissing(hr))
            CheckEngine(hr);
    }
    return platform::CreateSetPropertyChangeArray(changes);
}

std::vector<std::wstring> PathsOf(const std::vector<IItemIdListPtr>& pItems)
{
    std::vector<std::wstring> paths;
    for (const IItemIdListPtr& item : pItems) {
        std::wstring path = item->Path();
        if (path.empty())
            RaiseWin32(ERROR_NOT_SUPPORTED, item->DisplayPath());
        paths.push_back(path);
    }
    return paths;
}

void CheckZip(const platform::ZipResult& pResult)
{
    if (!pResult)
        RaiseHResultCode(pResult.result, pResult.message);
}

// The shell's zip folder, where it has one, is a folder that is also a file (a stream).
bool ShellHasZipFolder(IItemIdList* pArchive)
{
    return pArchive && !pArchive->IsInvalid() && pArchive->IsFolder() && pArchive->HasAttributes(SFGAO_STREAM);
}

void ZipTask(TKivFileOperationTask& pTask)
{
    std::vector<IItemIdListPtr> items = SourceItems(pTask.Source.Get());
    if (ShellHasZipFolder(pTask.Destination.Get())) {
        // The shell's zip folder adds what is dropped on it.
        platform::ComPtr<IDataObject> data;
        if (platform::ComPtr<IUnknown> object = pTask.Source->GetUIObject(IID_IDataObject))
            data = object.As<IDataObject>();
        TNavora archive(pTask.Destination.Get());
        platform::ComPtr<IDropTarget> target;
        if (platform::ComPtr<IUnknown> object = archive.GetUIObject(IID_IDropTarget))
            target = object.As<IDropTarget>();
        if (data && target) {
            POINTL point{0, 0};
            DWORD effect = DROPEFFECT_COPY;
            CheckEngine(target->DragEnter(data.Get(), MK_LBUTTON, point, &effect));
            effect = DROPEFFECT_COPY;
            CheckEngine(target->Drop(data.Get(), MK_LBUTTON, point, &effect));
            return;
        }
    }
    // No zip folder: the pack writes the archive itself.
    std::wstring archivePath = pTask.Destination->Path();
    if (archivePath.empty())
        RaiseInvalidDestination();
    platform::FsRedirectionGuard guard;
    CheckZip(platform::AddToZip(archivePath, PathsOf(items)));
}

void UnzipTask(TKivFileOperationTask& pTask, IFileOperation* pEngine, bool& pQueued)
{
    std::vector<IItemIdListPtr> archives = SourceItems(pTask.Source.Get());
    platform::ComPtr<IShellItem> destination = ShellItemOf(pTask.Destination.Get());
    for (const IItemIdListPtr& archive : archives) {
        if (ShellHasZipFolder(archive.Get())) {
            // Everything the shell's zip folder lists, copied by the engine.
            TNavora content(archive.Get());
            content.SetFolderIdList(archive);
            std::vector<IItemIdListPtr> items;
            while (content.Next())
                items.push_back(content.AbsoluteItemIdList());
            if (!items.empty()) {
                CheckEngine(pEngine->CopyItems(SourceArrayOf(items).Get(), destination.Get()));
                pQueued = true;
            }
            continue;
        }
        std::wstring archivePath = archive->Path();
        std::wstring folder = pTask.Destination->Path();
        if (archivePath.empty() || folder.empty())
            RaiseWin32(ERROR_NOT_SUPPORTED, archive->DisplayPath());
        platform::ZipCollision collision = platform::ZipCollision::Fail;
        if (pTask.Options.Contains(TOperationOption::soRenameCollision))
            collision = platform::ZipCollision::Rename;
        else if (pTask.Options.Contains(TOperationOption::soNoConfirmation))
            collision = platform::ZipCollision::Overwrite;
        platform::FsRedirectionGuard guard;
        CheckZip(platform::ExtractZip(archivePath, folder, collision));
    }
}

} // namespace

void TKivFileOperation::SetEngineFactory(TEngineFactory pFactory) noexcept
{
    gEngineFactory = pFactory;
}

void TKivFileOperation::PerformTask(TKivFileOperation* pFileOperation, HWND pParentWnd, TKivFileOperationTask& pTask)
{
    struct ClearProperties {
        TKivFileOperationTask& task;
        ~ClearProperties() { task.Properties.Clear(); }
    } clearProperties{pTask};

    if (NeedsDestination(pTask.Operation)) {
        if (pTask.Operation == TKivOperationType::otZip && pTask.Destination && pTask.Destination->IsInvalid()) {
            std::wstring path = pTask.Destination->Path();
            platform::ZipResult created = platform::CreateEmptyZip(path);
            if (!created)
                throw ENavoraError(kZipCreationFailed,
                                   created.message + L": " + GetErrorText(static_cast<std::uint32_t>(created.result)));
            pTask.Destination = TKivItemIdList::Create(path);
        }
        if (!pTask.Destination || pTask.Destination->IsInvalid())
            RaiseInvalidDestination();
        // A target folder that is a file cannot take items (an archive is the target of zip).
        if (pTask.Operation != TKivOperationType::otZip && !pTask.Destination->IsFolder())
            RaiseInvalidDestination();
    }

    if (pTask.Operation == TKivOperationType::otDelete) {
        for (IItemIdListPtr item : pTask.Source->GetEnumerator())
            if (item->Path().empty() && item->IsFolder() && !item->HasAttributes(SFGAO_STREAM) &&
                item->HasAttributes(SFGAO_HASSUBFOLDER)) {
                // A folder of a virtual namespace: its own delete command.
                pTask.Source->InvokeCommand(TShellCommand(TShellAction::saDelete));
                return;
            }
    }

    if (pTask.Operation == TKivOperationType::otZip) {
        ZipTask(pTask);
        return;
    }

    // Sources are checked before the engine is asked for anything.
    std::vector<IItemIdListPtr> sources;
    if (pTask.Operation != TKivOperationType::otNewFile && pTask.Operation != TKivOperationType::otNewFolder &&
        pTask.Operation != TKivOperationType::otUnzip)
        sources = SourceItems(pTask.Source.Get());

    platform::ComPtr<IFileOperation> engine = CreateEngine();
    if (pParentWnd)
        CheckEngine(engine->SetOwnerWindow(pParentWnd));
    CheckEngine(engine->SetOperationFlags(OperationOptionsToFlags(pTask.Options)));

    bool queued = true;
    switch (pTask.Operation) {
    case TKivOperationType::otCopy:
    case TKivOperationType::otMove: {
        platform::ComPtr<IShellItemArray> items = SourceArrayOf(sources);
        platform::ComPtr<IShellItem> destination = ShellItemOf(pTask.Destination.Get());
        CheckEngine(pTask.Operation == TKivOperationType::otCopy ? engine->CopyItems(items.Get(), destination.Get())
                                                                 : engine->MoveItems(items.Get(), destination.Get()));
        break;
    }
    case TKivOperationType::otDelete:
        CheckEngine(engine->DeleteItems(SourceArrayOf(sources).Get()));
        break;
    case TKivOperationType::otRename:
        CheckEngine(engine->RenameItems(SourceArrayOf(sources).Get(),
                                        DestinationNamePart(pTask.DestinationName).c_str()));
        break;
    case TKivOperationType::otNewFile:
    case TKivOperationType::otNewFolder: {
        // A new item has no sources: the folder and the name are all it needs.
        const DWORD attributes =
            pTask.Operation == TKivOperationType::otNewFile ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_DIRECTORY;
        std::wstring name = DestinationNamePart(pTask.DestinationName);
        if (name.empty())
            RaiseInvalidDestination();
        CheckEngine(engine->NewItem(ShellItemOf(pTask.Destination.Get()).Get(), attributes, name.c_str(), nullptr,
                                    nullptr));
        break;
    }
    case TKivOperationType::otSetProperties: {
        platform::ComPtr<IShellItemArray> items = SourceArrayOf(sources);
        CheckEngine(engine->SetProperties(ChangeArrayOf(pTask.Properties).Get()));
        CheckEngine(engine->ApplyPropertiesToItems(items.Get()));
        break;
    }
    case TKivOperationType::otUnzip:
        queued = false;
        UnzipTask(pTask, engine.Get(), queued);
        break;
    case TKivOperationType::otZip:
        break;
    }
    if (!queued)
        return;

    platform::ComPtr<IFileOperationProgressSink> sink =
        platform::MakeCom<TKivFileOperationProgressSink, IFileOperationProgressSink>(pFileOperation);
    DWORD cookie = 0;
    CheckEngine(engine->Advise(sink.Get(), &cookie));
    HRESULT result = engine->PerformOperations();
    engine->Unadvise(cookie);
    CheckEngine(result);
}

} // namespace navora
