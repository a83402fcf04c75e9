// TKivShellList: the data of a row, loaded when the control first paints it. Texts are read at once for
// ordinary folders and by an item work item for slow ones; icons, overlays and thumbnails always come from
// work items under the row's own token, so that a row deleted meanwhile takes nothing.
#include "listview/ShellControls.ShellList.h"

#include "classlib/Exceptions.h"
#include "navora/Navora.LocalTime.h"
#include "navora/Navora.ShellControlHelper.h"
#include "platform/PropertyValuesStandIn.h"
#include "navora/Navora.SystemImageList.h"
#include "platform/ShellNamespace.h"
#include "threading/Kiv.Shell.Thumbnail.h"
#include "threading/ThreadPool.h"

#include <commctrl.h>
#include <shlobj.h>

#include <memory>

namespace navora {

namespace {

bool HasExtension(const std::wstring& pPath, const wchar_t* pExtension)
{
    const size_t dot = pPath.find_last_of(L'.');
    return dot != std::wstring::npos &&
           CompareStringOrdinal(pPath.c_str() + dot, -1, pExtension, -1, TRUE) == CSTR_EQUAL;
}

// The size, times and attributes of a file-system item read straight from the file.
// The shell's own way to these values binds the item's parent folder for every value, which costs a scan of
// the whole directory in large folders under Wine (about 26 ms a value in a folder of 100,000 files); the
// values and their types are those the shell gives. False for other columns and for items without a path.
bool FileSystemColumnText(const std::wstring& pPath, bool pIsFolder, const TShellColumnId& pKey, std::wstring& pText,
                          platform::OwnedVariant& pValue)
{
    const bool time = pKey == TShellColumns::WriteTime() || pKey == TShellColumns::CreateTime() ||
                      pKey == TShellColumns::AccessTime();
    if (pPath.empty() || !(time || pKey == TShellColumns::Size() || pKey == TShellColumns::Attributes()))
        return false;
    PROPVARIANT read;
    PropVariantInit(&read);
    {
        platform::ItemForProperties item;
        item.Path = pPath;
        item.IsFolder = pIsFolder;
        if (FAILED(platform::ReadStandInProperty(item, pKey.Column, &read)))
            return false;
        pValue = TShellPropertyValue::Adopt(read).ToOleVariant();
        if (time && !pValue.IsEmptyOrNull() && pValue.Type() != VT_BSTR) {
            platform::OwnedVariant date;
            double local = 0;
            if (SUCCEEDED(VariantChangeType(date.Put(), &pValue.Value(), 0, VT_DATE)) &&
                UtcDateToLocal(date.Value().date, local)) {
                VARIANT* out = pValue.Put();
                out->vt = VT_DATE;
                out->date = local;
            }
        }
    }
    pText = TShellControlHelper::VariantToString(pValue.Value(), pKey);
    return true;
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
    if (!item->SubItemsFilled()) {
        if (slow)
            FillSubItemsAsync(item);
        else
            FillSubItems(item, -1);
    }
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
        QueueThumbnail(item, id);
    }
    if (!parentRow && id) {
        if (fShowOverlayIcons && !thumbnails) {
            platform::CriticalErrorsSuppressed noErrorBoxes;
            auto work = platform::ComPtr<IWorkItem>::Adopt(
                new TIconWorkItem(id, {TKivIconType::itOverlay}, IconViewer(), reinterpret_cast<std::intptr_t>(item),
                                  platform::ComPtr<ICancellationIndicator>(item->CancellationToken())));
            TWorkerPool::GlobalInstance()->AddWorkItem(work, TPriority::Normal);
            TNavora* navora = ItemNavora(item);
            const ULONG attributes =
                navora ? navora->GetAttributes(SFGAO_HIDDEN | SFGAO_GHOSTED | SFGAO_ENCRYPTED | SFGAO_COMPRESSED) : 0;
            item->SetCut((attributes & (SFGAO_HIDDEN | SFGAO_GHOSTED)) != 0);
            std::uint16_t flags = static_cast<std::uint16_t>(
                item->Flags() & ~(TKivShellListItem::kCompressed | TKivShellListItem::kEncrypted));
            const bool encrypted = ColorEncrypted() && (attributes & SFGAO_ENCRYPTED);
            const bool compressed = ColorCompressed() && (attributes & SFGAO_COMPRESSED);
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

void TKivShellList::FillSubItemsAsync(TKivShellListItem* pItem)
{
    if (!pItem->RelativePIDL() || pItem->ItemIdListWorkItem())
        return;
    IItemIdListPtr id = pItem->AbsoluteItemIdList();
    if (!id)
        return;
    auto work = platform::ComPtr<IItemIdListWorkItem>::Adopt(static_cast<IItemIdListWorkItem*>(
        new TKivItemIdListWorkItem(id, ItemIdListViewer(), reinterpret_cast<std::intptr_t>(pItem),
                                   platform::ComPtr<ICancellationIndicator>(pItem->CancellationToken()))));
    pItem->SetItemIdListWorkItem(work);
    TWorkerPool::GlobalInstance()->AddWorkItem(platform::ComPtr<IWorkItem>(work.Get()), TPriority::Normal);
}

TNavora* TKivShellList::ItemNavora(TKivShellListItem* pItem)
{
    IItemIdListPtr folder = FolderIdList();
    IItemIdListPtr child = pItem->RelativePIDL();
    if (!folder || !child)
        return nullptr;
    try {
        // Bound to the folder once: binding it again for every row costs a directory scan under some
        // file systems (a fifth of a second a row in a folder of 100,000 files under Wine).
        if (!fItemNavora)
            fItemNavora = std::make_unique<TNavora>(Navora());
        if (fItemNavora->FolderIdList().Get() != folder.Get())
            fItemNavora->SetFolderIdList(folder);
        fItemNavora->SetItemIdList(child);
    } catch (const classlib::Exception&) {
        return nullptr;
    }
    return fItemNavora.get();
}

void TKivShellList::FillSubItems(TKivCheckableListItem* pItem, int pIndex)
{
    auto* item = dynamic_cast<TKivShellListItem*>(pItem);
    if (!item || !item->RelativePIDL())
        return;
    item->SetItemIdListWorkItem(nullptr);
    if (ViewStyle() == classlib::vsReport && fDetails && !item->SubItemsFilled() && Columns().UpdateCount() == 0) {
        if (!item->GetIsParentFolderItem()) {
            PadSubItems(item);
            if (TNavora* navora = ItemNavora(item)) {
                IItemIdListPtr id = item->AbsoluteItemIdList();
                const std::wstring path = id ? id->Path() : std::wstring();
                for (int i = 0; i < Columns().Count(); ++i) {
                    TKivShellListColumn* column = Columns()[i];
                    if (pIndex >= 0 && i != pIndex)
                        continue;
                    if (column->IsCustom())
                        continue;
                    try {
                        if (column->SubItemIndex() < 0) {
                            if (!item->IsCaptionSet())
                                item->SetCaption(navora->GetShellObjectName(true));
                            continue;
                        }
                        platform::OwnedVariant value;
                        std::wstring text;
                        if (path.empty() ||
                            !FileSystemColumnText(path, item->IsFolder(), column->ShColumnId(), text, value))
                            text = navora->GetColumnText(column->ShColumnId(), false, value);
                        item->SetValue(column->SubItemIndex(), text, value.Value());
                    } catch (const classlib::Exception&) {
                        // An object the shell cannot read any more (it vanished) shows empty texts.
                    }
                }
            }
        }
        item->SetSubItemsFilled(true);
    }
    if (!item->IsCaptionSet())
        if (IItemIdListPtr id = item->AbsoluteItemIdList())
            item->SetCaption(id->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder));
    if (HandleAllocated() && item->Index() >= 0)
        item->Update();
}

void TKivShellList::QueueThumbnail(TKivShellListItem* pItem, const IItemIdListPtr& pId)
{
    // A placeholder first: the system's jumbo icon of the folder or of the file's extension, centred in a
    // cell of the thumbnail size on the background colour.
    const int width = ThumbnailWidth(), height = ThumbnailHeight();
    auto placeholder = std::make_unique<classlib::TBitmap>();
    placeholder->SetSize(width, height);
    placeholder->Canvas().Brush().SetColor(Color());
    placeholder->Canvas().FillRect(classlib::TRect{0, 0, width, height});
    if (TKivSystemImageList* jumbo = TKivSystemImageList::GetInstance(TKivImageListSize::si_Jumbo)) {
        const std::wstring path = pId->Path();
        const int icon = pItem->IsFolder() ? TKivSystemImageList::GetFolderIconNumber(false)
                                           : TKivSystemImageList::GetIndexFromPathByExt(
                                                 path.empty() ? pItem->Caption() : path, TKivImageListSize::si_Jumbo,
                                                 false);
        ImageList_DrawEx(jumbo->Handle(), icon, placeholder->Canvas().Handle(), 0, 0, width, height, CLR_NONE,
                         CLR_NONE, ILD_NORMAL | ILD_SCALE);
    }
    // The application may give its own picture instead (OnThumbnailUpdated, fired as the placeholder is
    // stored); then no work item fetches one.
    bool replaced = false;
    {
        TOnThumbnailUpdated application = OnThumbnailUpdated;
        struct TRestore {
            TOnThumbnailUpdated& fSlot;
            TOnThumbnailUpdated fValue;
            ~TRestore() { fSlot = std::move(fValue); }
        } restore{OnThumbnailUpdated, application};
        if (application)
            OnThumbnailUpdated = [&](classlib::TObject* sender, classlib::TListItem* item, classlib::TBitmap*& bitmap) {
                classlib::TBitmap* given = bitmap;
                application(sender, item, bitmap);
                replaced = bitmap && bitmap != given;
            };
        ThumbnailReady(placeholder.release(), ThumbnailImages().Count(), pItem);
    }
    if (replaced)
        return;
    auto work = platform::ComPtr<IWorkItem>::Adopt(new TThumbnailWorkItem(
        pId, width, height, ThumbnailViewer(), pItem->ImageIndex(), reinterpret_cast<std::intptr_t>(pItem),
        platform::ComPtr<ICancellationIndicator>(pItem->CancellationToken()), false, Color(),
        pItem->IsFolder() && fFastFolderThumbnails));
    TThumbnailThreadPool::Instance()->AddWorkItem(work, TPriority::Normal);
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
