#pragma once
// The per-folder view-state property bags of the shell (SHGetViewStatePropertyBag), with a stand-in where
// the platform does not provide them.

#include "platform/ComPtr.h"

#include <windows.h>
#include <ocidl.h>
#include <shtypes.h>

#include <string>

namespace platform {

// The view-state bag `pBagName` of a folder (`pFolder` may be null with SHGVSPB_ALLFOLDERS), with the
// shell's SHGVSPB_* flags. The shell's own bag answers where the platform has one; where it reports that it
// does not implement the service (or lacks the export), a bag on the stand-in's registry key is made with
// SHCreatePropertyBagOnRegKey and, where that is not implemented either, by the stand-in itself. Any other
// failure is returned as it is.
HRESULT GetViewStatePropertyBag(PCIDLIST_ABSOLUTE pFolder, const std::wstring& pBagName, DWORD pFlags,
                                ComPtr<IPropertyBag>& pBag);

// The stand-in's registry key of a bag, below HKEY_CURRENT_USER:
// Software\Navora\ViewState\<PerUser|AllUsers>\<Folders\<hash of the folder's list>|Defaults>\<bag name>.
std::wstring ViewStateBagKeyPath(PCIDLIST_ABSOLUTE pFolder, const std::wstring& pBagName, DWORD pFlags);
// The root of all stand-in bags (tests remove it).
inline constexpr const wchar_t* kViewStateRootKey = L"Software\\Navora\\ViewState";

// The stand-in bag on a key of the current user's registry, created when missing. It keeps the value
// types of the platform's registry bag: integers and Booleans as REG_DWORD, texts as REG_SZ, streams
// (VT_UNKNOWN with IStream) as REG_BINARY holding the stream's bytes; a read asks for a type through the
// variant's vt (VT_EMPTY takes the stored one) and a value of another registry type reads as
// DISP_E_TYPEMISMATCH, a missing one as E_INVALIDARG. A stream read gives a memory stream of exactly the
// stored bytes.
HRESULT CreateRegistryPropertyBag(const std::wstring& pKeyPath, ComPtr<IPropertyBag>& pBag);

} // namespace platform
