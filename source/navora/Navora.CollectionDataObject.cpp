/*
 * Serves a folder's items as a COM data object from a block built once in the constructor, and
 * turns to the shell's own data object for other requests. GetData and QueryGetData look first at
 * the blocks a caller has set, then at the block of item lists, then at the shell's object, so a
 * set block hides the later sources for global-memory requests of its format. Shell() makes the
 * shell's object on the first need and keeps it, or its failure, from then on. The layout the
 * constructor writes and the offsets Shell() reads back must be changed together.
 */
#include "navora/Navora.CollectionDataObject.h"

#include "platform/Pidl.h"
#include "platform/UniqueAny.h"
#include "shell/NavoraErrors.h"
#include "shell/Shell_Win32.h"

#include <shlobj.h>

#include <cstring>
#include <new>

namespace navora {

using platform::ComPtr;

namespace {

// The bytes of an item identifier list with its terminator, read as ILGetSize reads them (without the call
// into the shell per item: the object is made for thousands of items at a time).
UINT ListSize(PCUIDLIST_RELATIVE pList) noexcept
{
    // A null list counts as 0 bytes. Otherwise each item starts with its size in bytes, the size
    // field included, and a zero size ends the list: one item of 20 bytes gives 20, plus 2 for the
    // terminator, so 22.
    if (!pList)
        return 0;
    auto bytes = reinterpret_cast<const BYTE*>(pList);
    UINT size = 0;
    for (;;) {
        USHORT cb;
        std::memcpy(&cb, bytes + size, sizeof(cb));
        if (cb == 0)
            return size + sizeof(USHORT);
        size += cb;
    }
}

} // namespace

TCollectionDataObject::TCollectionDataObject(PCIDLIST_ABSOLUTE pFolder, const std::vector<PCUITEMID_CHILD>& pChildren,
                                             TShellDataObjectMaker pMakeShellDataObject)
    : fMakeShellDataObject(std::move(pMakeShellDataObject)), fSet(platform::MakeCom<platform::MemoryDataObject>())
{
    // The CIDA layout: the count, count + 1 offsets, the folder's list, then the children's lists.
    const std::size_t count = pChildren.size();
    std::vector<UINT> sizes;
    sizes.reserve(count + 1);
    sizes.push_back(ListSize(pFolder));
    // With two children and lists of 22, 10 and 12 bytes, the head is 4 * 4 = 16 bytes, the
    // offsets are 16, 38 and 48, and the total is 60. The block gets its full size before anything
    // is written, as the copies below move a raw pointer through it.
    std::size_t total = sizeof(UINT) * (count + 2) + sizes[0];
    for (PCUITEMID_CHILD child : pChildren) {
        sizes.push_back(ListSize(child));
        total += sizes.back();
    }
    fIdListArray.resize(total);
    BYTE* out = fIdListArray.data();
    auto put = [&](UINT pValue) {
        std::memcpy(out, &pValue, sizeof(UINT));
        out += sizeof(UINT);
    };
    put(static_cast<UINT>(count));
    UINT offset = static_cast<UINT>(sizeof(UINT) * (count + 2));
    for (UINT size : sizes) {
        put(offset);
        offset += size;
    }
    std::memcpy(out, pFolder, sizes[0]);
    out += sizes[0];
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(out, pChildren[i], sizes[i + 1]);
        out += sizes[i + 1];
    }
}

HRESULT TCollectionDataObject::Shell(IDataObject*& pDataObject)
{
    pDataObject = nullptr;
    if (!fShellTried) {
        // Set before the maker runs, so that a failure is not tried again by each later request.
        fShellTried = true;
        fShellResult = ComBoundary([&] {
            std::vector<PCUITEMID_CHILD> children;
            UINT count;
            std::memcpy(&count, fIdListArray.data(), sizeof(UINT));
            children.reserve(count);
            // Slot 0 is the count and slot 1 the folder's offset, so child i has its offset in
            // slot i + 2. The pointers last as long as this object, as the block is not resized
            // after the constructor.
            for (UINT i = 0; i < count; ++i) {
                UINT offset;
                std::memcpy(&offset, fIdListArray.data() + sizeof(UINT) * (i + 2), sizeof(UINT));
                children.push_back(reinterpret_cast<PCUITEMID_CHILD>(fIdListArray.data() + offset));
            }
            fShell = fMakeShellDataObject(children);
            return fShell ? S_OK : E_NOINTERFACE;
        });
    }
    // A borrowed pointer: no reference is added for the caller, who must not release it.
    pDataObject = fShell.Get();
    return fShellResult;
}

bool TCollectionDataObject::IsOwnIdListArray(const FORMATETC* pFormat) const
{
    // Aspect and medium are tested as bits, so a caller that accepts global memory among other
    // media is served here too.
    return pFormat && pFormat->cfFormat == ShellIdListArrayFormat() && (pFormat->dwAspect & DVASPECT_CONTENT) &&
           (pFormat->tymed & TYMED_HGLOBAL);
}

bool TCollectionDataObject::HoldsSet(const FORMATETC* pFormat) const
{
    return pFormat && pFormat->dwAspect == DVASPECT_CONTENT && (pFormat->tymed & TYMED_HGLOBAL) &&
           fSet->Has(pFormat->cfFormat);
}

HRESULT STDMETHODCALLTYPE TCollectionDataObject::GetData(FORMATETC* pFormat, STGMEDIUM* pMedium)
{
    if (!pFormat || !pMedium)
        return E_POINTER;
    if (HoldsSet(pFormat))
        return fSet->GetData(pFormat, pMedium);
    if (IsOwnIdListArray(pFormat)) {
        // Each call hands out a new block. After Detach the medium owns it, and the null
        // pUnkForRelease leaves the receiver to free it.
        platform::UniqueHGlobal block(GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, fIdListArray.size()));
        if (!block)
            return E_OUTOFMEMORY;
        void* data = GlobalLock(block.Get());
        if (!data)
            return E_OUTOFMEMORY;
        std::memcpy(data, fIdListArray.data(), fIdListArray.size());
        GlobalUnlock(block.Get());
        *pMedium = STGMEDIUM{};
        pMedium->tymed = TYMED_HGLOBAL;
        pMedium->hGlobal = block.Detach();
        return S_OK;
    }
    IDataObject* shell;
    HRESULT hr = Shell(shell);
    return FAILED(hr) ? hr : shell->GetData(pFormat, pMedium);
}

HRESULT STDMETHODCALLTYPE TCollectionDataObject::GetDataHere(FORMATETC* pFormat, STGMEDIUM* pMedium)
{
    if (HoldsSet(pFormat))
        return E_NOTIMPL;
    IDataObject* shell;
    HRESULT hr = Shell(shell);
    return FAILED(hr) ? hr : shell->GetDataHere(pFormat, pMedium);
}

HRESULT STDMETHODCALLTYPE TCollectionDataObject::QueryGetData(FORMATETC* pFormat)
{
    if (!pFormat)
        return E_POINTER;
    if (HoldsSet(pFormat) || IsOwnIdListArray(pFormat))
        return S_OK;
    IDataObject* shell;
    HRESULT hr = Shell(shell);
    return FAILED(hr) ? DV_E_FORMATETC : shell->QueryGetData(pFormat);
}

HRESULT STDMETHODCALLTYPE TCollectionDataObject::GetCanonicalFormatEtc(FORMATETC* pIn, FORMATETC* pOut)
{
    if (HoldsSet(pIn) || IsOwnIdListArray(pIn))
        return fSet->GetCanonicalFormatEtc(pIn, pOut);
    IDataObject* shell;
    HRESULT hr = Shell(shell);
    return FAILED(hr) ? fSet->GetCanonicalFormatEtc(pIn, pOut) : shell->GetCanonicalFormatEtc(pIn, pOut);
}

HRESULT STDMETHODCALLTYPE TCollectionDataObject::SetData(FORMATETC* pFormat, STGMEDIUM* pMedium, BOOL fRelease)
{
    // The type of the medium decides, not the types the format allows; fRelease goes along, as it
    // tells who owns the block afterwards.
    if (pFormat && pMedium && pMedium->tymed == TYMED_HGLOBAL)
        return fSet->SetData(pFormat, pMedium, fRelease);
    IDataObject* shell;
    HRESULT hr = Shell(shell);
    return FAILED(hr) ? hr : shell->SetData(pFormat, pMedium, fRelease);
}

HRESULT STDMETHODCALLTYPE TCollectionDataObject::EnumFormatEtc(DWORD pDirection, IEnumFORMATETC** ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    IDataObject* shell;
    HRESULT hr = Shell(shell);
    if (pDirection != DATADIR_GET)
        return FAILED(hr) ? E_NOTIMPL : shell->EnumFormatEtc(pDirection, ppEnum);
    return ComBoundary([&] {
        // The blocks set first, then the item lists, then the shell's formats that neither hides.
        std::vector<FORMATETC> formats;
        auto collect = [&](IEnumFORMATETC* pEnum, bool pSkipKnown) {
            FORMATETC format;
            while (pEnum->Next(1, &format, nullptr) == S_OK) {
                const platform::TaskMem<DVTARGETDEVICE> device(format.ptd); // the enumerator's copy is ours to free
                // The device is freed at the end of this round, so the collected format must not
                // keep a pointer to it.
                format.ptd = nullptr;
                if (!pSkipKnown || (!HoldsSet(&format) && !IsOwnIdListArray(&format)))
                    formats.push_back(format);
            }
        };
        ComPtr<IEnumFORMATETC> set;
        if (SUCCEEDED(fSet->EnumFormatEtc(DATADIR_GET, set.Put())) && set)
            collect(set.Get(), false);
        if (!fSet->Has(ShellIdListArrayFormat()))
            formats.push_back(FORMATETC{ShellIdListArrayFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
        ComPtr<IEnumFORMATETC> own;
        if (SUCCEEDED(hr) && SUCCEEDED(shell->EnumFormatEtc(DATADIR_GET, own.Put())) && own)
            collect(own.Get(), true);
        // The standard enumerator takes its own copy of the array, so the vector may go when the
        // call ends. Without a shell object the list is only shorter.
        return SHCreateStdEnumFmtEtc(static_cast<UINT>(formats.size()), formats.data(), ppEnum);
    });
}

HRESULT STDMETHODCALLTYPE TCollectionDataObject::DAdvise(FORMATETC* pFormat, DWORD advf, IAdviseSink* pSink,
                                                         DWORD* pConnection)
{
    IDataObject* shell;
    return FAILED(Shell(shell)) ? OLE_E_ADVISENOTSUPPORTED : shell->DAdvise(pFormat, advf, pSink, pConnection);
}

HRESULT STDMETHODCALLTYPE TCollectionDataObject::DUnadvise(DWORD pConnection)
{
    IDataObject* shell;
    // The connection number came from this same shell object, which is not replaced once made.
    return FAILED(Shell(shell)) ? OLE_E_ADVISENOTSUPPORTED : shell->DUnadvise(pConnection);
}

HRESULT STDMETHODCALLTYPE TCollectionDataObject::EnumDAdvise(IEnumSTATDATA** ppEnum)
{
    IDataObject* shell;
    return FAILED(Shell(shell)) ? OLE_E_ADVISENOTSUPPORTED : shell->EnumDAdvise(ppEnum);
}

} // namespace navora
