/*
 * Keeps one private copy of a global-memory block per clipboard format and gives out further
 * copies, so neither side shares a handle with the other. Blocks enter through Put, also for
 * SetData, and GetData first passes the checks of QueryGetData. EnsureClipboardMarkedAsMove uses
 * such an object as a snapshot: it reads the clipboard, copies what it can, adds the move mark and
 * sets the snapshot as the new clipboard content.
 */
#include "platform/MemoryDataObject.h"

#include "platform/Pidl.h"

#include <ole2.h>
#include <shlobj.h>

#include <cstring>
#include <new>

namespace platform {

HGLOBAL CopyGlobal(HGLOBAL pBlock) noexcept
{
    if (!pBlock)
        return nullptr;
    SIZE_T size = GlobalSize(pBlock);
    const void* source = GlobalLock(pBlock);
    if (!source)
        return nullptr;
    // GlobalAlloc with GMEM_MOVEABLE and size 0 gives a discarded block that cannot be locked, so
    // at least one byte is asked for. memcpy still uses the real size.
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, size ? size : 1);
    if (copy) {
        if (void* target = GlobalLock(copy)) {
            std::memcpy(target, source, size);
            GlobalUnlock(copy);
        } else {
            GlobalFree(copy);
            copy = nullptr;
        }
    }
    GlobalUnlock(pBlock);
    return copy;
}

MemoryDataObject::~MemoryDataObject()
{
    for (Entry& e : fEntries)
        GlobalFree(e.block);
}

HRESULT MemoryDataObject::Put(CLIPFORMAT pFormat, HGLOBAL pBlock)
{
    // The copy is made before the list is touched, so a failed copy leaves an earlier block of
    // this format in place. A null pBlock also ends here as E_OUTOFMEMORY.
    HGLOBAL copy = CopyGlobal(pBlock);
    if (!copy)
        return E_OUTOFMEMORY;
    for (Entry& e : fEntries) {
        if (e.format == pFormat) {
            GlobalFree(e.block);
            e.block = copy;
            return S_OK;
        }
    }
    // Only the list's growth can fail here; no exception may leave a COM method.
    try {
        fEntries.push_back({pFormat, copy});
    } catch (const std::bad_alloc&) {
        GlobalFree(copy);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

bool MemoryDataObject::Has(CLIPFORMAT pFormat) const
{
    for (const Entry& e : fEntries)
        if (e.format == pFormat)
            return true;
    return false;
}

HRESULT STDMETHODCALLTYPE MemoryDataObject::QueryGetData(FORMATETC* pFormat)
{
    if (!pFormat)
        return E_POINTER;
    if (pFormat->dwAspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!(pFormat->tymed & TYMED_HGLOBAL))
        return DV_E_TYMED;
    return Has(pFormat->cfFormat) ? S_OK : DV_E_FORMATETC;
}

HRESULT STDMETHODCALLTYPE MemoryDataObject::GetData(FORMATETC* pFormat, STGMEDIUM* pMedium)
{
    if (!pMedium)
        return E_POINTER;
    HRESULT hr = QueryGetData(pFormat);
    if (hr != S_OK)
        return hr;
    for (const Entry& e : fEntries) {
        if (e.format != pFormat->cfFormat)
            continue;
        HGLOBAL copy = CopyGlobal(e.block);
        if (!copy)
            return E_OUTOFMEMORY;
        pMedium->tymed = TYMED_HGLOBAL;
        pMedium->hGlobal = copy;
        // With no release object, the receiver's ReleaseStgMedium frees the copy itself.
        pMedium->pUnkForRelease = nullptr;
        return S_OK;
    }
    return DV_E_FORMATETC;
}

HRESULT STDMETHODCALLTYPE MemoryDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* pOut)
{
    if (pOut)
        pOut->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
}

HRESULT STDMETHODCALLTYPE MemoryDataObject::SetData(FORMATETC* pFormat, STGMEDIUM* pMedium, BOOL fRelease)
{
    if (!pFormat || !pMedium)
        return E_POINTER;
    if (pFormat->dwAspect != DVASPECT_CONTENT || pMedium->tymed != TYMED_HGLOBAL || !pMedium->hGlobal)
        return DV_E_TYMED;
    HRESULT hr = Put(pFormat->cfFormat, pMedium->hGlobal);
    // Ownership passes to this object on success alone; after a failure the caller still has to
    // release the medium. Since Put made its own copy, the original can go at once.
    if (SUCCEEDED(hr) && fRelease)
        ReleaseStgMedium(pMedium);
    return hr;
}

HRESULT STDMETHODCALLTYPE MemoryDataObject::EnumFormatEtc(DWORD pDirection, IEnumFORMATETC** ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    if (pDirection != DATADIR_GET)
        return E_NOTIMPL;
    try {
        std::vector<FORMATETC> formats;
        for (const Entry& e : fEntries)
            formats.push_back({e.format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
        return SHCreateStdEnumFmtEtc(static_cast<UINT>(formats.size()), formats.data(), ppEnum);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT EnsureClipboardMarkedAsMove()
{
    const auto effectFormat = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_PREFERREDDROPEFFECT));
    ComPtr<IDataObject> current;
    HRESULT hr = OleGetClipboard(current.Put());
    if (FAILED(hr))
        return hr;
    FORMATETC effect{effectFormat, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (SUCCEEDED(current->GetData(&effect, &medium))) {
        // Stays at none when the block cannot be locked or is shorter than a DWORD, which counts
        // as unmarked.
        DWORD value = DROPEFFECT_NONE;
        const auto* p = medium.tymed == TYMED_HGLOBAL ? static_cast<const DWORD*>(GlobalLock(medium.hGlobal)) : nullptr;
        if (p) {
            if (GlobalSize(medium.hGlobal) >= sizeof(DWORD))
                value = *p;
            GlobalUnlock(medium.hGlobal);
        }
        ReleaseStgMedium(&medium);
        // The whole value is compared: DROPEFFECT_MOVE (2) alone counts as marked, while copy with
        // link (1 | 4 = 5) leads to a new mark.
        if (value == DROPEFFECT_MOVE)
            return S_FALSE;
    }

    auto copy = MakeCom<MemoryDataObject>();
    ComPtr<IEnumFORMATETC> formats;
    if (SUCCEEDED(current->EnumFormatEtc(DATADIR_GET, formats.Put())) && formats) {
        FORMATETC format;
        while (formats->Next(1, &format, nullptr) == S_OK) {
            const TaskMem<DVTARGETDEVICE> device(format.ptd); // the enumerator's copy is ours to free
            // The old mark is left out because the new one is put in below. Formats offered solely
            // in other media cannot be stored here and do not reach the new clipboard content.
            if (format.cfFormat == effectFormat || !(format.tymed & TYMED_HGLOBAL))
                continue;
            // The listed entry may allow several media, so global memory alone is requested. A
            // format that cannot be fetched is skipped; one listed twice keeps the last block
            // stored.
            FORMATETC request{format.cfFormat, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
            STGMEDIUM data{};
            if (SUCCEEDED(current->GetData(&request, &data))) {
                if (data.tymed == TYMED_HGLOBAL)
                    copy->Put(format.cfFormat, data.hGlobal);
                ReleaseStgMedium(&data);
            }
        }
    }
    HGLOBAL mark = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, sizeof(DWORD));
    if (!mark)
        return E_OUTOFMEMORY;
    if (auto p = static_cast<DWORD*>(GlobalLock(mark))) {
        *p = DROPEFFECT_MOVE;
        GlobalUnlock(mark);
    }
    hr = copy->Put(effectFormat, mark);
    GlobalFree(mark);
    if (FAILED(hr))
        return hr;
    current.Reset();
    // The clipboard takes its own reference to the object, which therefore outlives this function
    // and supplies its blocks on request.
    return OleSetClipboard(copy.Get());
}

} // namespace platform
