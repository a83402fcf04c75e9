// TIconWorkItem: the icon indexes of an item, through the system image list and a navigator on the item.
#include "threading/KivWorkItems.h"

#include "classlib/Exceptions.h"
#include "navora/Navora.SystemImageList.h"
#include "navora/Navora.h"
#include "shell/KivItemIdList.h"

namespace navora {

TIconWorkItem::TIconWorkItem(const std::wstring& aPath, TKivIconTypes aIconType, IIconViewer* aIconViewer,
                             std::intptr_t aTag, platform::ComPtr<ICancellationIndicator> pCancellationToken,
                             IItemIDListViewer* pItemIdListViewer)
    : fPath(aPath), fIconViewer(aIconViewer), fItemIdListViewer(pItemIdListViewer), fIconType(aIconType)
{
    fTag = aTag;
    fCancellationToken = std::move(pCancellationToken);
}

TIconWorkItem::TIconWorkItem(IItemIdListPtr aAbsoluteItemIdList, TKivIconTypes aIconType, IIconViewer* aIconViewer,
                             std::intptr_t aTag, platform::ComPtr<ICancellationIndicator> pCancellationToken,
                             IItemIDListViewer* pItemIdListViewer)
    : fAbsoluteItemIdList(std::move(aAbsoluteItemIdList)), fIconViewer(aIconViewer),
      fItemIdListViewer(pItemIdListViewer), fIconType(aIconType)
{
    fTag = aTag;
    fCancellationToken = std::move(pCancellationToken);
}

void TIconWorkItem::DoWork()
{
    if (!fAbsoluteItemIdList && !fPath.empty())
        fAbsoluteItemIdList = TKivItemIdList::Parse(fPath);
    if (!fAbsoluteItemIdList)
        return;
    if (fIconType.Contains(TKivIconType::itSelected))
        fSelectedIconIndex =
            TKivSystemImageList::GetIndexFromItemIdList(fAbsoluteItemIdList.Get(), TKivImageListSize::si_Small, true);
    if (fIconType.Contains(TKivIconType::itNormal))
        fNormalIconIndex =
            TKivSystemImageList::GetIndexFromItemIdList(fAbsoluteItemIdList.Get(), TKivImageListSize::si_Small, false);
    if (fIconType.Contains(TKivIconType::itOverlay)) {
        try {
            TNavora navora(fAbsoluteItemIdList.Get());
            fOverlayIconIndex = navora.GetOverlayIndex();
        } catch (const classlib::Exception&) {
            fOverlayIconIndex = -1;
        }
    }
}

void TIconWorkItem::DoFinished()
{
    classlib::Assert(fStatus.load() == TTaskStatus::Completed, L"Assertion failure", L"KivWorkItems");
    IIconViewer* viewer = fIconViewer.load();
    if (!viewer || CheckCanceled())
        return;
    // The list the icons were found for is ready for the control as it stands: no second round trip.
    if (IItemIDListViewer* itemViewer = fItemIdListViewer.load();
        itemViewer && fAbsoluteItemIdList && fAbsoluteItemIdList->IsResolved()) {
        auto resolved = platform::ComPtr<IItemIdListWorkItem>::Adopt(
            new TKivItemIdListWorkItem(fAbsoluteItemIdList, nullptr, fTag, fCancellationToken));
        itemViewer->ItemDataLoaded(resolved);
    }
    // The viewer may terminate the item from inside any of these calls.
    const auto report = [this](TKivIconType pType, int pIndex) {
        if (!fIconType.Contains(pType))
            return;
        if (IIconViewer* current = fIconViewer.load(); current && !IsCancellationRequested())
            current->SetItemImage(pIndex, pType, fTag);
    };
    report(TKivIconType::itNormal, fNormalIconIndex);
    report(TKivIconType::itSelected, fSelectedIconIndex);
    report(TKivIconType::itOverlay, fOverlayIconIndex);
}

void TIconWorkItem::Terminate()
{
    TBasicWorkItem::Terminate();
    fIconViewer.store(nullptr);
    fItemIdListViewer.store(nullptr);
}

} // namespace navora
