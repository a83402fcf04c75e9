// TKivShellList: the shell's change notifications of the folder shown. Single items change at once; what
// cannot be applied item by item restarts the update timer, which reconciles or reloads the list
// (item count + 300) ms after the last such notification.
#include "listview/ShellControls.ShellList.h"

#include "classlib/Exceptions.h"
#include "platform/PathText.h"
#include "shell/KivItemIdList.h"

#include <shlobj.h>
#include <windows.h>

namespace navora {

namespace {

// Both lists must be non-null, and the item has to sit exactly one level deeper: for a folder at
// depth 3 only items at depth 4 go on. The depth test comes first, so the parent list is built
// only for items that can match.
bool IsDirectChild(IItemIdList* pFolder, IItemIdList* pItem)
{
    if (!pFolder || !pItem || pItem->Depth() != pFolder->Depth() + 1)
        return false;
    IItemIdListPtr parent = pItem->GetParent();
    return parent && parent->Equals(pFolder, TItemIdListComparison::ilcDisplay);
}

// An empty path counts as not existing. Objects without a file-system path therefore look missing
// here, and callers test for the empty path themselves before they act on the answer.
bool PathExists(const std::wstring& pPath)
{
    return !pPath.empty() && GetFileAttributesW(platform::LongPathForm(pPath).c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

void TKivShellList::OnChangePIDL(classlib::TObject*, TNotificationEvent Event, const IItemIdListPtr& pidl1,
                                 const IItemIdListPtr& pidl2)
{
    HandleShellNotification(Event, pidl1, pidl2);
}

// Switching the timer off and on starts the wait again, so a burst of notifications ends in one
// run. The wait grows with the list: 1200 rows give 1500 ms.
void TKivShellList::RestartUpdateTimer()
{
    fUpdateTimer->SetEnabled(false);
    fUpdateTimer->SetInterval(static_cast<UINT>(Items().Count() + 300));
    fUpdateTimer->SetEnabled(true);
}

// Three switches in a row narrow the event down. The first settles events that concern the list as
// a whole, the second deletions and slow folders, the third changes of single items and the
// renaming of the shown folder. Whatever leaves all three by break reaches the update timer at the
// end.
void TKivShellList::HandleShellNotification(TNotificationEvent pEvent, const IItemIdListPtr& pidl1,
                                            const IItemIdListPtr& pidl2)
{
    if (IgnoreChanges())
        return;
    // An application handler that sets this takes the notification over completely: no row changes
    // and no timer starts.
    bool handled = false;
    if (OnShellNotification)
        OnShellNotification(this, pEvent, pidl1.Get(), pidl2.Get(), handled);
    if (handled)
        return;
    IItemIdListPtr folder = FolderIdList();
    switch (pEvent) {
    case TNotificationEvent::neFileChange:
        // With thumbnails on, the thumbnail cache file is written in the folder being shown.
        // Reacting to it would refresh the list because of its own thumbnails, so its name is
        // filtered out without regard to case.
        if (Thumbnails() && pidl1) {
            const std::wstring path = pidl1->Path();
            const size_t slash = path.find_last_of(L'\\');
            const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
            if (CompareStringOrdinal(name.c_str(), -1, L"Thumbs.db", -1, TRUE) == CSTR_EQUAL)
                return;
        }
        break;
    case TNotificationEvent::neDriveRemove:
    case TNotificationEvent::neMediaRemove:
        // The new folder or the full reload below replaces everything a pending reconciliation
        // would look at.
        fUpdateTimer->SetEnabled(false);
        if (pidl1 && folder && pidl1->IsParentOf(folder.Get(), true, TItemIdListComparison::ilcDisplay))
            SetSpecialFolder(TKivShellFolder::SF_DRIVES);
        else
            FullRefresh();
        return;
    case TNotificationEvent::neNetShare:
        fUpdateTimer->SetEnabled(false);
        FullRefresh();
        return;
    // End of an enumeration that answered asynchronously. FullRefresh left fPopulating set for it,
    // and single changes are applied directly again only after it is cleared here.
    case TNotificationEvent::nePopulated:
        fPopulating = false;
        Sort();
        if (folder && dynamic_cast<TKivSearchFolder*>(folder.Get()) && Items().Count() == 0)
            SetEmptyText(L"No items match your search.");
        DoPopulated();
        return;
    case TNotificationEvent::neAsyncResult:
        // Results can still arrive for a folder the list has left. The parent test keeps those
        // out.
        if (pidl1 && folder && IsDirectChild(folder.Get(), pidl1.Get())) {
            TNavora navora(Navora());
            try {
                navora.SetAbsoluteItemIdList(pidl1);
                if (navora.FilterMatch())
                    AddItem(&navora);
            } catch (const classlib::Exception&) {
            }
        }
        return;
    default:
        break;
    }
    if (!folder)
        return;
    switch (pEvent) {
    case TNotificationEvent::neFileDelete:
    case TNotificationEvent::neFolderDelete:
        // The shown folder itself is gone, so there is no row to remove; the list moves up to an
        // ancestor instead.
        if (pidl1 && pidl1->Equals(folder.Get(), TItemIdListComparison::ilcDisplay)) {
            GoUpUntilExisting();
            return;
        }
        if (pidl1 && IsDirectChild(folder.Get(), pidl1.Get())) {
            DeleteItemOf(pidl1.Get());
            RestartVerifyTimer();
            return;
        }
        break;
    case TNotificationEvent::neFolderUpdate:
        // Updates of slow folders end here, before the timer, so they cause neither an item change
        // nor a reconciliation.
        if (folder->IsSlow() || (pidl1 && pidl1->IsSlow()))
            return;
        break;
    default:
        break;
    }
    switch (pEvent) {
    case TNotificationEvent::neFileChange:
    case TNotificationEvent::neFileCreate:
    case TNotificationEvent::neFolderCreate:
    case TNotificationEvent::neFolderUpdate:
        // While a fill is running the row may not have been added yet, so the change is left to
        // the timer. SmartRefresh in turn puts itself off until the fill has ended.
        if (pidl1 && IsDirectChild(folder.Get(), pidl1.Get()) && !fPopulating) {
            UpdateItemOf(pidl1.Get());
            RestartVerifyTimer();
            return;
        }
        break;
    case TNotificationEvent::neFolderRename:
        // Only a rename of the shown folder is followed, to its new list in pidl2. A renamed
        // subfolder goes to the timer.
        if (pidl1 && pidl2 && !pidl2->IsInvalid() && pidl1->Equals(folder.Get(), TItemIdListComparison::ilcDisplay)) {
            SetFolderIdList(pidl2);
            return;
        }
        break;
    default:
        break;
    }
    RestartUpdateTimer();
}

// The argument must not be null. With a file name at the end of the path the name index answers:
// "C:\Data\a.txt" looks up "a.txt". A path such as "C:\" has nothing after its last backslash and
// goes to the comparison loop. The result is null if no row matches.
TKivShellListItem* TKivShellList::FindItemOf(IItemIdList* pidl1)
{
    const std::wstring path = pidl1->Path();
    const size_t slash = path.find_last_of(L'\\');
    if (slash != std::wstring::npos && slash + 1 < path.size())
        return IndexedItem(path.substr(slash + 1));
    // Objects without a file-system path: the shell's comparison, item by item.
    for (int i = 0; i < Items().Count(); ++i) {
        TKivShellListItem* item = ShellItem(i);
        if (item->GetIsParentFolderItem())
            continue;
        if (IItemIdListPtr id = item->AbsoluteItemIdList(); id && id->Equals(pidl1, TItemIdListComparison::ilcDisplay))
            return item;
    }
    return nullptr;
}

void TKivShellList::DeleteItemOf(IItemIdList* pidl1)
{
    if (TKivShellListItem* item = FindItemOf(pidl1))
        Items().Delete(item->Index());
}

// Serves creations and changes alike. A row that should still be shown is refreshed, one that no
// longer passes the filter or options is deleted, and an object without a row is inserted at its
// sorted place.
void TKivShellList::UpdateItemOf(IItemIdList* pidl1)
{
    TNavora navora(Navora());
    try {
        navora.SetAbsoluteItemIdList(IItemIdListPtr(pidl1));
    } catch (const classlib::Exception&) {
        return;
    }
    TKivShellListItem* item = FindItemOf(pidl1);
    // A file that is gone again by now is left to its delete notification.
    if (!item && !PathExists(pidl1->Path()) && !pidl1->Path().empty())
        return;
    // The filter has to be asked here, because AddItemAt checks the folder and show options but
    // not the filter.
    const bool shown = navora.FilterMatch() && !(navora.IsFolder() && !fShowFolders) &&
                       navora.ShowObjectAccordingShowOptions(fShowOptions);
    if (item) {
        if (!shown) {
            Items().Delete(item->Index());
            return;
        }
        const bool selected = item->Selected();
        const std::wstring before = item->Caption();
        item->SetAbsoluteItemIdList(IItemIdListPtr(pidl1));
        item->FullRefresh();
        // A caption the application set in OnAddItem is kept; only captions made by the list are
        // renewed.
        if (!(item->Flags() & TKivShellListItem::kCaptionByApplication))
            item->SetCaption(CaptionFor(navora, pidl1));
        if (selected)
            item->SetSelected(true);
        // Sorted by name, an item whose caption stayed keeps its place.
        if (!IsEditing() && !(SortColInfo().fShellColumn == TShellColumns::Name() && item->Caption() == before))
            RequestSort();
        return;
    }
    if (shown)
        AddItemInOrder(navora);
}

// Each single change restarts the wait, so the folder is counted once after a burst and not once
// per change.
void TKivShellList::RestartVerifyTimer()
{
    fVerifyTimer->SetEnabled(false);
    fVerifyTimer->SetInterval(static_cast<UINT>(Items().Count() + 300));
    fVerifyTimer->SetEnabled(true);
}

// A check on the changes applied one by one: it counts the folder's objects and compares them with
// the rows. With 50 objects and 49 rows it starts SmartRefresh; with equal numbers the rows stay
// untouched.
void TKivShellList::VerifyTimerElapsed()
{
    fVerifyTimer->SetEnabled(false);
    if (fPopulating || fUpdateTimer->Enabled() || IsEditing()) {
        // A fill or a reconciliation is under way: it sees the changes itself, or they are verified later.
        if (fPopulating || IsEditing())
            RestartVerifyTimer();
        return;
    }
    IItemIdListPtr folder = FolderIdList();
    if (!folder || !fAutomaticRefresh)
        return;
    // The objects the list would show, counted without their names.
    int objects = 0;
    try {
        TNavora counter(Navora());
        counter.SetFolderIdList(folder);
        while (counter.Next())
            if (!(fShowFolders == false && counter.IsFolder()) && counter.ShowObjectAccordingShowOptions(fShowOptions))
                ++objects;
    } catch (const classlib::Exception&) {
        return;
    }
    int rows = 0;
    // The parent row is not an object of the folder and would make the numbers differ by one.
    for (int i = 0; i < Items().Count(); ++i)
        rows += ShellItem(i)->GetIsParentFolderItem() ? 0 : 1;
    if (objects != rows)
        SmartRefresh();
}

void TKivShellList::RequestSort()
{
    // One sort for all the changes of this turn of the message loop.
    fSortTimer->SetEnabled(true);
}

// Each GoUp changes the folder the next pass examines. If "C:\A\B\C" and "C:\A\B" are both gone,
// the loop stops at "C:\A". It also stops at slow folders, before probing their path, at folders
// without a path, and when GoUp fails.
void TKivShellList::GoUpUntilExisting()
{
    for (;;) {
        IItemIdListPtr folder = FolderIdList();
        if (!folder || folder->IsSlow())
            break;
        const std::wstring path = folder->Path();
        if (path.empty() || PathExists(path))
            break;
        if (!GoUp())
            break;
    }
}

void TKivShellList::UpdateTimerElapsed()
{
    fUpdateTimer->SetEnabled(false);
    IItemIdListPtr folder = FolderIdList();
    // A folder whose path has vanished cannot be reconciled, so the list shows the drives. With a
    // ShellLink this move is left out.
    if (folder && !ShellLink()) {
        const std::wstring path = folder->Path();
        if (!path.empty() && !PathExists(path)) {
            SetSpecialFolder(TKivShellFolder::SF_DRIVES);
            return;
        }
    }
    SmartRefresh();
    // The dropped files can have rows only after the refresh above, so they are selected now.
    // Clearing the names afterwards keeps a later refresh from selecting them again.
    if (DroppedFiles().Count() > 0) {
        for (int i = 0; i < DroppedFiles().Count(); ++i)
            if (TKivShellListItem* item = FindItemByName(DroppedFiles()[i]))
                item->SetSelected(true);
        if (Selected())
            Selected()->MakeVisible(false);
        DroppedFiles().Clear();
    }
}

} // namespace navora
