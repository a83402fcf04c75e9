#pragma once
// A data object that holds its formats as global-memory blocks, and the stand-in that marks a cut on the
// clipboard where the shell's cut leaves the mark out.

#include "platform/ComObject.h"

#include <objidl.h>
#include <windows.h>

#include <vector>

namespace platform {

// Holds copies of HGLOBAL blocks, one per clipboard format (DVASPECT_CONTENT, TYMED_HGLOBAL). GetData
// hands out copies; SetData stores a copy (or takes the block with fRelease); other media are refused.
class MemoryDataObject : public ComObject<IDataObject> {
public:
    MemoryDataObject() = default;

    // Stores a copy of `pBlock` under `pFormat` (replacing an earlier block of that format).
    HRESULT Put(CLIPFORMAT pFormat, HGLOBAL pBlock);
    bool Has(CLIPFORMAT pFormat) const;

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* pFormat, STGMEDIUM* pMedium) override;
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* pFormat) override;
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* pOut) override;
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC* pFormat, STGMEDIUM* pMedium, BOOL fRelease) override;
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD pDirection, IEnumFORMATETC** ppEnum) override;
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override
    {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

protected:
    ~MemoryDataObject() override;

private:
    struct Entry {
        CLIPFORMAT format;
        HGLOBAL block;
    };
    std::vector<Entry> fEntries;
};

// A copy of a global-memory block (GMEM_MOVEABLE); null when it cannot be made.
HGLOBAL CopyGlobal(HGLOBAL pBlock) noexcept;

// Contract of the shell's cut: the clipboard's "Preferred DropEffect" says DROPEFFECT_MOVE, so that a paste
// moves the files. Where the clipboard's data lacks the mark, its global-memory formats are put on the
// clipboard again together with the mark. Answers S_FALSE when the mark was there already.
HRESULT EnsureClipboardMarkedAsMove();

} // namespace platform
