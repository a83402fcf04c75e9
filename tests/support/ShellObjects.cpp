/*
 * Resolves a folder path and child names to one of the shell's UI objects, and reads the
 * clipboard's data object and the drop effect it states. Paths and names become item ID lists
 * first, because shell folders bind and parse by those. No error code leaves these functions: a
 * caller sees a failure as a null object or as DROPEFFECT_NONE.
 */
#include "support/ShellObjects.h"

#include "platform/Pidl.h"
#include "platform/UniqueAny.h"

namespace testsupport {

void ShellUIObjectOf(const std::wstring& pFolder, const std::vector<std::wstring>& pNames, REFIID pInterfaceId,
                     void** pObject)
{
    *pObject = nullptr;
    platform::OwnedPidl folderPidl = platform::OwnedPidl::Adopt(ILCreateFromPathW(pFolder.c_str()));
    platform::ComPtr<IShellFolder> desktop;
    platform::ComPtr<IShellFolder> folder;
    if (!folderPidl || FAILED(SHGetDesktopFolder(desktop.Put())) ||
        FAILED(desktop->BindToObject(folderPidl.Get(), nullptr, IID_IShellFolder, folder.PutVoid())))
        return;
    std::vector<platform::OwnedPidl> children;
    // Borrowed pointers into the lists that children owns, so children must outlive the
    // GetUIObjectOf call below.
    std::vector<PCUITEMID_CHILD> raw;
    for (const std::wstring& name : pNames) {
        platform::OwnedPidl child;
        if (FAILED(folder->ParseDisplayName(nullptr, nullptr, const_cast<LPWSTR>(name.c_str()), nullptr, child.Put(),
                                            nullptr)))
            return;
        raw.push_back(reinterpret_cast<PCUITEMID_CHILD>(child.Get()));
        children.push_back(std::move(child));
    }
    folder->GetUIObjectOf(nullptr, static_cast<UINT>(raw.size()), raw.data(), pInterfaceId, nullptr, pObject);
}

platform::ComPtr<IDataObject> ClipboardDataObject()
{
    platform::ComPtr<IDataObject> data;
    OleGetClipboard(data.Put());
    return data;
}

DWORD PreferredDropEffect(IDataObject* pData)
{
    FORMATETC format{static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_PREFERREDDROPEFFECT)), nullptr,
                     DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (!pData || FAILED(pData->GetData(&format, &medium)))
        return DROPEFFECT_NONE;
    DWORD effect = DROPEFFECT_NONE;
    // The view exists only within this if statement, so the block is unlocked before the medium
    // owning it is released.
    if (platform::GlobalLockView<const DWORD> view(medium.hGlobal); view)
        effect = *view.Get();
    ReleaseStgMedium(&medium);
    return effect;
}

} // namespace testsupport
