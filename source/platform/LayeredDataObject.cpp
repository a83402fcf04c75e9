/*
 * Routes data-object calls either to a private store of global-memory blocks or to the wrapped
 * object. Holds makes that choice for reads, and EnumFormatEtc applies it again to the merged
 * list, so what is listed agrees with what GetData hands out. SetData fills the store according to
 * the medium's type. SetGlobalData tries the given object first and wraps it when that answers
 * E_NOTIMPL.
 */
#include "platform/LayeredDataObject.h"

#include "platform/Pidl.h"

#include <shlobj.h>

#include <new>
#include <vector>

namespace platform {

LayeredDataObject::LayeredDataObject(IDataObject* pInner) : fInner(pInner), fOwn(MakeCom<MemoryDataObject>()) {}

// tymed is a mask of acceptable media, so a request for TYMED_HGLOBAL | TYMED_ISTREAM (1 | 4 = 5)
// still matches a stored block. A request for a stream alone goes to the inner object even when
// the format is stored.
bool LayeredDataObject::Holds(const FORMATETC* pFormat)
{
    return pFormat && pFormat->dwAspect == DVASPECT_CONTENT && (pFormat->tymed & TYMED_HGLOBAL) &&
           fOwn->Has(pFormat->cfFormat);
}

HRESULT STDMETHODCALLTYPE LayeredDataObject::GetData(FORMATETC* pFormat, STGMEDIUM* pMedium)
{
    if (Holds(pFormat))
        return fOwn->GetData(pFormat, pMedium);
    return fInner ? fInner->GetData(pFormat, pMedium) : DV_E_FORMATETC;
}

HRESULT STDMETHODCALLTYPE LayeredDataObject::GetDataHere(FORMATETC* pFormat, STGMEDIUM* pMedium)
{
    // Asking the inner object instead would hand out the data that the stored block hides.
    if (Holds(pFormat))
        return E_NOTIMPL;
    return fInner ? fInner->GetDataHere(pFormat, pMedium) : DV_E_FORMATETC;
}

HRESULT STDMETHODCALLTYPE LayeredDataObject::QueryGetData(FORMATETC* pFormat)
{
    if (Holds(pFormat))
        return S_OK;
    return fInner ? fInner->QueryGetData(pFormat) : DV_E_FORMATETC;
}

HRESULT STDMETHODCALLTYPE LayeredDataObject::GetCanonicalFormatEtc(FORMATETC* pIn, FORMATETC* pOut)
{
    if (Holds(pIn) || !fInner)
        return fOwn->GetCanonicalFormatEtc(pIn, pOut);
    return fInner->GetCanonicalFormatEtc(pIn, pOut);
}

HRESULT STDMETHODCALLTYPE LayeredDataObject::SetData(FORMATETC* pFormat, STGMEDIUM* pMedium, BOOL fRelease)
{
    // The medium's actual type decides here, not the mask in pFormat. The store still refuses any
    // aspect but DVASPECT_CONTENT, and the inner object is then not tried.
    if (pFormat && pMedium && pMedium->tymed == TYMED_HGLOBAL)
        return fOwn->SetData(pFormat, pMedium, fRelease);
    return fInner ? fInner->SetData(pFormat, pMedium, fRelease) : DV_E_TYMED;
}

HRESULT STDMETHODCALLTYPE LayeredDataObject::EnumFormatEtc(DWORD pDirection, IEnumFORMATETC** ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    if (pDirection != DATADIR_GET)
        return fInner ? fInner->EnumFormatEtc(pDirection, ppEnum) : E_NOTIMPL;
    // Only the list's growth can fail here; no exception may leave a COM method.
    try {
        std::vector<FORMATETC> formats;
        ComPtr<IEnumFORMATETC> own;
        if (SUCCEEDED(fOwn->EnumFormatEtc(DATADIR_GET, own.Put())) && own) {
            FORMATETC format;
            while (own->Next(1, &format, nullptr) == S_OK) {
                const TaskMem<DVTARGETDEVICE> device(format.ptd);
                format.ptd = nullptr;
                formats.push_back(format);
            }
        }
        ComPtr<IEnumFORMATETC> inner;
        if (fInner && SUCCEEDED(fInner->EnumFormatEtc(DATADIR_GET, inner.Put())) && inner) {
            FORMATETC format;
            while (inner->Next(1, &format, nullptr) == S_OK) {
                const TaskMem<DVTARGETDEVICE> device(format.ptd); // the enumerator's copy is ours to free
                format.ptd = nullptr;
                // With format 1 stored and the inner object listing 1 and 2 as global memory, the
                // list becomes 1, 2. An inner entry for format 1 as a stream alone is kept, since
                // GetData passes that request on.
                if (!Holds(&format))
                    formats.push_back(format);
            }
        }
        return SHCreateStdEnumFmtEtc(static_cast<UINT>(formats.size()), formats.data(), ppEnum);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT STDMETHODCALLTYPE LayeredDataObject::DAdvise(FORMATETC* pFormat, DWORD advf, IAdviseSink* pSink,
                                                     DWORD* pConnection)
{
    return fInner ? fInner->DAdvise(pFormat, advf, pSink, pConnection) : OLE_E_ADVISENOTSUPPORTED;
}

HRESULT STDMETHODCALLTYPE LayeredDataObject::DUnadvise(DWORD pConnection)
{
    return fInner ? fInner->DUnadvise(pConnection) : OLE_E_ADVISENOTSUPPORTED;
}

HRESULT STDMETHODCALLTYPE LayeredDataObject::EnumDAdvise(IEnumSTATDATA** ppEnum)
{
    return fInner ? fInner->EnumDAdvise(ppEnum) : OLE_E_ADVISENOTSUPPORTED;
}

HRESULT SetGlobalData(ComPtr<IDataObject>& pDataObject, CLIPFORMAT pFormat, HGLOBAL pBlock)
{
    if (!pDataObject || !pBlock)
        return E_POINTER;
    FORMATETC format{pFormat, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = pBlock;
    HRESULT hr = pDataObject->SetData(&format, &medium, FALSE);
    if (hr != E_NOTIMPL)
        return hr;
    // FALSE above left the block with the caller, so it can be offered again to the layer.
    // pDataObject changes after that succeeds; a failure leaves the caller's object in place.
    auto layered = MakeCom<LayeredDataObject, IDataObject>(pDataObject.Get());
    hr = layered->SetData(&format, &medium, FALSE);
    if (SUCCEEDED(hr))
        pDataObject = layered;
    return hr;
}

} // namespace platform
