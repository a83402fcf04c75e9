// The drop target that stands in for a file-system folder's own where that takes nothing.
#include "platform/FolderDropStandIn.h"

#include "platform/ComObject.h"
#include "platform/PathText.h"

#include <shellapi.h>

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
        *pdwEffect = effect == DROPEFFECT_MOVE ? Move() : Copy();
        return S_OK;
    }

private:
    // The platform's file operation copies (it numbers nothing and asks before replacing a file).
    DWORD Copy() const
    {
        std::wstring from;
        for (const std::wstring& file : fFiles) {
            from += file;
            from.push_back(L'\0');
        }
        from.push_back(L'\0');
        std::wstring to = fFolder;
        to.push_back(L'\0');
        to.push_back(L'\0');
        SHFILEOPSTRUCTW operation{};
        operation.wFunc = FO_COPY;
        operation.pFrom = from.c_str();
        operation.pTo = to.c_str();
        operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMMKDIR;
        return SHFileOperationW(&operation) == 0 && !operation.fAnyOperationsAborted ? DROPEFFECT_COPY
                                                                                     : DROPEFFECT_NONE;
    }
    // Each file is moved under its own name (across volumes by copying); a name taken in the folder is left
    // where it is, never replaced. (Wine's file operation cancelled moves out of a folder the list watched.)
    DWORD Move() const
    {
        bool all = true;
        const std::wstring folder = WithDelimiter(fFolder);
        for (const std::wstring& file : fFiles) {
            const std::wstring target = folder + file.substr(file.find_last_of(L'\\') + 1);
            if (!MoveFileExW(LongPathForm(file).c_str(), LongPathForm(target).c_str(), MOVEFILE_COPY_ALLOWED))
                all = false;
        }
        return all ? DROPEFFECT_MOVE : DROPEFFECT_NONE;
    }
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

ComPtr<IDropTarget> CreateFolderDropStandIn(const std::wstring& pFolder, const std::vector<std::wstring>& pFiles)
{
    if (pFolder.empty() || pFiles.empty())
        return {};
    const std::wstring folder = WithDelimiter(pFolder);
    for (const std::wstring& file : pFiles) {
        const size_t slash = file.find_last_of(L'\\');
        if (slash == std::wstring::npos)
            return {};
        if (EqualsOrdinalNoCase(WithDelimiter(file.substr(0, slash + 1)), folder))
            return {}; // already there
        const std::wstring self = WithDelimiter(file);
        if (folder.size() >= self.size() && EqualsOrdinalNoCase(std::wstring_view(folder).substr(0, self.size()), self))
            return {}; // a folder into itself
    }
    return MakeCom<TFolderDropStandIn, IDropTarget>(pFolder, pFiles);
}

} // namespace platform
