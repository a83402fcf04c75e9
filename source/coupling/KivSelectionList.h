#pragma once
// The pack's path list, its long-path file helpers, the file-system-redirection guard they run in, the
// builder of double-zero-terminated path lists, and the selection list behind the check boxes of the
// shell controls.
//
// <windows.h> comes first: FindFirstFile and CreateFile are macros under UNICODE, and every declaration
// and use of the members of that name must see the same macro.

#include <windows.h>

#include "classlib/Classes.h"
#include "platform/FileSystem.h"
#include "shell/Kiv.Shell.Controls.Types.h"
#include "shell/Kiv.Shell.Types.h"
#include "threading/Kiv.Threading.h"
#include "threading/KivWorkItems.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace navora {

// The file-system-redirection guard and the owner of a find handle are the platform's (FileSystem.h),
// under the names the pack's users know.
using TKivFsRedirectionGuard = platform::FsRedirectionGuard;
using TKivFindHandle = platform::FindHandle;

// A growing buffer of zero-terminated strings, e.g. the double-zero-terminated path list the platform's
// file operations take. The buffer grows in steps of AllocBy bytes.
class TWideStringBuilder {
public:
    static constexpr std::size_t AllocBy = 1048576;

    // Appends `s` and its terminating zero; the zero counts as content (and the next string follows it)
    // when IncludeTrailingZeroCharacter is set.
    void Append(std::wstring_view s);
    // Every string, then an empty one: with IncludeTrailingZeroCharacter the double-zero-terminated list.
    template <class Range>
    void AppendAll(const Range& pStrings)
    {
        for (const auto& s : pStrings)
            Append(s);
        Append(std::wstring_view());
    }

    bool IncludeTrailingZeroCharacter() const noexcept { return fIncludeTrailingZeroCharacter; }
    void SetIncludeTrailingZeroCharacter(bool pValue) noexcept { fIncludeTrailingZeroCharacter = pValue; }
    // The text; never null (an empty builder gives an empty zero-terminated text).
    const wchar_t* StringPointer() const noexcept;
    // Characters used, in bytes.
    std::size_t Size() const noexcept { return fLength * sizeof(wchar_t); }
    // Bytes allocated.
    std::size_t Allocated() const noexcept { return fString.size() * sizeof(wchar_t); }

private:
    std::size_t fLength = 0;
    std::vector<wchar_t> fString;
    bool fIncludeTrailingZeroCharacter = false;
};

using TKivPathListOperation = std::function<void(const std::wstring& aPath, int Index)>;

// A sorted, case-insensitive list of file-system paths without duplicates (delimiter ";", strict), kept
// in a normal form: drive roots with their trailing delimiter ("C:\"), every other path without it. A
// leading "-" (an excluded entry) stays in front of the normalised path.
class TKivPathList : public classlib::TStringList {
public:
    TKivPathList();
    explicit TKivPathList(const classlib::TStrings& CopyFrom);
    // The paths of a ";"-delimited text.
    explicit TKivPathList(const std::wstring& InitialValue);
    ~TKivPathList() override;

    // Normalises, then inserts when AcceptPath agrees; the index of the path, or -1 when it was not taken.
    int AddObject(const std::wstring& S, classlib::TObject* AObject) override;
    // Adds the entries pFromIndex..pToIndex (-1: to the end) of pSource in one update.
    void AddRange(const classlib::TStrings& pSource, int pFromIndex = 0, int pToIndex = -1);
    int IndexOfPath(const std::wstring& pPath) const;
    bool ContainsPath(const std::wstring& pPath) const { return IndexOfPath(pPath) >= 0; }
    // Removes the path; true when it was there.
    bool Remove(const std::wstring& pPath);
    // Removes every path; true when each was there.
    bool Remove(const classlib::TStrings& pPaths);
    void Delete(int Index) override;
    void Put(int Index, const std::wstring& S) override;
    // Whether every entry lies below aPath.
    bool AllItemsSubpathOf(const std::wstring& aPath) const;

    // All paths, each followed by a zero character, and a final zero (the form the platform's file
    // operations take); valid until the list changes.
    const wchar_t* StringPointer();

    bool CheckIfExists() const noexcept { return fCheckIfExists; }
    void SetCheckIfExists(bool pValue) noexcept { fCheckIfExists = pValue; }
    // Whether a network path was ever added; stays true once it is.
    bool ContainsNetworkPath() const noexcept { return fContainsNetworkPath; }
    TKivPathListOperation OnAdd;
    TKivPathListOperation OnRemove;

    // Normal form of a path as the list keeps it.
    virtual std::wstring NormalizePath(const std::wstring& pText) const;
    // Whether the (normalised) path may be added: unless CheckIfExists is set, always.
    virtual bool AcceptPath(const std::wstring& pPath) const;

    // The file part of the path (after the last "\", "/" or ":"); pFilePath receives the rest with
    // that delimiter.
    static std::wstring SplitPath(const std::wstring& pFullPath, std::wstring& pFilePath);
    // The non-empty parts of the path.
    static std::unique_ptr<classlib::TStringList> SplitPathByDelimiter(const std::wstring& pFullPath,
                                                                       wchar_t pDelimiter = L'\\');
    static bool StartsWithDriveLetter(const std::wstring& pPath);
    // \\server\share... or \\?\UNC\...
    static bool IsUNCPath(const std::wstring& pPath);
    // \\server alone, without wildcards.
    static bool IsUncServer(const std::wstring& pPath);
    static bool IsUSBDevicePath(const std::wstring& pPath);
    // "::{" - a folder named by its class identifier.
    static bool IsFolderClassId(const std::wstring& pPath);
    static bool IsSubPathOf(const std::wstring& p_SuperiorPath, const std::wstring& p_PossibleSubPath);
    // Fewer than two paths, or all on the same drive.
    static bool ShareSameRoot(const classlib::TStrings& pPaths);
    // The target path of a shell link, or empty.
    static std::wstring GetShortcutTarget(const std::wstring& filepath);
    // In a 32-bit process on 64-bit Windows: a missing path under the 32-bit program-files folder that
    // exists under the 64-bit one is changed to the latter. Elsewhere nothing happens.
    static void AdaptPathOnWow64Systems(std::wstring& pFullPath);

protected:
    virtual void DoAdd(const std::wstring& pPath, int pIndex);
    virtual void DoRemove(const std::wstring& pPath, int pIndex);
    void Changed() override;
    void InsertItem(int Index, const std::wstring& S, classlib::TObject* AObject) override;

    // Events fire only while this is 0 or less.
    int fSkipEvents = 0;

private:
    void Setup();

    std::unique_ptr<TWideStringBuilder> fWideStringBuilder;
    bool fCheckIfExists = false;
    bool fContainsNetworkPath = false;
};

class TKivBaseSelectionList;
class TKivSelectionEntries;
class TKivSelectedFilesWalk;

using TInvalidPathEvent = std::function<void(TKivBaseSelectionList* Sender, const std::wstring& Path)>;

// A lock that many readers share and one writer holds alone. The writing thread may take it again, for
// reading or writing (a change handler that asks for a state); a reader must not ask to write.
class TKivReadWriteLock {
public:
    void BeginRead();
    void EndRead();
    void BeginWrite();
    void EndWrite();

private:
    std::shared_mutex fMutex;
    std::atomic<DWORD> fWriter{0};
    int fWriteDepth = 0; // touched by the writing thread only
};

// The model behind check boxes: a compact list of selected entries ("folder\*" selects a folder with
// everything below it, any other entry one file) and the totals of what they select.
class TKivBaseSelectionList : public classlib::TComponent {
public:
    explicit TKivBaseSelectionList(classlib::TComponent* aOwner);
    ~TKivBaseSelectionList() override;

    // A copy of the entries, in the order they were made.
    std::unique_ptr<classlib::TStringList> Paths() const;
    // Replaces every entry, adding the new ones through AddPathToSelection.
    virtual void SetPaths(const classlib::TStrings& pValue);
    virtual TKivSelectionState GetSelectionState(const std::wstring& pPath, bool& pIsSubItem);
    // Called after every change of the entries; an empty path stands for all of them.
    virtual void SelectionListChanged(const std::wstring& pPath);
    virtual std::wstring CompletePathSelected(const std::wstring& sFQPath);
    virtual void AddPathToSelection(const std::wstring& sFQPath) { }
    virtual void RemovePathFromSelection(const std::wstring& sFQPath) { }
    virtual void Clear();

    int Count() const;
    // The entry at Index; empty out of range.
    std::wstring GetListItem(int Index) const;
    // Totals of the selected files and folders (a negative total reads as 0).
    std::int64_t Size() const noexcept;
    int FileCount() const noexcept;
    int FolderCount() const noexcept;
    classlib::TComponent* Parent() const noexcept { return fParent; }

    TInvalidPathEvent OnInvalidPath;
    classlib::TNotifyEvent OnChange;
    classlib::TNotifyEvent OnCompletedCalculateFiles;

protected:
    virtual void DoInvalidPath(const std::wstring& pPath);
    virtual void DoChange();
    virtual void DoCompletedCalculateFiles();

    // A scoped hold of the lock.
    class ReadLocked {
    public:
        explicit ReadLocked(TKivReadWriteLock& pLock) : fLock(pLock) { fLock.BeginRead(); }
        ~ReadLocked() { fLock.EndRead(); }
        ReadLocked(const ReadLocked&) = delete;
        ReadLocked& operator=(const ReadLocked&) = delete;

    private:
        TKivReadWriteLock& fLock;
    };
    class WriteLocked {
    public:
        explicit WriteLocked(TKivReadWriteLock& pLock) : fLock(pLock) { fLock.BeginWrite(); }
        ~WriteLocked() { fLock.EndWrite(); }
        WriteLocked(const WriteLocked&) = delete;
        WriteLocked& operator=(const WriteLocked&) = delete;

    private:
        TKivReadWriteLock& fLock;
    };

    std::unique_ptr<TKivSelectionEntries> fList;
    classlib::TComponent* fParent;
    mutable TKivReadWriteLock fLockObj;
    // Changed on the main thread only; atomic so that pool threads may read them.
    std::atomic<std::int64_t> FSize{0};
    std::atomic<int> FFileCount{0};
    std::atomic<int> FFolderCount{0};
};

// A stack of find handles, one per open folder level of the walk over the selected files; CurrentPath is
// the folder of the top handle with a trailing delimiter.
class TKivStack {
public:
    // An invalid handle is ignored.
    void Push(TKivFindHandle Handle, const WIN32_FIND_DATAW& pFirst, const std::wstring& Path);
    // Drops the top handle.
    void Pop();
    // The next entry of the top handle (its first one comes from the find-first); false at its end or when
    // the stack is empty.
    bool NextOfTop(WIN32_FIND_DATAW& pData);
    bool Empty() const noexcept { return fLevels.empty(); }
    const std::wstring& CurrentPath() const noexcept { return fCurrentPath; }

private:
    struct Level {
        TKivFindHandle Handle;
        WIN32_FIND_DATAW First;
        bool FirstPending = true;
        std::size_t PathLength = 0;
    };
    std::vector<Level> fLevels;
    std::wstring fCurrentPath;
};

class TKivShellLink;

// The selection list, and the long-path file helpers of the pack (class functions, callable without an
// instance). Entries are changed on the main thread; state queries may come from any thread (the check
// box work items read on pool threads).
class TKivSelectionList : public TKivBaseSelectionList {
public:
    explicit TKivSelectionList(classlib::TComponent* aOwner);
    ~TKivSelectionList() override;
    // A new list with the same owner (which frees it; without one the caller does), the same entries
    // copied as they are and the same FollowReparsePoint, HandleShellLinks and CalculateSelectedFiles.
    static TKivSelectionList* CreateCopy(const TKivSelectionList& aSelectionList);

    TKivSelectionState IsPathSelected(const std::wstring& Path);
    // Null is disabled; the Network folder is grayed when a network path is selected, the Computer folder
    // when a local path is; any other item is judged by its path.
    TKivSelectionState IsPIDLSelected(IItemIdList* PIDL, bool& bIsSubItemOf);
    static TKivSelectionState BoolToSelectionState(bool pValue) noexcept;
    TKivSelectionState GetSelectionState(const std::wstring& pPath, bool& pIsSubItem) override;

    void AddPathToSelection(const std::wstring& sFQPath) override;
    void AddPIDLToSelection(IItemIdList* PIDL);
    void RemovePathFromSelection(const std::wstring& sFQPath) override;
    void RemovePIDLFromSelection(IItemIdList* PIDL);
    void Clear() override;
    // Entries at or below pOldPath move to pNewPath.
    virtual void PathWasRenamed(const std::wstring& pOldPath, const std::wstring& pNewPath);
    void BeginUpdate();
    void EndUpdate();
    void SetPaths(const classlib::TStrings& pValue) override;
    void SelectionListChanged(const std::wstring& pPath) override;

    // The highest folder that the path completes (all of whose contents are selected), else the path.
    std::wstring CompletePathSelected(const std::wstring& sFQPath) override;
    IItemIdListPtr CompletePIDLSelected(IItemIdList* PIDL);

    // The next selected file, empty at the end (the call after that starts again).
    std::wstring FindNext();
    void ResetFindNext();
    // Every selected file; FindNext's place is kept.
    std::unique_ptr<TKivPathList> GetListOfAllFiles();
    // The entries, one per line.
    std::wstring ToString() const;

    // Writes one key with an empty value per entry into the section, which is emptied first. An entry
    // that an INI file cannot hold as a key (it would read back as something else) is left out.
    void SaveToIniFile(const std::wstring& sFileName, const std::wstring& pSection);
    // Replaces the entries by the key names of the section; a missing file or section gives none.
    void LoadFromIniFile(const std::wstring& sFileName, const std::wstring& pSection);
    void Assign(const classlib::TPersistent& Source) override;

    bool HandleShellLinks() const noexcept { return fHandleShellLinks; }
    void SetHandleShellLinks(bool pValue) noexcept { fHandleShellLinks = pValue; }
    bool CalculateSelectedFiles() const noexcept { return fCalculateSelectedFiles; }
    void SetCalculateSelectedFiles(bool pValue) noexcept { fCalculateSelectedFiles = pValue; }
    bool FollowReparsePoint() const noexcept { return fFollowReparsePoint; }
    void SetFollowReparsePoint(bool pValue) noexcept { fFollowReparsePoint = pValue; }
    bool RemoveInvalidPaths() const noexcept { return fRemoveInvalidPaths; }
    void SetRemoveInvalidPaths(bool pValue) noexcept { fRemoveInvalidPaths = pValue; }
    // More than one entry, and some entry on another drive (or server and share) than the first.
    bool DifferentDrives() const;
    bool IsLocalPathSelected() const;
    bool IsUNCPathSelected() const;

    // The link that owns the list: its controls' check boxes follow the list's changes.
    void TakeOwnership(TKivShellLink* pLink);

    // "\\?\" + path for a drive path, "\\?\UNC\" + the rest for a UNC path or server, a "\\?\" path as it
    // is, anything else unchanged; always without a trailing delimiter.
    static std::wstring GetUnicodeAPICallPath(const std::wstring& pPath);
    // The platform's find-first on the long form of the path, preserving the error code it set.
    static TKivFindHandle FindFirstFile(const std::wstring& pPath, WIN32_FIND_DATAW& pFindData);
    // Found, and not a folder. A path with wildcards names no single item and is never a file.
    static bool IsFile(const std::wstring& pPath);
    // Empty is false; a drive root is true; long paths are tested by find-first, shorter ones by their
    // attributes. A path with wildcards is never a folder.
    static bool IsFolder(const std::wstring& pPath);
    // Creates the folder and every missing parent. Raises classlib::EInvalidOpException for an empty path;
    // true on success or when nothing had to be made.
    static bool ForceDirectories(const std::wstring& pFullPath);
    // Creates (or truncates) the file and closes it; true on success.
    static bool CreateFile(const std::wstring& pFullPath);
    // "." or "..".
    static bool IsFolderToIgnore(const std::wstring& pName);
    // The folder part of the path after removing a trailing delimiter ("C:\a\b\" gives "C:\a"; the parent
    // of "C:\a" is "C:\").
    static std::wstring GetParentPathFromPath(const std::wstring& pPath);

protected:
    // Replaces the child entries of the folders from `pFolder` upward by entries for their other children
    // while the parent is checked; the topmost folder whose entry must go.
    virtual std::wstring ExpandSelection(const std::wstring& pFolder, const std::wstring& pExcluded,
                                         int& pExpandedFolders);
    // False for text that is no absolute path, and for a path that names nothing; an existing folder
    // becomes "folder\*".
    virtual bool NormalizeSelectionPath(std::wstring& pPath);
    virtual bool IsCoveredBySelection(const std::wstring& pPath) const;
    virtual TKivSelectionState GetPathState(const std::wstring& pPath, bool& pIsSubItem) const;
    virtual void RemoveSubPaths(const std::wstring& pPath);
    virtual bool AreAllChildrenSelected(const std::wstring& pPath);
    virtual std::wstring FindCompleteFolder(const std::wstring& pFolder, const std::wstring& pItem);
    // Starts the background total of a folder (or adds a file's at once); factor -1 subtracts.
    virtual void PerformSizeCalculation(const std::wstring& pPath, bool pSubtract);
    void ResetSizeCalculation();
    // The attributes of a folder's entry as the selection's walks see them; the place where a test can
    // make an entry a reparse point that the platform cannot create.
    virtual DWORD EntryAttributes(const std::wstring& pFolder, const WIN32_FIND_DATAW& pData) const;

private:
    class BulkChange;
    struct PathData;
    bool Normalize(std::wstring& pPath, PathData& pData, bool& pWellFormed) const;
    bool IsFolderShortcut(const std::wstring& pPath) const;
    std::wstring ResolveFolderShortcut(const std::wstring& pPath) const;
    void AddEntry(const std::wstring& pEntry);
    void DeleteEntry(int pIndex, bool pSubtract);
    void AddToTotals(std::int64_t pSize, int pFiles, int pFolders);
    // Whether the folder might have every child selected: as many of its children have entries at or below
    // them (plus pChildrenSelectedBesides, children taken as selected without one) as it has children. A
    // cheap test before the enumeration that decides.
    bool MayBeComplete(const std::wstring& pFolder, int pChildrenSelectedBesides);
    int ChildCount(const std::wstring& pFolder);

    std::unique_ptr<TKivSelectedFilesWalk> fWalk;
    std::atomic<int> fIsUpdating{0};
    bool fHandleShellLinks = true;
    bool fCalculateSelectedFiles = true;
    bool fFollowReparsePoint = false;
    bool fRemoveInvalidPaths = true;
    bool fDestroying = false;
    CancellationToken fCancellationToken;
    std::shared_ptr<TSelectionListLifetime> fLifetime = std::make_shared<TSelectionListLifetime>();

public:
    // Held by the work items that read the list on the pool (TCheckBoxWorkItem).
    const std::shared_ptr<TSelectionListLifetime>& Lifetime() const noexcept { return fLifetime; }

private:
    struct ChildCountEntry {
        FILETIME LastWrite;
        int Count;
    };
    std::unordered_map<std::wstring, ChildCountEntry> fChildCounts;
};

} // namespace navora
