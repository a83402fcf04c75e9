// TKivShellList: filling the list (FullRefresh, AddItem, the " .. " row, SmartRefresh) and the background
// population of large folders.
#include "listview/ShellControls.ShellList.h"

#include "classlib/Exceptions.h"
#include "classlib/Screen.h"
#include "navora/Navora.ShellControlHelper.h"
#include "platform/PathText.h"
#include "platform/Pidl.h"
#include "platform/ShellNamespace.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"
#include "threading/ThreadPool.h"

#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <unordered_map>

namespace navora {

namespace {

std::uint64_t NowMs()
{
    return static_cast<std::uint64_t>(GetTickCount64());
}

// Works on its own copy and keeps the length. The result is a key for comparing names without
// regard to case, not a text to show.
std::wstring Upper(std::wstring s)
{
    if (!s.empty())
        CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

// A string of the shell's own module (the names the Desktop lists that the list leaves out).
std::wstring ShellString(UINT pId)
{
    HMODULE shell = GetModuleHandleW(L"shell32.dll");
    const wchar_t* text = nullptr;
    // With a buffer length of 0, LoadStringW returns a pointer into the resource itself. That text
    // need not end with a zero, so the string is built from the returned length. Nothing has to be
    // freed.
    const int length = shell ? LoadStringW(shell, pId, reinterpret_cast<LPWSTR>(&text), 0) : 0;
    return length > 0 && text ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

// Ends the list's own update bracket when the scope ends, also by an exception.
class TViewUpdate {
public:
    explicit TViewUpdate(TKivBaseShellListView* pView) : fView(pView) { fView->BeginViewUpdate(); }
    ~TViewUpdate() { fView->EndViewUpdate(); }
    // A copy would call EndViewUpdate a second time for one BeginViewUpdate.
    TViewUpdate(const TViewUpdate&) = delete;
    TViewUpdate& operator=(const TViewUpdate&) = delete;

private:
    TKivBaseShellListView* fView;
};

// The least number of rows a fill adds synchronously before the rest may move to the background.
constexpr int kFirstScreenful = 100;
// The worker hands over a chunk at whichever limit it reaches first, this time or the number of
// objects below.
constexpr std::uint64_t kChunkMs = 100;
constexpr std::size_t kChunkObjects = 2000;

const wchar_t kSearchingText[] = L"Searching...";
const wchar_t kNothingFoundText[] = L"No items match your search.";

// The bytes of an item identifier list, as a key.
std::string ElementKey(PCUIDLIST_RELATIVE pList)
{
    if (!pList)
        return {};
    // Each element starts with its own size, and a size of 0 ends the list. Elements of 20 and 30
    // bytes give a key of 50 bytes, without the terminator. The length is passed explicitly
    // because the bytes may contain zeros.
    size_t size = 0;
    for (PCUIDLIST_RELATIVE p = pList; p->mkid.cb; p = reinterpret_cast<PCUIDLIST_RELATIVE>(
                                                        reinterpret_cast<const BYTE*>(p) + p->mkid.cb))
        size += p->mkid.cb;
    return std::string(reinterpret_cast<const char*>(pList), size);
}

// Written within the last 0.0002 days (17.28 s).
bool RecentlyWritten(TNavora& pNavora)
{
    const double written = pNavora.GetLastChangeDate();
    // An object without a usable date never counts as recent.
    if (written <= 0)
        return false;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    double today = 0;
    SystemTimeToVariantTime(&now, &today);
    return today - written < 0.0002;
}

} // namespace

// One object a background fill found: its element in the folder and what the list shows of it.
struct TKivShellList::TFoundObject {
    // Relative to the folder being filled. It is owned here until AddFoundObject detaches it into
    // the new row.
    platform::OwnedPidl fChild;
    std::wstring fCaption;
    // The in-folder name, to recognise what the synchronous part of the fill added already.
    std::wstring fName;
    bool fFolder = false;
};

// The unit that travels from the worker to the list. The generation ties it to one fill, and fLast
// marks the end of that fill even if the chunk holds no objects.
struct TKivShellList::TPopulationChunk {
    std::uint64_t fGeneration = 0;
    std::vector<TFoundObject> fObjects;
    bool fLast = false;
};

// Enumerates the folder on a pool thread with a navigator of its own and pushes what it finds, names
// included, into the list's inbox in chunks: the thread that shows the list only adds rows.
class TKivShellList::TPopulationWorkItem : public TBasicWorkItem {
public:
    // Copies of the list's settings, taken before the work starts, so the worker never reads the
    // list's fields while they may change.
    struct TSettings {
        platform::OwnedPidl fFolder;
        std::wstring fFilter;
        bool fFileSystemOnly = false;
        bool fShowFolders = true;
        TKivShellShowOptions fShowOptions;
        TKivFileNameFormat fFileNameFormat = TKivFileNameFormat::Auto;
    };

    TPopulationWorkItem(TSettings pSettings, std::shared_ptr<classlib::TInbox<TPopulationChunk>> pInbox,
                        std::uint64_t pGeneration, platform::ComPtr<ICancellationIndicator> pToken)
        : TBasicWorkItem(std::move(pToken)), fSettings(std::move(pSettings)), fInbox(std::move(pInbox)),
          fGeneration(pGeneration)
    {
    }

    // Applies the same folder and show options as AddItemAt, but builds plain objects instead of
    // rows. Names are fetched here too, since asking the shell for them would otherwise hold up
    // the thread that shows the list.
    void STDMETHODCALLTYPE DoWork() override
    {
        TPopulationChunk chunk;
        chunk.fGeneration = fGeneration;
        try {
            IItemIdListPtr folder = TKivItemIdList::Create(fSettings.fFolder.Get(), TItemIdListOwnership::iloCopyMemory);
            TNavora navora;
            navora.SetShowErrorMessages(false);
            navora.SetFileSystemOnly(fSettings.fFileSystemOnly);
            navora.SetFilter(fSettings.fFilter);
            navora.SetFolderIdList(folder);
            // In this case the caption is the in-folder name itself, so one request serves both.
            // In the other formats the caption comes from GetDisplayName, and the in-folder name
            // is fetched in addition for matching.
            const bool inFolderNames = fSettings.fFileNameFormat == TKivFileNameFormat::Auto &&
                                       fSettings.fShowOptions.Contains(TKivShellShowOption::soShowShellNames);
            TInFolderNames names(folder->Path());
            std::uint64_t last = NowMs();
            // The token is asked before each object, so a cancelled fill stops after the object in
            // hand.
            while (!IsCancellationRequested() && navora.Next()) {
                const bool isFolder = navora.IsFolder();
                if (isFolder && !fSettings.fShowFolders)
                    continue;
                if (!navora.ShowObjectAccordingShowOptions(fSettings.fShowOptions))
                    continue;
                TFoundObject object;
                IItemIdListPtr child = navora.ItemIdList();
                if (!child || !child->WindowsPointer())
                    continue;
                // The object outlives this pass of the loop and its child list, so it gets a copy
                // of the element.
                object.fChild = platform::OwnedPidl::Clone(child->WindowsPointer());
                object.fCaption = inFolderNames
                                      ? names.Name(navora, isFolder)
                                      : TShellControlHelper::GetDisplayName(navora.AbsoluteItemIdList().Get(),
                                                                            fSettings.fFileNameFormat,
                                                                            fSettings.fShowOptions.Contains(
                                                                                TKivShellShowOption::soShowShellNames));
                object.fName = inFolderNames ? object.fCaption : names.Name(navora, isFolder);
                object.fFolder = isFolder;
                chunk.fObjects.push_back(std::move(object));
                // A quick folder is sent in blocks of 2000, a slow one about every 100 ms with
                // what there is. The time is looked at only after an object has been added, so
                // objects that are skipped trigger no push.
                if (chunk.fObjects.size() >= kChunkObjects || NowMs() - last >= kChunkMs) {
                    fInbox->Push(std::move(chunk));
                    // The old chunk has been moved away. Its successor starts empty and needs the
                    // generation again, or the list would discard it.
                    chunk = TPopulationChunk();
                    chunk.fGeneration = fGeneration;
                    last = NowMs();
                }
            }
        } catch (const classlib::Exception&) {
            // An enumeration that fails ends the fill with what was found, as the synchronous one does.
        }
        // Sent after a normal end, a cancellation and a caught exception alike. ApplyChunk waits
        // for this mark to clear fPopulating and to sort.
        chunk.fLast = true;
        fInbox->Push(std::move(chunk));
    }

private:
    TSettings fSettings;
    std::shared_ptr<classlib::TInbox<TPopulationChunk>> fInbox;
    std::uint64_t fGeneration;
};

// The last flag keeps FullRefresh from being entered again, for instance from the
// OnBeforeFullRefresh handler it calls.
bool TKivShellList::RefreshBlocked() const
{
    return ComponentState().Contains(classlib::csLoading) || !Enabled() || IsUpdating() || fInFullRefresh;
}

// Can be called with no fill running, and twice in a row, as each part is tested or simply reset.
// The work item holds its own reference to the inbox, so a worker that is still finishing can push
// into it after the list has let go.
void TKivShellList::ClosePopulation()
{
    if (fPopulationInbox) {
        fPopulationInbox->Close();
        fPopulationInbox.reset();
    }
    if (fPopulationWork) {
        fPopulationWork->Terminate();
        fPopulationWork.Reset();
    }
    fPopulationToken.Reset();
    fSyncNames.clear();
}

// Depth 0 is the root of the shell's namespace, the Desktop.
bool TKivShellList::IsDesktopFolder()
{
    IItemIdListPtr folder = FolderIdList();
    return folder && !folder->IsInvalid() && folder->Depth() == 0;
}

// Builds the rows anew in up to two parts. Objects are added here until the folder ends or the
// time budget is spent; a background fill then brings the rest. fPopulating is cleared here only
// if everything was added synchronously. Otherwise the nePopulated notification or the last
// background chunk clears it.
void TKivShellList::FullRefresh()
{
    if (RefreshBlocked())
        return;
    fInFullRefresh = true;
    // The work for the old content stops; results queued already find a new generation.
    RestartViewWork();
    ClosePopulation();
    ++fGeneration;
    // All three timers would act on the rows that are about to be removed.
    fUpdateTimer->SetEnabled(false);
    fSortTimer->SetEnabled(false);
    fVerifyTimer->SetEnabled(false);
    fEnumeratedAsync = false;
    fPopulating = true;
    const classlib::TCursor cursor = classlib::Screen().Cursor();
    classlib::Screen().SetCursor(classlib::crHourGlass);
    fShellChangeNotifier->SetEnabled(false);
    bool synchronous = true;
    bool watch = true;
    try {
        if (OnBeforeFullRefresh)
            OnBeforeFullRefresh(this);
        TViewUpdate update(this);
        Items().Clear();
        // Both maps hold plain pointers to the items just deleted, so they must be emptied
        // together with the rows. The count of 0 then agrees with the empty list.
        fByName.clear();
        fNameOf.clear();
        fIndexed = 0;
        ThumbnailImages().Clear();

        IItemIdListPtr folder = FolderIdList();
        // A library's folder is shown as the folder it stands for.
        if (folder && folder->Depth() == 2)
            if (IItemIdListPtr parent = folder->GetParent();
                parent && parent->IsSpecialFolder(TKivShellFolder::SF_LIBRARIES))
                if (IItemIdListPtr real = TKivItemIdList::Parse(folder->DisplayPath()); real && !real->IsInvalid()) {
                    // The navigator and the local variable change together, so columns, names and
                    // enumeration all use the real folder. If the path cannot be parsed, the
                    // library itself stays the folder.
                    Navora().SetFolderIdList(real);
                    folder = real;
                }

        // Without a valid folder the list stays empty, and the false passed on below tells
        // FollowAutomaticRefresh that there is nothing to watch.
        if (!folder || !Navora().CheckIfValid(true)) {
            synchronous = false;
            watch = false;
        } else {
            // A folder that offers IShellFolder2 describes its own columns. For others a report
            // view borrows the columns of the Windows folder.
            if (Navora().ShellFolder().As<IShellFolder2>()) {
                ViewSettings()->Open(folder.Get(), fPropertyBagName);
                CreateColumns();
            } else if (ViewStyle() == classlib::vsReport) {
                // Columns as the Windows folder has them.
                try {
                    // The navigator points to the Windows folder only while the columns are
                    // created. The view settings are then opened again for the folder really
                    // shown.
                    if (IItemIdListPtr windows = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_WINDOWS)) {
                        Navora().SetFolderIdList(windows);
                        ViewSettings()->Open(windows.Get(), fPropertyBagName);
                        CreateColumns();
                        ViewSettings()->Open(folder.Get(), fPropertyBagName);
                    }
                } catch (const classlib::Exception&) {
                }
                // Stands outside the inner try, so the navigator returns to the right folder even
                // if borrowing the columns failed.
                Navora().SetFolderIdList(folder);
            }
            // Shown while the list has no rows. The nePopulated notification replaces it if the
            // search found nothing.
            if (dynamic_cast<TKivSearchFolder*>(folder.Get()))
                SetEmptyText(kSearchingText);

            const std::uint64_t start = NowMs();
            try {
                // An enumeration an exception left half-way starts again from the first object.
                Navora().SetFolderIdList(folder);
                fNames = std::make_unique<TInFolderNames>(folder->Path());
                // Kept in a field so that AddItemAt need not work it out for each object.
                fInDesktop = IsDesktopFolder();
                // Only this first call passes the notifier. If the answer is sbnAsync, the objects
                // come later as neAsyncResult notifications and the loop below is not entered.
                TEnumResult result = Navora().Next(fShellChangeNotifier.get());
                if (result == TEnumResult::sbnAsync) {
                    fEnumeratedAsync = true;
                    synchronous = false;
                } else {
                    while (result == TEnumResult::sbnOK) {
                        // Both limits must be reached before the loop gives up. A hundred rows
                        // added well within the budget do not stop it, and a slow folder with 60
                        // rows goes on past the budget until it has 100. The test is made only
                        // after a row was really added.
                        if (AddItem() && fBackgroundPopulation && Items().Count() >= kFirstScreenful &&
                            NowMs() - start >= kSyncPopulationBudgetMs) {
                            synchronous = false;
                            break;
                        }
                        result = Navora().Next() ? TEnumResult::sbnOK : TEnumResult::sbnNoMoreItems;
                    }
                }
            } catch (const ENavoraError&) {
                // A failing enumeration ends the fill without a message.
            }
            if (fShowParentFolder && !IsDesktopFolder() && !(ShellLink() && !ShellLink()->ShowParentFolderItem()))
                AddParentFolderItem();
            UpdateSortArrows();
            try {
                // Settings without a valid column mean by name, ascending. The short way below
                // also needs the cached order to agree: 255 for a descending direction, 1
                // otherwise.
                TShellColumnId sortedBy = ViewSettings()->GetSortedBy();
                int direction = ViewSettings()->GetSortDirection();
                if (!sortedBy.IsValid()) {
                    sortedBy = TShellColumns::Name();
                    direction = 1;
                }
                // By name in the direction sorted last: the captions decide, in every folder alike, so the
                // sort column's description need not be asked of the new folder again.
                if (sortedBy == TShellColumns::Name() && SortColInfo().fShellColumn == sortedBy &&
                    CachedSortOrder() == (direction < 0 ? 255 : 1))
                    Sort();
                else
                    Sort(sortedBy, direction);
            } catch (const classlib::Exception&) {
                // If the view settings cannot be read or applied, the rows are sorted by the order
                // already in force.
                Sort();
            }
            // Only the exit by time budget gets here with both conditions met. The rows added so
            // far are already sorted when the worker starts.
            if (!synchronous && !fEnumeratedAsync)
                StartBackgroundPopulation();
        }
    } catch (...) {
        // Left set, these flags would block every later refresh and hold back single changes, so
        // they are cleared before the exception goes on.
        fInFullRefresh = false;
        fPopulating = false;
        classlib::Screen().SetCursor(cursor);
        throw;
    }
    fInFullRefresh = false;
    FollowAutomaticRefresh(watch);
    classlib::Screen().SetCursor(cursor);
    fUpdateTimer->SetInterval(static_cast<UINT>(Items().Count() + 300));
    // The other kinds of fill call DoPopulated when their last objects have arrived.
    if (synchronous) {
        fPopulating = false;
        DoPopulated();
    }
}

void TKivShellList::CreateColumns()
{
    if (!HandleAllocated() || ViewStyle() != classlib::vsReport)
        return;
    TKivBaseShellListView::CreateColumns();
    // Without details only the first column remains. Removing from the end keeps the indexes of
    // the others unchanged.
    if (!fDetails)
        while (Columns().Count() > 1)
            Columns().Delete(Columns().Count() - 1);
    fColumnWidthsNeedToBeSaved = true;
}

void TKivShellList::DoPopulated()
{
    if ((ViewStyle() == classlib::vsList || ViewStyle() == classlib::vsReport) &&
        AutoSizeColumn() > Columns().Count())
        AutoAdjustColumnWidths(50, 750);
    // Raised after the widths have been adjusted, so a handler that sets widths has the last word.
    if (OnPopulated)
        OnPopulated(this);
}

void TKivShellList::AddParentFolderItem()
{
    // A folder without a parent gets no such row.
    IItemIdListPtr folder = FolderIdList();
    IItemIdListPtr parent = folder ? folder->GetParent() : nullptr;
    if (parent)
        TKivShellListParentFolderItem::Create(&Items(), parent);
}

bool TKivShellList::SkipOnDesktop(TNavora& pNavora)
{
    // Read once, at the first call, and kept. If neither name can be loaded, nothing is left out.
    static const std::wstring hidden1 = ShellString(4161), hidden2 = ShellString(32012);
    if (hidden1.empty() && hidden2.empty())
        return false;
    const std::wstring name = pNavora.GetShellObjectName(true);
    if (!hidden2.empty() && name == hidden2)
        return true;
    // The name alone does not decide here: an ordinary file-system folder that happens to bear it
    // stays in the list.
    return !hidden1.empty() && name == hidden1 && pNavora.IsFolder() &&
           pNavora.IsSpecialObject() != TKivShellFolder::SF_FILESYSTEMFOLDER;
}

// A desktop.ini can give single files other names, so nothing can be learned from one file about
// the next, and each name is asked of the shell. "C:\" is tested as "C:\desktop.ini", "C:\Data" as
// "C:\Data\desktop.ini". The test for an empty path must come first, because back() needs at least
// one character.
TKivShellList::TInFolderNames::TInFolderNames(const std::wstring& pFolderPath)
    : fAlwaysAsk(pFolderPath.empty() ||
                 GetFileAttributesW(platform::LongPathForm(pFolderPath + (pFolderPath.back() == L'\\' ? L"" : L"\\") +
                                                           L"desktop.ini")
                                        .c_str()) != INVALID_FILE_ATTRIBUTES)
{
}

// Learns from the first file of each extension how the shell shows it and applies that to the
// rest. If "a.txt" is shown as "a", then "b.txt" becomes "b" without a request to the shell.
// Folders are always asked for.
std::wstring TKivShellList::TInFolderNames::Name(TNavora& pNavora, bool pIsFolder)
{
    if (fAlwaysAsk || pIsFolder)
        return pNavora.GetShellObjectName(true);
    const std::wstring file = pNavora.ObjectName();
    // Without a plain file name there is nothing to derive a display name from.
    if (file.empty() || file.find(L'\\') != std::wstring::npos)
        return pNavora.GetShellObjectName(true);
    // Only the last dot counts, so "a.tar.gz" has the extension ".gz". A dot in first place starts
    // no extension: ".profile" is treated like a name without one.
    const size_t dot = file.find_last_of(L'.');
    const bool hasExtension = dot != std::wstring::npos && dot > 0;
    const std::wstring extension = Upper(hasExtension ? file.substr(dot) : std::wstring());
    if (auto rule = fRules.find(extension); rule != fRules.end()) {
        if (rule->second == TRule::Same)
            return file;
        if (rule->second == TRule::WithoutExtension)
            return file.substr(0, dot);
        return pNavora.GetShellObjectName(true);
    }
    std::wstring name = pNavora.GetShellObjectName(true);
    // Stays in force if the shell's name is neither the file name nor the name without extension.
    // All later files of this extension are then asked for one by one.
    TRule rule = TRule::Ask;
    if (name == file)
        rule = TRule::Same;
    else if (hasExtension && name == file.substr(0, dot))
        rule = TRule::WithoutExtension;
    fRules.emplace(extension, rule);
    return name;
}

// With the automatic format and shell names on, the in-folder name is used and pAbsolute is not
// looked at. The other formats need the absolute list, taken from the navigator if none was given.
// pNames may be null, which means asking the shell directly.
std::wstring TKivShellList::CaptionFor(TNavora& pNavora, IItemIdList* pAbsolute, TInFolderNames* pNames)
{
    if (fFileNameFormat == TKivFileNameFormat::Auto && ShowShellNames())
        return pNames ? pNames->Name(pNavora, pNavora.IsFolder()) : pNavora.GetShellObjectName(true);
    IItemIdListPtr absolute = pAbsolute ? IItemIdListPtr(pAbsolute) : pNavora.AbsoluteItemIdList();
    return TShellControlHelper::GetDisplayName(absolute.Get(), fFileNameFormat, ShowShellNames());
}

// The methods that add rows cast to TKivShellListItem without a check. This test is what makes
// those casts valid when an application supplies its own item class.
std::unique_ptr<classlib::TListItem> TKivShellList::CreateListItem()
{
    std::unique_ptr<classlib::TListItem> item = TKivBaseShellListView::CreateListItem();
    if (!dynamic_cast<TKivShellListItem*>(item.get()))
        throw classlib::EInvalidArgument(
            L"Internal Error: TKivShellList.OnCreateItemClass.ItemClass must inherit from TKivShellListItem.");
    return item;
}

// The handler can refuse the item through pCanAdd; the caller then removes it. It can also change
// the caption, and the flag set for this makes later refreshes leave that caption alone.
void TKivShellList::DoAddItem(TKivShellListItem* pItem, bool& pCanAdd)
{
    if (!OnAddItem)
        return;
    const std::wstring before = pItem->Caption();
    OnAddItem(pItem, pCanAdd);
    // A change of upper and lower case only does not count as a caption of the application's own.
    if (CompareStringOrdinal(before.c_str(), -1, pItem->Caption().c_str(), -1, TRUE) != CSTR_EQUAL)
        pItem->SetFlags(static_cast<std::uint16_t>(pItem->Flags() | TKivShellListItem::kCaptionByApplication));
    DistributeCustomValues(pItem);
}

// The cached naming rules belong to the folder the list's own navigator is filling from, so they
// are passed only with that navigator. Another navigator asks the shell for its names.
TKivShellListItem* TKivShellList::AddItem(TNavora* pNavora)
{
    return AddItemAt(pNavora ? *pNavora : Navora(), -1, pNavora ? nullptr : fNames.get());
}

TKivShellListItem* TKivShellList::AddItemInOrder(TNavora& pNavora)
{
    return AddItemAt(pNavora, -2, nullptr);
}

// All single additions come through here. An index of -1 appends, -2 looks for the sorted place,
// and 0 or more inserts at that row. Null means that the object was left out by the options or
// refused by the handler.
TKivShellListItem* TKivShellList::AddItemAt(TNavora& pNavora, int pIndex, TInFolderNames* pNames)
{
    TNavora& navora = pNavora;
    if (fInDesktop && SkipOnDesktop(navora))
        return nullptr;
    const bool isFolder = navora.IsFolder();
    if (isFolder && !fShowFolders)
        return nullptr;
    if (!navora.ShowObjectAccordingShowOptions(fShowOptions))
        return nullptr;
    IItemIdListPtr child = navora.ItemIdList();
    if (!child)
        return nullptr;
    std::wstring caption = CaptionFor(navora, nullptr, pNames);
    // In an unsorted list there is no place to look for, so the row is appended.
    if (pIndex == -2)
        pIndex = IsSorted() ? SortedIndexFor(navora, caption, isFolder) : -1;
    auto* item = static_cast<TKivShellListItem*>(pIndex >= 0 ? Items().Insert(pIndex) : Items().Add());
    item->SetRelativePIDL(child);
    item->SetCaption(caption);
    if (isFolder)
        item->SetFlags(static_cast<std::uint16_t>(item->Flags() | TKivShellListItem::kFolder));
    bool canAdd = true;
    DoAddItem(item, canAdd);
    // The handler gets an item that is already part of the list, so a refusal has to take it out
    // again.
    if (!canAdd) {
        Items().Delete(item->Index());
        return nullptr;
    }
    // A fill indexes its items when the first change needs the index.
    if (!fInFullRefresh)
        IndexItem(item, navora.ObjectName());
    // The background fill starts at the first object again and uses these names to pass over the
    // rows already here. They are counted because "a.txt" and "a.doc" can both be shown as "a",
    // which then stands at 2. The key must be built from the same in-folder name the worker sends.
    if (fBackgroundPopulation && fPopulating)
        ++fSyncNames[Upper(pNames ? pNames->Name(navora, isFolder) : navora.GetShellObjectName(true))];
    return item;
}

int TKivShellList::SortedIndexFor(TNavora& pNavora, const std::wstring& pCaption, bool pIsFolder)
{
    // A stand-in for the new item, compared as the sort compares two items.
    std::unique_ptr<classlib::TListItem> made = CreateListItem();
    auto* probe = static_cast<TKivShellListItem*>(made.get());
    probe->SetRelativePIDL(pNavora.ItemIdList());
    probe->SetCaption(pCaption);
    if (pIsFolder)
        probe->SetFlags(TKivShellListItem::kFolder);
    // The answer always lies between low and high. With rows b, d, f, h and a new e, f is greater
    // and sets high to 2, then d is smaller and sets low to 2: the new row goes in at index 2.
    // Equal rows move low up, so a newcomer follows them. An empty list gives 0.
    int low = 0, high = Items().Count();
    while (low < high) {
        const int middle = (low + high) / 2;
        if (DefaultCompare(Items()[middle], probe) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// The index is built on demand. It is valid only while fIndexed equals the number of rows; any
// other value, -1 included, rebuilds it before the lookup.
TKivShellListItem* TKivShellList::IndexedItem(const std::wstring& pFileName)
{
    if (fIndexed != Items().Count()) {
        fByName.clear();
        fNameOf.clear();
        platform::ComPtr<IShellFolder> folder;
        try {
            folder = Navora().ShellFolder();
        } catch (const classlib::Exception&) {
        }
        for (int i = 0; i < Items().Count(); ++i) {
            TKivShellListItem* item = ShellItem(i);
            if (item->GetIsParentFolderItem())
                continue;
            // The parsing name includes the extension even where the caption hides it, so it
            // matches the name taken from a notification's path. Without a folder or a name the
            // caption has to serve.
            std::wstring name;
            if (IItemIdListPtr child = item->RelativePIDL(); child && folder)
                name = platform::FolderDisplayNameOf(folder.Get(), child->WindowsPointer(),
                                                     SHGDN_INFOLDER | SHGDN_FORPARSING);
            std::wstring key = Upper(name.empty() ? item->Caption() : name);
            // If two rows have the same key, the first one keeps the entry.
            fByName.emplace(key, item);
            // The way back from item to key lets Delete find the entry without asking the shell
            // for the name again.
            fNameOf.emplace(item, std::move(key));
        }
        // The parent row is counted although it is in neither map, since the comparison above is
        // with all rows.
        fIndexed = Items().Count();
    }
    auto found = fByName.find(Upper(pFileName));
    return found == fByName.end() ? nullptr : found->second;
}

// Called when the new row is already in the list, so a valid index is exactly one behind: 10
// indexed with 11 rows becomes 11. Any other difference means rows are missing from it, and -1
// makes the next lookup rebuild it.
void TKivShellList::IndexItem(TKivShellListItem* pItem, const std::wstring& pFileName)
{
    if (fIndexed != Items().Count() - 1) {
        fIndexed = -1;
        return;
    }
    std::wstring key = Upper(pFileName.empty() ? pItem->Caption() : pFileName);
    fByName.emplace(key, pItem);
    fNameOf.emplace(pItem, std::move(key));
    ++fIndexed;
}

void TKivShellList::Delete(classlib::TListItem* Item)
{
    if (fIndexed > 0) {
        if (auto key = fNameOf.find(Item); key != fNameOf.end()) {
            // With duplicate names the entry may belong to another row, which must stay findable.
            if (auto entry = fByName.find(key->second); entry != fByName.end() && entry->second == Item)
                fByName.erase(entry);
            fNameOf.erase(key);
        }
        // Counts down for rows without a key too, as the parent row was included in the count.
        --fIndexed;
    }
    TKivBaseShellListView::Delete(Item);
}

// The worker has already applied the options, so only the application's handler can still refuse
// the object. The row is not indexed here; the differing count makes IndexedItem rebuild.
TKivShellListItem* TKivShellList::AddFoundObject(TFoundObject& pObject)
{
    auto* item = static_cast<TKivShellListItem*>(Items().Add());
    // Detach hands the element's memory to the new list, so a found object can be turned into a
    // row only once.
    item->SetRelativePIDL(TKivItemIdList::Create(pObject.fChild.Detach(), TItemIdListOwnership::iloOwnsMemory));
    item->SetCaption(pObject.fCaption);
    if (pObject.fFolder)
        item->SetFlags(static_cast<std::uint16_t>(item->Flags() | TKivShellListItem::kFolder));
    bool canAdd = true;
    DoAddItem(item, canAdd);
    if (!canAdd) {
        Items().Delete(item->Index());
        return nullptr;
    }
    return item;
}

void TKivShellList::StartBackgroundPopulation()
{
    IItemIdListPtr folder = FolderIdList();
    if (!folder || !folder->WindowsPointer())
        return;
    // Captured by value. After another FullRefresh the field has moved on, and chunks that carry
    // the old number must not add rows to the new folder.
    const std::uint64_t generation = fGeneration;
    // The slice callbacks put one update bracket around the chunks applied together, so the list
    // is not redrawn for each row.
    fPopulationInbox = classlib::TInbox<TPopulationChunk>::Create(
        {.Apply = [this, generation](TPopulationChunk& chunk) {
             if (chunk.fGeneration == generation)
                 ApplyChunk(chunk);
         },
         .Fold = nullptr,
         .SliceBegin = [this] { BeginViewUpdate(); },
         .SliceEnd = [this] { EndViewUpdate(); }});
    TPopulationWorkItem::TSettings settings;
    // The worker gets its own copy of the folder's bytes, independent of the list's current
    // folder.
    settings.fFolder = platform::OwnedPidl::Clone(folder->WindowsPointer());
    settings.fFilter = fFilter;
    settings.fFileSystemOnly = fFileSystemOnly;
    settings.fShowFolders = fShowFolders;
    settings.fShowOptions = fShowOptions;
    settings.fFileNameFormat = fFileNameFormat;
    fPopulationWork = platform::ComPtr<IWorkItem>::Adopt(new TPopulationWorkItem(
        std::move(settings), fPopulationInbox, generation, platform::ComPtr<ICancellationIndicator>(fPopulationToken)));
    TWorkerPool::GlobalInstance()->AddWorkItem(fPopulationWork, TPriority::Normal);
}

// Appends rows in the order they were found; the list is sorted only once, after the last chunk.
void TKivShellList::ApplyChunk(TPopulationChunk& pChunk)
{
    for (TFoundObject& object : pChunk.fObjects) {
        if (!fSyncNames.empty()) {
            // An object whose name was recorded by the synchronous part already has its row. Each
            // match uses up one of the count: with "A" at 2 the first two are passed over and a
            // third is added.
            auto known = fSyncNames.find(Upper(object.fName));
            if (known != fSyncNames.end()) {
                if (--known->second == 0)
                    fSyncNames.erase(known);
                continue;
            }
        }
        AddFoundObject(object);
    }
    if (!pChunk.fLast)
        return;
    // Names can be left over if objects disappeared between the two enumerations. They must not
    // affect a later fill.
    fSyncNames.clear();
    fPopulationWork.Reset();
    // Cleared before the sort and the OnPopulated handler, so both find the fill finished.
    fPopulating = false;
    Sort();
    fUpdateTimer->SetInterval(static_cast<UINT>(Items().Count() + 300));
    DoPopulated();
}

// Brings the rows in line with the folder without emptying the list, so rows that still match
// remain the same items. It matches each object to a row, adds those without one, and finally
// deletes the rows that no object claimed.
void TKivShellList::SmartRefresh()
{
    if (ComponentState().Contains(classlib::csLoading) || !Enabled() || IsUpdating() || fInFullRefresh)
        return;
    if (fPopulating) {
        // A fill is still adding items: the reconciliation waits for its end.
        RestartUpdateTimer();
        return;
    }
    // Dropped files count as well: an empty list that expects two of them has a count of 2 and is
    // reconciled, not reloaded.
    const int count = Items().Count() + DroppedFiles().Count();
    // Reloading would remove the row being edited, so during an edit nothing is done here.
    if (count == 0 || count > kSmartRefreshLimit) {
        if (!IsEditing())
            FullRefresh();
        return;
    }
    IItemIdListPtr folder = FolderIdList();
    if (!folder || !Navora().CheckIfValid(true)) {
        FullRefresh();
        return;
    }
    // One mark per row, by position. The positions hold during the enumeration because AddItem
    // appends at the end and existing rows are deleted only afterwards.
    std::vector<char> seen(static_cast<size_t>(Items().Count()), 0);
    bool added = false;
    bool overLimit = false;
    {
        TViewUpdate update(this);
        // Known items by their element's bytes: an object the shell hands out unchanged is matched without
        // asking for its name; the others by name, without regard to case.
        std::unordered_map<std::string, int> byElement;
        std::unordered_map<std::wstring, int> byName;
        for (int i = 0; i < Items().Count(); ++i) {
            TKivShellListItem* item = ShellItem(i);
            if (item->GetIsParentFolderItem()) {
                // No object of the folder will ever match this row, so it is marked in advance or
                // it would be deleted below.
                seen[static_cast<size_t>(i)] = 1;
                continue;
            }
            if (IItemIdListPtr child = item->RelativePIDL())
                byElement.emplace(ElementKey(child->WindowsPointer()), i);
            byName.emplace(Upper(item->Caption()), i);
        }
        // A drive's label can change while its element stays the same, so for drives the caption
        // is renewed even on an exact match.
        const bool drives = SpecialFolder() == TKivShellFolder::SF_DRIVES;
        try {
            Navora().SetFolderIdList(folder);
            fNames = std::make_unique<TInFolderNames>(folder->Path());
            fInDesktop = IsDesktopFolder();
            TEnumResult result = Navora().Next(fShellChangeNotifier.get());
            if (result == TEnumResult::sbnAsync)
                fEnumeratedAsync = true;
            int objects = 0;
            while (result == TEnumResult::sbnOK) {
                // A folder that grew past the limit is reloaded (counted as it is read, in one pass).
                if (++objects > kSmartRefreshLimit) {
                    overLimit = true;
                    break;
                }
                IItemIdListPtr child = Navora().ItemIdList();
                auto same = child ? byElement.find(ElementKey(child->WindowsPointer())) : byElement.end();
                if (same != byElement.end() && !seen[static_cast<size_t>(same->second)]) {
                    seen[static_cast<size_t>(same->second)] = 1;
                    TKivShellListItem* item = ShellItem(same->second);
                    if (drives && !(item->Flags() & TKivShellListItem::kCaptionByApplication))
                        item->SetCaption(CaptionFor(Navora(), nullptr, fNames.get()));
                    else if (Thumbnails() && RecentlyWritten(Navora()))
                        item->FullRefresh();
                } else if (!(Navora().IsFolder() && !fShowFolders) &&
                           Navora().ShowObjectAccordingShowOptions(fShowOptions)) {
                    // Reached when no unclaimed row has the same bytes. A caption whose row is
                    // already claimed leads neither to a match nor to a new row.
                    const std::wstring caption = CaptionFor(Navora(), nullptr, fNames.get());
                    auto known = byName.find(Upper(caption));
                    if (known != byName.end() && !seen[static_cast<size_t>(known->second)]) {
                        // The same object with new data (its size or time changed): it takes the new element.
                        seen[static_cast<size_t>(known->second)] = 1;
                        TKivShellListItem* item = ShellItem(known->second);
                        // The absolute list held so far describes the old element, so it is
                        // cleared before the new one is set.
                        item->SetAbsoluteItemIdList(nullptr);
                        item->SetRelativePIDL(child);
                        item->FullRefresh();
                        if (!(item->Flags() & TKivShellListItem::kCaptionByApplication))
                            item->SetCaption(caption);
                    } else if (known == byName.end() && AddItem()) {
                        added = true;
                    }
                }
                result = Navora().Next() ? TEnumResult::sbnOK : TEnumResult::sbnNoMoreItems;
            }
        } catch (const ENavoraError&) {
        }
        // Past the limit the reload below replaces the rows: none is removed here.
        if (!overLimit) {
            // Rows added in the loop above have no mark yet. With 5 old and 2 new rows the vector
            // grows to 7, and the value 1 keeps the new ones from being deleted.
            seen.resize(static_cast<size_t>(Items().Count()), 1);
            const std::wstring folderPath = [&] {
                std::wstring p = folder->Path();
                if (!p.empty() && p.back() != L'\\')
                    p += L'\\';
                return p;
            }();
            // Runs backwards so that a deletion moves only rows already dealt with, and row and
            // mark keep the same index.
            for (int i = Items().Count() - 1; i >= 0; --i) {
                TKivShellListItem* item = ShellItem(i);
                if (seen[static_cast<size_t>(i)]) {
                    item->CheckState();
                    continue;
                }
                // The cut state and the path come from the item, so they have to be read before it
                // is deleted.
                const bool wasCut = item->Cut();
                const std::wstring path = folderPath + item->Caption();
                Items().Delete(i);
                // A cut row that vanished is reported as a removal, one call for each path.
                if (wasCut && OnOperation) {
                    classlib::TStringList paths;
                    paths.Add(path);
                    OnOperation(this, {sopCut, sopRemove}, paths, std::wstring());
                }
            }
        }
    }
    // Waits until the update bracket has been closed, because FullRefresh returns at once while
    // IsUpdating() holds.
    if (overLimit) {
        FullRefresh();
        return;
    }
    // Deleting rows does not disturb the order of the rest; only appended rows need a sort.
    if (added)
        Sort();
    fUpdateTimer->SetInterval(static_cast<UINT>(Items().Count() + 300));
}

} // namespace navora
