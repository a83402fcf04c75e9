// The drop target that stands in for a file-system folder's own where that takes nothing.
#include "platform/FolderDropStandIn.h"

#include "platform/ComObject.h"
#include "platform/PathText.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>

namespace platform {

namespace {

std::wstring WithDelimiter(std::wstring pPath)
{
    if (pPath.empty() || pPath.back() != L'\\')
        pPath.push_back(L'\\');
    return pPath;
}

// "C:" or "\\server" of a path.
std::wstring RootOf(const std::wstring& pPath)
{
    if (pPath.size() >= 2 && pPath[1] == L':')
        return pPath.substr(0, 2);
    return pPath.substr(0, pPath.find(L'\\', 2));
}

// The platform's file operation on pFiles into pFolder (a copy numbers nothing and asks before replacing a
// file); true when it reports that all went.
bool RunFileOperation(UINT pFunction, const std::vector<std::wstring>& pFiles, const std::wstring& pFolder)
{
    std::wstring from;
    for (const std::wstring& file : pFiles) {
        from += file;
        from.push_back(L'\0');
    }
    from.push_back(L'\0');
    std::wstring to = pFolder;
    to.push_back(L'\0');
    to.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = pFunction;
    operation.pFrom = from.c_str();
    operation.pTo = to.c_str();
    operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMMKDIR;
    return SHFileOperationW(&operation) == 0 && !operation.fAnyOperationsAborted;
}

// The platform's file operation moves one folder to another volume, which MoveFileExW cannot.
bool MoveFolderAcrossVolumes(const std::wstring& pFolder, const std::wstring& pFile)
{
    if (!RunFileOperation(FO_MOVE, {pFile}, pFolder))
        return false;
    // Wine's answers success and leaves the folder where it was: only a folder that arrived and left went.
    const std::wstring target = WithDelimiter(pFolder) + pFile.substr(pFile.find_last_of(L'\\') + 1);
    return GetFileAttributesW(LongPathForm(target).c_str()) != INVALID_FILE_ATTRIBUTES &&
           GetFileAttributesW(LongPathForm(pFile).c_str()) == INVALID_FILE_ATTRIBUTES;
}

// Each file is moved under its own name (across volumes by copying); a name taken in the folder is left
// where it is, never replaced. (Wine's file operation cancelled moves out of a folder a view watched: it
// serves only for a folder going to another volume.)
bool MoveFiles(const std::wstring& pFolder, const std::vector<std::wstring>& pFiles)
{
    bool all = true;
    const std::wstring folder = WithDelimiter(pFolder);
    for (const std::wstring& file : pFiles) {
        const std::wstring target = LongPathForm(folder + file.substr(file.find_last_of(L'\\') + 1));
        if (MoveFileExW(LongPathForm(file).c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED))
            continue;
        // A folder to another volume fails as not the same device (under Wine as access denied).
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(LongPathForm(file).c_str());
        const bool folderAcross = (error == ERROR_NOT_SAME_DEVICE || error == ERROR_ACCESS_DENIED) &&
                                  attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        if (!folderAcross || GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES ||
            !MoveFolderAcrossVolumes(pFolder, file))
            all = false;
    }
    return all;
}

class TFolderDropStandIn : public ComObject<IDropTarget> {
public:
    TFolderDropStandIn(std::wstring pFolder, std::vector<std::wstring> pFiles)
        : fFolder(std::move(pFolder)), fFiles(std::move(pFiles))
    {
    }

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD grfKeyState, POINTL, DWORD* pdwEffect) override
    {
        if (!pdwEffect)
            return E_INVALIDARG;
        *pdwEffect = Choose(grfKeyState, *pdwEffect);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD grfKeyState, POINTL, DWORD* pdwEffect) override
    {
        if (!pdwEffect)
            return E_INVALIDARG;
        *pdwEffect = Choose(grfKeyState, *pdwEffect);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD grfKeyState, POINTL, DWORD* pdwEffect) override
    {
        if (!pdwEffect)
            return E_INVALIDARG;
        // The button is up by now: the keys of the last move decide.
        const DWORD effect = Choose(grfKeyState | fLastKeys, *pdwEffect);
        *pdwEffect = DROPEFFECT_NONE;
        if (effect == DROPEFFECT_NONE)
            return S_OK;
        if (TransferFilesIntoFolder(fFolder, fFiles, effect == DROPEFFECT_MOVE))
            *pdwEffect = effect;
        return S_OK;
    }

private:
    DWORD Choose(DWORD pKeys, DWORD pOffered)
    {
        fLastKeys = pKeys & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_CONTROL | MK_SHIFT);
        if ((pKeys & (MK_CONTROL | MK_SHIFT)) == (MK_CONTROL | MK_SHIFT))
            return DROPEFFECT_NONE;
        DWORD wanted;
        if (pKeys & MK_CONTROL)
            wanted = DROPEFFECT_COPY;
        else if (pKeys & MK_SHIFT)
            wanted = DROPEFFECT_MOVE;
        else
            wanted = EqualsOrdinalNoCase(RootOf(fFiles.front()), RootOf(fFolder)) ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
        if (pOffered & wanted)
            return wanted;
        if (pOffered & DROPEFFECT_COPY)
            return DROPEFFECT_COPY;
        return pOffered & DROPEFFECT_MOVE ? static_cast<DWORD>(DROPEFFECT_MOVE) : static_cast<DWORD>(DROPEFFECT_NONE);
    }

    std::wstring fFolder;
    std::vector<std::wstring> fFiles;
    DWORD fLastKeys = 0;
};

} // namespace

bool FolderTakesFiles(const std::wstring& pFolder, const std::vector<std::wstring>& pFiles)
{
    if (pFolder.empty() || pFiles.empty())
        return false;
    const std::wstring folder = WithDelimiter(pFolder);
    for (const std::wstring& file : pFiles) {
        const size_t slash = file.find_last_of(L'\\');
        if (slash == std::wstring::npos)
            return false;
        if (EqualsOrdinalNoCase(WithDelimiter(file.substr(0, slash + 1)), folder))
            return false; // already there
        const std::wstring self = WithDelimiter(file);
        if (folder.size() >= self.size() && EqualsOrdinalNoCase(std::wstring_view(folder).substr(0, self.size()), self))
            return false; // a folder into itself
    }
    return true;
}

ComPtr<IDropTarget> CreateFolderDropStandIn(const std::wstring& pFolder, const std::vector<std::wstring>& pFiles)
{
    if (!FolderTakesFiles(pFolder, pFiles))
        return {};
    return MakeCom<TFolderDropStandIn, IDropTarget>(pFolder, pFiles);
}

bool TransferFilesIntoFolder(const std::wstring& pFolder, const std::vector<std::wstring>& pFiles, bool pMove)
{
    if (pFolder.empty() || pFiles.empty())
        return false;
    const bool all = pMove ? MoveFiles(pFolder, pFiles) : RunFileOperation(FO_COPY, pFiles, pFolder);
    // The shell's own target tells the shell what it changed, so that every view of those folders follows;
    // the stand-in does the same, also after a part went. (Items that moved away can no longer be named by
    // the time a notification about them is read: their folders are.)
    std::vector<std::wstring> changed{pFolder};
    if (pMove)
        for (const std::wstring& file : pFiles) {
            const std::wstring parent = file.substr(0, file.find_last_of(L'\\'));
            if (std::none_of(changed.begin(), changed.end(),
                             [&](const std::wstring& pKnown) { return EqualsOrdinalNoCase(pKnown, parent); }))
                changed.push_back(parent);
        }
    for (const std::wstring& folder : changed)
        SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW | SHCNF_FLUSHNOWAIT, folder.c_str(), nullptr);
    return all;
}

} // namespace platform
