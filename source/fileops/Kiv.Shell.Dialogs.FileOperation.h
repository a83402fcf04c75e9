#pragma once
// TKivFileOperation: copy, move, delete, rename, new file or folder, set properties, zip and unzip through the
// shell's file operation engine, with its progress and conflict dialogs, undo and errors; on the calling
// thread or as a work item on the global pool. Class procedures give one-line access to each operation.

#include "classlib/Classes.h"
#include "platform/ComPtr.h"
#include "shell/Kiv.Shell.Types.Actions.h"
#include "shell/Kiv.Shell.Types.Collection.h"
#include "shell/Kiv.Shell.Types.Columns.h"
#include "shell/Kiv.Shell.Types.h"
#include "shell/OperationFlags.h"
#include "threading/Kiv.Threading.h"

#include <windows.h>
#include <shobjidl.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace navora {

enum class TKivOperationType : std::uint8_t { otCopy, otDelete, otMove, otRename, otNewFile, otNewFolder,
                                              otSetProperties, otZip, otUnzip };

// Property values by column, in the order they were set; setting a column again replaces its value.
class TKivPropertyDictionary {
public:
    using TEntry = std::pair<TShellColumnId, TShellPropertyValue>;
    void AddOrSetValue(const TShellColumnId& pKey, const TShellPropertyValue& pValue);
    bool TryGetValue(const TShellColumnId& pKey, TShellPropertyValue& pValue) const;
    int Count() const noexcept { return static_cast<int>(fEntries.size()); }
    void Clear() noexcept { fEntries.clear(); }
    const std::vector<TEntry>& Entries() const noexcept { return fEntries; }

private:
    std::vector<TEntry> fEntries;
};

// One operation as it is handed to the engine.
struct TKivFileOperationTask {
    TKivOperationType Operation = TKivOperationType::otCopy;
    IItemIdListCollectionPtr Source;
    IItemIdListPtr Destination;
    std::wstring DestinationName;
    TKivPropertyDictionary Properties;
    TOperationOptions Options;
    bool AsyncOperation = false;
};

class TKivFileOperation;

// Runs one task on a pool thread. The component is not counted: it must outlive the operation.
class TKivFileOperationWorkItem : public TBasicWorkItem {
public:
    TKivFileOperationWorkItem(TKivFileOperation* pFileOperation, HWND pParentWnd, TKivFileOperationTask pTask);
    void STDMETHODCALLTYPE DoWork() override;

private:
    TKivFileOperation* fFileOperation;
    HWND fParentWnd;
    TKivFileOperationTask fTask;
};

// The progress sink the component attaches to the engine: it tells the component whether the operations
// ended before their progress reached the total (aborted).
class TKivFileOperationProgressSink : public platform::ComObject<IFileOperationProgressSink> {
public:
    explicit TKivFileOperationProgressSink(TKivFileOperation* pFileOperation) : fFileOperation(pFileOperation) {}

    HRESULT STDMETHODCALLTYPE StartOperations() override;
    HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT hrResult) override;
    HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD, IShellItem*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD dwFlags, IShellItem* psiItem, HRESULT hrDelete,
                                             IShellItem* psiNewlyCreated) override;
    HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT, IShellItem*) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UpdateProgress(UINT iWorkTotal, UINT iWorkSoFar) override;
    HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }

private:
    TKivFileOperation* fFileOperation;
    bool fWorkInProgress = false;
};

class TKivFileOperation : public classlib::TComponent {
public:
    explicit TKivFileOperation(classlib::TComponent* pOwner = nullptr);
    ~TKivFileOperation() override;

    // ----- Published
    TKivOperationType Operation() const noexcept { return fOperation; }
    void SetOperation(TKivOperationType Value) noexcept { fOperation = Value; }
    TOperationOptions Options() const noexcept { return fOptions; }
    void SetOptions(TOperationOptions Value) noexcept { fOptions = Value; }
    // Not consulted by the operations.
    void SetEnabled(bool Value) noexcept { fEnabled = Value; }
    void SetTitle(const std::wstring& Value) { fTitle = Value; }
    // The target folder's path, or the new name for rename, new file and new folder.
    const std::wstring& Destination() const noexcept { return fDestination; }
    void SetDestination(const std::wstring& Value) { fDestination = Value; }
    bool RaiseExceptions() const noexcept { return fRaiseExceptions; }
    void SetRaiseExceptions(bool Value) noexcept { fRaiseExceptions = Value; }

    // ----- Public
    IItemIdListCollectionPtr SourceFiles() const { return fSourceFiles; }
    // Replaces the content with the items of `Value`.
    void SetSourceFiles(IItemIdListCollection* Value);
    bool OperationAborted() const noexcept { return fOperationAborted.load(); }
    // The target folder as an item; takes precedence over Destination.
    IItemIdListPtr DestinationIdList() const { return fDestinationIdList; }
    void SetDestinationIdList(IItemIdListPtr Value) { fDestinationIdList = std::move(Value); }
    TKivPropertyDictionary& Properties() noexcept { return fProperties; }
    HRESULT LastErrorCode() const noexcept { return fLastErrorCode; }

    // Runs the operation with `pParentWnd` as the owner of the engine's dialogs; true when LastErrorCode is
    // not negative (an asynchronous operation answers true at once).
    bool Execute(HWND pParentWnd);
    // As above, owned by the main form when it is on the task bar, else by the application's window.
    bool Execute();

    // ----- One-line operations: a temporary component that raises its errors.
    static void Copy(const std::wstring& pSource, const std::wstring& pFolder, TOperationOptions pOptions = DefaultOptions());
    static void Copy(IItemIdList* pSource, const std::wstring& pFolder, TOperationOptions pOptions = DefaultOptions());
    static void Copy(IItemIdListCollection* pSource, const std::wstring& pFolder,
                     TOperationOptions pOptions = DefaultOptions());
    static void Move(const std::wstring& pSource, const std::wstring& pFolder, TOperationOptions pOptions = DefaultOptions());
    static void Move(IItemIdList* pSource, const std::wstring& pFolder, TOperationOptions pOptions = DefaultOptions());
    static void Move(IItemIdListCollection* pSource, const std::wstring& pFolder,
                     TOperationOptions pOptions = DefaultOptions());
    static void Delete(const std::wstring& pSource, TOperationOptions pOptions = DefaultOptions());
    static void Delete(IItemIdList* pSource, TOperationOptions pOptions = DefaultOptions());
    static void Delete(IItemIdListCollection* pSource, TOperationOptions pOptions = DefaultOptions());
    static void Rename(const std::wstring& pSource, const std::wstring& pNewname,
                       TOperationOptions pOptions = DefaultOptions());
    static void Rename(IItemIdList* pSource, const std::wstring& pNewname, TOperationOptions pOptions = DefaultOptions());
    // `pFileName` is a full path: the folder is its parent, the name its last part.
    static void NewFile(const std::wstring& pFileName, TOperationOptions pOptions = DefaultOptions());
    static void NewFile(const std::wstring& pFolder, const std::wstring& pNewName,
                        TOperationOptions pOptions = DefaultOptions());
    static void NewFolder(const std::wstring& pFileName, TOperationOptions pOptions = DefaultOptions());
    static void NewFolder(const std::wstring& pFolder, const std::wstring& pNewName,
                          TOperationOptions pOptions = DefaultOptions());
    static void SetProperty(const std::wstring& pSource, const TShellColumnId& pProperty,
                            const TShellPropertyValue& pValue, TOperationOptions pOptions = DefaultOptions());
    static void SetProperty(IItemIdList* pSource, const TShellColumnId& pProperty, const TShellPropertyValue& pValue,
                            TOperationOptions pOptions = DefaultOptions());
    static void SetProperties(const std::wstring& pSource, const TKivPropertyDictionary& pProperties,
                              TOperationOptions pOptions = DefaultOptions());
    static void SetProperties(IItemIdList* pSource, const TKivPropertyDictionary& pProperties,
                              TOperationOptions pOptions = DefaultOptions());
    static void Zip(const std::wstring& pSource, const std::wstring& pZipFile);
    static void Zip(IItemIdListCollection* pSource, const std::wstring& pZipFile);
    static void Unzip(const std::wstring& pZipFile, const std::wstring& pFolder,
                      TOperationOptions pOptions = DefaultOptions());

    // [soAllowUndo, soNoConfirmMkDir].
    static TOperationOptions DefaultOptions() noexcept
    {
        return {TOperationOption::soAllowUndo, TOperationOption::soNoConfirmMkDir};
    }

    // Carries out one task now, on this thread: what Execute and the work item run.
    static void PerformTask(TKivFileOperation* pFileOperation, HWND pParentWnd, TKivFileOperationTask& pTask);

    // The engine PerformTask asks for; tests replace it with a double (null: the platform's, or its stand-in).
    using TEngineFactory = platform::ComPtr<IFileOperation> (*)();
    static void SetEngineFactory(TEngineFactory pFactory) noexcept;

private:
    friend class TKivFileOperationProgressSink;
    static void Run(TKivOperationType pOperation, IItemIdListCollection* pSource, const std::wstring& pDestination,
                    TOperationOptions pOptions, const TKivPropertyDictionary* pProperties = nullptr);
    void HandleFailure(HRESULT pCode, bool pIsCancel);

    IItemIdListCollectionPtr fSourceFiles;
    TKivOperationType fOperation = TKivOperationType::otCopy;
    TOperationOptions fOptions = DefaultOptions();
    std::atomic<bool> fOperationAborted{false};
    bool fEnabled = true;
    std::wstring fTitle;
    std::wstring fDestination;
    IItemIdListPtr fDestinationIdList;
    TKivPropertyDictionary fProperties;
    HRESULT fLastErrorCode = S_OK;
    bool fRaiseExceptions = false;
};

} // namespace navora
