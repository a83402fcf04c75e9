// TKivShellList: construction, options, navigation (Path, SpecialFolder, FolderIdList, going up, the
// history) and the coupling to a shell link.
#include "listview/ShellControls.ShellList.h"

#include "classlib/Exceptions.h"
#include "navora/Navora.ItemIdListCollection.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"

#include <windows.h>

namespace navora {

namespace {

// The constructor sets this as the notifier's filter and FollowAutomaticRefresh passes it again
// with the watched folder, so an event missing here reaches the list by neither route.
const TNotificationEvents kListEvents{
    TNotificationEvent::neFileChange,   TNotificationEvent::neFileCreate,    TNotificationEvent::neFileDelete,
    TNotificationEvent::neFileRename,   TNotificationEvent::neDriveAdd,      TNotificationEvent::neDriveRemove,
    TNotificationEvent::neShellDriveAdd, TNotificationEvent::neMediaInsert,  TNotificationEvent::neMediaRemove,
    TNotificationEvent::neFolderCreate, TNotificationEvent::neFolderDelete,  TNotificationEvent::neFolderRename,
    TNotificationEvent::neFolderUpdate, TNotificationEvent::neNetShare};

// Compares without regard to case and ignores trailing separators, so "C:\Data\" equals "c:\data".
// It works on the text alone: a separator inside the path has to be the same character on both
// sides, and relative parts are not resolved.
bool SamePath(const std::wstring& a, const std::wstring& b)
{
    auto trimmed = [](std::wstring s) {
        // The limit of three characters keeps a drive root whole: "C:\" stays as it is, while
        // "C:\Data\" loses its last character.
        while (s.size() > 3 && (s.back() == L'\\' || s.back() == L'/'))
            s.pop_back();
        return s;
    };
    return CompareStringOrdinal(trimmed(a).c_str(), -1, trimmed(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

} // namespace

// Everything that can call back, the notifier and the three timers, starts switched off. The
// callbacks hold a bare this, which the destructor has to account for.
TKivShellList::TKivShellList(classlib::TComponent* AOwner)
    : TKivBaseShellListView(AOwner), fShellChangeNotifier(std::make_unique<TKivShellChangeNotifier>(nullptr)),
      fUpdateTimer(std::make_unique<classlib::TTimer>(nullptr)),
      fSortTimer(std::make_unique<classlib::TTimer>(nullptr)),
      fVerifyTimer(std::make_unique<classlib::TTimer>(nullptr)), fHistory(TPidlHistory::Create())
{
    Navora().SetShowErrorMessages(false);
    Navora().SetFileSystemOnly(false);
    // Set on the navigator directly and not through NavigateTo, so the starting folder makes no
    // history entry and fires no OnPathChanged.
    Navora().SetSpecialFolder(TKivShellFolder::SF_DRIVES);
    SetMultiSelect(true);
    SetViewStyle(classlib::vsReport);
    SetNameColumnFixed(false);
    fShellChangeNotifier->SetEnabled(false);
    fShellChangeNotifier->SetRecursive(false);
    fShellChangeNotifier->SetEventFilter(kListEvents);
    fShellChangeNotifier->OnChangePIDL = [this](classlib::TObject* Sender, TNotificationEvent Event,
                                                const IItemIdListPtr& pidl1, const IItemIdListPtr& pidl2) {
        OnChangePIDL(Sender, Event, pidl1, pidl2);
    };
    fUpdateTimer->SetEnabled(false);
    fUpdateTimer->SetInterval(300);
    fUpdateTimer->OnTimer = [this](classlib::TObject*) { UpdateTimerElapsed(); };
    fVerifyTimer->SetEnabled(false);
    fVerifyTimer->OnTimer = [this](classlib::TObject*) { VerifyTimerElapsed(); };
    fSortTimer->SetEnabled(false);
    fSortTimer->SetInterval(1);
    fSortTimer->OnTimer = [this](classlib::TObject*) {
        // Switched off first, which makes the timer fire once per request; several requests within
        // the interval end in a single sort. Nothing is sorted while a label is being edited,
        // because sorting would move the row under the editor.
        fSortTimer->SetEnabled(false);
        if (!IsEditing())
            Sort();
    };
}

// Work items, population, timers and notifier are stopped while the list is still whole, since
// their callbacks use its members. The link is let go last, also before the base class is
// destroyed.
TKivShellList::~TKivShellList()
{
    SetIgnoreChanges(true);
    CancelPendingWork();
    ClosePopulation();
    fUpdateTimer->SetEnabled(false);
    fSortTimer->SetEnabled(false);
    fVerifyTimer->SetEnabled(false);
    fShellChangeNotifier->SetEnabled(false);
    fShellChangeNotifier->OnChangePIDL = nullptr;
    if (ShellLink())
        SetShellLink(nullptr);
    // The items cancel their own tokens as the base destroys them.
}

bool TKivShellList::IsLoadingOrDesigning() const
{
    return ComponentState().Contains(classlib::csLoading) || ComponentState().Contains(classlib::csDesigning);
}

void TKivShellList::Loaded()
{
    TKivBaseShellListView::Loaded();
}

// ---------------------------------------------------------------------------------------------------------
// Options

void TKivShellList::SetOption(TKivShellShowOption o, bool pValue)
{
    // Changes a copy and hands it over, so that SetShowOptions can compare it with the stored set.
    // Writing to fShowOptions here would make the two equal and skip the refresh.
    TKivShellShowOptions options = fShowOptions;
    if (pValue)
        options.Include(o);
    else
        options.Exclude(o);
    SetShowOptions(options);
}

void TKivShellList::SetShowOptions(TKivShellShowOptions Value)
{
    if (fShowOptions == Value)
        return;
    fShowOptions = Value;
    Navora().SetShowErrorMessages(HasOption(TKivShellShowOption::soShowErrorMessages));
    Navora().SetShowContextMenuOnTop(HasOption(TKivShellShowOption::soShowContextMenuOnTop));
    // With NoFillOnStartup the options are stored and passed to the navigator, but the fill waits
    // until the window has been created once. In the designer the list is refilled regardless.
    if (NoFillOnStartup() && !fWasCreated && !ComponentState().Contains(classlib::csDesigning))
        return;
    FullRefresh();
}

void TKivShellList::SetAutomaticRefresh(bool Value)
{
    if (fAutomaticRefresh == Value)
        return;
    fAutomaticRefresh = Value;
    // Stops a refresh that is already waiting on a timer; without this it would still run after
    // the option was turned off.
    if (!Value) {
        fUpdateTimer->SetEnabled(false);
        fVerifyTimer->SetEnabled(false);
    }
    FollowAutomaticRefresh(Value);
}

// With pWatch true the notifier is moved to the current folder. With pWatch false its registration
// is left alone, and in both cases only fAutomaticRefresh decides whether it is enabled.
void TKivShellList::FollowAutomaticRefresh(bool pWatch)
{
    if (fAutomaticRefresh && pWatch)
        if (IItemIdListPtr folder = FolderIdList(); folder && !folder->IsInvalid()) {
            // Earlier registrations go first, so that a folder left behind no longer reports to
            // this list.
            fShellChangeNotifier->Clear();
            fShellChangeNotifier->AddItemIdList(folder.Get(), false, kListEvents);
        }
    fShellChangeNotifier->SetEnabled(fAutomaticRefresh);
}

void TKivShellList::SetShowFolders(bool Value)
{
    if (fShowFolders == Value)
        return;
    fShowFolders = Value;
    FullRefresh();
}

void TKivShellList::SetShowParentFolder(bool Value)
{
    if (fShowParentFolder == Value)
        return;
    fShowParentFolder = Value;
    FullRefresh();
}

void TKivShellList::SetShowOverlayIcons(bool Value)
{
    if (fShowOverlayIcons == Value)
        return;
    // GetItemData reads this flag only when it loads a row, so rows already loaded would keep
    // their old look without a refill.
    fShowOverlayIcons = Value;
    FullRefresh();
}

void TKivShellList::SetFileSystemOnly(bool Value)
{
    // There is no test for an unchanged value here, so each call refills the list, even with the
    // same value.
    fFileSystemOnly = Value;
    Navora().SetFileSystemOnly(Value);
    FullRefresh();
}

void TKivShellList::SetFilter(const std::wstring& Value)
{
    if (fFilter == Value)
        return;
    fFilter = Value;
    Navora().SetFilter(Value);
    FullRefresh();
}

void TKivShellList::SetDetails(bool Value)
{
    // FillSubItems reads column texts only while this is set. As in SetFileSystemOnly, an
    // unchanged value refills the list too.
    fDetails = Value;
    FullRefresh();
}

void TKivShellList::SetPropertyBagName(const std::wstring& Value)
{
    // The bag name is part of what a settings store is opened with, so the store is opened again
    // for the current folder. Before there is a folder or a store only the name is kept.
    fPropertyBagName = Value;
    if (IItemIdListPtr folder = FolderIdList(); folder && ViewSettings())
        ViewSettings()->Open(folder.Get(), fPropertyBagName);
}

void TKivShellList::SetPersistViewSettings(TKivPersistViewSettings Value)
{
    fPersistViewSettings = Value;
    // In the designer only the property value changes; no store is created.
    if (ComponentState().Contains(classlib::csDesigning))
        return;
    IKivViewSettingsPtr store;
    switch (Value) {
    case TKivPersistViewSettings::None: store = platform::MakeCom<TNoPersistViewSettings, IKivViewSettings>(); break;
    case TKivPersistViewSettings::Persistent:
        store = platform::MakeCom<TKivViewSettingsPropertyBag, IKivViewSettings>(false);
        break;
    case TKivPersistViewSettings::PersistentSpecialFolder:
        store = platform::MakeCom<TKivViewSettingsPropertyBag, IKivViewSettings>(true);
        break;
    default: store = platform::MakeCom<TPerSpecialFolderViewSettings, IKivViewSettings>(); break;
    }
    SetViewSettings(store);
    // A new store is not tied to a folder yet, so it is opened for the current one at once instead
    // of at the next navigation.
    if (IItemIdListPtr folder = FolderIdList())
        ViewSettings()->Open(folder.Get(), fPropertyBagName);
}

// ---------------------------------------------------------------------------------------------------------
// Navigation

std::wstring TKivShellList::Path()
{
    IItemIdListPtr folder = FolderIdList();
    // A missing or invalid folder gives an empty string, which SetPath then treats as different
    // from any path it is given.
    return folder && !folder->IsInvalid() ? folder->DisplayName(TItemIdListDisplayNameFormat::dnfPreferPhysical)
                                          : std::wstring();
}

void TKivShellList::SetPath(const std::wstring& Value)
{
    // While the form is loading only the navigator takes the folder: no history entry, no question
    // to the link, no event and no message for a path that cannot be opened.
    if (ComponentState().Contains(classlib::csLoading)) {
        try {
            Navora().SetFolder(Value);
        } catch (const classlib::Exception&) {
        }
        Items().Clear();
        return;
    }
    // Setting the path already shown does nothing, unless the list has at most one row; then it is
    // read again.
    if (!SamePath(Value, Path()) || Items().Count() <= 1) {
        // The link may refuse the move. A path that gives no valid id list is not put to it and
        // goes on to SetFolder, where the failure is handled.
        if (ShellLink())
            if (IItemIdListPtr target = TKivItemIdList::Create(Value);
                target && !target->IsInvalid() && !ShellLink()->CanNavigate(this, target.Get()))
                return;
        // Must come before the navigator changes folder, because the columns belong to the folder
        // being left.
        StoreColumns();
        try {
            Navora().SetFolder(Value);
        } catch (const classlib::Exception& error) {
            // The navigator keeps its folder; the list still shows it afresh.
            if (ShowErrorMessages())
                MessageBoxW(HandleAllocated() ? HandleValue() : nullptr, error.Message().c_str(), nullptr,
                            MB_OK | MB_ICONERROR);
        }
        DoPathChanged(true);
        FullRefresh();
    }
}

TKivShellFolder TKivShellList::SpecialFolder()
{
    IItemIdListPtr folder = FolderIdList();
    if (!folder)
        return TKivShellFolder::SF_INVALID;
    TKivShellFolder kind = folder->SpecialFolder();
    // An id list can report itself as SF_DRIVES and still have a file-system path; such a folder
    // counts as an ordinary one.
    if (kind == TKivShellFolder::SF_DRIVES && !folder->Path().empty())
        return TKivShellFolder::SF_FILESYSTEMFOLDER;
    return kind;
}

void TKivShellList::SetSpecialFolder(TKivShellFolder Value)
{
    // These three values name no particular folder to go to, so they are ignored.
    if (Value == TKivShellFolder::SF_FILESYSTEMFOLDER || Value == TKivShellFolder::SF_UNKNOWN ||
        Value == TKivShellFolder::SF_INVALID)
        return;
    IItemIdListPtr target = TKivItemIdList::CreateForSpecialFolder(Value);
    if (!target || target->IsInvalid())
        return;
    NavigateTo(target, true);
}

void TKivShellList::SetFolderIdList(IItemIdListPtr Value)
{
    IItemIdListPtr current = FolderIdList();
    // The same folder is skipped only if the list has rows; an empty list navigates again. A null
    // value passes this test and is turned down by NavigateTo.
    if (Value && current && Value->Equals(current.Get(), TItemIdListComparison::ilcExact) && Items().Count() > 0)
        return;
    NavigateTo(std::move(Value), true);
}

// The common route for id lists. Returns false for a null folder, when the link refuses, or when
// the navigator cannot open the folder. In the first two cases the list is unchanged; in the last
// it is left empty.
bool TKivShellList::NavigateTo(IItemIdListPtr pFolder, bool pAddToHistory)
{
    if (!pFolder)
        return false;
    if (ShellLink() && !ShellLink()->CanNavigate(this, pFolder.Get()))
        return false;
    StoreColumns();
    // The folder being left goes into the history (the link keeps its own).
    if (pAddToHistory && !ShellLink() && !fIsMoving && fHistory->GetCount() == 0)
        if (IItemIdListPtr current = FolderIdList(); current && !current->IsInvalid())
            fHistory->Add(current.Get());
    try {
        Navora().SetFolderIdList(pFolder);
    } catch (const classlib::Exception&) {
        ClosePopulation();
        Items().Clear();
        return false;
    }
    // Runs before the refill, so ClearSelection works on the old rows, and an OnPathChanged
    // handler sees the new folder while the list has not been refilled for it.
    DoPathChanged(pAddToHistory);
    FullRefresh();
    return true;
}

// Records the new folder and tells the link and the application. On the first move from A to B,
// NavigateTo has already put A into the empty history and this adds B; a later move to C adds only
// C.
void TKivShellList::DoPathChanged(bool pAddToHistory)
{
    ClearSelection();
    IItemIdListPtr folder = FolderIdList();
    if (pAddToHistory && !ShellLink() && !fIsMoving && folder && !folder->IsInvalid())
        fHistory->Add(folder.Get());
    // Moves through the history are reported too: fIsMoving holds back only the entry in the
    // list's own history.
    if (!ComponentState().Contains(classlib::csLoading) && ShellLink() && folder)
        ShellLink()->PathChanged(ShellControl(), folder.Get());
    if (OnPathChanged)
        OnPathChanged(this);
}

// With a link the history is the link's, so the list's own fHistory is neither read nor extended
// while one is set.
IKivShellHistory* TKivShellList::History()
{
    if (ShellLink())
        return static_cast<IKivShellHistory*>(ShellLink());
    return fHistory.Get();
}

bool TKivShellList::IsMovePossible(int Delta)
{
    return History()->IsMovePossible(Delta);
}

void TKivShellList::MoveInHistory(int Delta)
{
    if (!IsMovePossible(Delta))
        return;
    // Keeps NavigateTo and DoPathChanged from recording the folder that is being revisited. It has
    // to be reset on the exception path as well, or later navigation would leave no history.
    fIsMoving = true;
    try {
        IKivShellHistory* history = History();
        // The sign gives the direction and the size the number of steps: -2 calls MoveBack(2), 1
        // calls MoveForward(1).
        if (Delta < 1)
            history->MoveBack(static_cast<std::uint8_t>(-Delta));
        else
            history->MoveForward(static_cast<std::uint8_t>(Delta));
        // The history has already moved its position, so the target is read from there and
        // NavigateTo is told not to add it.
        if (IItemIdListPtr target = history->GetCurrentItemIDList())
            NavigateTo(target, false);
    } catch (...) {
        fIsMoving = false;
        throw;
    }
    fIsMoving = false;
}

// Goes to the parent folder and selects the row of the folder just left. The result tells whether
// the navigation took place, not whether that row was found.
bool TKivShellList::GoUp()
{
    IItemIdListPtr folder = FolderIdList();
    if (!folder || folder->IsInvalid() || folder->Depth() < 1)
        return false;
    IItemIdListPtr target;
    // Going up from search results leads to the folder that was searched; the parent is used only
    // if there is no such scope.
    if (auto* search = dynamic_cast<TKivSearchFolder*>(folder.Get()))
        target = search->SearchScope();
    if (!target)
        target = folder->GetParent();
    if (!target)
        return false;
    IItemIdListCollectionPtr items = TItemIdListCollection::Create();
    items->Add(target.Get());
    TBeforeCommandEventArgs args(TShellCommand(TShellAction::saGoUp), items, TCommandSource::Call);
    // The application can cancel here, before the folder, the columns or the history have been
    // touched.
    if (!Navora().BeforeInvokeCommand(args))
        return false;
    IItemIdListPtr left = folder;
    if (!NavigateTo(target, true))
        return false;
    // Looks only at rows that exist once NavigateTo has returned. The parent row is skipped, as it
    // stands for a folder further up and not for the one just left.
    for (int i = 0; i < Items().Count(); ++i) {
        TKivShellListItem* item = ShellItem(i);
        if (item->GetIsParentFolderItem())
            continue;
        if (IItemIdListPtr id = item->AbsoluteItemIdList();
            id && id->Equals(left.Get(), TItemIdListComparison::ilcDisplay)) {
            SetSelected(item);
            item->SetFocused(true);
            item->MakeVisible(false);
            break;
        }
    }
    return true;
}

// Goes through SetFolderIdList, so a folder the list already shows with rows is dropped there and
// does not start another round of notifications.
void TKivShellList::LinkPathChanged(IItemIdList* pItemIdList)
{
    if (pItemIdList)
        SetFolderIdList(IItemIdListPtr(pItemIdList));
}

void TKivShellList::Refresh(TRefreshLevel pRefreshLevel)
{
    if (pRefreshLevel == TRefreshLevel::rfFull)
        FullRefresh();
    else
        SmartRefresh();
}

// ---------------------------------------------------------------------------------------------------------
// Items

std::wstring TKivShellList::GetFullPath(int Index)
{
    return Index >= 0 && Index < Items().Count() ? GetFullPath(ShellItem(Index)) : std::wstring();
}

std::wstring TKivShellList::GetFullPath(TKivShellListItem* Item)
{
    if (!Item)
        return {};
    IItemIdListPtr id = Item->AbsoluteItemIdList();
    if (!id)
        return {};
    std::wstring path = id->Path();
    // Objects without a file-system path give their display name instead, so the result cannot be
    // taken for a usable path in every case.
    return path.empty() ? id->DisplayName(TItemIdListDisplayNameFormat::dnfPreferPhysical) : path;
}

// Elements come in row order, and the collection is empty, not null, when nothing is selected. The
// parent row is left out so that a command on the selection does not act on the containing folder.
IItemIdListCollectionPtr TKivShellList::GetSelectedElements()
{
    IItemIdListCollectionPtr result = TItemIdListCollection::Create();
    for (int i = 0; i < Items().Count(); ++i) {
        if (!IsItemSelected(i))
            continue;
        TKivShellListItem* item = ShellItem(i);
        if (item->GetIsParentFolderItem())
            continue;
        if (IItemIdListPtr id = item->AbsoluteItemIdList())
            result->Add(id.Get());
    }
    return result;
}

TKivShellFolder TKivShellList::IsSpecialObject(int Index)
{
    return Index >= 0 && Index < Items().Count() ? IsSpecialObject(ShellItem(Index)) : TKivShellFolder::SF_INVALID;
}

TKivShellFolder TKivShellList::IsSpecialObject(TKivShellListItem* Item)
{
    IItemIdListPtr id = Item ? Item->AbsoluteItemIdList() : nullptr;
    return id ? id->SpecialFolder() : TKivShellFolder::SF_INVALID;
}

bool TKivShellList::IsFolder(int Index)
{
    return Index >= 0 && Index < Items().Count() && IsFolder(ShellItem(Index));
}

bool TKivShellList::IsFolder(TKivShellListItem* Item)
{
    IItemIdListPtr id = Item ? Item->AbsoluteItemIdList() : nullptr;
    if (!id)
        return false;
    // A navigator of its own is bound to the item, which leaves the list's navigator on the folder
    // being shown. An item that can no longer be read counts as no folder.
    TNavora navora;
    try {
        navora.SetAbsoluteItemIdList(id);
        return navora.IsFolder();
    } catch (const classlib::Exception&) {
        return false;
    }
}

// Adds up the sizes of the selected rows without the parent row. An item whose size cannot be read
// adds nothing and does not stop the sum.
std::int64_t TKivShellList::SelectedFilesSize()
{
    std::int64_t total = 0;
    TNavora navora;
    for (int i = 0; i < Items().Count(); ++i) {
        if (!IsItemSelected(i) || ShellItem(i)->GetIsParentFolderItem())
            continue;
        if (IItemIdListPtr id = ShellItem(i)->AbsoluteItemIdList())
            try {
                navora.SetAbsoluteItemIdList(id);
                total += navora.GetFileSize();
            } catch (const classlib::Exception&) {
            }
    }
    return total;
}

// Tries the name index first and then walks the rows, comparing caption and file name without
// regard to case. The second comparison matters where the caption differs from the name on disk,
// for example when extensions are hidden.
TKivShellListItem* TKivShellList::FindItemByName(const std::wstring& pName)
{
    if (TKivShellListItem* item = IndexedItem(pName))
        return item;
    for (int i = 0; i < Items().Count(); ++i) {
        TKivShellListItem* item = ShellItem(i);
        if (item->GetIsParentFolderItem())
            continue;
        if (CompareStringOrdinal(item->Caption().c_str(), -1, pName.c_str(), -1, TRUE) == CSTR_EQUAL)
            return item;
        if (IItemIdListPtr id = item->AbsoluteItemIdList()) {
            const std::wstring path = id->Path();
            const size_t slash = path.find_last_of(L'\\');
            // For "C:\Data\a.txt" the last backslash is at position 7, which leaves "a.txt". A
            // root such as "C:\" is kept whole, since cutting after its backslash would leave an
            // empty name.
            const std::wstring name = slash == std::wstring::npos || path.size() <= 3 ? path : path.substr(slash + 1);
            if (CompareStringOrdinal(name.c_str(), -1, pName.c_str(), -1, TRUE) == CSTR_EQUAL)
                return item;
        }
    }
    return nullptr;
}

} // namespace navora

namespace navora {

void TKivShellList::CreateWnd()
{
    TKivBaseShellListView::CreateWnd();
    // Read before the flag is set: it tells the first window from one created again later.
    const bool first = !fWasCreated;
    fWasCreated = true;
    if (ComponentState().Contains(classlib::csLoading))
        return;
    // NoFillOnStartup holds back only the first fill; a window created again is always filled.
    if (!(first && NoFillOnStartup()))
        FullRefresh();
    if (first && ShellLink())
        if (IItemIdListPtr folder = FolderIdList())
            ShellLink()->PathChanged(ShellControl(), folder.Get());
}

void TKivShellList::DestroyWnd()
{
    // Has to precede the base call, while the window with the current column widths still exists.
    if (fColumnWidthsNeedToBeSaved && fPersistViewSettings != TKivPersistViewSettings::None)
        StoreColumns();
    fColumnWidthsNeedToBeSaved = false;
    TKivBaseShellListView::DestroyWnd();
}

} // namespace navora
