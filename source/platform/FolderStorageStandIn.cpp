/*
 * Creates, deletes, renames and invokes elements of a folder with plain Win32 and shell calls, and
 * turns their errors into HRESULTs. Creating and renaming first pass the new name through
 * ElementNameInFolder, which has GetFullPathNameW normalize it, and use just the name that comes
 * back. Names of existing elements get the IsSingleElementName check alone. The functions share no
 * state except a counter for temporary names.
 */
#include "platform/FolderStorageStandIn.h"

#include <shellapi.h>

#include <atomic>
#include <cwchar>

namespace platform {

namespace {

// A folder that ends in a delimiter gets no second one: "C:\" and "a" give "C:\a". An empty folder
// gives "\a", a path from the root of the current drive.
std::wstring Join(const std::wstring& pFolder, const std::wstring& pName)
{
    if (!pFolder.empty() && (pFolder.back() == L'\\' || pFolder.back() == L'/'))
        return pFolder + pName;
    return pFolder + L"\\" + pName;
}

// Must run directly after the failed call, before another call changes the thread's error code.
// Code 0 becomes E_FAIL because HRESULT_FROM_WIN32(0) is S_OK and would report the failure as
// success.
HRESULT LastError()
{
    DWORD code = GetLastError();
    return code ? HRESULT_FROM_WIN32(code) : E_FAIL;
}

bool Exists(const std::wstring& pPath)
{
    return GetFileAttributesW(LongPathForm(pPath).c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

bool IsSingleElementName(std::wstring_view pName) noexcept
{
    if (pName.empty() || pName == L"." || pName == L"..")
        return false;
    // A colon could address a drive or an alternate stream, and a zero would cut the name short in
    // calls that take c_str().
    return pName.find_first_of(L"\\/:") == std::wstring_view::npos && pName.find(L'\0') == std::wstring_view::npos;
}

HRESULT ElementNameInFolder(const std::wstring& pFolderPath, const std::wstring& pName, std::wstring& pResult)
{
    pResult.clear();
    if (!IsSingleElementName(pName) || pFolderPath.empty())
        return STG_E_INVALIDNAME;
    // The rules are those of ordinary paths: a folder in the long-path form is read in its ordinary form.
    std::wstring ordinaryFolder = pFolderPath;
    // The UNC prefix is tested first because it also begins with "\\?\". Dropping its 8 characters
    // turns "\\?\UNC\srv\share" into "\\srv\share".
    if (StartsWithOrdinalNoCase(ordinaryFolder, L"\\\\?\\UNC\\"))
        ordinaryFolder = L"\\\\" + ordinaryFolder.substr(8);
    else if (IsLongPathForm(ordinaryFolder))
        ordinaryFolder.erase(0, 4);
    auto fullPath = [](const std::wstring& path) {
        DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
        if (size == 0)
            return std::wstring();
        std::wstring full(size, L'\0');
        DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
        // The first call's size counts the closing zero, the second call's length does not, so
        // success means length < size. A length that no longer fits gives an empty string, which
        // the caller refuses.
        full.resize(length < size ? length : 0);
        return full;
    };
    std::wstring folder = fullPath(ordinaryFolder);
    std::wstring element = fullPath(Join(ordinaryFolder, pName));
    if (folder.empty() || element.empty())
        return STG_E_INVALIDNAME;
    if (folder.back() != L'\\')
        folder += L'\\';
    // A device name comes back as "\\.\CON"; a name of dots and blanks comes back as the folder itself.
    if (element.size() <= folder.size() || element.compare(0, folder.size(), folder) != 0)
        return STG_E_INVALIDNAME;
    // For folder "C:\Data" and name "a. " the element is "C:\Data\a"; the folder with its
    // delimiter has 8 characters, which leaves "a".
    std::wstring name = element.substr(folder.size());
    if (!IsSingleElementName(name))
        return STG_E_INVALIDNAME;
    pResult = std::move(name);
    return S_OK;
}

HRESULT CreateFolderElement(const std::wstring& pFolderPath, const std::wstring& pName)
{
    std::wstring name;
    if (HRESULT hr = ElementNameInFolder(pFolderPath, pName, name); FAILED(hr))
        return hr;
    std::wstring path = Join(pFolderPath, name);
    // Existence is not tested beforehand: CreateDirectoryW itself fails when the name is taken, so
    // no other program can slip in between a test and the creation.
    if (CreateDirectoryW(LongPathForm(path).c_str(), nullptr))
        return S_OK;
    DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
        return STG_E_FILEALREADYEXISTS;
    return code ? HRESULT_FROM_WIN32(code) : E_FAIL;
}

HRESULT DestroyFolderElement(const std::wstring& pFolderPath, const std::wstring& pName)
{
    if (!IsSingleElementName(pName))
        return STG_E_INVALIDNAME;
    std::wstring path = Join(pFolderPath, pName);
    if (!Exists(path))
        return STG_E_FILENOTFOUND;
    // The file operation takes a list closed by two zeros; without FOF_ALLOWUNDO it deletes permanently.
    std::wstring from = path;
    from.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_SILENT | FOF_NOERRORUI;
    int result = SHFileOperationW(&operation);
    if (result != 0)
        return HRESULT_FROM_WIN32(static_cast<DWORD>(result));
    // A zero result alone does not prove the deletion, so an element that is still there is
    // reported as E_ABORT.
    if (operation.fAnyOperationsAborted || Exists(path))
        return E_ABORT;
    return S_OK;
}

HRESULT RenameFolderElement(const std::wstring& pFolderPath, const std::wstring& pOldName,
                            const std::wstring& pNewName)
{
    // The old name is taken as it is: it addresses an element that exists, whatever its spelling.
    std::wstring newName;
    if (!IsSingleElementName(pOldName))
        return STG_E_INVALIDNAME;
    if (HRESULT hr = ElementNameInFolder(pFolderPath, pNewName, newName); FAILED(hr))
        return hr;
    std::wstring from = LongPathForm(Join(pFolderPath, pOldName));
    std::wstring to = LongPathForm(Join(pFolderPath, newName));
    // Compared after normalization: renaming "a" to "a." gives newName "a", so nothing is moved
    // and only the element's existence decides the result.
    if (pOldName == newName)
        return Exists(from) ? S_OK : STG_E_FILENOTFOUND;
    bool caseOnly = EqualsOrdinalNoCase(pOldName, newName);
    if (!caseOnly) {
        // Without MOVEFILE_REPLACE_EXISTING the move fails on a taken name instead of overwriting
        // that element.
        if (MoveFileExW(from.c_str(), to.c_str(), 0))
            return S_OK;
        DWORD code = GetLastError();
        return (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) ? STG_E_FILEALREADYEXISTS : LastError();
    }
    // Case only: first to a name that cannot exist yet, then to the new spelling.
    static std::atomic<unsigned> counter{0};
    wchar_t suffix[48];
    // The process id keeps processes apart and the counter keeps calls within one process apart,
    // also when they run on several threads.
    std::swprintf(suffix, 48, L".rename-%lu-%u.tmp", GetCurrentProcessId(), ++counter);
    std::wstring temporary = LongPathForm(Join(pFolderPath, pOldName + suffix));
    if (!MoveFileExW(from.c_str(), temporary.c_str(), 0))
        return LastError();
    if (MoveFileExW(temporary.c_str(), to.c_str(), 0))
        return S_OK;
    // Read before the move back, which can overwrite the thread's error code.
    HRESULT failure = LastError();
    MoveFileExW(temporary.c_str(), from.c_str(), 0); // put the old name back
    return failure;
}

HRESULT InvokeVerbOnIdList(PCIDLIST_ABSOLUTE pItem, HWND pOwner, const wchar_t* pVerb, const wchar_t* pDirectory,
                           int pShow)
{
    if (!pItem)
        return E_INVALIDARG;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // SEE_MASK_FLAG_NO_UI suppresses the shell's error box, so a failure reaches the caller
    // through the HRESULT.
    info.fMask = SEE_MASK_INVOKEIDLIST | SEE_MASK_FLAG_NO_UI;
    info.hwnd = pOwner;
    info.lpVerb = pVerb;
    info.lpIDList = const_cast<LPITEMIDLIST>(pItem);
    info.lpDirectory = pDirectory;
    info.nShow = pShow;
    if (ShellExecuteExW(&info))
        return S_OK;
    return LastError();
}

} // namespace platform
