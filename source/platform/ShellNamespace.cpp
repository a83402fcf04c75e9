/*
 * Wraps shell namespace calls so that raw item lists, strings and interfaces pass into owners as
 * soon as they are returned. The functions that fill an OwnedPidl clear it first, call the shell
 * with a raw pointer and finish in TakeResult, so a failure leaves the caller with an empty list
 * and not an old one. Those that return an OwnedPidl adopt the shell's answer directly. The
 * parsing functions ask RefusedName before they reach the shell.
 */
#include "platform/ShellNamespace.h"


#include <objbase.h>
#include <shlwapi.h>

#include <vector>

namespace platform {

namespace {

// Takes over a list the shell handed out through a raw out parameter.
template <class P>
OwnedPidl AdoptRaw(P pidl) noexcept
{
    // The casts bring absolute, relative and child lists to the one type Adopt takes; they change
    // only the static type.
    return OwnedPidl::Adopt(reinterpret_cast<PIDLIST_RELATIVE>(const_cast<ITEMIDLIST*>(
        reinterpret_cast<const ITEMIDLIST*>(pidl))));
}

// Takes over the list a call handed out through a raw out parameter and, when the call's answer `hr` is a
// success, gives it to `result`. A success without a list is no success.
template <class P>
HRESULT TakeResult(HRESULT hr, P pidl, OwnedPidl& result) noexcept
{
    // Adopted before `hr` is examined, so a list handed out together with a failure is freed too.
    OwnedPidl owned = AdoptRaw(pidl);
    if (FAILED(hr))
        return hr;
    if (!owned)
        return E_FAIL;
    result = std::move(owned);
    return hr;
}

// No shell item has a parsing name that begins with "/", and some shells end the process when asked to
// parse one (a null dereference in their file-system folder); such text is refused before the call.
bool RefusedName(const std::wstring& name) noexcept
{
    // The empty test must come first, because front() on an empty string is undefined. Empty text
    // is not refused and goes on to the shell.
    return !name.empty() && name.front() == L'/';
}

} // namespace

HRESULT ParseDisplayName(IShellFolder* folder, HWND window, IBindCtx* bindContext, const std::wstring& name,
                         OwnedPidl& result, ULONG* attributes)
{
    result.Reset();
    if (!folder)
        return E_POINTER;
    if (RefusedName(name))
        return E_INVALIDARG;
    // The shell's parameter is not const-qualified; it does not write to the text.
    std::vector<wchar_t> text(name.c_str(), name.c_str() + name.size() + 1);
    PIDLIST_RELATIVE pidl = nullptr;
    // The copied text includes its terminator, so a three-character name fills four elements.
    HRESULT hr = folder->ParseDisplayName(window, bindContext, text.data(), nullptr, &pidl, attributes);
    return TakeResult(hr, pidl, result);
}

HRESULT ShellParseDisplayName(const std::wstring& name, IBindCtx* bindContext, OwnedPidl& result)
{
    result.Reset();
    if (RefusedName(name))
        return E_INVALIDARG;
    PIDLIST_ABSOLUTE pidl = nullptr;
    HRESULT hr = SHParseDisplayName(name.c_str(), bindContext, &pidl, 0, nullptr);
    return TakeResult(hr, pidl, result);
}

OwnedPidl CreateIdListFromPath(const std::wstring& path)
{
    if (RefusedName(path))
        return {};
    return AdoptRaw(ILCreateFromPathW(path.c_str()));
}

OwnedPidl SimpleIdListFromPath(const std::wstring& path)
{
    if (RefusedName(path))
        return {};
    return AdoptRaw(SHSimpleIDListFromPath(path.c_str()));
}

HRESULT SpecialFolderLocation(int csidl, OwnedPidl& result)
{
    result.Reset();
    PIDLIST_ABSOLUTE pidl = nullptr;
    HRESULT hr = SHGetSpecialFolderLocation(nullptr, csidl, &pidl);
    return TakeResult(hr, pidl, result);
}

HRESULT KnownFolderIdList(const GUID& folderId, OwnedPidl& result)
{
    result.Reset();
    PIDLIST_ABSOLUTE pidl = nullptr;
    HRESULT hr = SHGetKnownFolderIDList(folderId, 0, nullptr, &pidl);
    return TakeResult(hr, pidl, result);
}

HRESULT IdListFromObject(IUnknown* object, OwnedPidl& result)
{
    result.Reset();
    if (!object)
        return E_INVALIDARG;
    PIDLIST_ABSOLUTE pidl = nullptr;
    HRESULT hr = SHGetIDListFromObject(object, &pidl);
    return TakeResult(hr, pidl, result);
}

std::optional<std::wstring> PathFromIdList(PCIDLIST_ABSOLUTE pidl)
{
    if (!pidl)
        return std::nullopt;
    // Allocated on the heap because 32767 characters take about 64 KB.
    std::vector<wchar_t> buffer(32767, L'\0');
    std::wstring path;
    if (SHGetPathFromIDListEx(pidl, buffer.data(), static_cast<DWORD>(buffer.size()), GPFIDL_DEFAULT))
        path = buffer.data();
    else {
        // SHGetPathFromIDListW takes no buffer length and expects room for MAX_PATH characters, so
        // this size must not shrink.
        std::vector<wchar_t> classic(MAX_PATH, L'\0');
        if (SHGetPathFromIDListW(pidl, classic.data()))
            path = classic.data();
    }
    // A folder class identifier is the parsing name of a virtual folder, never a file-system path.
    if (path.empty() || path.rfind(L"::{", 0) == 0)
        return std::nullopt;
    return path;
}

ComPtr<IShellItem> CreateShellItem(PCIDLIST_ABSOLUTE pidl)
{
    ComPtr<IShellItem> item;
    // With no parent given, the function accepts an absolute list in its child parameter, hence
    // the cast.
    if (pidl && FAILED(SHCreateShellItem(nullptr, nullptr, reinterpret_cast<PCUITEMID_CHILD>(pidl), item.Put())))
        item.Reset();
    return item;
}

std::wstring ShellItemDisplayName(IShellItem* item, SIGDN form, HRESULT* result)
{
    if (!item) {
        if (result)
            *result = E_POINTER;
        return {};
    }
    TaskString name;
    HRESULT hr = item->GetDisplayName(form, name.Put());
    if (result)
        *result = hr;
    return SUCCEEDED(hr) ? name.Str() : std::wstring();
}

std::wstring FolderDisplayNameOf(IShellFolder* folder, PCUITEMID_CHILD child, SHGDNF flags)
{
    if (!folder)
        return {};
    STRRET strret{};
    if (FAILED(folder->GetDisplayNameOf(child, flags, &strret)))
        return {};
    // The STRRET may hold only an offset into the child's list, so `child` is needed to turn it
    // into text.
    return StrRetToString(strret, child);
}

HRESULT FolderAttributesOf(IShellFolder* folder, PCUITEMID_CHILD child, SFGAOF& mask)
{
    if (!folder)
        return E_POINTER;
    return folder->GetAttributesOf(1, &child, &mask);
}

HRESULT BindToFolder(IShellFolder* desktop, PCIDLIST_ABSOLUTE pidl, ComPtr<IShellFolder>& result)
{
    result.Reset();
    if (!pidl || !desktop)
        return E_FAIL;
    // An empty list denotes the desktop itself, which has no element to bind to.
    if (OwnedPidl::ElementCount(pidl) == 0) {
        result = ComPtr<IShellFolder>(desktop);
        return S_OK;
    }
    return desktop->BindToObject(pidl, nullptr, IID_IShellFolder, result.PutVoid());
}

HRESULT BindToParent(PCIDLIST_ABSOLUTE pidl, ComPtr<IShellFolder>& parent, PCUITEMID_CHILD* child)
{
    parent.Reset();
    if (!pidl)
        return E_POINTER;
    // `child` points into `pidl` and is not a copy: it must not be freed, and is valid only as
    // long as `pidl`.
    return SHBindToParent(pidl, IID_IShellFolder, parent.PutVoid(), child);
}

HRESULT EnumChildren(IShellFolder* folder, HWND window, SHCONTF flags,
                     const std::function<bool(PCUITEMID_CHILD child)>& onChild)
{
    if (!folder)
        return E_POINTER;
    ComPtr<IEnumIDList> enumerator;
    HRESULT hr = folder->EnumObjects(window, flags, enumerator.Put());
    // A folder may answer S_FALSE with a null enumerator when it has nothing to list, so both are
    // tested before use.
    if (hr != S_OK || !enumerator)
        return FAILED(hr) ? hr : S_FALSE;
    for (;;) {
        PITEMID_CHILD raw = nullptr;
        ULONG fetched = 0;
        if (enumerator->Next(1, &raw, &fetched) != S_OK || fetched == 0) {
            // The temporary owner frees a list that came with an unsuccessful answer.
            AdoptRaw(raw);
            break;
        }
        // Freed at the end of each pass, so a callback that wants to keep the child must clone it.
        OwnedPidl child = AdoptRaw(raw);
        if (!onChild(reinterpret_cast<PCUITEMID_CHILD>(child.Get())))
            break;
    }
    return S_OK;
}

PCUIDLIST_RELATIVE FindChild(PCIDLIST_ABSOLUTE parent, PCIDLIST_ABSOLUTE child) noexcept
{
    if (!parent || !child)
        return nullptr;
    // The result points into `child` and owns nothing.
    return ILFindChild(const_cast<LPITEMIDLIST>(parent), const_cast<LPITEMIDLIST>(child));
}

CriticalErrorsSuppressed::CriticalErrorsSuppressed() noexcept
    : fPreviousMode(SetErrorMode(SEM_FAILCRITICALERRORS))
{
    // SetErrorMode replaces the whole mode, so the first call fetches the old flags and this one
    // puts them back with the new bit: 0x8000 before becomes 0x8001.
    SetErrorMode(fPreviousMode | SEM_FAILCRITICALERRORS);
}

CriticalErrorsSuppressed::~CriticalErrorsSuppressed()
{
    // The mode is process-wide, so nested instances must end in reverse order to restore the right
    // value.
    SetErrorMode(fPreviousMode);
}

} // namespace platform
