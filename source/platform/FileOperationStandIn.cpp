// Stand-in for IFileOperation on SHFileOperationW, CreateFileW and CreateDirectoryW (see the header for the
// contract it keeps).
#include "platform/FileOperationStandIn.h"

#include "platform/ComObject.h"
#include "platform/FolderStorageStandIn.h"
#include "platform/OwnedHandle.h"
#include "platform/PathText.h"
#include "platform/Pidl.h"
#include "platform/UniqueAny.h"

#include <propsys.h>
#include <sherrors.h>
#include <shellapi.h>
#include <shlobj.h>

#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Carries out queued shell file operations by path. The public methods resolve shell items to
// file-system paths and append to a queue; PerformOperations empties it through RunQueue, which
// hands each operation to the Run method of its kind. Those methods ask the sinks first, check
// paths on disk, work through SHFileOperationW or direct file calls, then report each item's
// result to the sinks and the progress counters. Operation flags are read when the queue runs, but
// properties are taken when an operation is queued. At the end, one function tries the platform's
// own engine and falls back to this one.
bool Exists(const std::wstring& pPath, DWORD* pAttributes = nullptr)
{
    DWORD attributes = GetFileAttributesW(LongPathForm(pPath).c_str());
    if (pAttributes)
        *pAttributes = attributes;
    // Any failure of the look-up counts as missing, not only an absent file. The caller's
    // attributes are then INVALID_FILE_ATTRIBUTES, which IsDirectory tests for.
    return attributes != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(DWORD pAttributes) noexcept
{
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit among them, so it must be ruled
    // out before the bit is tested.
    return pAttributes != INVALID_FILE_ATTRIBUTES && (pAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring JoinPath(const std::wstring& pFolder, const std::wstring& pName)
{
    if (!pFolder.empty() && (pFolder.back() == L'\\' || pFolder.back() == L'/'))
        return pFolder + pName;
    return pFolder + L'\\' + pName;
}

std::wstring LastElement(const std::wstring& pPath)
{
    std::size_t end = pPath.find_last_not_of(L"\\/");
    if (end == std::wstring::npos)
        return {};
    std::size_t at = pPath.find_last_of(L"\\/", end);
    return pPath.substr(at == std::wstring::npos ? 0 : at + 1, end - (at == std::wstring::npos ? 0 : at + 1) + 1);
}

std::wstring ParentPath(const std::wstring& pPath)
{
    std::size_t end = pPath.find_last_not_of(L"\\/");
    std::size_t at = end == std::wstring::npos ? std::wstring::npos : pPath.find_last_of(L"\\/", end);
    return at == std::wstring::npos ? std::wstring() : pPath.substr(0, at);
}

HRESULT FileSystemPath(IShellItem* pItem, std::wstring& pPath)
{
    // A null destination folder handed to a copy, move or new item ends up here too, so this is
    // where it is refused.
    if (!pItem)
        return E_INVALIDARG;
    // An object that knows its paths is asked directly, which avoids a display name look-up. A
    // failure or an empty path falls through to the general way.
    if (ComPtr<IFileSystemPathArray> known = ComPtr<IShellItem>(pItem).As<IFileSystemPathArray>())
        if (SUCCEEDED(known->GetPathAt(0, pPath)) && !pPath.empty())
            return S_OK;
    TaskString name;
    HRESULT hr = pItem->GetDisplayName(SIGDN_FILESYSPATH, name.Put());
    if (FAILED(hr))
        return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED); // no file-system path: nothing this engine can work on
    pPath = name.Str();
    return pPath.empty() ? HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED) : S_OK;
}

// SHFileOperationW's answer as an HRESULT; its pre-Win32 DE_* codes are reported as they are (in the Win32
// facility), as the platform's own wrapper does.
HRESULT FromFileOperationResult(int pResult)
{
    // For example 0x71, one of the old codes, becomes 0x80070071. Zero is the one result that
    // counts as success.
    return pResult == 0 ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(pResult));
}

// Builds the list form SHFileOperationW reads: each path ends in a zero and one more zero ends the
// list. C:\a and C:\b become C:\a, zero, C:\b, zero, zero. Without the last zero the call would
// read on past the paths.
std::wstring DoubleZeroList(const std::vector<std::wstring>& pPaths)
{
    std::wstring list;
    for (const std::wstring& path : pPaths) {
        list += path;
        list.push_back(L'\0');
    }
    list.push_back(L'\0');
    return list;
}

ComPtr<IShellItem> ItemForPath(const std::wstring& pPath)
{
    ComPtr<IShellItem> item;
    // The result is not checked: when no item can be made, for instance because the path is gone,
    // the pointer stays empty and the caller has to expect that.
    SHCreateItemFromParsingName(pPath.c_str(), nullptr, IID_IShellItem, item.PutVoid());
    return item;
}

// A shell item made on first use: the sinks receive an item for every source and every new item, and most
// never look at it.
class DeferredShellItem : public ComObject<IShellItem> {
public:
    // The function runs at most once, at the first call that needs the real item. Whatever it
    // captures must stay valid until then, so captures are by value.
    explicit DeferredShellItem(std::function<ComPtr<IShellItem>()> pMake) : fMake(std::move(pMake)) {}

    // Like the other methods here, forwards to the real item and answers E_FAIL when none could be
    // made. Only IUnknown and IShellItem are answered by QueryInterface, so a caller asking for
    // IShellItem2 gets nothing and has to go through this method.
    HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx* pbc, REFGUID bhid, REFIID riid, void** ppv) override
    {
        IShellItem* item = Item();
        return item ? item->BindToHandler(pbc, bhid, riid, ppv) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE GetParent(IShellItem** ppsi) override
    {
        IShellItem* item = Item();
        return item ? item->GetParent(ppsi) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN sigdnName, LPWSTR* ppszName) override
    {
        IShellItem* item = Item();
        return item ? item->GetDisplayName(sigdnName, ppszName) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF sfgaoMask, SFGAOF* psfgaoAttribs) override
    {
        IShellItem* item = Item();
        return item ? item->GetAttributes(sfgaoMask, psfgaoAttribs) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE Compare(IShellItem* psi, SICHINTF hint, int* piOrder) override
    {
        IShellItem* item = Item();
        return item ? item->Compare(psi, hint, piOrder) : E_FAIL;
    }

private:
    IShellItem* Item()
    {
        if (!fItem && fMake) {
            fItem = fMake();
            // Dropping the function makes a failed attempt final, so later calls do not repeat it,
            // and frees what it captured, such as the item array it would have read from.
            fMake = nullptr;
        }
        return fItem.Get();
    }
    std::function<ComPtr<IShellItem>()> fMake;
    ComPtr<IShellItem> fItem;
};

ComPtr<IShellItem> DeferredItemForPath(const std::wstring& pPath)
{
    // The path is copied into the function because the sink may keep the item long after the
    // operation's own strings are gone.
    return MakeCom<DeferredShellItem, IShellItem>([pPath] { return ItemForPath(pPath); });
}

// The names in folders, each folder listed once when first asked about.
class FolderListings {
public:
    // Answers from the first listing of a folder, so later changes on disk are not seen. An
    // instance is good for one check after the files have moved; RunTransfers makes it after the
    // batch and uses fresh look-ups for the single retries.
    bool Contains(const std::wstring& pPath)
    {
        // Folder and names are both kept in upper case, so that paths differing only in case share
        // one listing and match each other.
        const std::wstring folder = UpperCase(ParentPath(pPath));
        auto found = fFolders.find(folder);
        if (found == fFolders.end()) {
            std::set<std::wstring> names;
            WIN32_FIND_DATAW data{};
            // Basic information leaves out the short names, which are not needed here, and the
            // large fetch reads more entries per call; both matter in folders with many files.
            HANDLE find = FindFirstFileExW(LongPathForm(JoinPath(ParentPath(pPath), L"*")).c_str(), FindExInfoBasic,
                                           &data, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
            if (find != INVALID_HANDLE_VALUE) {
                OwnedFind owner(find);
                do
                    names.insert(UpperCase(data.cFileName));
                while (FindNextFileW(find, &data));
            }
            // A folder that cannot be listed is stored as an empty set, so it is not tried again
            // and nothing is found in it.
            found = fFolders.emplace(folder, std::move(names)).first;
        }
        return found->second.count(UpperCase(LastElement(pPath))) != 0;
    }

private:
    using OwnedFind = UniqueFindHandle;
    // Upper-case folder path to the upper-case names in it.
    std::map<std::wstring, std::set<std::wstring>> fFolders;
};

enum class OperationKind { Copy, Move, Delete, Rename, NewItem, ApplyProperties };

// One source of an operation. The shell item is what the sinks are shown; the checks and the file
// calls work on the path, which was resolved when the item was queued.
struct QueuedItem {
    ComPtr<IShellItem> item;
    std::wstring path;
    std::wstring newName; // copy, move, rename: the name at the destination (empty: the item's own)
    // The sink given for this item alone, or null; it is called in addition to the advised ones.
    ComPtr<IFileOperationProgressSink> sink;
};

// One call on the interface, waiting for PerformOperations. A new item leaves the item list empty
// and uses the name, attributes and sink here; the other kinds keep names and sinks in their
// items. Only copy, move and new item have a destination.
struct QueuedOperation {
    OperationKind kind = OperationKind::Copy;
    std::vector<QueuedItem> items;
    ComPtr<IShellItem> destination;
    std::wstring destinationPath;
    // NewItem
    DWORD attributes = 0;
    std::wstring name;
    std::wstring templateName; // a file of the template folders that the new file is a copy of
    ComPtr<IFileOperationProgressSink> sink;
    // The property changes that were set when the operation was queued; a later SetProperties does
    // not reach it.
    ComPtr<IPropertyChangeArray> properties;
};

// The engine object. Its members have no lock, so calls on one object must not overlap. It can be
// used again after a run: the queue starts empty, while sinks, flags, owner window and properties
// stay as set.
class FileOperationStandIn : public ComObject<IFileOperation> {
public:
    HRESULT STDMETHODCALLTYPE Advise(IFileOperationProgressSink* pfops, DWORD* pdwCookie) override
    {
        // Cookies count up from 1, so a caller can use 0 for not advised.
        if (!pfops || !pdwCookie)
            return E_INVALIDARG;
        *pdwCookie = ++fLastCookie;
        fSinks[*pdwCookie] = ComPtr<IFileOperationProgressSink>(pfops);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwCookie) override
    {
        // The number of entries erased is 0 or 1, so an unknown cookie, or one already removed, is
        // E_INVALIDARG.
        return fSinks.erase(dwCookie) ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE SetOperationFlags(DWORD dwOperationFlags) override
    {
        // Replaces the whole set, including the undo flag that is on by default. The flags in
        // force when PerformOperations runs hold for every queued operation, even those queued
        // before this call.
        fFlags = dwOperationFlags;
        return S_OK;
    }
    // The text is accepted and not used, as is the dialog below; success lets callers written for
    // the platform's engine carry on.
    HRESULT STDMETHODCALLTYPE SetProgressMessage(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetProgressDialog(IOperationsProgressDialog*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetProperties(IPropertyChangeArray* pproparray) override
    {
        // Must come before ApplyPropertiesToItem or ApplyPropertiesToItems, which take the array
        // set at that moment. Null clears it, and applying then fails with E_INVALIDARG when the
        // queue runs.
        fProperties = ComPtr<IPropertyChangeArray>(pproparray);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetOwnerWindow(HWND hwndOwner) override
    {
        fOwner = hwndOwner;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ApplyPropertiesToItem(IShellItem* psiItem) override
    {
        return QueueOne(OperationKind::ApplyProperties, psiItem, nullptr, nullptr, nullptr);
    }
    HRESULT STDMETHODCALLTYPE ApplyPropertiesToItems(IUnknown* punkItems) override
    {
        return QueueMany(OperationKind::ApplyProperties, punkItems, nullptr, nullptr);
    }
    HRESULT STDMETHODCALLTYPE RenameItem(IShellItem* psiItem, LPCWSTR pszNewName,
                                         IFileOperationProgressSink* pfopsItem) override
    {
        // A rename needs a name, so an empty one is refused here. Copy and move accept none and
        // keep the source's own name.
        if (!pszNewName || !*pszNewName)
            return E_INVALIDARG;
        return QueueOne(OperationKind::Rename, psiItem, nullptr, pszNewName, pfopsItem);
    }
    HRESULT STDMETHODCALLTYPE RenameItems(IUnknown* pUnkItems, LPCWSTR pszNewName) override
    {
        if (!pszNewName || !*pszNewName)
            return E_INVALIDARG;
        // Every item gets the same new name. For two files of one folder the second meets the
        // first under that name: it becomes name (2) with FOF_RENAMEONCOLLISION and fails with
        // ERROR_ALREADY_EXISTS without it.
        return QueueMany(OperationKind::Rename, pUnkItems, nullptr, pszNewName);
    }
    HRESULT STDMETHODCALLTYPE MoveItem(IShellItem* psiItem, IShellItem* psiDestinationFolder, LPCWSTR pszNewName,
                                       IFileOperationProgressSink* pfopsItem) override
    {
        return QueueOne(OperationKind::Move, psiItem, psiDestinationFolder, pszNewName, pfopsItem);
    }
    HRESULT STDMETHODCALLTYPE MoveItems(IUnknown* punkItems, IShellItem* psiDestinationFolder) override
    {
        return QueueMany(OperationKind::Move, punkItems, psiDestinationFolder, nullptr);
    }
    HRESULT STDMETHODCALLTYPE CopyItem(IShellItem* psiItem, IShellItem* psiDestinationFolder, LPCWSTR pszCopyName,
                                       IFileOperationProgressSink* pfopsItem) override
    {
        return QueueOne(OperationKind::Copy, psiItem, psiDestinationFolder, pszCopyName, pfopsItem);
    }
    HRESULT STDMETHODCALLTYPE CopyItems(IUnknown* punkItems, IShellItem* psiDestinationFolder) override
    {
        return QueueMany(OperationKind::Copy, punkItems, psiDestinationFolder, nullptr);
    }
    HRESULT STDMETHODCALLTYPE DeleteItem(IShellItem* psiItem, IFileOperationProgressSink* pfopsItem) override
    {
        return QueueOne(OperationKind::Delete, psiItem, nullptr, nullptr, pfopsItem);
    }
    HRESULT STDMETHODCALLTYPE DeleteItems(IUnknown* punkItems) override
    {
        return QueueMany(OperationKind::Delete, punkItems, nullptr, nullptr);
    }
    HRESULT STDMETHODCALLTYPE NewItem(IShellItem* psiDestinationFolder, DWORD dwFileAttributes, LPCWSTR pszName,
                                      LPCWSTR pszTemplateName, IFileOperationProgressSink* pfopsItem) override
    {
        if (!pszName || !*pszName)
            return E_INVALIDARG;
        QueuedOperation operation;
        if (pszTemplateName && *pszTemplateName) {
            // A template is named, not placed: a name that is no single file name would reach outside the
            // template folders.
            std::wstring checked;
            if ((dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
                FAILED(ElementNameInFolder(L"C:\\", pszTemplateName, checked)) || checked != pszTemplateName)
                return E_INVALIDARG;
            operation.templateName = pszTemplateName;
        }
        operation.kind = OperationKind::NewItem;
        operation.destination = ComPtr<IShellItem>(psiDestinationFolder);
        // Only the path is resolved now. Whether the folder exists is checked when the queue runs,
        // since an earlier operation in the queue may be the one that creates it.
        HRESULT hr = FileSystemPath(psiDestinationFolder, operation.destinationPath);
        if (FAILED(hr))
            return hr;
        operation.attributes = dwFileAttributes;
        operation.name = pszName;
        operation.sink = ComPtr<IFileOperationProgressSink>(pfopsItem);
        fQueue.push_back(std::move(operation));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PerformOperations() override
    {
        // No exception may cross a COM interface; memory failures and others come back as
        // HRESULTs.
        return StandardComBoundary([&] { return RunQueue(); });
    }
    HRESULT STDMETHODCALLTYPE GetAnyOperationsAborted(WINBOOL* pfAnyOperationsAborted) override
    {
        if (!pfAnyOperationsAborted)
            return E_POINTER;
        *pfAnyOperationsAborted = fAborted ? TRUE : FALSE;
        return S_OK;
    }

private:
    // Queues an operation with a single item. The path is resolved at once, so an item without a
    // file-system path is refused in this call and leaves the queue as it was.
    HRESULT QueueOne(OperationKind pKind, IShellItem* pItem, IShellItem* pDestination, LPCWSTR pNewName,
                     IFileOperationProgressSink* pSink)
    {
        return StandardComBoundary([&]() -> HRESULT {
            QueuedOperation operation;
            operation.kind = pKind;
            QueuedItem item;
            item.item = ComPtr<IShellItem>(pItem);
            HRESULT hr = FileSystemPath(pItem, item.path);
            if (FAILED(hr))
                return hr;
            item.newName = pNewName ? pNewName : L"";
            item.sink = ComPtr<IFileOperationProgressSink>(pSink);
            operation.items.push_back(std::move(item));
            return Queue(std::move(operation), pDestination);
        });
    }

    // Queues one operation for a whole set, given as an item array, a data object or a single
    // item. It is all or nothing: the first item whose path cannot be found ends the call before
    // anything is queued.
    HRESULT QueueMany(OperationKind pKind, IUnknown* pItems, IShellItem* pDestination, LPCWSTR pNewName)
    {
        return StandardComBoundary([&]() -> HRESULT {
            if (!pItems)
                return E_INVALIDARG;
            ComPtr<IUnknown> unknown(pItems);
            ComPtr<IShellItemArray> array = unknown.As<IShellItemArray>();
            if (!array) {
                // If no array can be made from the data object, the pointer stays empty and the
                // object still gets its chance as a single item below.
                if (ComPtr<IDataObject> data = unknown.As<IDataObject>())
                    SHCreateShellItemArrayFromDataObject(data.Get(), IID_IShellItemArray, array.PutVoid());
            }
            QueuedOperation operation;
            operation.kind = pKind;
            // Used for items that have to be asked for their path one at a time. The path is read
            // before the item is moved into the queue entry.
            auto add = [&](ComPtr<IShellItem> pItem) {
                QueuedItem item;
                HRESULT hr = FileSystemPath(pItem.Get(), item.path);
                if (FAILED(hr))
                    return hr;
                item.item = std::move(pItem);
                item.newName = pNewName ? pNewName : L"";
                operation.items.push_back(std::move(item));
                return S_OK;
            };
            // An array that knows its paths spares the creation of a shell item for each entry,
            // which counts when thousands of files are queued.
            ComPtr<IFileSystemPathArray> paths = array ? array.As<IFileSystemPathArray>() : ComPtr<IFileSystemPathArray>();
            if (paths) {
                DWORD count = 0;
                HRESULT hr = array->GetCount(&count);
                if (FAILED(hr))
                    return hr;
                for (DWORD index = 0; index < count; ++index) {
                    QueuedItem item;
                    // A successful answer with an empty path is refused as well, because every
                    // later step works on the path.
                    if (FAILED(hr = paths->GetPathAt(index, item.path)) || item.path.empty())
                        return FAILED(hr) ? hr : HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
                    // Holds a reference to the array, so the entry can still be fetched after the
                    // caller has let go of it. The index refers to the array as it is when the
                    // item is first used.
                    item.item = MakeCom<DeferredShellItem, IShellItem>([array, index] {
                        ComPtr<IShellItem> shellItem;
                        array->GetItemAt(index, shellItem.Put());
                        return shellItem;
                    });
                    item.newName = pNewName ? pNewName : L"";
                    operation.items.push_back(std::move(item));
                }
            } else if (array) {
                DWORD count = 0;
                HRESULT hr = array->GetCount(&count);
                if (FAILED(hr))
                    return hr;
                for (DWORD index = 0; index < count; ++index) {
                    ComPtr<IShellItem> item;
                    if (FAILED(hr = array->GetItemAt(index, item.Put())) || FAILED(hr = add(std::move(item))))
                        return hr;
                }
            } else if (ComPtr<IShellItem> single = unknown.As<IShellItem>()) {
                HRESULT hr = add(std::move(single));
                if (FAILED(hr))
                    return hr;
            } else {
                return E_INVALIDARG;
            }
            return Queue(std::move(operation), pDestination);
        });
    }

    HRESULT Queue(QueuedOperation pOperation, IShellItem* pDestination)
    {
        // Delete, rename and property changes have no destination. For copy and move a missing or
        // unusable one fails here, before the operation enters the queue.
        if (pOperation.kind == OperationKind::Copy || pOperation.kind == OperationKind::Move) {
            pOperation.destination = ComPtr<IShellItem>(pDestination);
            HRESULT hr = FileSystemPath(pDestination, pOperation.destinationPath);
            if (FAILED(hr))
                return hr;
        }
        // Keeps its own reference, so the caller may set other properties for the next items
        // before the queue runs.
        if (pOperation.kind == OperationKind::ApplyProperties)
            pOperation.properties = fProperties;
        fQueue.push_back(std::move(pOperation));
        return S_OK;
    }

    // Every advised sink, and the operation's or item's own; a failure of any ends the operations.
    HRESULT Notify(IFileOperationProgressSink* pOwnSink,
                   const std::function<HRESULT(IFileOperationProgressSink*)>& pCall)
    {
        HRESULT result = S_OK;
        // All sinks are called even after one has failed, so each sees the same sequence of
        // events. The first failure in the order of the cookies is kept, and the item's own sink
        // comes last.
        for (auto& [cookie, sink] : fSinks) {
            HRESULT hr = pCall(sink.Get());
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
        }
        if (pOwnSink) {
            HRESULT hr = pCall(pOwnSink);
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
        }
        return result;
    }

    void Progress()
    {
        // The answers are ignored: a sink cannot stop the run from its progress call, only from a
        // Pre or Post call.
        Notify(nullptr, [this](IFileOperationProgressSink* sink) { return sink->UpdateProgress(fTotal, fDone); });
    }

    // An item's result: counted in the progress; the first failure is what PerformOperations answers.
    void ItemDone(HRESULT pResult)
    {
        // Called once for each item that got a result, failed ones included. Items left over when
        // a run stops are never counted, so the progress may end below the total.
        ++fDone;
        if (FAILED(pResult) && SUCCEEDED(fFirstFailure))
            fFirstFailure = pResult;
        Progress();
    }

    DWORD FileOperationFlags() const
    {
        // The stand-in resolves collisions itself; the extended FOFX_ bits have no SHFileOperationW form.
        return (fFlags & 0xFFFF) & ~static_cast<DWORD>(FOF_RENAMEONCOLLISION);
    }

    // One SHFileOperationW call. Sources and targets pair up by position, so both lists need the
    // same length and order; an empty target list means the function takes none, as for a
    // deletion.
    HRESULT RunFileOperation(UINT pFunction, const std::vector<std::wstring>& pFrom, const std::vector<std::wstring>& pTo,
                             DWORD pFlags, bool& pAborted)
    {
        // These strings own the memory the structure points to and have to live until the call
        // returns.
        std::wstring from = DoubleZeroList(pFrom);
        std::wstring to = pTo.empty() ? std::wstring() : DoubleZeroList(pTo);
        SHFILEOPSTRUCTW operation{};
        operation.hwnd = fOwner;
        operation.wFunc = pFunction;
        operation.pFrom = from.c_str();
        operation.pTo = pTo.empty() ? nullptr : to.c_str();
        // With this flag each source has its own full target path. Without it the target would be
        // read as one folder for all the sources, and new names would be lost.
        operation.fFlags = static_cast<FILEOP_FLAGS>(pFlags | (pTo.size() > 0 ? FOF_MULTIDESTFILES : 0));
        int result = SHFileOperationW(&operation);
        // Reported apart from the result, so that callers can tell a cancelled item from a failed
        // one.
        pAborted = operation.fAnyOperationsAborted != FALSE;
        return FromFileOperationResult(result);
    }

    // Runs the queued operations in order (PerformOperations without its exception boundary).
    HRESULT RunQueue();
    // This and the other Run methods return false only when the whole queue must stop: a sink
    // refused or failed, or the user cancelled. An item that fails on its own is recorded through
    // ItemDone and the run goes on.
    bool RunTransfers(QueuedOperation& pOperation);
    bool RunDeletes(QueuedOperation& pOperation);
    bool RunRenames(QueuedOperation& pOperation);
    bool RunNewItem(QueuedOperation& pOperation);
    bool RunApplyProperties(QueuedOperation& pOperation);

    // Ordered by cookie, so sinks are called in the order they were advised.
    std::map<DWORD, ComPtr<IFileOperationProgressSink>> fSinks;
    DWORD fLastCookie = 0;
    DWORD fFlags = FOF_ALLOWUNDO;
    HWND fOwner = nullptr;
    ComPtr<IPropertyChangeArray> fProperties;
    // Filled by the queueing methods and emptied at the start of a run.
    std::vector<QueuedOperation> fQueue;
    // Set when a sink refuses an item or the user cancels; holds the last run's answer until the
    // next run clears it.
    bool fAborted = false;
    ULONG fTotal = 0;
    ULONG fDone = 0;
    // The first item failure of the run, but a failing Post call overwrites it, because that is
    // what ended the run.
    HRESULT fFirstFailure = S_OK;
};

// Copy and move: each item is checked first (the cases the platform refuses, collisions); the items that may
// go are handed to one SHFileOperationW call. When that call fails half-way, the items it did not finish are
// tried one by one, so that the engine goes on with the others and each item gets its own result. A move
// never deletes a source whose copy is not in place: SHFileOperationW moves item by item.
bool FileOperationStandIn::RunTransfers(QueuedOperation& pOperation)
{
    const bool move = pOperation.kind == OperationKind::Move;
    const std::wstring& folder = pOperation.destinationPath;
    DWORD folderAttributes = 0;
    // Checked once for all items. A missing folder is not created: every item then fails with the
    // same error, yet each still gets its Pre and Post calls.
    const bool folderOk = Exists(folder, &folderAttributes) && IsDirectory(folderAttributes);
    // The fate of one item: where it goes, the result so far and whether it is handed to the
    // shell. The item pointer refers into the operation's own list, which must not change while
    // the plan is in use.
    struct Planned {
        QueuedItem* item;
        std::wstring target;
        HRESULT result;
        bool run;
    };
    std::vector<Planned> plan;
    plan.reserve(pOperation.items.size());
    for (QueuedItem& item : pOperation.items) {
        HRESULT pre = Notify(item.sink.Get(), [&](IFileOperationProgressSink* sink) {
            const wchar_t* name = item.newName.empty() ? nullptr : item.newName.c_str();
            return move ? sink->PreMoveItem(0, item.item.Get(), pOperation.destination.Get(), name)
                        : sink->PreCopyItem(0, item.item.Get(), pOperation.destination.Get(), name);
        });
        // A refusal ends the planning, not the work already agreed to: the items planned before it
        // are still transferred and reported, then the queue stops.
        if (FAILED(pre)) {
            fAborted = true;
            break;
        }
        Planned planned{&item, {}, S_OK, false};
        std::wstring name = item.newName.empty() ? LastElement(item.path) : item.newName;
        DWORD sourceAttributes = 0;
        DWORD targetAttributes = 0;
        if (!folderOk) {
            // A path that does not exist and one that names a file get different errors.
            planned.result = HRESULT_FROM_WIN32(folderAttributes == INVALID_FILE_ATTRIBUTES ? ERROR_PATH_NOT_FOUND
                                                                                            : ERROR_DIRECTORY);
        } else if (!Exists(item.path, &sourceAttributes)) {
            planned.result = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        } else if (IsDirectory(sourceAttributes) &&
                   (EqualsOrdinalNoCase(item.path, folder) || IsSubPathOf(item.path, folder))) {
            // A folder cannot go into itself or below itself: C:\a to C:\a\b would keep copying
            // its own copy.
            planned.result = COPYENGINE_E_DEST_SUBTREE;
        } else {
            planned.target = JoinPath(folder, name);
            if (Exists(planned.target, &targetAttributes)) {
                const bool same = EqualsOrdinalNoCase(planned.target, item.path);
                // Tested before the same-file case, so copying a file into its own folder under
                // this flag makes report (2).txt instead of failing.
                if (fFlags & FOF_RENAMEONCOLLISION) {
                    planned.target = JoinPath(folder, NameForCollision(folder, name, IsDirectory(sourceAttributes)));
                } else if (same) {
                    planned.result = COPYENGINE_E_SAME_FILE;
                } else if (IsDirectory(sourceAttributes) != IsDirectory(targetAttributes)) {
                    // A folder never replaces a file nor a file a folder; each direction has its
                    // own code. Folder onto folder passes and is left to the shell to merge.
                    planned.result = IsDirectory(sourceAttributes) ? COPYENGINE_E_FLD_IS_FILE_DEST
                                                                   : COPYENGINE_E_FILE_IS_FLD_DEST;
                } else if (!IsDirectory(targetAttributes) && (targetAttributes & FILE_ATTRIBUTE_READONLY)) {
                    planned.result = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
                } else if ((fFlags & FOFX_KEEPNEWERFILE) && !IsDirectory(targetAttributes)) {
                    // The source is skipped when the target is as new or newer. If either time
                    // cannot be read, the item is transferred as usual.
                    WIN32_FILE_ATTRIBUTE_DATA source{}, target{};
                    if (GetFileAttributesExW(LongPathForm(item.path).c_str(), GetFileExInfoStandard, &source) &&
                        GetFileAttributesExW(LongPathForm(planned.target).c_str(), GetFileExInfoStandard, &target) &&
                        CompareFileTime(&target.ftLastWriteTime, &source.ftLastWriteTime) >= 0)
                        planned.result = COPYENGINE_S_USER_IGNORED;
                }
            }
            // Compares with S_OK on purpose: COPYENGINE_S_USER_IGNORED is a success code too, and
            // SUCCEEDED would let a skipped item run.
            planned.run = planned.result == S_OK;
        }
        plan.push_back(std::move(planned));
    }

    std::vector<std::wstring> from, to;
    for (const Planned& planned : plan)
        if (planned.run) {
            from.push_back(planned.item->path);
            to.push_back(planned.target);
        }
    const UINT function = move ? FO_MOVE : FO_COPY;
    // Looks at the disk afresh, because the listings made after the batch do not show what a
    // single retry has changed.
    auto finished = [move](const Planned& planned) {
        return Exists(planned.target) && (!move || !Exists(planned.item->path));
    };
    bool aborted = false;
    if (!from.empty()) {
        // The call gives one result for the whole batch, so what became of each item is read from
        // the folders afterwards.
        HRESULT hr = RunFileOperation(function, from, to, FileOperationFlags(), aborted);
        // Whether each item arrived (and, for a move, left): one listing per folder instead of a look-up per
        // item.
        FolderListings listings;
        auto done = [&](const Planned& planned) {
            return listings.Contains(planned.target) && (!move || !listings.Contains(planned.item->path));
        };
        for (Planned& planned : plan) {
            if (!planned.run || done(planned))
                continue;
            // After a cancel, whether of the batch or of a single retry, the remaining items are
            // not tried; those that did arrive keep their success.
            if (aborted) {
                planned.result = COPYENGINE_E_USER_CANCELLED;
                continue;
            }
            // The batch stopped before or at this item: try it on its own for its own answer.
            bool itemAborted = false;
            HRESULT itemResult =
                RunFileOperation(function, {planned.item->path}, {planned.target}, FileOperationFlags(), itemAborted);
            aborted = itemAborted;
            // The item's own error comes first, then the batch's. E_FAIL covers the case where
            // both calls report success but the item is not in place.
            if (itemAborted)
                planned.result = COPYENGINE_E_USER_CANCELLED;
            else if (!finished(planned))
                planned.result = FAILED(itemResult) ? itemResult : (FAILED(hr) ? hr : E_FAIL);
        }
    }
    bool stop = aborted;
    for (Planned& planned : plan) {
        ComPtr<IShellItem> created;
        // Only items that were really transferred have a new item to show; for skipped and failed
        // ones the sinks get null.
        if (planned.run && SUCCEEDED(planned.result))
            created = DeferredItemForPath(planned.target);
        // Items refused before a target was worked out report an empty name; the others report the
        // final one, including any collision number.
        std::wstring newName = planned.target.empty() ? std::wstring() : LastElement(planned.target);
        HRESULT post = Notify(planned.item->sink.Get(), [&](IFileOperationProgressSink* sink) {
            return move ? sink->PostMoveItem(0, planned.item->item.Get(), pOperation.destination.Get(),
                                             newName.c_str(), planned.result, created.Get())
                        : sink->PostCopyItem(0, planned.item->item.Get(), pOperation.destination.Get(),
                                             newName.c_str(), planned.result, created.Get());
        });
        ItemDone(planned.result == COPYENGINE_S_USER_IGNORED ? S_OK : planned.result);
        if (FAILED(post)) {
            fFirstFailure = post;
            stop = true;
            break;
        }
    }
    // A plan shorter than the item list means a sink refused an item.
    if (aborted || plan.size() < pOperation.items.size())
        fAborted = true;
    return !stop && plan.size() == pOperation.items.size();
}

// Works like the transfers: ask the sinks, delete everything agreed to in one call, then retry
// what is still there one by one. Whether an item was deleted is judged by whether its path is
// gone.
bool FileOperationStandIn::RunDeletes(QueuedOperation& pOperation)
{
    std::vector<std::pair<QueuedItem*, HRESULT>> plan;
    for (QueuedItem& item : pOperation.items) {
        HRESULT pre = Notify(item.sink.Get(), [&](IFileOperationProgressSink* sink) {
            return sink->PreDeleteItem(0, item.item.Get());
        });
        // Items accepted before the refusal are still deleted below; the refused one and those
        // after it are left alone and get no Post call.
        if (FAILED(pre)) {
            fAborted = true;
            break;
        }
        plan.emplace_back(&item, Exists(item.path) ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    }
    std::vector<std::wstring> paths;
    for (auto& [item, result] : plan)
        if (result == S_OK)
            paths.push_back(item->path);
    bool aborted = false;
    if (!paths.empty()) {
        HRESULT hr = RunFileOperation(FO_DELETE, paths, {}, FileOperationFlags(), aborted);
        for (auto& [item, result] : plan) {
            if (result != S_OK || !Exists(item->path))
                continue;
            // What is still there after a cancel is not tried again, and each such item is
            // reported as cancelled.
            if (aborted) {
                result = COPYENGINE_E_USER_CANCELLED;
                continue;
            }
            bool itemAborted = false;
            // One file in use can stop the whole batch; on their own, the files behind it can
            // still go, and the blocked one gets its own error.
            HRESULT itemResult = RunFileOperation(FO_DELETE, {item->path}, {}, FileOperationFlags(), itemAborted);
            aborted = itemAborted;
            if (itemAborted)
                result = COPYENGINE_E_USER_CANCELLED;
            else if (Exists(item->path))
                result = FAILED(itemResult) ? itemResult : (FAILED(hr) ? hr : E_FAIL);
        }
    }
    bool stop = aborted;
    for (auto& [item, result] : plan) {
        HRESULT post = Notify(item->sink.Get(), [&, result = result](IFileOperationProgressSink* sink) {
            // The last argument has room for the item in the recycle bin; none is looked up, so
            // sinks get null.
            return sink->PostDeleteItem(0, item->item.Get(), result, nullptr);
        });
        ItemDone(result);
        if (FAILED(post)) {
            fFirstFailure = post;
            stop = true;
            break;
        }
    }
    if (aborted || plan.size() < pOperation.items.size())
        fAborted = true;
    return !stop && plan.size() == pOperation.items.size();
}

// Goes item by item with Pre, rename and Post in turn, unlike copies and deletions. When a sink
// refuses, the earlier items are already renamed and reported, so the method can return at once.
bool FileOperationStandIn::RunRenames(QueuedOperation& pOperation)
{
    for (QueuedItem& item : pOperation.items) {
        HRESULT pre = Notify(item.sink.Get(), [&](IFileOperationProgressSink* sink) {
            return sink->PreRenameItem(0, item.item.Get(), item.newName.c_str());
        });
        if (FAILED(pre)) {
            fAborted = true;
            return false;
        }
        // Read from the path for each item, as items of one operation may come from different
        // folders.
        const std::wstring folder = ParentPath(item.path);
        DWORD sourceAttributes = 0;
        std::wstring name;
        std::wstring target;
        HRESULT result = S_OK;
        if (!Exists(item.path, &sourceAttributes))
            result = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        else if (FAILED(result = ElementNameInFolder(folder, item.newName, name)))
            result = HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
        else if (EqualsOrdinalNoCase(name, LastElement(item.path)) && name == LastElement(item.path))
            result = S_OK; // already so named
        else {
            // On a file system that ignores case, changing readme.txt to README.txt finds the file
            // itself under the new name. That is no collision, hence the second condition.
            if (Exists(JoinPath(folder, name)) && !EqualsOrdinalNoCase(name, LastElement(item.path))) {
                if (fFlags & FOF_RENAMEONCOLLISION)
                    name = NameForCollision(folder, name, IsDirectory(sourceAttributes));
                else
                    result = HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
            }
            if (SUCCEEDED(result))
                result = RenameFolderElement(folder, LastElement(item.path), name);
        }
        if (SUCCEEDED(result))
            target = JoinPath(folder, name);
        // The item stands for the new path; the one passed beside it was made for the old path.
        ComPtr<IShellItem> created = SUCCEEDED(result) ? DeferredItemForPath(target) : ComPtr<IShellItem>();
        HRESULT post = Notify(item.sink.Get(), [&](IFileOperationProgressSink* sink) {
            return sink->PostRenameItem(0, item.item.Get(), name.c_str(), result, created.Get());
        });
        ItemDone(result);
        if (FAILED(post)) {
            fFirstFailure = post;
            return false;
        }
    }
    return true;
}

namespace {

// Where the platform keeps the templates of new files: the user's, everyone's, then the system's.
std::wstring FindTemplate(const std::wstring& pName)
{
    // Searched in this order and the first match wins, so a user's template hides one of the same
    // name further down. Folders the system cannot name are passed over.
    std::vector<std::wstring> folders;
    for (REFKNOWNFOLDERID id : {FOLDERID_Templates, FOLDERID_CommonTemplates}) {
        TaskMem<wchar_t> path;
        if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, path.Put())) && path)
            folders.emplace_back(path.Get());
    }
    wchar_t windows[MAX_PATH] = L"";
    if (GetWindowsDirectoryW(windows, MAX_PATH))
        folders.push_back(JoinPath(windows, L"ShellNew"));
    for (const std::wstring& folder : folders) {
        std::wstring candidate = JoinPath(folder, pName);
        DWORD attributes = 0;
        // A folder with the template's name does not count, since the caller copies a single file.
        if (Exists(candidate, &attributes) && !IsDirectory(attributes))
            return candidate;
    }
    return {};
}

} // namespace

// Creates one folder, a copy of a template or an empty file. A failed creation is reported to the
// sinks and recorded, and the queue goes on; only a sink's refusal or failure stops it.
bool FileOperationStandIn::RunNewItem(QueuedOperation& pOperation)
{
    const bool folder = (pOperation.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    HRESULT pre = Notify(pOperation.sink.Get(), [&](IFileOperationProgressSink* sink) {
        return sink->PreNewItem(0, pOperation.destination.Get(), pOperation.name.c_str());
    });
    if (FAILED(pre)) {
        fAborted = true;
        return false;
    }
    std::wstring name;
    HRESULT result = S_OK;
    DWORD folderAttributes = 0;
    if (!Exists(pOperation.destinationPath, &folderAttributes) || !IsDirectory(folderAttributes))
        result = HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    else if (FAILED(ElementNameInFolder(pOperation.destinationPath, pOperation.name, name)))
        result = HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    else if (Exists(JoinPath(pOperation.destinationPath, name))) {
        // With the flag a second notes.txt becomes notes (2).txt; the Post call passes the name
        // really used.
        if (fFlags & FOF_RENAMEONCOLLISION)
            name = NameForCollision(pOperation.destinationPath, name, folder);
        else
            result = HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    }
    const std::wstring target = JoinPath(pOperation.destinationPath, name);
    if (SUCCEEDED(result)) {
        if (folder) {
            // Like CREATE_NEW and the last argument of CopyFileW below, this fails if the name has
            // been taken since the check above, so nothing that exists is overwritten.
            if (!CreateDirectoryW(LongPathForm(target).c_str(), nullptr))
                result = HRESULT_FROM_WIN32(GetLastError());
        } else if (!pOperation.templateName.empty()) {
            const std::wstring source = FindTemplate(pOperation.templateName);
            if (source.empty())
                result = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            else if (!CopyFileW(LongPathForm(source).c_str(), LongPathForm(target).c_str(), TRUE))
                result = HRESULT_FROM_WIN32(GetLastError());
        } else {
            DWORD attributes = pOperation.attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY);
            // The handle is only needed to create the file; its owner closes it at the end of this
            // block, before the sinks hear of the new file.
            OwnedHandle file(CreateFileW(LongPathForm(target).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         attributes ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!file)
                result = HRESULT_FROM_WIN32(GetLastError());
        }
    }
    ComPtr<IShellItem> created = SUCCEEDED(result) ? DeferredItemForPath(target) : ComPtr<IShellItem>();
    HRESULT post = Notify(pOperation.sink.Get(), [&](IFileOperationProgressSink* sink) {
        return sink->PostNewItem(0, pOperation.destination.Get(), name.c_str(),
                                 pOperation.templateName.empty() ? nullptr : pOperation.templateName.c_str(),
                                 pOperation.attributes,
                                 result, created.Get());
    });
    ItemDone(result);
    if (FAILED(post)) {
        fFirstFailure = post;
        return false;
    }
    return true;
}

// Applies a list of property changes to one item through its writable property store. Each change
// is worked out from the current value, and nothing is committed unless all of them could be set.
HRESULT ApplyChanges(IShellItem* pItem, IPropertyChangeArray* pChanges)
{
    if (!pChanges)
        return E_INVALIDARG;
    ComPtr<IPropertyStore> store;
    // Stays a failure when the item has no IShellItem2, as with a DeferredShellItem, which leads
    // to the second way of getting the store.
    HRESULT hr = E_NOTIMPL;
    if (ComPtr<IShellItem2> item2 = ComPtr<IShellItem>(pItem).As<IShellItem2>())
        hr = item2->GetPropertyStore(GPS_READWRITE, IID_IPropertyStore, store.PutVoid());
    if (FAILED(hr))
        hr = pItem->BindToHandler(nullptr, BHID_PropertyStore, IID_IPropertyStore, store.PutVoid());
    if (FAILED(hr))
        return hr;
    UINT count = 0;
    if (FAILED(hr = pChanges->GetCount(&count)))
        return hr;
    for (UINT index = 0; index < count; ++index) {
        ComPtr<IPropertyChange> change;
        if (FAILED(hr = pChanges->GetAt(index, IID_IPropertyChange, change.PutVoid())))
            return hr;
        PROPERTYKEY key{};
        if (FAILED(hr = change->GetPropertyKey(&key)))
            return hr;
        PROPVARIANT current;
        PropVariantInit(&current);
        // The result is not checked: a property without a value leaves the variant empty, and the
        // change is applied to that.
        store->GetValue(key, &current);
        PROPVARIANT changed;
        PropVariantInit(&changed);
        hr = change->ApplyToPropVariant(current, &changed);
        // Both variants may own memory and are cleared before any return, whether or not the
        // change worked.
        PropVariantClear(&current);
        if (SUCCEEDED(hr))
            hr = store->SetValue(key, changed);
        PropVariantClear(&changed);
        if (FAILED(hr))
            return hr;
    }
    // Writes all the changes at once; the early returns above leave without it.
    return store->Commit();
}

bool FileOperationStandIn::RunApplyProperties(QueuedOperation& pOperation)
{
    for (QueuedItem& item : pOperation.items) {
        // An item that does not take the changes is recorded as failed and the next one is still
        // tried.
        HRESULT result = ApplyChanges(item.item.Get(), pOperation.properties.Get());
        HRESULT post = Notify(item.sink.Get(), [&](IFileOperationProgressSink*) { return S_OK; });
        ItemDone(result);
        if (FAILED(post)) {
            fFirstFailure = post;
            return false;
        }
    }
    return true;
}

HRESULT FileOperationStandIn::RunQueue()
{
    // Takes the queue out of the object first: operations a sink adds during the run wait for the
    // next one, and a run that fails half-way is not repeated by the next call.
    std::vector<QueuedOperation> queue = std::exchange(fQueue, {});
    // Counts items, not operations. A new item has no item list and counts as 1, so copying three
    // files and creating one folder gives 4.
    fTotal = 0;
    for (const QueuedOperation& operation : queue)
        fTotal += static_cast<ULONG>(operation.kind == OperationKind::NewItem ? 1 : operation.items.size());
    fDone = 0;
    fFirstFailure = S_OK;
    fAborted = false;
    // The sinks' answers are ignored; a sink that wants to prevent the work refuses in its Pre
    // calls.
    Notify(nullptr, [](IFileOperationProgressSink* sink) { return sink->StartOperations(); });
    Progress();
    for (QueuedOperation& operation : queue) {
        bool goOn = true;
        switch (operation.kind) {
        case OperationKind::Copy:
        case OperationKind::Move:
            goOn = RunTransfers(operation);
            break;
        case OperationKind::Delete:
            goOn = RunDeletes(operation);
            break;
        case OperationKind::Rename:
            goOn = RunRenames(operation);
            break;
        case OperationKind::NewItem:
            goOn = RunNewItem(operation);
            break;
        case OperationKind::ApplyProperties:
            goOn = RunApplyProperties(operation);
            break;
        }
        if (!goOn)
            break;
    }
    // Single failures do not stop the queue, so this can be an error although later items
    // succeeded.
    HRESULT result = fFirstFailure;
    // A cancelled run is reported as the platform's engine reports it.
    if (fAborted)
        result = HRESULT_FROM_WIN32(ERROR_CANCELLED);
    // Sent after an early stop too, with the same result the caller gets, so sinks can clean up
    // here.
    Notify(nullptr, [result](IFileOperationProgressSink* sink) { return sink->FinishOperations(result); });
    return result;
}

} // namespace

// Returns the name unchanged if it is free, otherwise adds the first free number from 2:
// report.txt, then report (2).txt, then report (3).txt. The name is free only at the moment of the
// check; nothing reserves it.
std::wstring NameForCollision(const std::wstring& pFolderPath, const std::wstring& pName, bool pIsFolder)
{
    if (!Exists(JoinPath(pFolderPath, pName)))
        return pName;
    // Only the last dot of a file name counts, so archive.tar.gz gives archive.tar (2).gz. A
    // folder has no extension: v1.2 becomes v1.2 (2).
    std::size_t dot = pIsFolder ? std::wstring::npos : pName.find_last_of(L'.');
    if (dot == 0)
        dot = std::wstring::npos; // ".profile" is all stem
    const std::wstring stem = dot == std::wstring::npos ? pName : pName.substr(0, dot);
    const std::wstring extension = dot == std::wstring::npos ? std::wstring() : pName.substr(dot);
    for (unsigned number = 2;; ++number) {
        std::wstring candidate = stem + L" (" + std::to_wstring(number) + L")" + extension;
        if (!Exists(JoinPath(pFolderPath, candidate)))
            return candidate;
    }
}

ComPtr<IFileOperation> CreateFileOperationStandIn()
{
    // The returned pointer owns the only reference.
    return MakeCom<FileOperationStandIn, IFileOperation>();
}

HRESULT CreateFileOperationEngine(ComPtr<IFileOperation>& pEngine)
{
    HRESULT hr =
        CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOperation, pEngine.PutVoid());
    // Flags 0 are a valid setting that the caller replaces; an engine that cannot take them implements nothing.
    if (SUCCEEDED(hr))
        hr = pEngine->SetOperationFlags(0);
    if (IsServiceMissing(hr)) {
        // Assigning also releases the platform's object when it could be created but refused the
        // flags.
        pEngine = CreateFileOperationStandIn();
        return S_OK;
    }
    if (FAILED(hr))
        pEngine.Reset();
    // On failure the pointer is empty, so a caller never holds an engine that did not take its
    // flags.
    return hr;
}

} // namespace platform
