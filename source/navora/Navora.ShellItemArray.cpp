/*
 * Presents one fixed list of items through two COM interfaces. Enumeration walks the object's own
 * list with the position fIndex, while attributes, properties, handlers, counts and indexed access
 * are passed on to a system array built from the same items' identifier lists. That array is made
 * at most once, on first need, and its absence is remembered too. Calls on the two interfaces
 * therefore share state: EnumItems hands out this very object, so Next, Skip and Reset move one
 * position for all its holders.
 */
#include "navora/Navora.ShellItemArray.h"

#include "classlib/Exceptions.h"
#include "shell/NavoraErrors.h"
#include "shell/Shell_Win32.h"

#include <limits>

namespace navora {

namespace {

constexpr wchar_t kClassName[] = L"TShellItemArray";

} // namespace

TShellItemArray::TShellItemArray(std::vector<IItemIdListPtr> pItemIdLists) : fItemIdLists(std::move(pItemIdLists))
{
    // The check reads the member because the parameter has already been moved from.
    classlib::Assert(!fItemIdLists.empty(), std::wstring(L"An empty array cannot be uased with ") + kClassName,
                     L"Navora");
    // Counted after the check: if that throws, no destructor runs for this object and the count
    // stays balanced.
    ++sLiveInstances;
}

TShellItemArray::~TShellItemArray()
{
    --sLiveInstances;
}

platform::ComPtr<IShellItemArray> TShellItemArray::Create(std::vector<IItemIdListPtr> pItemIdLists)
{
    return platform::MakeCom<TShellItemArray, IShellItemArray>(std::move(pItemIdLists));
}

platform::ComPtr<IShellItemArray> TShellItemArray::PidlArrayToShellItemArray(
    const std::vector<IItemIdListPtr>& pItemIdLists)
{
    std::vector<PCIDLIST_ABSOLUTE> pidls;
    pidls.reserve(pItemIdLists.size());
    // Items without a usable identifier list are left out, so positions can shift: from {A,
    // invalid, B} the system array has B at index 1, while fItemIdLists has it at 2. The collected
    // pointers are borrowed from the items and are not freed here.
    for (const IItemIdListPtr& item : pItemIdLists)
        if (item && !item->IsInvalid())
            if (LPITEMIDLIST pidl = item->WindowsPointer())
                pidls.push_back(pidl);
    if (pidls.empty())
        return {};
    auto create = ShellEntryPoints().SHCreateShellItemArrayFromIDLists;
    platform::ComPtr<IShellItemArray> result;
    // A missing entry point is turned into E_NOTIMPL, so it raises like a failed call.
    classlib::OleCheck(create ? create(static_cast<UINT>(pidls.size()), pidls.data(), result.Put()) : E_NOTIMPL);
    return result;
}

IShellItemArray* TShellItemArray::SystemArray()
{
    if (!fSystemArrayTried) {
        // Set before the attempt, so a failure is not tried again on later calls. The pointer
        // returned below is borrowed; the member keeps the reference.
        fSystemArrayTried = true;
        // A COM caller gets a failure result, never an exception.
        if (FAILED(ComBoundary([&] { fSystemShellItemArray = PidlArrayToShellItemArray(fItemIdLists); })))
            fSystemShellItemArray.Reset();
    }
    return fSystemShellItemArray.Get();
}

HRESULT STDMETHODCALLTYPE TShellItemArray::QueryInterface(REFIID riid, void** ppv)
{
    HRESULT hr = ComObject::QueryInterface(riid, ppv);
    // Only E_NOINTERFACE leads on to the system array; success and other errors are final.
    if (hr != E_NOINTERFACE)
        return hr;
    // SystemArray answers failures as a nil array.
    if (IShellItemArray* system = SystemArray())
        return system->QueryInterface(riid, ppv);
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE TShellItemArray::BindToHandler(IBindCtx* pbc, REFGUID bhid, REFIID riid, void** ppvOut)
{
    IShellItemArray* system = SystemArray();
    return system ? system->BindToHandler(pbc, bhid, riid, ppvOut) : E_FAIL;
}

HRESULT STDMETHODCALLTYPE TShellItemArray::GetPropertyStore(GETPROPERTYSTOREFLAGS flags, REFIID riid, void** ppv)
{
    IShellItemArray* system = SystemArray();
    return system ? system->GetPropertyStore(flags, riid, ppv) : E_FAIL;
}

HRESULT STDMETHODCALLTYPE TShellItemArray::GetPropertyDescriptionList(REFPROPERTYKEY keyType, REFIID riid, void** ppv)
{
    IShellItemArray* system = SystemArray();
    return system ? system->GetPropertyDescriptionList(keyType, riid, ppv) : E_FAIL;
}

HRESULT STDMETHODCALLTYPE TShellItemArray::GetAttributes(SIATTRIBFLAGS AttribFlags, SFGAOF sfgaoMask,
                                                         SFGAOF* psfgaoAttribs)
{
    IShellItemArray* system = SystemArray();
    return system ? system->GetAttributes(AttribFlags, sfgaoMask, psfgaoAttribs) : E_FAIL;
}

// Counts the system array's items, which may be fewer than fItemIdLists holds. Without a system
// array the answer is a successful 0, where the other forwarding methods return E_FAIL.
HRESULT STDMETHODCALLTYPE TShellItemArray::GetCount(DWORD* pdwNumItems)
{
    if (!pdwNumItems)
        return E_POINTER;
    IShellItemArray* system = SystemArray();
    if (!system) {
        *pdwNumItems = 0;
        return S_OK;
    }
    return system->GetCount(pdwNumItems);
}

HRESULT STDMETHODCALLTYPE TShellItemArray::GetItemAt(DWORD dwIndex, IShellItem** ppsi)
{
    IShellItemArray* system = SystemArray();
    return system ? system->GetItemAt(dwIndex, ppsi) : E_FAIL;
}

HRESULT STDMETHODCALLTYPE TShellItemArray::EnumItems(IEnumShellItems** ppenumShellItems)
{
    if (!ppenumShellItems)
        return E_POINTER;
    // This reference belongs to the caller. The position is not rewound, so enumeration goes on
    // from wherever fIndex stands.
    AddRef();
    *ppenumShellItems = this;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TShellItemArray::Next(ULONG celt, IShellItem** rgelt, ULONG* pceltFetched)
{
    // The count is cleared also when nothing is left, so that a caller never reads an unset number.
    if (pceltFetched)
        *pceltFetched = 0;
    // Tested before rgelt, so a null rgelt is accepted when there is nothing to place.
    if (fIndex >= fItemIdLists.size() || celt == 0)
        return S_FALSE;
    if (!rgelt)
        return E_POINTER;
    ULONG placed = 0;
    HRESULT hr = ComBoundary([&] {
        // Up to `celt` items from the position are consumed; one that gives no shell item is not returned,
        // so fewer than `celt` may come back although more items follow.
        for (ULONG consumed = 0; consumed < celt && fIndex < fItemIdLists.size(); ++consumed) {
            const IItemIdListPtr& item = fItemIdLists[fIndex++];
            platform::ComPtr<IShellItem> shellItem;
            // A classlib exception costs only this item; any other one leaves the loop and is left
            // to ComBoundary.
            try {
                shellItem = item->ShellItem();
            } catch (const classlib::Exception&) {
                shellItem.Reset();
            }
            if (shellItem)
                rgelt[placed++] = shellItem.Detach();
        }
    });
    if (FAILED(hr)) {
        // A failed call hands out nothing: the caller would not release what was placed.
        while (placed > 0)
            platform::ComPtr<IShellItem>::Adopt(rgelt[--placed]);
        return hr;
    }
    if (pceltFetched)
        *pceltFetched = placed;
    // With three items of which the second gives no shell item, Next(3) places two, reports 2,
    // returns S_OK and leaves fIndex at 3.
    return placed > 0 ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE TShellItemArray::Skip(ULONG celt)
{
    constexpr ULONG kMax = std::numeric_limits<ULONG>::max();
    // Saturates instead of wrapping: from position 5, skipping 4294967295 would otherwise land on
    // 4. A position past the end is allowed; Next then returns S_FALSE.
    fIndex = celt > kMax - fIndex ? kMax : fIndex + celt;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TShellItemArray::Reset()
{
    fIndex = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TShellItemArray::Clone(IEnumShellItems** ppenum)
{
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    // The clone gets its own copy of the list and makes its own system array when needed; Detach
    // passes its reference to the caller.
    return ComBoundary([&] { *ppenum = platform::MakeCom<TShellItemArray, IEnumShellItems>(fItemIdLists).Detach(); });
}

} // namespace navora
