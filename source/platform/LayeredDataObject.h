#pragma once
// Stand-in for a data object's SetData where the shell's data object refuses it (E_NOTIMPL): formats set
// on the stand-in are answered by it, everything else by the shell's data object beneath.

#include "platform/ComObject.h"
#include "platform/MemoryDataObject.h"

#include <objidl.h>
#include <windows.h>

namespace platform {

// Keeps the contract of IDataObject::SetData for global-memory formats: a block set is given back by
// GetData (a copy) and listed by EnumFormatEtc before the inner object's formats, and it hides the inner
// object's block of the same format. Other media and every other call go to the inner data object.
class LayeredDataObject : public ComObject<IDataObject> {
public:
    explicit LayeredDataObject(IDataObject* pInner);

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
    ~LayeredDataObject() override = default;

private:
    bool Holds(const FORMATETC* pFormat);

    ComPtr<IDataObject> fInner;
    ComPtr<MemoryDataObject> fOwn;
};

// Stores a global-memory block in `pDataObject` under `pFormat` (fRelease false: the caller keeps the
// block). Where the data object answers E_NOTIMPL, `pDataObject` is replaced by a LayeredDataObject over it
// that holds the block. Any other failure is returned.
HRESULT SetGlobalData(ComPtr<IDataObject>& pDataObject, CLIPFORMAT pFormat, HGLOBAL pBlock);

} // namespace platform
