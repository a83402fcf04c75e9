#pragma once
// The pack's path list, its long-path file helpers, the file-system-redirection guard they run in, and
// the builder of double-zero-terminated path lists.
//
// <windows.h> comes first: FindFirstFile and CreateFile are macros under UNICODE, and every declaration
// and use of the members of that name must see the same macro.

#include <windows.h>

#include "classlib/Classes.h"
#include "platform/FileSystem.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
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

// The long-path file helpers, callable without an instance. Each runs its file-system calls inside the
// file-system-redirection guard.
class TKivSelectionList {
public:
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
};

} // namespace navora
