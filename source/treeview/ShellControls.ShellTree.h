#pragma once
// The shell tree: a tree view over the shell namespace. One or several roots, folders that expand lazily
// into their sorted sub-folders (and files on request), icons loaded on pool threads, slow folders
// enumerated in the background, a history, a change notifier that keeps the nodes current and the shell
// link that couples the tree with other shell controls.
//
// Background results (icon indexes, enumerated objects, change notifications) reach the nodes through one
// inbox. Every node has an id that never comes back; a result names the node it is for by id (and, for an
// enumerated object, by the node's load serial), so a result for a node that went, or for an enumeration
// that a collapse cancelled, is dropped.

#include "classlib/ComCtrls.TreeView.h"
#include "classlib/Inbox.h"
#include "coupling/KivShellChangeNotifier.h"
#include "coupling/ShellLink.h"
#include "listview/ShellControls.ShellList.h"
#include "listview/Kiv.Shell.Controls.SelectionStateImageList.h"
#include "navora/Navora.ShellControlHelper.h"
#include "navora/Navora.DropEffects.h"
#include "navora/Navora.PidlHistory.h"
#include "navora/Navora.h"
#include "shell/Kiv.Shell.Controls.Types.h"
#include "shell/Kiv.Shell.Types.h"
#include "threading/KivWorkItems.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace navora {

enum class TMultipleRoots { mrSingleRoot, mrMultipleRoots, mrAuto, mrFirstLevel };

class TKivShellTree;
class TKivShellTreeNode;

using TOnAddNode = std::function<void(TKivShellTreeNode* Node, const std::wstring& pPath, bool& CanAdd)>;
using TOnUpdatedFolder = std::function<void(classlib::TObject* Sender, TKivShellTreeNode* Node)>;
using TOnTreeNodeCheckStateChanged =
    std::function<void(classlib::TObject* Sender, TKivShellTreeNode* Node, TKivSelectionState CheckState)>;
// The drop events are the shell list's types (TOnBeforeShellDropEvent, TOnShellDragOverEvent): one program
// shows both controls. For the tree, DropTarget is the node: a drop onto it is about to run (ExecuteDrop false
// refuses it), or the pointer of a drag moved onto it or the keys changed (CopyMode may be changed).
// A node is about to be dragged out; the data object may be replaced (null: no drag).
using TOnBeforeShellDragEvent =
    std::function<void(classlib::TObject* Sender, platform::ComPtr<IDataObject>& DraggedFiles)>;
using TTVEditCanceled = std::function<void(classlib::TObject* Sender, TKivShellTreeNode* Node)>;

// The actions of locating an item.
enum class TLocateAction : std::uint8_t {
    laSelect,
    laRefresh,
    laRefreshRecursive,
    laRefreshParent,
    laDelete,
    laAddIfLoaded,
    laAddUnfiltered,
    laFind,
};

class TKivShellTreeNode : public classlib::TTreeNode {
public:
    // Flag bits.
    static constexpr std::uint16_t nfFolder = 1, nfCompressed = 2, nfEncrypted = 4, nfRegistered = 16,
                                   nfUnfiltered = 32, nfLoading = 64, nfOwnCaption = 128, nfGap = 256;

    explicit TKivShellTreeNode(classlib::TTreeNodes* AOwner);
    ~TKivShellTreeNode() override;

    TKivShellTree* ShellTree() const noexcept;
    IItemIdList* RelativeItemIdList() const noexcept { return fRelativeItemIdList.Get(); }
    IItemIdList* AbsoluteItemIdList() const noexcept { return fAbsoluteItemIdList.Get(); }
    void SetItemIdLists(IItemIdListPtr pRelative, IItemIdListPtr pAbsolute);

    // The tree's RefreshNode of this node with a full refresh.
    void Refresh(bool Recursive);
    void Expand(bool Recurse);
    // Siblings with a navigator on their folder: its CompareIDs; otherwise the absolute items as displayed.
    HRESULT Compare(TKivShellTreeNode* pNode, TNavora* pNavora);
    HRESULT Compare(IItemIdList* pAbsoluteItemIdList);
    platform::ComPtr<IDropTarget> GetDropTarget();

    TKivShellTreeNode* GetParent() const noexcept { return static_cast<TKivShellTreeNode*>(Parent()); }
    TKivShellTreeNode* getFirstChild() const noexcept { return static_cast<TKivShellTreeNode*>(GetFirstChild()); }
    TKivShellTreeNode* GetLastChild() const noexcept
    {
        return static_cast<TKivShellTreeNode*>(classlib::TTreeNode::GetLastChild());
    }
    TKivShellTreeNode* GetNext() const noexcept
    {
        return static_cast<TKivShellTreeNode*>(classlib::TTreeNode::GetNext());
    }
    TKivShellTreeNode* getNextSibling() const noexcept { return static_cast<TKivShellTreeNode*>(GetNextSibling()); }
    TKivShellTreeNode* getPrevSibling() const noexcept { return static_cast<TKivShellTreeNode*>(GetPrevSibling()); }
    TKivShellTreeNode* GetItem(int Index) const { return static_cast<TKivShellTreeNode*>(Item(Index)); }

    TKivShellFolder SpecialFolder() const;
    std::wstring FullPath() const;
    bool IsFolder() const noexcept { return (fFlags & nfFolder) || Level() == 0; }
    bool IsCompressed() const noexcept { return fFlags & nfCompressed; }
    bool IsEncrypted() const noexcept { return fFlags & nfEncrypted; }
    bool IsGap() const noexcept { return fFlags & nfGap; }
    bool IsLoading() const noexcept { return fFlags & nfLoading; }
    std::uint16_t Flags() const noexcept { return fFlags; }
    void SetFlags(std::uint16_t pValue) noexcept { fFlags = pValue; }
    int Tag() const noexcept { return fTag; }
    void SetTag(int pValue) noexcept { fTag = pValue; }
    classlib::TColor TextColor() const noexcept { return fTextColor; }
    void SetTextColor(classlib::TColor pValue) noexcept { fTextColor = pValue; }
    classlib::TFontStyles TextStyle() const noexcept { return fTextStyle; }
    void SetTextStyle(classlib::TFontStyles pValue) noexcept { fTextStyle = pValue; }

    // The check box (ShellTree.CheckBoxes.cpp). A node without a state yet asks the link's selection list.
    TKivSelectionState CheckState();
    // A change of a node that had a state fires the tree's OnTreeNodeCheckStateChanged.
    void SetCheckState(TKivSelectionState Value);
    bool Checked() { return CheckState() == TKivSelectionState::ssChecked; }
    // Checked, unchecked and partial nodes only: adds the item to or removes it from the selection list.
    void SetChecked(bool Value);

    // The id results of background work name this node by; never reused.
    std::uint64_t Id() const noexcept { return fId; }
    // Counts the background enumerations of the node's children; an object of an earlier one is stale.
    std::uint64_t LoadSerial() const noexcept { return fLoadSerial; }

private:
    friend class TKivShellTree;
    IItemIdListPtr fRelativeItemIdList;
    IItemIdListPtr fAbsoluteItemIdList;
    classlib::TColor fTextColor = classlib::clWindowText;
    classlib::TFontStyles fTextStyle;
    int fTag = 0;
    // Only while the node's children are being enumerated.
    std::unique_ptr<TNavora> fNavora;
    // A background enumeration that StartEnumeration started itself (not through the navigator).
    platform::ComPtr<IWorkItem> fBackgroundWork;
    CancellationToken fCancellationToken;
    std::uint16_t fFlags = 0;
    std::uint64_t fId = 0;
    std::uint64_t fLoadSerial = 0;
};

// The tree's nodes, typed.
class TKivShellTreeNodes {
public:
    explicit TKivShellTreeNodes(TKivShellTree* pTree) noexcept : fTree(pTree) { }
    // A child of the parent, or a top-level node for nil.
    TKivShellTreeNode* AddShellNode(TKivShellTreeNode* pParent, const std::wstring& pCaption);
    TKivShellTreeNode* GetNodeFromIndex(int Index) const;
    TKivShellTreeNode* GetFirstNode() const;
    int Count() const;
    void Clear();
    void BeginUpdate();
    void EndUpdate();

private:
    TKivShellTree* fTree;
};

class TKivShellTree : public classlib::TCustomTreeView,
                      public IKivShellControl,
                      public IKivSupportsFilter,
                      public IIconViewer,
                      public ICheckBoxViewer,
                      public IUICommandInvokable,
                      public TKivFileNameFormatSource {
public:
    explicit TKivShellTree(classlib::TComponent* AOwner);
    ~TKivShellTree() override;

    // ----- IUnknown (not counted: the owner decides the lifetime)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // ----- IKivShellControl, IKivSupportsFilter
    void STDMETHODCALLTYPE SetShellLink(TKivShellLink* pShellLink) override;
    TKivShellLink* STDMETHODCALLTYPE ShellLink() override { return FShellLink; }
    void STDMETHODCALLTYPE LinkPathChanged(IItemIdList* pItemIdList) override;
    void STDMETHODCALLTYPE LinkFileChanged(IItemIdList* FolderPIDL, IItemIdList* FilePIDL) override;
    void STDMETHODCALLTYPE SelectAll() override { }
    void STDMETHODCALLTYPE Refresh(TRefreshLevel pRefreshLevel, IItemIdList* pItemIdList) override;
    bool STDMETHODCALLTYPE GoUp() override;
    void STDMETHODCALLTYPE LinkFilterChanged(const std::wstring& Filter) override { SetFilter(Filter); }

    // ----- IIconViewer
    void STDMETHODCALLTYPE SetItemImage(int pIconIndex, TKivIconType pIconType, std::intptr_t pTag) override;
    // ----- ICheckBoxViewer (ShellTree.CheckBoxes.cpp)
    void STDMETHODCALLTYPE CheckStateResolved(TCheckBoxWorkItem* pWorkItem) override;

    // ----- IUICommandInvokable: commands and the context menu of the selected node (ShellTree.Interaction.cpp)
    bool STDMETHODCALLTYPE InvokeCommandOnSelected(const TShellCommand& pCommand) override;
    int STDMETHODCALLTYPE GetSelectedCount() override { return Selected() ? 1 : 0; }
    // Shows the selected node's shell menu at the screen point; the verb chosen (empty for none).
    std::wstring STDMETHODCALLTYPE ShowContextMenu(POINT p) override;
    // Makes a folder (the shell's default name for an empty one) in the parent folder and selects its node;
    // with EditMode its caption editor opens.
    void CreateDir(const std::wstring& path, const std::wstring& foldername, bool EditMode);

    // ----- Published properties
    int ChangeDelay() const noexcept { return fChangeDelay; }
    void SetChangeDelay(int pValue) noexcept { fChangeDelay = pValue; }
    TMultipleRoots MultipleRoots() const noexcept { return fMultipleRoots; }
    void SetMultipleRoots(TMultipleRoots pValue);
    TKivShellFolder RootedAt() const;
    void SetRootedAt(TKivShellFolder pValue);
    const std::wstring& RootedAtFileSystemFolder() const noexcept { return fRootedAtFileSystemFolder; }
    void SetRootedAtFileSystemFolder(const std::wstring& pValue);
    bool SingleSpacedRoots() const noexcept { return fSingleSpacedRoots; }
    void SetSingleSpacedRoots(bool pValue);
    std::wstring SelectedFolder();
    void SetSelectedFolder(const std::wstring& pValue);
    TKivShellFolder SpecialFolder();
    void SetSpecialFolder(TKivShellFolder pValue);
    bool OleDragDrop() const noexcept { return fOleDragDrop; }
    void SetOleDragDrop(bool pValue);
    bool ShellContextMenu() const noexcept { return fContextMenu; }
    void SetShellContextMenu(bool pValue) noexcept { fContextMenu = pValue; }
    TKivShellShowOptions ShowOptions() const noexcept { return fShowOptions; }
    void SetShowOptions(TKivShellShowOptions pValue);
    bool ShowNethood() const noexcept { return HasOption(TKivShellShowOption::soShowNethood); }
    void SetShowNethood(bool v) { SetOption(TKivShellShowOption::soShowNethood, v); }
    bool ShowRecycleBin() const noexcept { return HasOption(TKivShellShowOption::soShowRecycleBin); }
    void SetShowRecycleBin(bool v) { SetOption(TKivShellShowOption::soShowRecycleBin, v); }
    bool ShowErrorMessages() const noexcept { return HasOption(TKivShellShowOption::soShowErrorMessages); }
    void SetShowErrorMessages(bool v) { SetOption(TKivShellShowOption::soShowErrorMessages, v); }
    bool ShowHidden() const noexcept { return HasOption(TKivShellShowOption::soShowHidden); }
    void SetShowHidden(bool v) { SetOption(TKivShellShowOption::soShowHidden, v); }
    bool ShowFiles() const noexcept { return HasOption(TKivShellShowOption::soShowFiles); }
    void SetShowFiles(bool v) { SetOption(TKivShellShowOption::soShowFiles, v); }
    bool ShowContextMenuOnTop() const noexcept { return HasOption(TKivShellShowOption::soShowContextMenuOnTop); }
    void SetShowContextMenuOnTop(bool v) { SetOption(TKivShellShowOption::soShowContextMenuOnTop, v); }
    bool ColorCompressed() const noexcept { return HasOption(TKivShellShowOption::soColorCompressed); }
    void SetColorCompressed(bool v) { SetOption(TKivShellShowOption::soColorCompressed, v); }
    bool ColorEncrypted() const noexcept { return HasOption(TKivShellShowOption::soColorEncrypted); }
    void SetColorEncrypted(bool v) { SetOption(TKivShellShowOption::soColorEncrypted, v); }
    bool NoFillOnStartup() const noexcept { return HasOption(TKivShellShowOption::soNoFillOnStartup); }
    void SetNoFillOnStartup(bool v) { SetOption(TKivShellShowOption::soNoFillOnStartup, v); }
    bool ShowShellNames() const noexcept { return HasOption(TKivShellShowOption::soShowShellNames); }
    void SetShowShellNames(bool v) { SetOption(TKivShellShowOption::soShowShellNames, v); }
    bool FileSystemOnly() const noexcept { return HasOption(TKivShellShowOption::soFileSystemOnly); }
    void SetFileSystemOnly(bool pValue);
    bool ExpandOnSelected() const noexcept { return fExpandOnSelected; }
    void SetExpandOnSelected(bool pValue) noexcept { fExpandOnSelected = pValue; }
    std::wstring Filter() const { return fNavora->Filter(); }
    void SetFilter(const std::wstring& pValue);
    bool Checkboxes() const noexcept { return fCheckBoxes; }
    void SetCheckboxes(bool pValue);
    bool AutomaticRefresh() const;
    void SetAutomaticRefresh(bool pValue);
    bool UseSystemFont() const noexcept { return fUseSystemFont; }
    // On: the Explorer's font (the system's icon font); off: the parent's font again, in a new window.
    void SetUseSystemFont(bool pValue);
    bool UseSystemStyles() const noexcept { return fUseSystemStyles; }
    void SetUseSystemStyles(bool pValue);
    TKivDropEffects AllowedDragEffects() const noexcept { return fAllowedDragEffects; }
    void SetAllowedDragEffects(TKivDropEffects v) noexcept { fAllowedDragEffects = v; }
    TKivDropEffects AllowedDropEffects() const noexcept { return fAllowedDropEffects; }
    void SetAllowedDropEffects(TKivDropEffects v) noexcept { fAllowedDropEffects = v; }
    TKivDropEffect CopyMode() const noexcept { return fCopyMode; }
    void SetCopyMode(TKivDropEffect v) noexcept { fCopyMode = v; }
    bool ShowOverlayIcons() const noexcept { return fShowOverlayIcons; }
    void SetShowOverlayIcons(bool pValue);
    TKivFileNameFormat FileNameFormat() const noexcept override { return fFileNameFormat; }
    void SetFileNameFormat(TKivFileNameFormat pValue) noexcept { fFileNameFormat = pValue; }

    // ----- Events
    TItemIdListEvent OnSelectionChanged;
    TOnAddNode OnAddFolder;
    TOnUpdatedFolder OnUpdatedFolder;
    TOnSort OnSort;
    TOnTreeNodeCheckStateChanged OnTreeNodeCheckStateChanged;
    TOnContextMenuSelectEvent OnContextMenuSelect;
    TOnOperation OnOperation;
    TOnBeforeShellDropEvent OnBeforeShellDrop;
    TOnShellDragOverEvent OnShellDragOver;
    TOnBeforeShellDragEvent OnBeforeShellDrag;
    TTVEditCanceled OnEditCanceled;
    // Asked before every command of the tree (through its navigator).
    TOnBeforeCommand OnBeforeCommand;
    TOnBeforeShellCommand OnBeforeShellCommand;
    classlib::TNotifyEvent OnMouseEnter;
    classlib::TNotifyEvent OnMouseLeave;

    // ----- Public operations
    TKivShellTreeNode* AddRoot(IItemIdList* pAbsoluteItemIdList, bool pExpand);
    void ClearRoots();
    void FullRefresh();
    void SmartRefresh();
    void RefreshNode(TKivShellTreeNode* Node, bool Recursive, bool pFullRefresh);
    void RefreshNode(int Index, bool Recursive, bool pFullRefresh);
    void Resort(TKivShellTreeNode* aNode);
    TKivShellFolder IsSpecialObject(TKivShellTreeNode* Node);
    TKivShellFolder IsSpecialObject(int nodeindex);
    TKivShellTreeNode* AddHiddenItem(const std::wstring& aPath);
    TKivShellTreeNode* GetNodeAt(int x, int y) const
    {
        return static_cast<TKivShellTreeNode*>(TCustomTreeView::GetNodeAt(x, y));
    }
    void MoveInHistory(int Delta);
    bool IsMovePossible(int Delta);
    bool SelectSubFolder(const std::wstring& foldername);
    // The node of an item after the action (Locating); nil unless the item itself has a node.
    TKivShellTreeNode* Locate(IItemIdList* pItemIdList, TLocateAction pAction);

    // ----- Public properties
    TKivShellTreeNodes& ShellItems() noexcept { return fShellNodes; }
    TKivShellTreeNode* Selected() const noexcept
    {
        return static_cast<TKivShellTreeNode*>(TCustomTreeView::Selected());
    }
    void SetSelected(TKivShellTreeNode* pNode);
    TKivShellTreeNode* RootNode() const { return fShellNodes.GetNodeFromIndex(0); }
    IItemIdListPtr SelectedItemIdList() const;
    void SetSelectedItemIdList(IItemIdList* pValue);
    TKivShellChangeNotifier* ShellChangeNotifier() const noexcept { return fShellChangeNotifier.get(); }
    IKivShellHistory* History() const noexcept { return fHistory.Get(); }
    const std::vector<IItemIdListPtr>& Roots() const noexcept { return fRoots; }
    TNavora* Navigator() const noexcept { return fNavora.get(); }
    // The change handling of one notification, as the queued call applies it (tests drive it directly).
    void ChangeNotificationAsync(TNotificationEvent pEvent, const IItemIdListPtr& pidl1, const IItemIdListPtr& pidl2);

    void Loaded() override;
    // A change of resolution: besides the class library's scaling, the system images at the new scale.
    void ScaleForPPI(int NewPPI) override;

protected:
    std::unique_ptr<classlib::TTreeNode> CreateNode() override;
    void CreateWnd() override;
    void DestroyWnd() override;
    void WndProc(classlib::TMessage& Message) override;
    void Notification(classlib::TComponent* AComponent, classlib::TOperation Operation) override;
    bool CanExpand(classlib::TTreeNode* Node) override;
    bool CanCollapse(classlib::TTreeNode* Node) override;
    void Change(classlib::TTreeNode* Node) override;
    bool CanChange(classlib::TTreeNode* Node) override;
    void Delete(classlib::TTreeNode* Node) override;
    void GetImageIndex(classlib::TTreeNode* Node) override;
    int DoCompare(classlib::TTreeNode* Node1, classlib::TTreeNode* Node2, LPARAM Data) override;

    // Hooks of the events.
    virtual bool DoAddFolder(TKivShellTreeNode* Node);
    virtual void DoUpdatedFolder(TKivShellTreeNode* Node);
    virtual void DoSort(TSortStage pStage);
    virtual void DoSelectionChanged(IItemIdList* pItemIdList);
    virtual void DoOnContextMenuSelect(const std::wstring& Command, bool& Execute);

    // Caption editing, dragging and drawing (ShellTree.Interaction.cpp, .DragDrop.cpp, .Colors.cpp).
    bool CanEdit(classlib::TTreeNode* Node) override;
    void Edit(classlib::TTreeNode* Node, std::wstring& S, bool& Accept) override;
    void DoCancelEdit(classlib::TTreeNode* Node) override;
    void DoBeginDrag(classlib::TTreeNode* Node, classlib::TMouseButton Button) override;
    bool IsCustomDrawn() const override { return true; }
    bool CustomDrawItem(classlib::TTreeNode* Node, classlib::TCustomDrawState State, classlib::TCustomDrawStage Stage,
                        bool& PaintImages) override;

    // The first step of enumerating a node's children (the navigator stands on the node's folder): Next with
    // the change notifier, so that a slow folder enumerates in the background. A seam for programs that
    // decide slowness differently.
    virtual TEnumResult StartEnumeration(TKivShellTreeNode* pNode, TNavora& pNavora);
    // An override that starts the background work itself hands it to the node: the node terminates it when
    // its load ends, is cancelled by a collapse, or the node goes.
    static void KeepBackgroundWork(TKivShellTreeNode* pNode, platform::ComPtr<IWorkItem> pWork);

    // Loading a node's data and children.
    void LoadNodeData(TKivShellTreeNode* Node, bool pFull);
    void LoadChildren(TKivShellTreeNode* Node);
    void EndLoading(TKivShellTreeNode* Node, bool pSynchronous);
    void CancelLoading(TKivShellTreeNode* Node);
    bool AcceptChild(TKivShellTreeNode* pParent, TNavora& pNavora, bool pUnfiltered);
    // pInSortOrder: the node goes to its sorted place among its siblings (which are in order), so that the
    // parent needs no sort afterwards: re-sorting thousands of shown children costs the control seconds.
    TKivShellTreeNode* AddChildNode(TKivShellTreeNode* pParent, TNavora& pNavora, std::uint16_t pFlags,
                                    bool pInSortOrder = false);
    TKivShellTreeNode* SortedPosition(TKivShellTreeNode* pParent, TNavora& pNavora);

private:
    friend class TKivShellTreeNode;
    friend class TKivShellTreeNodes;
    struct TChange {
        TNotificationEvent Event;
        IItemIdListPtr Item1, Item2;
        // For enumerated objects: the node being loaded and its load serial.
        std::uint64_t NodeId = 0, LoadSerial = 0;
        // For icons.
        int IconIndex = -1;
        TKivIconType IconType = TKivIconType::itNormal;
        bool IsIcon = false;
    };

    bool HasOption(TKivShellShowOption o) const noexcept { return fShowOptions.Contains(o); }
    void SetOption(TKivShellShowOption o, bool pValue);
    bool IsLoadingOrDesigning() const noexcept;
    void FillRoots();
    std::vector<IItemIdListPtr> AutoRootItems();
    IItemIdListPtr SingleRootItem();
    TKivShellTreeNode* AddGap();
    std::wstring CaptionOf(IItemIdList* pItem);
    std::wstring ChildCaption(TNavora& pNavora, IItemIdList* pAbsolute);
    bool ShownByOptions(TKivShellTreeNode* pParent, TNavora& pNavora);
    bool HasSubFolders(TKivShellTreeNode* Node);
    void RegisterNode(TKivShellTreeNode* pNode);
    void UnregisterNode(TKivShellTreeNode* pNode) noexcept;
    TKivShellTreeNode* NodeById(std::uint64_t pId) const;
    void QueueIconWork(TKivShellTreeNode* Node, TKivIconTypes pTypes);
    void OnChangePIDL(classlib::TObject* Sender, TNotificationEvent Event, const IItemIdListPtr& pidl1,
                      const IItemIdListPtr& pidl2);
    void ApplyChange(TChange& pChange);
    void AddEnumeratedChild(TKivShellTreeNode* pNode, IItemIdList* pItem);
    void ApplyNotification(TNotificationEvent pEvent, IItemIdList* pItem1, IItemIdList* pItem2);
    void RenameNode(IItemIdList* pItem1, IItemIdList* pItem2, bool& pEnded);
    void SetNodeItem(TKivShellTreeNode* pNode, IItemIdList* pAbsolute);
    TKivShellTreeNode* LocateCore(IItemIdList* pItemIdList, TLocateAction pAction, int pDepthGuard);
    void ApplyAction(TKivShellTreeNode* pNode, TLocateAction pAction, bool pExactHit);
    TKivShellTreeNode* CreateNodeFor(TKivShellTreeNode* pParent, IItemIdList* pTarget, bool pUnfiltered);
    // The node of a direct child of pParent found by the folder's order among its sorted children; pSearched
    // false when the folder could not be asked.
    TKivShellTreeNode* SortedChild(TKivShellTreeNode* pParent, IItemIdList* pTarget, bool& pSearched);
    // Children from which on a direct child is looked up by order rather than by name.
    static constexpr int kSortedSearchMinimum = 64;
    void SelectionChanged(TKivShellTreeNode* pNode);
    void RefreshChildren(TKivShellTreeNode* Node, bool Recursive, bool pFullRefresh);
    bool IsLinksFolder(TKivShellTreeNode* pNode) const;
    bool IsPlainFileSystemChild(TKivShellTreeNode* pNode) const;
    // The file-system path of a plain file-system child, named by its parent's folder: the absolute item's
    // own path binds every level from the Desktop (milliseconds a row under Wine).
    std::wstring PlainChildPath(TKivShellTreeNode* pNode);
    platform::ComPtr<IShellFolder> BoundFolderOf(TKivShellTreeNode* pNode);
    void RememberBoundFolder(TKivShellTreeNode* pNode, platform::ComPtr<IShellFolder> pFolder);
    bool IsQuickAccess(TKivShellTreeNode* pNode) const;
    void EnsureInbox();
    void ApplySystemFont();
    void RescaleImages();

    // ----- Interaction (ShellTree.Interaction.cpp)
    // Keys, mouse presses and the context-menu message; true when the message was handled.
    bool HandleInteractionMessage(classlib::TMessage& Message);
    bool HandleKeyDown(WPARAM pKey);
    bool InvokeCommandOnSelected(const TShellCommand& pCommand, TCommandSource pSource);
    bool HandleContextMenuMessage(classlib::TMessage& Message);
    bool HandleLeftButton(classlib::TMessage& Message, bool pDouble);
    // The check before a command of the tree; false when a handler cancelled it.
    bool BeforeShellCommand(const TShellCommand& pCommand, IItemIdList* pItem, TCommandSource pSource);
    TBeforeCommandFunc BeforeCommandCheck();
    void ClearCutMarks();
    void ReportOperation(TKivShellOperations pOperations, const std::vector<std::wstring>& pFiles,
                         const std::wstring& pDestination);
    void AfterPaste(const std::vector<std::wstring>& pFiles, const std::wstring& pDestination);
    void AfterDelete(TKivShellTreeNode* pNode);
    void RenameNodeTo(TKivShellTreeNode* pNode, const std::wstring& pCaption);
    // ----- Check boxes (ShellTree.CheckBoxes.cpp)
    void ApplyCheckboxes();
    void LoadCheckState(TKivShellTreeNode* pNode, bool pFull);
    // ----- Colours (ShellTree.Colors.cpp)
    // The compressed and encrypted marks of a file-system node, while their colours are asked for.
    void LoadColorFlags(TKivShellTreeNode* pNode);
    void QueueCheckBoxWork(TKivShellTreeNode* pNode);
    // Work items for the states of the node's ancestors and of its children that have a state.
    void RecomputeCheckStates(TKivShellTreeNode* pNode);
    // Work items for the node (pWithNode) and the loaded nodes below it that have a state.
    void QueueSubtreeCheckBoxWork(TKivShellTreeNode* pNode, bool pWithNode);
    // After a smart refresh: the states of the selected node and its ancestors.
    void RefreshSelectedCheckStates();
    void ToggleCheck(TKivShellTreeNode* pNode);
    bool HandleCheckBoxClick(int X, int Y);
    // ----- Drop target (ShellTree.DragDrop.cpp)
    void RegisterDropTarget();
    void RevokeDropTarget();
    void DragEnter(IDataObject* pDataObject, DWORD pKeyState, POINTL pPoint, DWORD& pEffect);
    void DragOver(DWORD pKeyState, POINTL pPoint, DWORD& pEffect);
    void DragLeave();
    HRESULT Drop(IDataObject* pDataObject, DWORD pKeyState, POINTL pPoint, DWORD& pEffect);
    void EnterDropNode(TKivShellTreeNode* pNode, DWORD pKeyState, POINT pClient, DWORD& pEffect);
    void LeaveDropNode();
    DWORD DropEffectMask() const;
    classlib::TStrings& DroppedFiles();
    void ClearDropState();
    // Stand-in for a folder whose shell menu cannot paste (Wine's): the clipboard's files are copied into
    // the folder, or moved when they were cut; none is taken when one of them is there already or a folder
    // would go into itself.
    static bool PasteFilesInto(const std::vector<std::wstring>& pFiles, const std::wstring& pFolder);

    class TDropTarget : public IDropTarget {
    public:
        explicit TDropTarget(TKivShellTree* pTree) : fTree(pTree) { }
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
        ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
        ULONG STDMETHODCALLTYPE Release() override { return 1; }
        HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt,
                                            DWORD* pdwEffect) override;
        HRESULT STDMETHODCALLTYPE DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
        HRESULT STDMETHODCALLTYPE DragLeave() override;
        HRESULT STDMETHODCALLTYPE Drop(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;

    private:
        TKivShellTree* fTree;
    };

    bool FInitialized = false;
    std::unique_ptr<TNavora> fNavora;
    TKivShellLink* FShellLink = nullptr;
    std::vector<IItemIdListPtr> fRoots;
    IItemIdListPtr fFirstLevelRoot;
    bool fIconChanged = false;
    std::wstring fRootedAtFileSystemFolder;
    bool fOleDragDrop = true;
    bool fContextMenu = true;
    TKivShellShowOptions fShowOptions{TKivShellShowOption::soShowNethood, TKivShellShowOption::soShowRecycleBin,
                                      TKivShellShowOption::soShowShellNames};
    TKivFileNameFormat fFileNameFormat = TKivFileNameFormat::Auto;
    TMultipleRoots fMultipleRoots = TMultipleRoots::mrAuto;
    IItemIdListPtr fInitialSelection;
    bool fExpandOnSelected = false;
    bool fIsMoving = false;
    int fIsRenaming = 0;
    bool fCheckBoxes = false;
    bool fUseSystemFont = true;
    bool fUseSystemStyles = true;
    TKivDropEffect fCopyMode = deDefault;
    TKivDropEffects fAllowedDragEffects{deDefault};
    TKivDropEffects fAllowedDropEffects{deDefault};
    bool fShowOverlayIcons = true;
    std::unique_ptr<TKivShellChangeNotifier> fShellChangeNotifier;
    int fChangeDelay = 200;
    bool fSingleSpacedRoots = false;
    IKivShellHistoryPtr fHistory;
    CancellationToken fCancellationToken;

    TKivShellTreeNodes fShellNodes{this};
    std::unique_ptr<classlib::TCustomImageList> fImages;
    std::shared_ptr<classlib::TInbox<TChange>> fInbox;
    std::unordered_map<std::uint64_t, TKivShellTreeNode*> fNodesById;
    std::uint64_t fNextNodeId = 1;
    std::uint64_t fLastLoadingNodeId = 0;
    // The shell folders of the nodes loaded or named last, newest last (a few dozen at most): naming a child
    // by its parent's folder needs no binding from the Desktop when the parent was just loaded.
    struct TBoundFolder {
        std::uint64_t NodeId = 0;
        IItemIdListPtr Item;
        platform::ComPtr<IShellFolder> Folder;
    };
    std::vector<TBoundFolder> fBoundFolders;
    bool fFilling = false;
    bool fDestroying = false;

    // Interaction state.
    bool fClearKeyInKeyPress = false;
    std::unique_ptr<TKivSelectionStateImageList> fStateImageList;
    // Drag state: the node dragged out and its button; the node under a drag coming in, its shell drop
    // target and copy mode, the data object and its file names, the drag-image helper, the auto-scroll clock
    // and the hover clock of the node.
    TKivShellTreeNode* fDragNode = nullptr;
    DWORD fDragButton = 0;
    TKivShellTreeNode* fDropItem = nullptr;
    DWORD fDropButton = 0;
    platform::ComPtr<IDropTarget> fItemDropTarget;
    TKivDropEffect fCopyModeForDropTarget = deDefault;
    platform::ComPtr<IDataObject> fDroppedDataObject;
    classlib::TStringList fDroppedFiles;
    bool fDroppedFilesRead = false;
    platform::ComPtr<IDropTargetHelper> FDropTargetHelper;
    std::uint64_t fLastAutoScroll = 0;
    std::uint64_t fAutoExpand = 0;
    TDropTarget fDropTarget{this};
    bool fDropRegistered = false;
};

} // namespace navora
