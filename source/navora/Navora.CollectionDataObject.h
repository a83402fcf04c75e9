#pragma once
// The data object of a collection's items, handed out before the shell's own one is made. The shell makes
// its data object from the items' folder, and binding a folder reads its directory (under Wine the whole
// listing of a folder of thousands of files, on every binding). The items' lists are kept in the
// "Shell IDList Array" layout and given from there; the first request that needs anything else (another
// format, the list of formats, a medium other than global memory) asks the folder for the shell's data
// object and passes the request on. Global-memory blocks set on the object are kept by it, as
// platform::LayeredDataObject keeps them.

#include "platform/ComObject.h"
#include "platform/MemoryDataObject.h"

#include <objidl.h>
#include <shobjidl.h>

#include <functional>
#include <vector>

namespace navora {

class TCollectionDataObject : public platform::ComObject<IDataObject> {
public:
    // Makes the shell's data object of the children (pointers into this object's own copy of their lists);
    // a failure is raised as an exception and answered as its HRESULT.
    using TShellDataObjectMaker = std::function<platform::ComPtr<IDataObject>(const std::vector<PCUITEMID_CHILD>&)>;

    // `pFolder` is the folder's absolute list; `pChildren` the items' lists relative to it (copied).
    TCollectionDataObject(PCIDLIST_ABSOLUTE pFolder, const std::vector<PCUITEMID_CHILD>& pChildren,
                          TShellDataObjectMaker pMakeShellDataObject);

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* pFormat, STGMEDIUM* pMedium) override;
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* pFormat, STGMEDIUM* pMedium) override;
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* pFormat) override;
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* pIn, FORMATETC* pOut) override;
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC* pFormat, STGMEDIUM* pMedium, BOOL fRelease) override;
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD pDirection, IEnumFORMATETC** ppEnum) override;
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* pFormat, DWORD advf, IAdviseSink* pSink, DWORD* pConnection) override;
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD pConnection) override;
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** ppEnum) override;

protected:
    ~TCollectionDataObject() override = default;

private:
    // The shell's data object, made on the first request that needs it; its failure is kept and answered.
    HRESULT Shell(IDataObject*& pDataObject);
    bool IsOwnIdListArray(const FORMATETC* pFormat) const;
    bool HoldsSet(const FORMATETC* pFormat) const;

    std::vector<BYTE> fIdListArray; // the CIDA block: count, offsets, the folder's list, the children's lists
    TShellDataObjectMaker fMakeShellDataObject;
    bool fShellTried = false;
    HRESULT fShellResult = S_OK;
    platform::ComPtr<IDataObject> fShell;
    platform::ComPtr<platform::MemoryDataObject> fSet;
};

} // namespace navora
