/*
 * Finds the shell link behind an item or a path, reads its target, and writes new link files. Both
 * Resolve overloads get a link from GetIShellLink and pass it to TargetOf; a missing link travels
 * through as null, so reading reports a failed COM call as an empty result. AddLinkTo differs:
 * once its arguments are accepted, a failing COM call raises ENavoraError. COM must be initialised
 * on the calling thread, since links are created with CoCreateInstance.
 */
#include "shell/ShellLinkHelper.h"

#include "platform/PathText.h"
#include "platform/ShellNamespace.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"

#include <shlobj.h>

namespace navora {

namespace {

using platform::ComPtr;

bool HasLinkExtension(const std::wstring& pPath)
{
    // The last dot counts only when no delimiter follows it: in "C:\a.lnk\file" the dot belongs to
    // a folder, so the path has no link extension.
    std::size_t dot = pPath.find_last_of(L'.');
    if (dot == std::wstring::npos || pPath.find_first_of(L"\\/", dot) != std::wstring::npos)
        return false;
    return platform::EqualsOrdinalNoCase(std::wstring_view(pPath).substr(dot), L".LNK");
}

// Whether `pPath` lies inside the folder (case-insensitive, on a delimiter boundary).
bool IsInside(const std::wstring& pFolder, const std::wstring& pPath)
{
    return !pFolder.empty() && platform::IsSubPathOf(pFolder, pPath);
}

std::wstring SafeFileName(std::wstring pName)
{
    // A delimiter in the name would lead to another folder, and a colon would name a drive or a
    // stream. "C:\x" becomes "C__x".
    for (wchar_t& c : pName)
        if (c < 32 || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos)
            c = L'_';
    return pName;
}

IItemIdListPtr TargetOf(IShellLinkW* pLink)
{
    if (!pLink)
        return {};
    platform::OwnedPidl target;
    // GetIDList can succeed and still give no list, so both the result and the pointer are tested.
    if (FAILED(pLink->GetIDList(target.Put())) || !target)
        return {};
    // Detach gives up the list because the new object takes it over and frees it; keeping it here
    // too would free it twice.
    return TKivItemIdList::Create(target.Detach(), TItemIdListOwnership::iloOwnsMemory);
}

} // namespace

ComPtr<IShellLinkW> TShellLinkHelper::GetIShellLink(IItemIdList* pItemIdList)
{
    if (!pItemIdList || pItemIdList->IsInvalid() || !pItemIdList->HasAttributes(SFGAO_LINK))
        return {};
    if (ComPtr<IShellItem> item = pItemIdList->ShellItem()) {
        ComPtr<IShellLinkW> link;
        if (SUCCEEDED(item->BindToHandler(nullptr, BHID_SFUIObject, IID_IShellLinkW, link.PutVoid())) && link)
            return link;
    }
    return GetIShellLink(pItemIdList->Path());
}

ComPtr<IShellLinkW> TShellLinkHelper::GetIShellLink(const std::wstring& pPath)
{
    if (pPath.empty())
        return {};
    // The extension is tested first, so the special folder is looked up only for paths that do not
    // end in ".lnk".
    if (!HasLinkExtension(pPath)) {
        IItemIdListPtr netHood = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_NETHOOD);
        if (!netHood || !IsInside(netHood->Path(), pPath))
            return {};
    }
    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.PutVoid())))
        return {};
    auto file = link.As<IPersistFile>();
    if (!file)
        return {};
    platform::CriticalErrorsSuppressed errorMode;
    if (FAILED(file->Load(pPath.c_str(), STGM_READ)))
        return {};
    return link;
}

IItemIdListPtr TShellLinkHelper::Resolve(IItemIdList* pSourceItemIdList)
{
    // The temporary link lives until the full expression ends, so the raw pointer stays valid
    // throughout TargetOf.
    return TargetOf(GetIShellLink(pSourceItemIdList).Get());
}

IItemIdListPtr TShellLinkHelper::Resolve(const std::wstring& pPath)
{
    return TargetOf(GetIShellLink(pPath).Get());
}

IItemIdListPtr TShellLinkHelper::AddLinkTo(IItemIdList* pSourceItemIdList, const std::wstring& pDestination,
                                           const std::wstring& pLinkName)
{
    if (!pSourceItemIdList || pSourceItemIdList->IsInvalid() || pDestination.empty())
        return {};
    ComPtr<IShellLinkW> link;
    CheckHResult(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.PutVoid()));
    // The target is set as an item list, not as a path, so an item without a file system path can
    // be linked too.
    CheckHResult(link->SetIDList(pSourceItemIdList->WindowsPointer()));
    std::wstring name = pLinkName.empty()
                            ? pSourceItemIdList->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder)
                            : pLinkName;
    std::wstring folder = pDestination;
    if (folder.back() != L'\\')
        folder += L'\\';
    std::wstring file = folder + SafeFileName(name) + L".lnk";
    auto persist = link.As<IPersistFile>();
    // E_NOINTERFACE is a failing code, so this call throws and `persist` is not null below.
    if (!persist)
        CheckHResult(E_NOINTERFACE);
    CheckHResult(persist->Save(file.c_str(), TRUE));
    return TKivItemIdList::Create(file);
}

} // namespace navora
