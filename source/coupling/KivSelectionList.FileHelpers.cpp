// The file-system-redirection guard and the long-path file helpers.
#include <windows.h>

#include "coupling/KivSelectionList.h"

#include "classlib/Exceptions.h"
#include "shell/Kiv.Shell.PathUtils.h"

#include <atomic>

namespace navora {

namespace {

std::atomic<bool> gRedirectionSwitchedOn{false};

using Wow64DisableFn = BOOL(WINAPI*)(PVOID*);
using Wow64RevertFn = BOOL(WINAPI*)(PVOID);

// Bound by name: the functions exist only on platforms with WOW64.
struct Wow64Functions {
    Wow64DisableFn disable = nullptr;
    Wow64RevertFn revert = nullptr;
};

const Wow64Functions& Wow64() noexcept
{
    static const Wow64Functions functions = [] {
        Wow64Functions f;
        if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
            f.disable = reinterpret_cast<Wow64DisableFn>(GetProcAddress(kernel, "Wow64DisableWow64FsRedirection"));
            f.revert = reinterpret_cast<Wow64RevertFn>(GetProcAddress(kernel, "Wow64RevertWow64FsRedirection"));
        }
        if (!f.disable || !f.revert)
            f = {};
        return f;
    }();
    return functions;
}

bool IsDelimiter(wchar_t c) noexcept { return c == L'\\'; }

std::wstring WithoutTrailingDelimiter(std::wstring pPath)
{
    while (!pPath.empty() && IsDelimiter(pPath.back()))
        pPath.pop_back();
    return pPath;
}

bool StartsWithTwoDelimiters(const std::wstring& pPath) noexcept
{
    return pPath.size() >= 2 && pPath[0] == L'\\' && pPath[1] == L'\\';
}

bool StartsWithNoCase(const std::wstring& pText, std::wstring_view pPrefix) noexcept
{
    return pText.size() >= pPrefix.size() &&
           CompareStringOrdinal(pText.data(), static_cast<int>(pPrefix.size()), pPrefix.data(),
                                static_cast<int>(pPrefix.size()), TRUE) == CSTR_EQUAL;
}

// A UNC path (\\server\share...) or server (\\server): two leading delimiters, not the long-path prefix.
bool IsUncForm(const std::wstring& pPath) noexcept
{
    return StartsWithTwoDelimiters(pPath) && pPath.size() > 2 && !IsDelimiter(pPath[2]) &&
           pPath.compare(0, 4, L"\\\\?\\") != 0;
}

bool HasWildcards(const std::wstring& pPath) noexcept
{
    // The "?" of the long-path prefix is no wildcard.
    std::size_t from = TPathUtils::IsUnicodeAPICallPath(pPath) ? 4 : 0;
    return pPath.find_first_of(L"*?", from) != std::wstring::npos;
}

bool IsDriveRoot(const std::wstring& pPath) noexcept
{
    return TPathUtils::StartsWithDriveLetter(pPath) &&
           (pPath.size() == 2 || (pPath.size() == 3 && IsDelimiter(pPath[2])));
}

// Length of the root of a long-form path ("\\?\C:", "\\?\UNC\server\share", "\\?\Volume{...}"), which
// cannot be created; 0 for a relative path.
std::size_t LongFormRootLength(const std::wstring& pPath) noexcept
{
    auto partEnd = [&](std::size_t from) {
        std::size_t end = pPath.find(L'\\', from);
        return end == std::wstring::npos ? pPath.size() : end;
    };
    if (StartsWithNoCase(pPath, L"\\\\?\\UNC\\"))
        return partEnd(partEnd(8) + 1);
    if (TPathUtils::IsUnicodeAPICallPath(pPath))
        return partEnd(4);
    if (StartsWithTwoDelimiters(pPath))
        return partEnd(partEnd(2) + 1);
    if (TPathUtils::StartsWithDriveLetter(pPath))
        return 2;
    return 0;
}

DWORD AttributesOf(const std::wstring& pPath) noexcept
{
    TKivFsRedirectionGuard guard;
    return GetFileAttributesW(pPath.c_str());
}

bool IsExistingFolder(const std::wstring& pLongPath) noexcept
{
    DWORD attributes = AttributesOf(pLongPath);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ForceLongFormDirectories(const std::wstring& pLongPath)
{
    if (pLongPath.size() < 3 || pLongPath.size() <= LongFormRootLength(pLongPath) || IsExistingFolder(pLongPath))
        return true;
    std::wstring parent = TKivSelectionList::GetParentPathFromPath(pLongPath);
    parent = WithoutTrailingDelimiter(parent);
    if (parent != pLongPath && !parent.empty() && !ForceLongFormDirectories(parent))
        return false;
    TKivFsRedirectionGuard guard;
    if (CreateDirectoryW(pLongPath.c_str(), nullptr))
        return true;
    // Another thread or process may have made it meanwhile.
    return GetLastError() == ERROR_ALREADY_EXISTS && IsExistingFolder(pLongPath);
}

} // namespace

void TKivFsRedirectionGuard::SetSwitchedOn(bool pOn) noexcept { gRedirectionSwitchedOn.store(pOn); }

bool TKivFsRedirectionGuard::SwitchedOn() noexcept { return gRedirectionSwitchedOn.load(); }

TKivFsRedirectionGuard::TKivFsRedirectionGuard() noexcept
{
    if (!SwitchedOn() || !Wow64().disable)
        return;
    DWORD lastError = GetLastError();
    // Fails (and changes nothing) in a process that does not run under WOW64.
    fActive = Wow64().disable(&fOldValue) != FALSE;
    SetLastError(lastError);
}

TKivFsRedirectionGuard::~TKivFsRedirectionGuard()
{
    if (!fActive)
        return;
    DWORD lastError = GetLastError();
    Wow64().revert(fOldValue);
    SetLastError(lastError);
}

bool TKivFindHandle::FindNext(WIN32_FIND_DATAW& pFindData) const noexcept
{
    return fHandle != INVALID_HANDLE_VALUE && FindNextFileW(fHandle, &pFindData);
}

void TKivFindHandle::Close() noexcept
{
    if (fHandle != INVALID_HANDLE_VALUE) {
        DWORD lastError = GetLastError();
        FindClose(fHandle);
        SetLastError(lastError);
        fHandle = INVALID_HANDLE_VALUE;
    }
}

std::wstring TKivSelectionList::GetUnicodeAPICallPath(const std::wstring& pPath)
{
    if (TPathUtils::IsUnicodeAPICallPath(pPath))
        return WithoutTrailingDelimiter(pPath);
    if (TPathUtils::StartsWithDriveLetter(pPath))
        return WithoutTrailingDelimiter(L"\\\\?\\" + pPath);
    if (IsUncForm(pPath))
        return WithoutTrailingDelimiter(L"\\\\?\\UNC\\" + pPath.substr(2));
    return WithoutTrailingDelimiter(pPath);
}

TKivFindHandle TKivSelectionList::FindFirstFile(const std::wstring& pPath, WIN32_FIND_DATAW& pFindData)
{
    // Relative paths keep their form: the long-path prefix would make them name nothing.
    std::wstring longPath = GetUnicodeAPICallPath(pPath);
    TKivFsRedirectionGuard guard;
    return TKivFindHandle(::FindFirstFileW(longPath.c_str(), &pFindData));
}

bool TKivSelectionList::IsFile(const std::wstring& pPath)
{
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
    if (IsDriveRoot(pPath))
        return true;
    if (HasWildcards(pPath))
        return false;
    if (pPath.size() >= TPathUtils::MaxShellPath) {
        WIN32_FIND_DATAW data;
        TKivFindHandle found = FindFirstFile(pPath, data);
        return found && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    DWORD attributes = AttributesOf(pPath);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool TKivSelectionList::ForceDirectories(const std::wstring& pFullPath)
{
    if (pFullPath.empty())
        throw classlib::EInvalidOpException(L"KivForceDirectories() cannot be called with an empty path.");
    return ForceLongFormDirectories(GetUnicodeAPICallPath(pFullPath));
}

bool TKivSelectionList::CreateFile(const std::wstring& pFullPath)
{
    std::wstring longPath = GetUnicodeAPICallPath(pFullPath);
    TKivFsRedirectionGuard guard;
    HANDLE file = ::CreateFileW(longPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

bool TKivSelectionList::IsFolderToIgnore(const std::wstring& pName) { return pName == L"." || pName == L".."; }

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
