// TKivFileOperation: settings, Execute and its error rules, the class procedures.
#include "fileops/Kiv.Shell.Dialogs.FileOperation.h"

#include "fileops/Kiv.Shell.Dialogs.FileOperation.Paths.h"

#include "classlib/Exceptions.h"
#include "classlib/Forms.h"
#include "navora/Navora.ItemIdListCollection.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"
#include "shell/Shell_Win32.h"
#include "threading/ThreadPool.h"

namespace navora {

std::wstring DestinationFolderPart(const std::wstring& pPath)
{
    std::size_t end = pPath.find_last_not_of(L"\\/");
    std::size_t at = end == std::wstring::npos ? std::wstring::npos : pPath.find_last_of(L"\\/", end);
    if (at == std::wstring::npos)
        return {};
    // A drive's root keeps its delimiter ("C:\").
    return at == 2 && pPath.size() > 1 && pPath[1] == L':' ? pPath.substr(0, 3) : pPath.substr(0, at);
}

std::wstring DestinationNamePart(const std::wstring& pPath)
{
    std::size_t end = pPath.find_last_not_of(L"\\/");
    if (end == std::wstring::npos)
        return {};
    std::size_t at = pPath.find_last_of(L"\\/", end);
    std::size_t start = at == std::wstring::npos ? 0 : at + 1;
    return pPath.substr(start, end - start + 1);
}

// ----- TKivPropertyDictionary

void TKivPropertyDictionary::AddOrSetValue(const TShellColumnId& pKey, const TShellPropertyValue& pValue)
{
    for (TEntry& entry : fEntries)
        if (entry.first == pKey) {
            entry.second = pValue;
            return;
        }
    fEntries.emplace_back(pKey, pValue);
}

bool TKivPropertyDictionary::TryGetValue(const TShellColumnId& pKey, TShellPropertyValue& pValue) const
{
    for (const TEntry& entry : fEntries)
        if (entry.first == pKey) {
            pValue = entry.second;
            return true;
        }
    return false;
}

// ----- TKivFileOperation

TKivFileOperation::TKivFileOperation(classlib::TComponent* pOwner)
    : classlib::TComponent(pOwner), fSourceFiles(TItemIdListCollection::Create())
{
}

TKivFileOperation::~TKivFileOperation() = default;

void TKivFileOperation::SetSourceFiles(IItemIdListCollection* Value)
{
    // Taking the own collection again must not empty it.
    if (Value == fSourceFiles.Get())
        return;
    fSourceFiles->Clear();
    if (Value)
        fSourceFiles->Add(Value);
}

bool TKivFileOperation::Execute()
{
    HWND owner = nullptr;
    classlib::TApplication& application = classlib::Application();
    if (application.MainFormOnTaskbar() && application.MainForm())
        owner = application.MainForm()->Handle();
    if (!owner)
        owner = ApplicationWindow();
    return Execute(owner);
}

void TKivFileOperation::HandleFailure(HRESULT pCode, bool pIsCancel)
{
    fLastErrorCode = pCode;
    if (pIsCancel || pCode == HRESULT_FROM_WIN32(ERROR_CANCELLED))
        fOperationAborted = true;
}

bool TKivFileOperation::Execute(HWND pParentWnd)
{
    TKivFileOperationTask task;
    task.Operation = fOperation;
    task.Source = TItemIdListCollection::Create();
    task.Source->Add(fSourceFiles.Get());
    task.DestinationName = fDestination;
    if (fOperation == TKivOperationType::otNewFile || fOperation == TKivOperationType::otNewFolder) {
        task.Destination = fDestinationIdList;
        if (!task.Destination) {
            std::wstring folder = DestinationFolderPart(fDestination);
            if (!folder.empty())
                task.Destination = TKivItemIdList::Create(folder);
            fDestination = DestinationNamePart(fDestination);
            task.DestinationName = fDestination;
        }
    } else if (fOperation != TKivOperationType::otRename) {
        task.Destination = fDestinationIdList;
        if (!task.Destination && !fDestination.empty())
            task.Destination = TKivItemIdList::Create(fDestination);
    }
    task.Properties = fProperties;
    task.Options = fOptions;
    task.AsyncOperation = fOptions.Contains(TOperationOption::soAsync) && fOperation != TKivOperationType::otZip;

    struct ClearAfter {
        TKivFileOperation* self;
        ~ClearAfter()
        {
            self->fProperties.Clear();
            self->fDestinationIdList = nullptr;
        }
    } clearAfter{this};

    if (task.AsyncOperation) {
        platform::ComPtr<IWorkItem> item = platform::MakeCom<TKivFileOperationWorkItem, IWorkItem>(
            this, pParentWnd, std::move(task));
        TWorkerThreadPool::Instance()->AddWorkItem(item, TPriority::Normal);
        return true;
    }
    // Each run reports its own outcome, not that of an earlier one.
    fLastErrorCode = S_OK;
    fOperationAborted = false;
    try {
        PerformTask(this, pParentWnd, task);
        if (fOperationAborted && fRaiseExceptions)
            throw ENavoraError(static_cast<std::uint32_t>(ERROR_CANCELLED));
    } catch (const ENavoraError& e) {
        auto code = static_cast<std::uint32_t>(e.ErrorCode());
        HRESULT result = static_cast<HRESULT>(code);
        if (result > 0)
            result = static_cast<HRESULT>(0x80070000u + (code & 0xFFFFu));
        HandleFailure(result, false);
        if (fRaiseExceptions)
            throw;
    } catch (const classlib::EArgumentException&) {
        HandleFailure(E_INVALIDARG, false);
        if (fRaiseExceptions)
            throw;
    }
    return fLastErrorCode >= 0;
}

// ----- Class procedures

void TKivFileOperation::Run(TKivOperationType pOperation, IItemIdListCollection* pSource,
                            const std::wstring& pDestination, TOperationOptions pOptions,
                            const TKivPropertyDictionary* pProperties)
{
    TKivFileOperation operation;
    operation.SetRaiseExceptions(true);
    operation.SetOperation(pOperation);
    operation.SetOptions(pOptions);
    if (pSource)
        operation.SetSourceFiles(pSource);
    operation.SetDestination(pDestination);
    if (pProperties)
        operation.Properties() = *pProperties;
    operation.Execute();
}

namespace {

IItemIdListCollectionPtr CollectionOf(IItemIdList* pItem)
{
    if (!pItem)
        throw classlib::EArgumentNilException(L"pSource");
    IItemIdListCollectionPtr collection = TItemIdListCollection::Create();
    collection->Add(pItem);
    return collection;
}

IItemIdListCollectionPtr CollectionOf(const std::wstring& pPath)
{
    return CollectionOf(TKivItemIdList::Create(pPath).Get());
}

std::wstring JoinFolder(const std::wstring& pFolder, const std::wstring& pName)
{
    if (pFolder.empty() || pFolder.back() == L'\\')
        return pFolder + pName;
    return pFolder + L'\\' + pName;
}

} // namespace

void TKivFileOperation::Copy(const std::wstring& pSource, const std::wstring& pFolder, TOperationOptions pOptions)
{
    Run(TKivOperationType::otCopy, CollectionOf(pSource).Get(), pFolder, pOptions);
}
void TKivFileOperation::Copy(IItemIdList* pSource, const std::wstring& pFolder, TOperationOptions pOptions)
{
    Run(TKivOperationType::otCopy, CollectionOf(pSource).Get(), pFolder, pOptions);
}
void TKivFileOperation::Copy(IItemIdListCollection* pSource, const std::wstring& pFolder, TOperationOptions pOptions)
{
    Run(TKivOperationType::otCopy, pSource, pFolder, pOptions);
}
void TKivFileOperation::Move(const std::wstring& pSource, const std::wstring& pFolder, TOperationOptions pOptions)
{
    Run(TKivOperationType::otMove, CollectionOf(pSource).Get(), pFolder, pOptions);
}
void TKivFileOperation::Move(IItemIdList* pSource, const std::wstring& pFolder, TOperationOptions pOptions)
{
    Run(TKivOperationType::otMove, CollectionOf(pSource).Get(), pFolder, pOptions);
}
void TKivFileOperation::Move(IItemIdListCollection* pSource, const std::wstring& pFolder, TOperationOptions pOptions)
{
    Run(TKivOperationType::otMove, pSource, pFolder, pOptions);
}
void TKivFileOperation::Delete(const std::wstring& pSource, TOperationOptions pOptions)
{
    Run(TKivOperationType::otDelete, CollectionOf(pSource).Get(), {}, pOptions);
}
void TKivFileOperation::Delete(IItemIdList* pSource, TOperationOptions pOptions)
{
    Run(TKivOperationType::otDelete, CollectionOf(pSource).Get(), {}, pOptions);
}
void TKivFileOperation::Delete(IItemIdListCollection* pSource, TOperationOptions pOptions)
{
    Run(TKivOperationType::otDelete, pSource, {}, pOptions);
}
void TKivFileOperation::Rename(const std::wstring& pSource, const std::wstring& pNewname, TOperationOptions pOptions)
{
    Run(TKivOperationType::otRename, CollectionOf(pSource).Get(), pNewname, pOptions);
}
void TKivFileOperation::Rename(IItemIdList* pSource, const std::wstring& pNewname, TOperationOptions pOptions)
{
    Run(TKivOperationType::otRename, CollectionOf(pSource).Get(), pNewname, pOptions);
}
void TKivFileOperation::NewFile(const std::wstring& pFileName, TOperationOptions pOptions)
{
    Run(TKivOperationType::otNewFile, nullptr, pFileName, pOptions);
}
void TKivFileOperation::NewFile(const std::wstring& pFolder, const std::wstring& pNewName, TOperationOptions pOptions)
{
    Run(TKivOperationType::otNewFile, nullptr, JoinFolder(pFolder, pNewName), pOptions);
}
void TKivFileOperation::NewFolder(const std::wstring& pFileName, TOperationOptions pOptions)
{
    Run(TKivOperationType::otNewFolder, nullptr, pFileName, pOptions);
}
void TKivFileOperation::NewFolder(const std::wstring& pFolder, const std::wstring& pNewName, TOperationOptions pOptions)
{
    Run(TKivOperationType::otNewFolder, nullptr, JoinFolder(pFolder, pNewName), pOptions);
}
void TKivFileOperation::SetProperty(const std::wstring& pSource, const TShellColumnId& pProperty,
                                    const TShellPropertyValue& pValue, TOperationOptions pOptions)
{
    TKivPropertyDictionary properties;
    properties.AddOrSetValue(pProperty, pValue);
    Run(TKivOperationType::otSetProperties, CollectionOf(pSource).Get(), {}, pOptions, &properties);
}
void TKivFileOperation::SetProperty(IItemIdList* pSource, const TShellColumnId& pProperty,
                                    const TShellPropertyValue& pValue, TOperationOptions pOptions)
{
    TKivPropertyDictionary properties;
    properties.AddOrSetValue(pProperty, pValue);
    Run(TKivOperationType::otSetProperties, CollectionOf(pSource).Get(), {}, pOptions, &properties);
}
void TKivFileOperation::SetProperties(const std::wstring& pSource, const TKivPropertyDictionary& pProperties,
                                      TOperationOptions pOptions)
{
    Run(TKivOperationType::otSetProperties, CollectionOf(pSource).Get(), {}, pOptions, &pProperties);
}
void TKivFileOperation::SetProperties(IItemIdList* pSource, const TKivPropertyDictionary& pProperties,
                                      TOperationOptions pOptions)
{
    Run(TKivOperationType::otSetProperties, CollectionOf(pSource).Get(), {}, pOptions, &pProperties);
}
void TKivFileOperation::Zip(const std::wstring& pSource, const std::wstring& pZipFile)
{
    Run(TKivOperationType::otZip, CollectionOf(pSource).Get(), pZipFile, DefaultOptions());
}
void TKivFileOperation::Zip(IItemIdListCollection* pSource, const std::wstring& pZipFile)
{
    Run(TKivOperationType::otZip, pSource, pZipFile, DefaultOptions());
}
void TKivFileOperation::Unzip(const std::wstring& pZipFile, const std::wstring& pFolder, TOperationOptions pOptions)
{
    Run(TKivOperationType::otUnzip, CollectionOf(pZipFile).Get(), pFolder, pOptions);
}

// ----- Work item and progress sink

TKivFileOperationWorkItem::TKivFileOperationWorkItem(TKivFileOperation* pFileOperation, HWND pParentWnd,
                                                     TKivFileOperationTask pTask)
    : fFileOperation(pFileOperation), fParentWnd(pParentWnd), fTask(std::move(pTask))
{
    fFireOnWorkDoneSynchronized = false;
}

void STDMETHODCALLTYPE TKivFileOperationWorkItem::DoWork()
{
    try {
        TKivFileOperation::PerformTask(fFileOperation, fParentWnd, fTask);
    } catch (const ENavoraError&) {
        // The shell has shown its error where it may; an operation on the pool reports nothing further.
    }
}

HRESULT STDMETHODCALLTYPE TKivFileOperationProgressSink::StartOperations()
{
    fWorkInProgress = true;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TKivFileOperationProgressSink::UpdateProgress(UINT iWorkTotal, UINT iWorkSoFar)
{
    if (iWorkTotal != 0 && iWorkSoFar != 0)
        fWorkInProgress = iWorkSoFar < iWorkTotal;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TKivFileOperationProgressSink::FinishOperations(HRESULT)
{
    if (fFileOperation)
        fFileOperation->fOperationAborted = fWorkInProgress;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TKivFileOperationProgressSink::PostDeleteItem(DWORD, IShellItem*, HRESULT hrDelete, IShellItem*)
{
    // With one item the failure ends the operation; with several the engine goes on with the others.
    if (FAILED(hrDelete) && fFileOperation && fFileOperation->SourceFiles()->Count() == 1)
        return hrDelete;
    return S_OK;
}

} // namespace navora
