// The long-path file helpers.
#include <windows.h>

#include "coupling/KivSelectionList.h"
#include "coupling/KivSelectionList.Entries.h"

#include "classlib/Exceptions.h"
#include "platform/PathText.h"
#include "shell/Kiv.Shell.PathUtils.h"

namespace navora {

namespace {

bool IsDelimiter(wchar_t c) noexcept { return c == L'\\'; }

bool StartsWithTwoDelimiters(const std::wstring& pPath) noexcept
{
    return pPath.size() >= 2 && pPath[0] == L'\\' && pPath[1] == L'\\';
}

bool HasWildcards(const std::wstring& pPath) noexcept
{
    // The "?" of the long-path prefix is no wildcard.
    std::size_t from = platform::IsLongPathForm(pPath) ? 4 : 0;
    return pPath.find_first_of(L"*?", from) != std::wstring::npos;
}

bool IsDriveRoot(const std::wstring& pPath) noexcept
{
    return platform::StartsWithDriveLetter(pPath) &&
           (pPath.size() == 2 || (pPath.size() == 3 && IsDelimiter(pPath[2])));
}

// Length of the root of a long-form path ("\\?\C:", "\\?\UNC\server\share", "\\?\Volume{...}"), which
// cannot be created; 0 for a relative path.
std::size_t LongFormRootLength(const std::wstring& pPath) noexcept
{
    // Index of the next backslash from a position, or the path's length if there is none, so a
    // root with nothing after it spans the whole path.
    auto partEnd = [&](std::size_t from) {
        std::size_t end = pPath.find(L'\\', from);
        return end == std::wstring::npos ? pPath.size() : end;
    };
    // Must come before the general long-form test, which would stop after "UNC". The prefix has 8
    // characters: in "\\?\UNC\srv\shr\a" the server ends at 11 and the share at 15, so the root
    // length is 15.
    if (platform::StartsWithOrdinalNoCase(pPath, L"\\\\?\\UNC\\"))
        return partEnd(partEnd(8) + 1);
    if (platform::IsLongPathForm(pPath))
        return partEnd(4);
    if (StartsWithTwoDelimiters(pPath))
        return partEnd(partEnd(2) + 1);
    if (platform::StartsWithDriveLetter(pPath))
        return 2;
    return 0;
}

DWORD AttributesOf(const std::wstring& pPath) noexcept
{
    TKivFsRedirectionGuard guard;
    return GetFileAttributesW(pPath.c_str());
}

// INVALID_FILE_ATTRIBUTES has every bit set, so the directory bit alone would make a missing path
// look like a folder.
bool IsExistingFolder(const std::wstring& pLongPath) noexcept
{
    DWORD attributes = AttributesOf(pLongPath);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Recurses up to the first existing folder or the root, then creates the levels on the way back.
// For "\\?\C:\a\b" on an empty drive it climbs to "\\?\C:", whose 6 characters are all root, then
// makes a and then b.
bool ForceLongFormDirectories(const std::wstring& pLongPath)
{
    if (pLongPath.size() < 3 || pLongPath.size() <= LongFormRootLength(pLongPath) || IsExistingFolder(pLongPath))
        return true;
    std::wstring parent = TKivSelectionList::GetParentPathFromPath(pLongPath);
    // Turns the parent "\\?\C:\" into "\\?\C:", the length LongFormRootLength gives, so the
    // recursion ends there.
    parent = WithoutTrailingDelimiter(parent);
    // A parent equal to the path would recurse forever; an empty one means a relative first level,
    // which is created directly.
    if (parent != pLongPath && !parent.empty() && !ForceLongFormDirectories(parent))
        return false;
    // Taken after the recursion, so a level holds its guard only around its own creation.
    TKivFsRedirectionGuard guard;
    if (CreateDirectoryW(pLongPath.c_str(), nullptr))
        return true;
    // Another thread or process may have made it meanwhile.
    return GetLastError() == ERROR_ALREADY_EXISTS && IsExistingFolder(pLongPath);
}

} // namespace

std::wstring TKivSelectionList::GetUnicodeAPICallPath(const std::wstring& pPath)
{
    return platform::LongPathForm(pPath);
}

TKivFindHandle TKivSelectionList::FindFirstFile(const std::wstring& pPath, WIN32_FIND_DATAW& pFindData)
{
    return platform::FindFirst(pPath, pFindData);
}

bool TKivSelectionList::IsFile(const std::wstring& pPath)
{
    // The search below would accept a pattern and report on whichever entry matched first.
    if (pPath.empty() || HasWildcards(pPath))
        return false;
    WIN32_FIND_DATAW data;
    TKivFindHandle found = FindFirstFile(pPath, data);
    return found && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool TKivSelectionList::IsFolder(const std::wstring& pPath)
{
    if (pPath.empty())
        return false;
    // Answered without touching the disk, so a drive letter with no drive behind it is a folder
    // here too.
    if (IsDriveRoot(pPath))
        return true;
    if (HasWildcards(pPath))
        return false;
    // The plain attribute query below passes the path as it is, and the platform limits the length
    // of such paths by default.
    if (pPath.size() >= TPathUtils::MaxShellPath) {
        WIN32_FIND_DATAW data;
        TKivFindHandle found = FindFirstFile(pPath, data);
        return found && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    DWORD attributes = AttributesOf(pPath);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The path is converted once here, so the recursion works on the converted form throughout. An
// empty path throws instead of returning false.
bool TKivSelectionList::ForceDirectories(const std::wstring& pFullPath)
{
    if (pFullPath.empty())
        throw classlib::EInvalidOpException(L"KivForceDirectories() cannot be called with an empty path.");
    return ForceLongFormDirectories(GetUnicodeAPICallPath(pFullPath));
}

// An existing file is emptied, and missing parent folders are not created. The handle closes on
// return.
bool TKivSelectionList::CreateFile(const std::wstring& pFullPath)
{
    std::wstring longPath = GetUnicodeAPICallPath(pFullPath);
    TKivFsRedirectionGuard guard;
    platform::UniqueHandle file(::CreateFileW(longPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file);
}

bool TKivSelectionList::IsFolderToIgnore(const std::wstring& pName) { return pName == L"." || pName == L".."; }

// Trailing backslashes are ignored: "C:\a\b\" gives "C:\a". A bare name has no parent and gives an
// empty string.
std::wstring TKivSelectionList::GetParentPathFromPath(const std::wstring& pPath)
{
    std::wstring path = WithoutTrailingDelimiter(pPath);
    std::size_t last = path.find_last_of(L"\\:");
    if (last == std::wstring::npos)
        return {};
    // The delimiter after a drive stays: the parent of "C:\a" is the root "C:\".
    if (path[last] == L':' || (last > 0 && path[last - 1] == L':'))
        return path.substr(0, last + 1);
    return path.substr(0, last);
}

} // namespace navora
