#pragma once
// The work items through which the shell controls stay responsive: icon indexes, thumbnails, resolved item
// identifier lists, tri-state check marks and folder sizes. Each computes on a pool thread and hands its
// result to a "viewer", a small callback interface of the control that asked, from DoFinished on the main
// thread; a cancelled or terminated item calls no viewer.
//
// Viewer references are not counted: an item does not keep its control alive. Every item that holds one
// clears it in Terminate, and a control terminates (or cancels through its token) its pending items before
// it goes away. Items whose algorithm needs the navigator or the selection list are implemented beside
// those (source/navora, source/coupling).

#include "classlib/Graphics.h"
#include "classlib/Set.h"
#include "platform/ComPtr.h"
#include "shell/Kiv.Shell.Controls.Types.h"
#include "shell/Kiv.Shell.Types.h"
#include "threading/Kiv.Threading.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace navora {

enum class TKivIconType { itNormal, itOverlay, itSelected };
using TKivIconTypes = classlib::TSet<TKivIconType>;

enum class TResolveItemIdListFlag { CheckIfExists };
using TResolveItemIdListFlags = classlib::TSet<TResolveItemIdListFlag>;

struct IItemIdListWorkItem : public IWorkItem {
    virtual IItemIdListPtr STDMETHODCALLTYPE ItemIdList() = 0;
    virtual std::wstring STDMETHODCALLTYPE Path() = 0;
};

// Takes ownership of pBitmap.
struct IThumbnailViewer : public IUnknown {
    virtual void STDMETHODCALLTYPE ThumbnailReady(classlib::TBitmap* pBitmap, int pIndex, std::intptr_t pTag) = 0;
};

struct IIconViewer : public IUnknown {
    virtual void STDMETHODCALLTYPE SetItemImage(int pIconIndex, TKivIconType pIconType, std::intptr_t pTag) = 0;
};

struct IItemIDListViewer : public IUnknown {
    virtual void STDMETHODCALLTYPE ItemDataLoaded(const platform::ComPtr<IItemIdListWorkItem>& pWorkItem) = 0;
};

class TCheckBoxWorkItem;
class TKivSelectionList;

// Whether a selection list that check-box work items read on the pool still exists: the list marks it
// gone when it is destroyed, after the reads under way have ended, and a read that starts later skips it.
struct TSelectionListLifetime {
    SRWLOCK Lock = SRWLOCK_INIT;
    bool Alive = true;
};

struct ICheckBoxViewer : public IUnknown {
    virtual void STDMETHODCALLTYPE CheckStateResolved(TCheckBoxWorkItem* pWorkItem) = 0;
};

} // namespace navora

__CRT_UUID_DECL(navora::IItemIdListWorkItem, 0xEA47ED99, 0x3CBF, 0x4C56, 0x84, 0x67, 0x08, 0xCB, 0x5C, 0xEC, 0xC3, 0xE7)
__CRT_UUID_DECL(navora::IThumbnailViewer, 0xFDA354CC, 0x0B22, 0x4B9A, 0xA0, 0x42, 0x82, 0xFF, 0x53, 0x7E, 0x8D, 0x6A)
__CRT_UUID_DECL(navora::IIconViewer, 0x639DC050, 0x0BD1, 0x4BDA, 0x8D, 0x2F, 0xB7, 0xFC, 0x03, 0x22, 0x94, 0x3C)
__CRT_UUID_DECL(navora::IItemIDListViewer, 0x8CCE5062, 0x8A16, 0x4672, 0xB8, 0xA0, 0x8A, 0x85, 0xD3, 0x91, 0x45, 0x81)
__CRT_UUID_DECL(navora::ICheckBoxViewer, 0xE8BFDFA7, 0x21A1, 0x44E6, 0xA9, 0x3A, 0xD0, 0xE0, 0xA5, 0xBE, 0x9D, 0xC4)

namespace navora {

// A thumbnail of an item at a size, extracted on the thumbnail pool. The bitmap goes to the viewer, which
// then owns it; one that no viewer takes is freed with the item.
class TThumbnailWorkItem : public TBasicWorkItem {
public:
    TThumbnailWorkItem(IItemIdListPtr absItemIdList, int aWidth, int aHeight, IThumbnailViewer* aThumbnailViewer,
                       int aIndex, std::intptr_t aTag, platform::ComPtr<ICancellationIndicator> pCancellationToken,
                       bool pIconInstead = false, classlib::TColor pBackgroundColor = classlib::clWindow,
                       bool pCachedOnly = false);
    ~TThumbnailWorkItem() override;

    void STDMETHODCALLTYPE DoWork() override;
    void STDMETHODCALLTYPE Terminate() override;

protected:
    void DoFinished() override;

private:
    int fWidth;
    int fHeight;
    classlib::TColor fBackgroundColor;
    std::unique_ptr<classlib::TBitmap> fBitmap;
    IItemIdListPtr fAbsoluteItemIdList;
    std::atomic<IThumbnailViewer*> fThumbnailViewer;
    int fIndex;
    bool fIconInstead;
    bool fCachedOnly;
};

// The small system icon indexes of an item (normal, selected) and its overlay index.
class TIconWorkItem : public TBasicWorkItem {
public:
    TIconWorkItem(const std::wstring& aPath, TKivIconTypes aIconType, IIconViewer* aIconViewer, std::intptr_t aTag,
                  platform::ComPtr<ICancellationIndicator> pCancellationToken,
                  IItemIDListViewer* pItemIdListViewer = nullptr);
    TIconWorkItem(IItemIdListPtr aAbsoluteItemIdList, TKivIconTypes aIconType, IIconViewer* aIconViewer,
                  std::intptr_t aTag, platform::ComPtr<ICancellationIndicator> pCancellationToken,
                  IItemIDListViewer* pItemIdListViewer = nullptr);

    void STDMETHODCALLTYPE DoWork() override;
    void STDMETHODCALLTYPE Terminate() override;

protected:
    // Asserts that the item completed.
    void DoFinished() override;

private:
    int fNormalIconIndex = -1;
    int fSelectedIconIndex = -1;
    int fOverlayIconIndex = 0;
    IItemIdListPtr fAbsoluteItemIdList;
    std::wstring fPath;
    std::atomic<IIconViewer*> fIconViewer;
    std::atomic<IItemIDListViewer*> fItemIdListViewer;
    TKivIconTypes fIconType;
};

// An item identifier list parsed from a path (when none is given) with its common properties loaded, and
// with CheckIfExists the shared empty list when the path's file no longer exists.
class TKivItemIdListWorkItem : public TBasicWorkItem, public IItemIdListWorkItem {
public:
    TKivItemIdListWorkItem(const std::wstring& pPath, IItemIDListViewer* pItemIDListViewer, std::intptr_t pTag,
                           platform::ComPtr<ICancellationIndicator> pCancellationToken,
                           TResolveItemIdListFlags pFlags = {});
    TKivItemIdListWorkItem(IItemIdListPtr pItemIdList, IItemIDListViewer* pItemIDListViewer, std::intptr_t pTag,
                           platform::ComPtr<ICancellationIndicator> pCancellationToken,
                           TResolveItemIdListFlags pFlags = {});

    IItemIdListPtr STDMETHODCALLTYPE ItemIdList() override;
    std::wstring STDMETHODCALLTYPE Path() override;
    TResolveItemIdListFlags Flags() const noexcept { return fFlags; }
    void SetFlags(TResolveItemIdListFlags pValue) noexcept { fFlags = pValue; }

    void STDMETHODCALLTYPE DoWork() override;
    void STDMETHODCALLTYPE Terminate() override;

    // IWorkItem through the base.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        return TBasicWorkItem::QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return TBasicWorkItem::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return TBasicWorkItem::Release(); }
    TWorkDoneEvent STDMETHODCALLTYPE GetOnWorkDone() override { return TBasicWorkItem::GetOnWorkDone(); }
    void STDMETHODCALLTYPE SetOnWorkDone(TWorkDoneEvent pValue) override
    {
        TBasicWorkItem::SetOnWorkDone(std::move(pValue));
    }
    std::intptr_t STDMETHODCALLTYPE GetTag() override { return TBasicWorkItem::GetTag(); }
    void STDMETHODCALLTYPE Finished() override { TBasicWorkItem::Finished(); }
    void STDMETHODCALLTYPE SetStatus(TTaskStatus pValue) override { TBasicWorkItem::SetStatus(pValue); }
    const std::type_info& STDMETHODCALLTYPE ClassType() override { return TBasicWorkItem::ClassType(); }
    TTaskStatus STDMETHODCALLTYPE GetStatus() override { return TBasicWorkItem::GetStatus(); }
    void STDMETHODCALLTYPE WaitFor() override { TBasicWorkItem::WaitFor(); }

protected:
    void DoFinished() override;
    void* QueryOther(REFIID riid) override;

private:
    // Whether the list's file-system path still exists (a drive root by its free space).
    bool ItemExists();

    std::wstring fPath;
    IItemIdListPtr fItemIdList;
    std::atomic<IItemIDListViewer*> fItemIdListViewer;
    TResolveItemIdListFlags fFlags;
};

// The size of a file or of a folder tree, counted on a pool thread. The caller reads Size, FileCount and
// FolderCount in its OnWorkDone handler; Factor is kept for the caller and not used by the item.
class TKivFolderSizeWorkItem : public TBasicWorkItem {
public:
    TKivFolderSizeWorkItem(const std::wstring& RootPath, std::intptr_t pTag,
                           platform::ComPtr<ICancellationIndicator> pCancellationToken, bool Recursive = true,
                           bool aFollowReparsePoints = false, int pFactor = 1);

    void STDMETHODCALLTYPE DoWork() override;

    // Adds what lies below `pPath` (ending in "\") to the counts; stops within one directory entry of a
    // cancellation.
    void ScanFolder(const std::wstring& pPath, std::int64_t& aSize, int& aFileCount, int& aFolderCount,
                    bool IsParentFolderReparsePoint);

    int Factor() const noexcept { return fFactor; }
    const std::wstring& Path() const noexcept { return fRootPath; }
    std::int64_t Size() const noexcept { return fSize.load(); }
    int FileCount() const noexcept { return fFileCount.load(); }
    int FolderCount() const noexcept { return fFolderCount.load(); }

protected:
    // Whether the entry at `pPath` with the attributes of its directory entry is a reparse point, and the
    // target of a reparse point at `pPath` (no trailing "\"), as a plain path; false when it cannot
    // be read. Seams for the platforms and tests where links cannot be made.
    virtual bool IsReparsePoint(const std::wstring& pPath, DWORD pAttributes);
    virtual bool ReadReparseTarget(const std::wstring& pPath, std::wstring& pTarget);

private:
    bool IsInsideRoot(const std::wstring& pTarget) const;

    int fFactor;
    std::wstring fRootPath;
    std::atomic<std::int64_t> fSize{0};
    std::atomic<int> fFileCount{0};
    std::atomic<int> fFolderCount{0};
    bool fRecursive;
    bool fFollowReparsePoints;
    // The targets of the followed reparse points on the path being scanned: a link that leads back to one
    // of them would be scanned without end.
    std::vector<std::wstring> fFollowedTargets;
};

// The check state of an item in a selection list. Implemented beside the selection list.
class TCheckBoxWorkItem : public TBasicWorkItem {
public:
    TCheckBoxWorkItem(IItemIdListPtr aPIDL, TKivSelectionList* aSelectionList, ICheckBoxViewer* aCheckBoxViewer,
                      std::intptr_t aTag, platform::ComPtr<ICancellationIndicator> pCancellationToken);

    void STDMETHODCALLTYPE DoWork() override;
    void STDMETHODCALLTYPE Terminate() override;

    bool IsSubItemOf() const noexcept { return fIsSubItemOf; }
    TKivSelectionState CheckState() const noexcept { return fSelectionState; }
    std::intptr_t Tag() { return GetTag(); }

protected:
    void DoFinished() override;

private:
    IItemIdListPtr fPIDL;
    bool fIsSubItemOf = false;
    TKivSelectionState fSelectionState{};
    TKivSelectionList* fSelectionList;
    std::shared_ptr<TSelectionListLifetime> fListLifetime;
    std::atomic<ICheckBoxViewer*> fCheckBoxViewer;
};

} // namespace navora
