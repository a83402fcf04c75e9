#pragma once
// The shell list: the contents of one shell folder, like the right-hand pane of a file manager.
//
// It navigates (Path, SpecialFolder, FolderIdList, going up, a history of its own or the shell link's),
// fills itself through its navigator - synchronously, or through the background enumerator for slow
// folders - loads each painted row's icon, texts, overlay and check state through work items under the
// row's own token, and follows the shell's change notifications of the folder it shows: single items at
// once, and after (item count + 300) ms a reconciliation of up to 500 entries or a reload.
//
// BackgroundPopulation (off by default) keeps a large ordinary folder from freezing the window: once
// the synchronous fill has run for a short time (kSyncPopulationBudgetMs) with the first screenful in,
// the rest of the folder is enumerated on a worker thread (names and attributes read there) and handed
// over in chunks through the list's inbox; OnPopulated fires when the last item is in.
//
// Files: ShellControls.ShellList.Navigation.cpp (properties, navigation, history, link),
// .Population.cpp (FullRefresh, AddItem, SmartRefresh, background population), .Loading.cpp (lazy data of
// painted rows), .Notifications.cpp (change handling and the update timer). Commands, input, menus and
// drag and drop of the list live in .Interaction.cpp and .BackgroundMenu.cpp.

#include "classlib/ExtCtrls.h"
#include "classlib/Inbox.h"
#include "coupling/KivShellChangeNotifier.h"
#include "coupling/ShellLink.h"
#include "listview/Kiv.Shell.Controls.BackgroundMenu.h"
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"
#include "navora/Navora.PidlHistory.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace navora {

class TKivShellList;

// No sender: the item knows its list.
using TOnAddItem = std::function<void(TKivShellListItem* Item, bool& CanAdd)>;
using TOnGetImageIndex = std::function<void(classlib::TObject* Sender, TKivShellListItem* Item)>;
// pHandled true ends the list's own handling of the notification.
using TOnShellNotification = std::function<void(TKivShellList* Sender, TNotificationEvent Event, IItemIdList* pidl1,
                                                IItemIdList* pidl2, bool& pHandled)>;
using TOnBeforeShellDropEvent = std::function<void(classlib::TObject* sender, classlib::TObject* DropTarget,
                                                   classlib::TStrings* DroppedFiles, bool& ExecuteDrop, int KeyState)>;
using TOnShellDragOverEvent =
    std::function<void(classlib::TObject* sender, classlib::TObject* DropTarget, classlib::TStrings* DroppedFiles,
                       int KeyState, int X, int Y, TKivDropEffect& CopyMode)>;
using TOnBeforeShellDragEvent = std::function<void(classlib::TObject* sender, platform::ComPtr<IDataObject>& DraggedFiles)>;

enum class TKivPersistViewSettings : std::uint8_t { None, Temporary, Persistent, PersistentSpecialFolder };

class TKivShellList : public TKivBaseShellListView {
public:
    // Above this many entries a change reloads the folder instead of reconciling it.
    static constexpr int kSmartRefreshLimit = 500;
    // With BackgroundPopulation: how long the synchronous part of a fill may run before the rest goes to
    // a worker thread (the first screenful is always added synchronously).
    static constexpr std::uint64_t kSyncPopulationBudgetMs = 60;

    explicit TKivShellList(classlib::TComponent* AOwner);
    ~TKivShellList() override;

    // ----- Navigation (ShellControls.ShellList.Navigation.cpp)
    // The folder's display name (dnfPreferPhysical); setting it navigates when it names another folder or
    // the list has at most one item.
    std::wstring Path();
    void SetPath(const std::wstring& Value);
    // The navigator's kind of folder (SF_DRIVES with a path counts as SF_FILESYSTEMFOLDER); setting
    // SF_FILESYSTEMFOLDER, SF_UNKNOWN or SF_INVALID does nothing.
    TKivShellFolder SpecialFolder();
    void SetSpecialFolder(TKivShellFolder Value);
    IItemIdListPtr FolderIdList() const { return const_cast<TKivShellList*>(this)->Navora().FolderIdList(); }
    void SetFolderIdList(IItemIdListPtr Value);
    bool GoUp() override;
    void MoveInHistory(int Delta);
    bool IsMovePossible(int Delta);
    // The history the list moves in: the shell link's while linked, else its own.
    IKivShellHistory* History();

    // ----- Population (ShellControls.ShellList.Population.cpp)
    void FullRefresh() override;
    void SmartRefresh() override;
    void CreateColumns() override;
    bool EnumeratedAsync() const noexcept { return fEnumeratedAsync; }
    bool BackgroundPopulation() const noexcept { return fBackgroundPopulation; }
    void SetBackgroundPopulation(bool Value) noexcept { fBackgroundPopulation = Value; }
    // Whether a fill (synchronous, background or asynchronous) is still adding items.
    bool IsPopulating() const noexcept { return fPopulating; }

    // ----- Options
    bool AutomaticRefresh() const noexcept { return fAutomaticRefresh; }
    void SetAutomaticRefresh(bool Value);
    bool ShowFolders() const noexcept { return fShowFolders; }
    void SetShowFolders(bool Value);
    bool ShowParentFolder() const noexcept { return fShowParentFolder; }
    void SetShowParentFolder(bool Value);
    bool ShowOverlayIcons() const noexcept { return fShowOverlayIcons; }
    void SetShowOverlayIcons(bool Value);
    TKivShellShowOptions ShowOptions() const noexcept { return fShowOptions; }
    void SetShowOptions(TKivShellShowOptions Value);
    bool ShowNethood() const noexcept { return HasOption(TKivShellShowOption::soShowNethood); }
    void SetShowNethood(bool Value) { SetOption(TKivShellShowOption::soShowNethood, Value); }
    bool ShowRecycleBin() const noexcept { return HasOption(TKivShellShowOption::soShowRecycleBin); }
    void SetShowRecycleBin(bool Value) { SetOption(TKivShellShowOption::soShowRecycleBin, Value); }
    bool ShowFiles() const noexcept { return HasOption(TKivShellShowOption::soShowFiles); }
    void SetShowFiles(bool Value) { SetOption(TKivShellShowOption::soShowFiles, Value); }
    bool ShowShellNames() const noexcept { return HasOption(TKivShellShowOption::soShowShellNames); }
    void SetShowShellNames(bool Value) { SetOption(TKivShellShowOption::soShowShellNames, Value); }
    bool ShowHidden() const noexcept { return HasOption(TKivShellShowOption::soShowHidden); }
    void SetShowHidden(bool Value) { SetOption(TKivShellShowOption::soShowHidden, Value); }
    bool ShowErrorMessages() const noexcept { return HasOption(TKivShellShowOption::soShowErrorMessages); }
    void SetShowErrorMessages(bool Value) { SetOption(TKivShellShowOption::soShowErrorMessages, Value); }
    bool ShowContextMenuOnTop() const noexcept { return HasOption(TKivShellShowOption::soShowContextMenuOnTop); }
    void SetShowContextMenuOnTop(bool Value) { SetOption(TKivShellShowOption::soShowContextMenuOnTop, Value); }
    bool ColorCompressed() const noexcept { return HasOption(TKivShellShowOption::soColorCompressed); }
    void SetColorCompressed(bool Value) { SetOption(TKivShellShowOption::soColorCompressed, Value); }
    bool ColorEncrypted() const noexcept { return HasOption(TKivShellShowOption::soColorEncrypted); }
    void SetColorEncrypted(bool Value) { SetOption(TKivShellShowOption::soColorEncrypted, Value); }
    bool NoFillOnStartup() const noexcept { return HasOption(TKivShellShowOption::soNoFillOnStartup); }
    void SetNoFillOnStartup(bool Value) { SetOption(TKivShellShowOption::soNoFillOnStartup, Value); }
    bool FileSystemOnly() const noexcept { return fFileSystemOnly; }
    void SetFileSystemOnly(bool Value);
    std::wstring Filter() const { return fFilter; }
    void SetFilter(const std::wstring& Value);
    TKivFileNameFormat FileNameFormat() const noexcept { return fFileNameFormat; }
    void SetFileNameFormat(TKivFileNameFormat Value) noexcept { fFileNameFormat = Value; }
    // In report view all columns, else only the Name column.
    bool ShowDetails() const noexcept { return fDetails; }
    void SetDetails(bool Value);
    bool IconsBasedOnFileExtension() const noexcept { return fIconsBasedOnFileExtension; }
    void SetIconsBasedOnFileExtension(bool Value) noexcept { fIconsBasedOnFileExtension = Value; }
    bool FastFolderThumbnails() const noexcept { return fFastFolderThumbnails; }
    void SetFastFolderThumbnails(bool Value) noexcept { fFastFolderThumbnails = Value; }
    std::wstring PropertyBagName() const { return fPropertyBagName; }
    void SetPropertyBagName(const std::wstring& Value);
    TKivPersistViewSettings PersistViewSettings() const noexcept { return fPersistViewSettings; }
    void SetPersistViewSettings(TKivPersistViewSettings Value);

    // ----- Items
    TKivShellListItems ShellItems() { return TKivShellListItems(Items()); }
    TKivShellListItem* ShellItem(int Index) { return ShellItems()[Index]; }
    // The item's path (its absolute list's file-system path, else its display path).
    std::wstring GetFullPath(int Index);
    std::wstring GetFullPath(TKivShellListItem* Item);
    // Absolute lists of the selected items other than " .. ", in index order.
    IItemIdListCollectionPtr GetSelectedElements();
    TKivShellFolder IsSpecialObject(int Index);
    TKivShellFolder IsSpecialObject(TKivShellListItem* Item);
    bool IsFolder(int Index);
    bool IsFolder(TKivShellListItem* Item);
    // Sum of the file sizes of the selected items other than " .. ".
    std::int64_t SelectedFilesSize();
    // Items by name in the folder (drive roots by full path) without regard to case, or null.
    TKivShellListItem* FindItemByName(const std::wstring& pName);
    // The change notifier the list owns (its watch list is the folder shown while AutomaticRefresh is on).
    TKivShellChangeNotifier* ShellChangeNotifier() const noexcept { return fShellChangeNotifier.get(); }
    // The milliseconds the update timer waits after the last notification it was restarted by.
    UINT UpdateDelay() const noexcept { return fUpdateTimer->Interval(); }
    bool UpdatePending() const noexcept { return fUpdateTimer->Enabled(); }

    // ----- What the rest of the pack asks of the list
    void LinkPathChanged(IItemIdList* pItemIdList) override;
    IItemIdListCollectionPtr LinkSelectedElements() override { return GetSelectedElements(); }
    void LinkFilterChanged(const std::wstring& pFilter) override { SetFilter(pFilter); }
    void Refresh(TRefreshLevel pRefreshLevel) override;
    void ItemDataLoaded(const platform::ComPtr<IItemIdListWorkItem>& pWorkItem) override;
    void SetItemImage(int pIconIndex, TKivIconType pIconType, classlib::TListItem* pItem) override;
    void GetItemData(TKivCheckableListItem* pItem) override;
    void FillSubItems(TKivCheckableListItem* pItem, int pIndex) override;
    // Feeds a notification to the list as its change notifier delivers one (also the drive-removal
    // notification where a real drive cannot be removed).
    void HandleShellNotification(TNotificationEvent pEvent, const IItemIdListPtr& pidl1, const IItemIdListPtr& pidl2);

    // ----- Commands, input, menus, drag and drop (ShellControls.ShellList.Interaction.cpp,
    // .BackgroundMenu.cpp)
    // Runs the command on the selected items (" .. " alone: saDefault goes up); false when nothing is
    // selected, a hook refused or the command failed.
    bool InvokeCommandOnSelected(const TShellCommand& pCommand);
    // Runs the command on the folder shown ("NewFolder" makes a folder and edits its caption).
    bool InvokeCommandOnFolder(const TShellCommand& pCommand);
    // Makes a folder in the folder shown (an empty name lets the shell choose; a name the rename rules
    // refuse makes nothing) and with EditMode starts editing its caption; true when it was made.
    bool CreateDir(const std::wstring& Name, bool EditMode);
    std::wstring ShowContextMenu(const classlib::TPoint& p) override;
    bool ShowBackgroundMenu(const classlib::TPoint& p) override;
    // The application's background menu; without one (and with ShellContextMenu) the pack's own.
    classlib::TPopupMenu* BackgroundPopupMenu() const noexcept { return fBackgroundPopupMenu; }
    void SetBackgroundPopupMenu(classlib::TPopupMenu* Value) noexcept { fBackgroundPopupMenu = Value; }
    // The pack's background menu, made on first use.
    TKivBackgroundContextMenu* BackgroundContextMenu();
    // Removes every item's "cut" mark.
    void ClearCutMarks();
    void DragEnter(IDataObject* pDataObject, DWORD pKeyState, POINTL pPoint, DWORD& pEffect) override;
    void DragOver(DWORD pKeyState, POINTL pPoint, DWORD& pEffect) override;
    void DragLeave() override;
    void Drop(IDataObject* pDataObject, DWORD pKeyState, POINTL pPoint, DWORD& pEffect) override;
    // The picture behind the items (copied); an empty one removes it.
    classlib::TPicture& BackgroundPicture() noexcept { return fBackgroundPicture; }
    void SetBackgroundPicture(const classlib::TPicture& Value);
    classlib::TBackgroundImageStyle BackgroundImageStyle() const noexcept { return fBackgroundImageStyle; }
    void SetBackgroundImageStyle(classlib::TBackgroundImageStyle Value);

    TOnAddItem OnAddItem;
    classlib::TNotifyEvent OnPopulated;
    classlib::TNotifyEvent OnPathChanged;
    classlib::TNotifyEvent OnBeforeFullRefresh;
    TOnGetImageIndex OnGetImageIndex;
    TOnShellNotification OnShellNotification;
    TOnBeforeShellDropEvent OnBeforeShellDrop;
    TOnShellDragOverEvent OnShellDragOver;
    // Forwarded to the navigator.
    TOnContextMenuSelectEvent& OnContextMenuSelect() { return Navora().OnContextMenuSelect; }
    TOnBeforeCommand& OnBeforeCommand() { return Navora().OnBeforeCommand; }
    TOnBeforeShellCommand& OnBeforeShellCommand() { return Navora().OnBeforeShellCommand; }

protected:
    std::unique_ptr<classlib::TListItem> CreateListItem() override;
    void DoGetImageIndex(classlib::TListItem* Item) override;
    void CreateWnd() override;
    void DestroyWnd() override;
    void Loaded() override;
    // Keeps the index of the items by name.
    void Delete(classlib::TListItem* Item) override;

    // Navigation: link permission, column widths, the navigator's folder, the path-changed step, FullRefresh.
    virtual bool NavigateTo(IItemIdListPtr pFolder, bool pAddToHistory);
    // The path-changed step: selection, history, link, menus, OnPathChanged.
    virtual void DoPathChanged(bool pAddToHistory);
    virtual void DoPopulated();
    virtual void DoAddItem(TKivShellListItem* pItem, bool& pCanAdd);
    // Adds the current object of pNavora (the list's navigator when null); the item, or null when it was
    // skipped or refused.
    virtual TKivShellListItem* AddItem(TNavora* pNavora = nullptr);
    // As AddItem, at the place the list's order gives it (the list stays sorted without sorting it again).
    TKivShellListItem* AddItemInOrder(TNavora& pNavora);
    virtual void OnChangePIDL(classlib::TObject* Sender, TNotificationEvent Event, const IItemIdListPtr& pidl1,
                              const IItemIdListPtr& pidl2);
    virtual void UpdateTimerElapsed();
    // Keys, the mouse's history buttons, the shell menu's owner-drawn messages, the background file.
    void WndProc(classlib::TMessage& Message) override;
    void DoDblClick() override;
    void DoInfoTip(classlib::TListItem* Item, std::wstring& InfoTip) override;
    bool CanEdit(classlib::TListItem* Item) override;
    void Edit(classlib::TListItem* Item, std::wstring& S, bool& Accept) override;
    void ColClick(classlib::TListColumn* Column) override;
    bool SeesOwnDeletions() override { return fAutomaticRefresh; }
    // The before-command function the list hands to its navigator and collections.
    TBeforeCommandFunc BeforeCommandFunc();

private:
    // What a background fill hands to the main thread.
    struct TPopulationChunk;
    struct TFoundObject;
    class TPopulationWorkItem;
public:
    // The in-folder names of a folder's objects without asking the shell for each: per extension, the
    // first file's in-folder name tells whether the shell shows such files by their file name (or by it
    // without the extension); later files of that extension are named by that rule. Folders, objects
    // without a file name and folders with a desktop.ini (localized names) are asked one by one.
    class TInFolderNames {
    public:
        explicit TInFolderNames(const std::wstring& pFolderPath);
        std::wstring Name(TNavora& pNavora, bool pIsFolder);

    private:
        enum class TRule : std::uint8_t { Same, WithoutExtension, Ask };
        std::unordered_map<std::wstring, TRule> fRules;
        bool fAlwaysAsk;
    };

private:

    bool HasOption(TKivShellShowOption o) const noexcept { return fShowOptions.Contains(o); }
    void SetOption(TKivShellShowOption o, bool pValue);
    bool IsLoadingOrDesigning() const;
    bool RefreshBlocked() const;
    void EndRefresh();
    void FollowAutomaticRefresh(bool pWatch);
    void AddParentFolderItem();
    bool IsDesktopFolder();
    bool SkipOnDesktop(TNavora& pNavora);
    // The caption of pNavora's current object; pNames (when given) answers the in-folder names.
    std::wstring CaptionFor(TNavora& pNavora, IItemIdList* pAbsolute, TInFolderNames* pNames = nullptr);
    TKivShellListItem* AddFoundObject(TFoundObject& pObject);
    TKivShellListItem* AddItemAt(TNavora& pNavora, int pIndex, TInFolderNames* pNames);
    int SortedIndexFor(TNavora& pNavora, const std::wstring& pCaption, bool pIsFolder);
    // The index of the items by their file name (upper case), rebuilt when the items changed behind it.
    TKivShellListItem* IndexedItem(const std::wstring& pFileName);
    void IndexItem(TKivShellListItem* pItem, const std::wstring& pFileName);
    void InvalidateIndex() noexcept { fIndexed = -1; }
    void StartBackgroundPopulation();
    void ApplyChunk(TPopulationChunk& pChunk);
    void ClosePopulation();
    void DeleteItemOf(IItemIdList* pidl1);
    void UpdateItemOf(IItemIdList* pidl1);
    TKivShellListItem* FindItemOf(IItemIdList* pidl1);
    void GoUpUntilExisting();
    void RestartUpdateTimer();
    void RequestSort();
    void RestartVerifyTimer();
    void VerifyTimerElapsed();
    // The item's texts by an item work item (slow folders).
    void FillSubItemsAsync(TKivShellListItem* pItem);
    void QueueThumbnail(TKivShellListItem* pItem, const IItemIdListPtr& pId);
    // A navigator of the list's folder standing on the item (null when it cannot).
    TNavora* ItemNavora(TKivShellListItem* pItem);

    // ----- Interaction
    class TMenuView;
    friend class TMenuView;
    static void FreeMenuView(TMenuView* pView);
    bool HandleInteractionKey(WORD pKey, bool pAlt);
    // The target a drop at the client point goes to (an item's, else the folder's), told DragEnter.
    void ChooseDropTarget(const POINT& pClient, POINTL pScreen, DWORD pKeyState, DWORD pOffered);
    // Puts the stand-in for a file-system folder's drop target in place of the shell's, which took nothing;
    // false when the stand-in would not take the files either.
    bool UseFolderDropStandIn(DWORD pKeyState, POINTL pScreen, DWORD pOffered);
    // One line towards the edge the point is near, at most every 100 ms; true when it scrolled.
    bool AutoScrollForDrop(const POINT& pClient);
    // The names the dragged data carries, read on first use.
    classlib::TStrings& DroppedNames();
    void ReleaseDropTarget();
    void ApplyBackgroundPicture();
    void DeleteBackgroundFile();
    void ReportPaste(const std::wstring& pDestination);
    std::unique_ptr<TMenuView, void (*)(TMenuView*)> fMenuView{nullptr, &FreeMenuView};
    classlib::TPopupMenu* fBackgroundPopupMenu = nullptr;
    TKivBackgroundContextMenu* fBackgroundContextMenu = nullptr;
    platform::ComPtr<IDropTarget> fDropTarget;
    platform::ComPtr<IDataObject> fDropData;
    bool fDroppedNamesRead = false;
    TKivShellListItem* fDropTargetItem = nullptr;
    bool fDropTargetIsItem = false;
    bool fDropTargetIsStandIn = false;
    bool fDropTargetChosen = false;
    int fDropTargetIndex = -1;
    DWORD fDropKeyState = 0;
    std::uint64_t fLastDropScroll = 0;
    TKivDropEffect fCopyModeForDropTarget = deDefault;
    bool fShowingContextMenu = false;
    // Where the last double click was (client coordinates).
    POINT fDoubleClickAt{-1, -1};
    classlib::TPicture fBackgroundPicture;
    classlib::TBackgroundImageStyle fBackgroundImageStyle = classlib::bisLeftTop;
    // The picture's file in the temporary folder, deleted with the list (a re-created window shows it still).
    struct TBackgroundFile {
        std::wstring fPath;
        TBackgroundFile() = default;
        TBackgroundFile(const TBackgroundFile&) = delete;
        TBackgroundFile& operator=(const TBackgroundFile&) = delete;
        ~TBackgroundFile() { Delete(); }
        void Delete() noexcept;
    } fBackgroundFile;

    std::unique_ptr<TKivShellChangeNotifier> fShellChangeNotifier;
    std::unique_ptr<classlib::TTimer> fUpdateTimer;
    std::unique_ptr<classlib::TTimer> fSortTimer;
    // After single-item changes settle: the folder's objects are counted, and a count that differs from the
    // rows (changes the notifier could not report, as in a flood) reconciles the list.
    std::unique_ptr<classlib::TTimer> fVerifyTimer;
    IKivShellHistoryPtr fHistory;
    std::shared_ptr<classlib::TInbox<TPopulationChunk>> fPopulationInbox;
    platform::ComPtr<IWorkItem> fPopulationWork;
    CancellationToken fPopulationToken;
    std::unordered_map<std::wstring, TKivShellListItem*> fByName;
    std::unordered_map<const classlib::TListItem*, std::wstring> fNameOf;
    // The number of items the index accounts for; -1: to be rebuilt.
    int fIndexed = -1;
    std::unique_ptr<TNavora> fItemNavora;
    // The naming rules of the fill under way.
    std::unique_ptr<TInFolderNames> fNames;
    // In-folder names (upper case) of the objects the synchronous part of a background fill added, with
    // their counts.
    std::unordered_map<std::wstring, int> fSyncNames;
    std::uint64_t fGeneration = 0;
    TKivShellShowOptions fShowOptions{TKivShellShowOption::soShowNethood, TKivShellShowOption::soShowRecycleBin,
                                      TKivShellShowOption::soShowFiles, TKivShellShowOption::soShowShellNames};
    TKivFileNameFormat fFileNameFormat = TKivFileNameFormat::Auto;
    TKivPersistViewSettings fPersistViewSettings = TKivPersistViewSettings::Temporary;
    std::wstring fFilter;
    std::wstring fPropertyBagName;
    bool fAutomaticRefresh = true;
    bool fShowFolders = true;
    bool fShowParentFolder = false;
    bool fShowOverlayIcons = true;
    bool fFileSystemOnly = false;
    bool fDetails = true;
    bool fIconsBasedOnFileExtension = false;
    bool fFastFolderThumbnails = true;
    bool fEnumeratedAsync = false;
    bool fBackgroundPopulation = false;
    bool fPopulating = false;
    bool fIsMoving = false;
    bool fInFullRefresh = false;
    // The folder shown is the Desktop (asked once per fill).
    bool fInDesktop = false;
    bool fWasCreated = false;
    bool fColumnWidthsNeedToBeSaved = false;
};

} // namespace navora
