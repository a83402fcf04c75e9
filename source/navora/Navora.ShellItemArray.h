#pragma once
// A fixed array of items presented to the shell as IShellItemArray and, sharing one position, as
// IEnumShellItems. What the items cannot answer themselves goes to a system array made from their
// identifier lists on first need.

#include "platform/ComObject.h"
#include "shell/Kiv.Shell.Types.h"

#include <shobjidl.h>

#include <atomic>
#include <vector>

namespace navora {

class TShellItemArray : public platform::ComObject<IShellItemArray, IEnumShellItems> {
public:
    // An empty array is an assertion failure ("An empty array cannot be uased with TShellItemArray").
    explicit TShellItemArray(std::vector<IItemIdListPtr> pItemIdLists);
    static platform::ComPtr<IShellItemArray> Create(std::vector<IItemIdListPtr> pItemIdLists);

    // The shell's own array of the valid items' identifier lists, in order; nil when none is valid. A failing
    // SHCreateShellItemArrayFromIDLists raises classlib::EOleSysError.
    static platform::ComPtr<IShellItemArray> PidlArrayToShellItemArray(const std::vector<IItemIdListPtr>& pItemIdLists);

    // Own interfaces first, then whatever the system array answers.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;

    // IShellItemArray
    HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx* pbc, REFGUID bhid, REFIID riid, void** ppvOut) override;
    HRESULT STDMETHODCALLTYPE GetPropertyStore(GETPROPERTYSTOREFLAGS flags, REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE GetPropertyDescriptionList(REFPROPERTYKEY keyType, REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE GetAttributes(SIATTRIBFLAGS AttribFlags, SFGAOF sfgaoMask, SFGAOF* psfgaoAttribs) override;
    HRESULT STDMETHODCALLTYPE GetCount(DWORD* pdwNumItems) override;
    HRESULT STDMETHODCALLTYPE GetItemAt(DWORD dwIndex, IShellItem** ppsi) override;
    // This object as IEnumShellItems, sharing its position.
    HRESULT STDMETHODCALLTYPE EnumItems(IEnumShellItems** ppenumShellItems) override;

    // IEnumShellItems
    HRESULT STDMETHODCALLTYPE Next(ULONG celt, IShellItem** rgelt, ULONG* pceltFetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumShellItems** ppenum) override;

    // How many arrays are alive in the process (for leak checks).
    static long LiveInstances() noexcept { return sLiveInstances.load(); }

protected:
    ~TShellItemArray() override;

private:
    // The system array, made on first call; nil when none can be made.
    IShellItemArray* SystemArray();

    platform::ComPtr<IShellItemArray> fSystemShellItemArray;
    bool fSystemArrayTried = false;
    std::vector<IItemIdListPtr> fItemIdLists;
    ULONG fIndex = 0;

    static inline std::atomic<long> sLiveInstances{0};
};

} // namespace navora
