// TKivShellList: the data of a row, loaded when the control first paints it. Texts are read at once for
// ordinary folders and by an item work item for slow ones; icons, overlays and thumbnails always come from
// work items under the row's own token, so that a row deleted meanwhile takes nothing.
#include "listview/ShellControls.ShellList.h"

#include "classlib/Exceptions.h"
#include "navora/Navora.SystemImageList.h"
#include "platform/ShellNamespace.h"
#include "threading/Kiv.Shell.Thumbnail.h"
#include "threading/ThreadPool.h"

#include <shlobj.h>

namespace navora {

namespace {

bool HasExtension(const std::wstring& pPath, const wchar_t* pExtension)
{
    const size_t dot = pPath.find_last_of(L'.');
    return dot != std::wstring::npos &&
           CompareStringOrdinal(pPath.c_str() + dot, -1, pExtension, -1, TRUE) == CSTR_EQUAL;
}

} // namespace

void TKivShellList::DoGetImageIndex(classlib::TListItem* Item)
{
    if (auto* item = dynamic_cast<TKivShellListItem*>(Item); item && !item->Initialized())
        GetItemData(item);
    classlib::TCustomListView::DoGetImageIndex(Item);
}

void TKivShellList::GetItemData(TKivCheckableListItem* pItem)
{
    auto* item = dynamic_cast<TKivShellListItem*>(pItem);
    if (!item)
        return;
    // Read from the selection list before the item counts as initialized: afterwards it keeps its own state.
    if (!item->GetIsParentFolderItem())
        item->CheckState();
    item->SetInitialized(true);
    IItemIdListPtr folder = FolderIdList();
    const bool slow = folder && (folder->IsSlow() || folder->IsSpecialFolder(TKivShellFolder::SF_DRIVES));
    if (!item->SubItemsFilled())
        FillSubItems(item, slow ? -2 : -1);
    IItemIdListPtr id = item->AbsoluteItemIdList();
    const bool parentRow = item->GetIsParentFolderItem();
    const bool thumbnails = Thumbnails() && ViewStyle() == classlib::vsIcon;
    if (!thumbnails) {
        const std::wstring path = id ? id->Path() : std::wstring();
        if (parentRow || item->IsFolder())
            item->SetImageIndex(TKivSystemImageList::GetFolderIconNumber(false));
        else
            item->SetImageIndex(TKivSystemImageList::GetIndexFromPathByExt(path.empty() ? item->Caption() : path,
                                                                           TKivImageListSize::si_Small, false));
        if (!parentRow && id && (!fIconsBasedOnFileExtension || HasExtension(path, L".lnk"))) {
            auto work = platform::ComPtr<IWorkItem>::Adopt(
                new TIconWorkItem(id, {TKivIconType::itNormal}, IconViewer(), reinterpret_cast<std::intptr_t>(item),
                                  platform::ComPtr<ICancellationIndicator>(item->CancellationToken())));
            TWorkerPool::GlobalInstance()->AddWorkItem(work, TPriority::Normal);
        }
    } else if (id) {
        classlib::TBitmap* placeholder = nullptr;
        DoThumbnailUpdated(item, placeholder);
        if (!placeholder) {
            auto work = platform::ComPtr<IWorkItem>::Adopt(new TThumbnailWorkItem(
                id, ThumbnailWidth(), ThumbnailHeight(), ThumbnailViewer(), item->ImageIndex(),
                reinterpret_cast<std::intptr_t>(item), platform::ComPtr<ICancellationIndicator>(item->CancellationToken()),
                false, Color(), item->IsFolder() && fFastFolderThumbnails));
            TThumbnailThreadPool::Instance()->AddWorkItem(work, TPriority::Normal);
        } else {
            delete placeholder;
        }
    }
    if (!parentRow && id) {
        if (fShowOverlayIcons && !thumbnails) {
            platform::CriticalErrorsSuppressed noErrorBoxes;
            auto work = platform::ComPtr<IWorkItem>::Adopt(
                new TIconWorkItem(id, {TKivIconType::itOverlay}, IconViewer(), reinterpret_cast<std::intptr_t>(item),
                                  platform::ComPtr<ICancellationIndicator>(item->CancellationToken())));
            TWorkerPool::GlobalInstance()->AddWorkItem(work, TPriority::Normal);
            item->SetCut(id->HasAttributes(SFGAO_HIDDEN | SFGAO_GHOSTED));
            std::uint16_t flags = static_cast<std::uint16_t>(
                item->Flags() & ~(TKivShellListItem::kCompressed | TKivShellListItem::kEncrypted));
            const bool encrypted = ColorEncrypted() && id->HasAttributes(SFGAO_ENCRYPTED);
            const bool compressed = ColorCompressed() && id->HasAttributes(SFGAO_COMPRESSED);
            if (compressed)
                flags |= TKivShellListItem::kCompressed;
            if (encrypted)
                flags |= TKivShellListItem::kEncrypted;
            item->SetFlags(flags);
            if (encrypted)
                item->SetTextColor(classlib::clGreen);
            else if (compressed)
                item->SetTextColor(classlib::clBlue);
        }
    }
    if (OnGetImageIndex)
        OnGetImageIndex(this, item);
}

void TKivShellList::FillSubItems(TKivCheckableListItem* pItem, int pIndex)
{
    auto* item = dynamic_cast<TKivShellListItem*>(pItem);
    if (!item || !item->RelativePIDL())
        return;
    const bool async = pIndex == -2;
    if (async) {
        if (item->ItemIdListWorkItem())
            return;
        IItemIdListPtr id = item->AbsoluteItemIdList();
        if (!id)
            return;
        auto work = platform::ComPtr<IItemIdListWorkItem>::Adopt(static_cast<IItemIdListWorkItem*>(
            new TKivItemIdListWorkItem(id, ItemIdListViewer(), reinterpret_cast<std::intptr_t>(item),
                                       platform::ComPtr<ICancellationIndicator>(item->CancellationToken()))));
        item->SetItemIdListWorkItem(work);
        TWorkerPool::GlobalInstance()->AddWorkItem(platform::ComPtr<IWorkItem>(work.Get()), TPriority::Normal);
        return;
    }
    item->SetItemIdListWorkItem(nullptr);
    if (ViewStyle() == classlib::vsReport && fDetails && !item->SubItemsFilled() && Columns().UpdateCount() == 0) {
        if (item->GetIsParentFolderItem())
            item->SetSubItemsFilled(true);
        else
            TKivBaseShellListView::FillSubItems(item, pIndex);
    }
    if (!item->IsCaptionSet())
        if (IItemIdListPtr id = item->AbsoluteItemIdList())
            item->SetCaption(id->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder));
}

void TKivShellList::ItemDataLoaded(const platform::ComPtr<IItemIdListWorkItem>& pWorkItem)
{
    if (!pWorkItem)
        return;
    auto* item = reinterpret_cast<TKivShellListItem*>(pWorkItem->GetTag());
    if (!item || item->Owner() != &Items() || item->ItemIdListWorkItem().Get() != pWorkItem.Get())
        return;
    FillSubItems(item, -1);
    item->Update();
}

void TKivShellList::SetItemImage(int pIconIndex, TKivIconType pIconType, classlib::TListItem* pItem)
{
    TKivBaseShellListView::SetItemImage(pIconIndex, pIconType, pItem);
}

} // namespace navora
