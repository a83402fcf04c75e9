#pragma once
// Item identifier lists: the identity of one shell item, created from a path, a special folder, a folder and
// child, a shell item or a search query; resolved lazily; compared exactly or as displayed; and answering
// names, path, relations, attributes and its special-folder identity through the shell.

#include "platform/ComObject.h"
#include "platform/Pidl.h"
#include "shell/Kiv.Shell.Types.h"

#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace navora {

class TKivItemIdList : public platform::ComObject<IMetaDataFormatter, IHasDebugInfo, IItemIdList> {
public:
    // A list handed over by the caller; who frees it is `pOwnsPointer`. Null gives an unresolved list.
    TKivItemIdList(PCUIDLIST_RELATIVE aItemIdList, TItemIdListOwnership pOwnsPointer);
    // From a path, optionally relative to a folder. With a folder or a window handle (passed to the shell
    // for log-on dialogs) the path is resolved at once, without either on first use. An empty path is This
    // PC, "\\*" Network.
    explicit TKivItemIdList(const std::wstring& pPath, IShellFolder* pShellFolder = nullptr,
                            HWND pWindowHandleForLogonDialog = nullptr);
    // The absolute list of a child of a folder object (invalid when the folder has no list).
    TKivItemIdList(IShellFolder* pShellFolder, PCUIDLIST_RELATIVE pRelativeIdList);
    // The item's list, resolved at once; a null item is an assertion failure.
    explicit TKivItemIdList(IShellItem* pShellItem);

    static IItemIdListPtr Create(PCUIDLIST_RELATIVE aItemIdList, TItemIdListOwnership pOwnsPointer);
    static IItemIdListPtr Create(const std::wstring& pPath, IShellFolder* pShellFolder = nullptr,
                                 HWND pWindowHandleForLogonDialog = nullptr);
    static IItemIdListPtr Create(IShellFolder* pShellFolder, PCUIDLIST_RELATIVE pRelativeIdList);
    static IItemIdListPtr Create(IShellItem* pShellItem);
    // A simple list for a path that need not exist.
    static IItemIdListPtr CreateSimpleIdList(const std::wstring& pPath);
    // The shared empty item: stands for an absent item; resolves to invalid.
    static IItemIdListPtr EmptyItem();

    // The special folder's list: from the process-wide cache when asked (This PC and Quick Access are never
    // cached), else new. Invalid when the system has no such folder.
    static IItemIdListPtr CreateForSpecialFolder(TKivShellFolder pSpecialFolder, bool pFromCache = true);
    // The special folder whose name (in-folder name, or folder class identifier) is `pDisplayName`
    // (case-insensitive); null when none has it.
    static IItemIdListPtr CreateForSpecialFolder(const std::wstring& pDisplayName);
    // Whether `pChildItemIdList` lies below the special folder (or is it, with pAcceptsEquals).
    static bool IsParentOf(TKivShellFolder pParentFolder, IItemIdList* pChildItemIdList, bool pAcceptsEquals);
    static bool IsNetworkPidl(IItemIdList* pFullPidl);
    // Tolerant parsing of any text: a path, a folder class identifier, or display names below a special
    // folder. Never null and never raises: what cannot be parsed is an invalid list whose Path is pPath.
    static IItemIdListPtr Parse(const std::wstring& pPath, HWND pWindowHandleForLogonDialog = nullptr,
                                bool pCompleteScan = false);
    // A search folder for `pQuery` below `pSearchScope` (see TKivSearchFolder).
    static IItemIdListPtr CreateSearchFolder(const std::wstring& pQuery, IItemIdList* pSearchScope);
    // The position in `pIdList` after skipping `pElementsToSkip` elements (stops at the terminator).
    static PCUIDLIST_RELATIVE GetElementNo(PCUIDLIST_RELATIVE pIdList, int pElementsToSkip);

    // IUnknown: IShellFolder, IStream and ISequentialStream are answered by delegation to the item.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;

    // ICommandInvokable
    void STDMETHODCALLTYPE InvokeCommand(const TShellCommand& pCommand) override;

    // IMetaDataFormatter
    std::wstring STDMETHODCALLTYPE FormatText(const TShellColumnId& pColumn) override;
    std::int64_t STDMETHODCALLTYPE FormatInt64(const TShellColumnId& pColumn) override;

    // IHasDebugInfo
    std::wstring STDMETHODCALLTYPE GetInfo(TItemIdListInfoLevel pLevel) override;

    // IItemIdList
    IItemIdListPtr STDMETHODCALLTYPE Concat(IItemIdList* pItemIdList2) override;
    IItemIdListPtr STDMETHODCALLTYPE GetStartItemIdList(int pFragments) override;
    IItemIdListPtr STDMETHODCALLTYPE GetParent() override;
    IItemIdListPtr STDMETHODCALLTYPE GetLastPart() override;
    bool STDMETHODCALLTYPE Equals(IItemIdList* pItemIdList2, TItemIdListComparison pComparison) override;
    HRESULT STDMETHODCALLTYPE CompareTo(IItemIdList* pItemIdList2, TItemIdListComparison pComparison) override;
    LPITEMIDLIST STDMETHODCALLTYPE WindowsPointer() override;
    std::wstring STDMETHODCALLTYPE Path() override;
    int STDMETHODCALLTYPE Depth() override;
    bool STDMETHODCALLTYPE IsInvalid() override;
    TKivShellFolder STDMETHODCALLTYPE SpecialFolder() override;
    bool STDMETHODCALLTYPE IsSpecialFolder(TKivShellFolder pSpecialFolderToCheck) override;
    std::wstring STDMETHODCALLTYPE DisplayName(TItemIdListDisplayNameFormat pDisplayFormat) override;
    std::wstring STDMETHODCALLTYPE Name() override;
    std::wstring STDMETHODCALLTYPE DisplayPath() override;
    IItemIdListPtr STDMETHODCALLTYPE LinkTarget() override;
    platform::ComPtr<IShellItem> STDMETHODCALLTYPE ShellItem() override;
    bool STDMETHODCALLTYPE IsParentOf(IItemIdList* pChildItemIdList, bool pAcceptsEquals,
                                      TItemIdListComparison pComparisonType) override;
    bool STDMETHODCALLTYPE IsFolder() override;
    bool STDMETHODCALLTYPE IsAbsolute() override;
    bool STDMETHODCALLTYPE IsSlow() override;
    bool STDMETHODCALLTYPE IsResolved() override;
    bool STDMETHODCALLTYPE HasAttributes(ULONG pAttributes) override;
    bool STDMETHODCALLTYPE Reload() override;
    TShellPropertyValue STDMETHODCALLTYPE GetPropertyValue(const TShellColumnId& pShellColumnId) override;
    std::wstring STDMETHODCALLTYPE GetShellInformation(const std::vector<TShellColumnId>& pSHColumns,
                                                       bool pFirstOnly) override;
    void STDMETHODCALLTYPE SetPropertyValue(const TShellColumnId& pKey, const TShellPropertyValue& pValue) override;
    IItemIdListPtr STDMETHODCALLTYPE CreateNewFolder(const std::wstring& pNewFolderName) override;
    void STDMETHODCALLTYPE Rename(const std::wstring& pNewName, HWND pWindowHandle, bool pUpdatePidl) override;

protected:
    ~TKivItemIdList() override;
    void* QueryOther(REFIID riid) override;

    // A list that is already resolved to invalid and keeps `pPath` as its path (what Parse answers when it
    // finds nothing).
    struct InvalidTag {};
    TKivItemIdList(InvalidTag, const std::wstring& pPath);
    struct SimpleTag {};
    TKivItemIdList(SimpleTag, const std::wstring& pPath);

    // Sets the list (taking ownership of `pPidl`, or the invalid mark when it is null).
    void SetResolved(platform::OwnedPidl pPidl);

private:
    friend class TKivItemIdListAccess;

    // Resolves a path to an absolute list (or one relative to `pShellFolder`); null when it does not resolve.
    static platform::OwnedPidl ResolvePath(const std::wstring& pPath, IShellFolder* pShellFolder, HWND pWindow);
    // The path as this object keeps it: a drive root keeps its delimiter, anything else loses a trailing one.
    static std::wstring StoredPathOf(const std::wstring& pPath);
    // The list as it is now (null = not resolved yet, or the invalid mark); never resolves.
    LPITEMIDLIST CurrentPointer() const noexcept { return fItemIdList.load(std::memory_order_acquire); }
    std::wstring StoredPath() const;
    void SetStoredPath(const std::wstring& pPath);
    TKivShellFolder DetermineSpecialFolder();
    bool IsDesktopList();
    std::wstring ShellDisplayName(TItemIdListDisplayNameFormat pDisplayFormat);
    std::wstring ComputePath();
    platform::ComPtr<IStream> OpenContentStream();

    std::atomic<LPITEMIDLIST> fItemIdList{nullptr};
    TItemIdListOwnership fOwnsPointer = TItemIdListOwnership::iloOwnsMemory;
    std::atomic<TKivShellFolder> fSpecialFolder{TKivShellFolder::SF_INVALID};
    // Read and written on the main thread only.
    platform::ComPtr<IShellItem> fShellItem;
    // The shell item given to the constructor; used only to resolve the list.
    platform::ComPtr<IShellItem> fSourceShellItem;
    // Guards resolution and Reload.
    std::mutex fPIDLLock;
    mutable std::mutex fPathLock;
    // "-" = not computed yet; empty = computed and none.
    std::wstring fPath = L"-";
    // Lists this object owns: the current one and those Reload replaced (kept so that pointers handed out by
    // WindowsPointer stay valid for the object's life).
    std::vector<platform::OwnedPidl> fOwnedLists;
};

// The results of a search query below a scope, as the shell's search folder shows them. Always slow.
class TKivSearchFolder : public TKivItemIdList {
public:
    // An empty (blank) query or a missing or invalid scope gives an unresolved empty list. Otherwise the
    // query is parsed by the system's query parser and handed with the scope to the shell's search-folder
    // factory, whose list this object takes; a failing call raises classlib::EOleSysError. This PC as scope
    // stands for its children that are not on the network.
    TKivSearchFolder(const std::wstring& pQuery, IItemIdList* pSearchScope);
    static IItemIdListPtr Create(const std::wstring& pQuery, IItemIdList* pSearchScope);

    const IItemIdListPtr& SearchScope() const noexcept { return fSearchScope; }
    bool STDMETHODCALLTYPE IsSlow() override;

protected:
    ~TKivSearchFolder() override = default;

private:
    IItemIdListPtr fSearchScope;
};

} // namespace navora
