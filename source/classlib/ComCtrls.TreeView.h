#pragma once
// The tree view: a platform tree-view control behind a tree of node objects. The nodes (TTreeNodes of
// TTreeNode) hold text, images, data, children and their expansion; the control gets each node once, with
// its text, images and child mark left to callbacks, and asks for them only while it paints the node. A
// node may announce children it does not have yet (HasChildren) and get them when it is expanded. A
// re-created window gets every node, its expansion and the selection back from the objects.

#include <windows.h>

#include <commctrl.h>

#include "classlib/ComCtrls.ListView.h"
#include "classlib/Controls.h"
#include "classlib/ImgList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace classlib {

class TCustomTreeView;
class TTreeNodes;

enum TNodeAttachMode : std::uint8_t { naAdd, naAddFirst, naAddChild, naAddChildFirst, naInsert };

class TTreeNode : public TPersistent {
public:
    explicit TTreeNode(TTreeNodes* AOwner);
    ~TTreeNode() override;

    TTreeNodes* Owner() const noexcept { return fOwner; }
    TCustomTreeView* TreeView() const noexcept;
    // The control's item of this node (null while the tree has no window).
    HTREEITEM ItemId() const noexcept { return fItemId; }

    const std::wstring& Text() const noexcept { return fText; }
    virtual void SetText(const std::wstring& Value);
    void* Data() const noexcept { return fData; }
    void SetData(void* Value) noexcept { fData = Value; }
    int ImageIndex() const noexcept { return fImageIndex; }
    void SetImageIndex(int Value);
    int SelectedIndex() const noexcept { return fSelectedIndex; }
    void SetSelectedIndex(int Value);
    // State image of the node (-1 none); with check boxes 1 is unchecked and 2 checked. Read from the
    // control while it has the node, since its check boxes change the state themselves.
    int StateIndex() const;
    void SetStateIndex(int Value);
    int OverlayIndex() const noexcept { return fOverlayIndex; }
    void SetOverlayIndex(int Value);
    // Check box of a tree with check boxes (state image 2 checked, 1 unchecked).
    bool Checked() const { return StateIndex() == 2; }
    void SetChecked(bool Value) { SetStateIndex(Value ? 2 : 1); }
    bool Cut() const noexcept { return fCut; }
    void SetCut(bool Value);
    bool DropTarget() const;
    void SetDropTarget(bool Value);
    bool Bold() const noexcept { return fBold; }
    void SetBold(bool Value);
    // A disabled node is drawn grey and cannot be selected or edited by the user (the program still may).
    bool Enabled() const noexcept { return fEnabled; }
    void SetEnabled(bool Value);

    // True when the node has children or was marked as having some (children to come on expansion).
    bool HasChildren() const noexcept { return fHasChildren || !fChildren.empty(); }
    void SetHasChildren(bool Value);
    bool Expanded() const noexcept { return fExpanded; }
    void SetExpanded(bool Value);
    void Expand(bool Recurse);
    void Collapse(bool Recurse);
    bool Selected() const;
    void SetSelected(bool Value);
    bool Focused() const;
    bool IsVisible() const;

    TTreeNode* Parent() const noexcept { return fParent; }
    int Count() const noexcept { return static_cast<int>(fChildren.size()); }
    TTreeNode* Item(int Index) const;
    TTreeNode* operator[](int Index) const { return Item(Index); }
    int Index() const noexcept;
    int Level() const noexcept;
    // Position in the whole tree, depth first.
    int AbsoluteIndex() const;
    TTreeNode* GetFirstChild() const noexcept { return fChildren.empty() ? nullptr : fChildren.front(); }
    TTreeNode* GetLastChild() const noexcept { return fChildren.empty() ? nullptr : fChildren.back(); }
    TTreeNode* GetNextSibling() const noexcept;
    TTreeNode* GetPrevSibling() const noexcept;
    // The next node depth first (children first), or null at the end.
    TTreeNode* GetNext() const noexcept;
    TTreeNode* GetNextVisible() const;
    bool HasAsParent(const TTreeNode* Value) const noexcept;
    int IndexOf(const TTreeNode* Value) const noexcept;

    // Client rectangle of the node's row (TextOnly: of its text); empty when not shown.
    TRect DisplayRect(bool TextOnly) const;
    void MakeVisible();
    bool EditText();
    void EndEdit(bool Cancel);
    // Removes the node (and its children) from the tree and destroys it.
    void Delete();
    void DeleteChildren();
    bool AlphaSort(bool ARecurse = false);
    bool CustomSort(const std::function<int(TTreeNode* Node1, TTreeNode* Node2, LPARAM Data)>& SortProc, LPARAM Data,
                    bool ARecurse = false);
    void MoveTo(TTreeNode* Destination, TNodeAttachMode Mode);

    void Assign(const TPersistent& Source) override;

private:
    friend class TTreeNodes;
    friend class TCustomTreeView;
    TTreeNodes* fOwner;
    TTreeNode* fParent = nullptr;
    std::vector<TTreeNode*> fChildren; // owned
    HTREEITEM fItemId = nullptr;
    std::wstring fText;
    void* fData = nullptr;
    int fImageIndex = -1;
    int fSelectedIndex = -1;
    std::int16_t fStateIndex = -1;
    std::int16_t fOverlayIndex = -1;
    bool fHasChildren = false;
    bool fExpanded = false;
    bool fCut = false;
    bool fBold = false;
    bool fEnabled = true;
};

using TTreeNodeClass = std::function<std::unique_ptr<TTreeNode>(TTreeNodes* Owner)>;

class TTreeNodes : public TPersistent {
public:
    explicit TTreeNodes(TCustomTreeView* AOwner);
    ~TTreeNodes() override;

    TCustomTreeView* Owner() const noexcept { return fOwner; }
    // Number of nodes in the whole tree.
    int Count() const noexcept { return fCount; }
    // The node at a depth-first position.
    TTreeNode* Item(int Index) const;
    TTreeNode* operator[](int Index) const { return Item(Index); }
    TTreeNode* GetFirstNode() const noexcept { return fRoots.empty() ? nullptr : fRoots.front(); }
    int RootCount() const noexcept { return static_cast<int>(fRoots.size()); }

    // Adds a node as the last sibling of Sibling (a root when Sibling is null).
    TTreeNode* Add(TTreeNode* Sibling, const std::wstring& S);
    TTreeNode* AddObject(TTreeNode* Sibling, const std::wstring& S, void* Ptr);
    TTreeNode* AddFirst(TTreeNode* Sibling, const std::wstring& S);
    TTreeNode* AddChild(TTreeNode* Parent, const std::wstring& S);
    TTreeNode* AddChildObject(TTreeNode* Parent, const std::wstring& S, void* Ptr);
    TTreeNode* AddChildFirst(TTreeNode* Parent, const std::wstring& S);
    // Inserts a node before Sibling (at the end of the roots when Sibling is null).
    TTreeNode* Insert(TTreeNode* Sibling, const std::wstring& S);
    // Places a node made by the caller (the tree takes it over).
    TTreeNode* AddNode(std::unique_ptr<TTreeNode> Node, TTreeNode* Relative, TNodeAttachMode Mode);
    void Delete(TTreeNode* Node);
    void Clear();
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const noexcept { return fUpdateCount; }

private:
    friend class TTreeNode;
    friend class TCustomTreeView;
    std::vector<TTreeNode*>& SiblingsOf(TTreeNode* Parent) noexcept { return Parent ? Parent->fChildren : fRoots; }
    void Attach(TTreeNode* Node, TTreeNode* Parent, size_t Position);
    void Detach(TTreeNode* Node);
    void Destroy(TTreeNode* Node);

    TCustomTreeView* fOwner;
    std::vector<TTreeNode*> fRoots; // owned
    int fCount = 0;
    int fUpdateCount = 0;
};

using TTVChangingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowChange)>;
using TTVChangedEvent = std::function<void(TObject* Sender, TTreeNode* Node)>;
using TTVExpandingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowExpansion)>;
using TTVCollapsingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowCollapse)>;
using TTVExpandedEvent = std::function<void(TObject* Sender, TTreeNode* Node)>;
using TTVEditingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowEdit)>;
using TTVEditedEvent = std::function<void(TObject* Sender, TTreeNode* Node, std::wstring& S)>;
using TTVCompareEvent = std::function<void(TObject* Sender, TTreeNode* Node1, TTreeNode* Node2, LPARAM Data, int& Compare)>;
// The user started dragging Node with the left or right mouse button.
using TTVBeginDragEvent = std::function<void(TObject* Sender, TTreeNode* Node, TMouseButton Button)>;
using TTVCreateNodeClassEvent = std::function<void(TObject* Sender, TTreeNodeClass& NodeClass)>;
using TTVAdvancedCustomDrawEvent =
    std::function<void(TCustomTreeView* Sender, const TRect& ARect, TCustomDrawStage Stage, bool& DefaultDraw)>;
using TTVAdvancedCustomDrawItemEvent = std::function<void(TCustomTreeView* Sender, TTreeNode* Node, TCustomDrawState State,
                                                          TCustomDrawStage Stage, bool& PaintImages, bool& DefaultDraw)>;

class TCustomTreeView : public TWinControl {
public:
    explicit TCustomTreeView(TComponent* AOwner);
    ~TCustomTreeView() override;

    TTreeNodes& Items() noexcept { return *fNodes; }
    const TTreeNodes& Items() const noexcept { return *fNodes; }

    TTreeNode* Selected() const noexcept { return fSelected; }
    void SetSelected(TTreeNode* Value);
    TTreeNode* DropTarget() const noexcept { return fDropTarget; }
    void SetDropTarget(TTreeNode* Value);
    TTreeNode* TopItem() const;
    void SetTopItem(TTreeNode* Value);
    // The node at a client point (on its text, image, button, indent or the row right of it), or null.
    TTreeNode* GetNodeAt(int X, int Y) const;
    // The control's hit-test flags (TVHT_*) of a client point.
    UINT GetHitTestInfoAt(int X, int Y) const;
    bool IsEditing() const;
    void FullExpand();
    void FullCollapse();
    bool AlphaSort(bool ARecurse = true);
    bool CustomSort(const std::function<int(TTreeNode* Node1, TTreeNode* Node2, LPARAM Data)>& SortProc, LPARAM Data,
                    bool ARecurse = true);
    // Scrolls one line when a client point of a drag lies in the band along the top or bottom edge; true
    // when it scrolled.
    bool ScrollForDrag(TPoint ClientPoint);

    bool ShowLines() const noexcept { return fShowLines; }
    void SetShowLines(bool Value);
    bool ShowRoot() const noexcept { return fShowRoot; }
    void SetShowRoot(bool Value);
    bool ShowButtons() const noexcept { return fShowButtons; }
    void SetShowButtons(bool Value);
    bool ReadOnly() const noexcept { return fReadOnly; }
    virtual void SetReadOnly(bool Value);
    bool HideSelection() const noexcept { return fHideSelection; }
    void SetHideSelection(bool Value);
    bool HotTrack() const noexcept { return fHotTrack; }
    void SetHotTrack(bool Value);
    bool RowSelect() const noexcept { return fRowSelect; }
    void SetRowSelect(bool Value);
    bool CheckBoxes() const noexcept { return fCheckBoxes; }
    void SetCheckBoxes(bool Value);
    // Expands a node when it is selected and collapses the one before.
    bool AutoExpand() const noexcept { return fAutoExpand; }
    void SetAutoExpand(bool Value);
    // A right click selects the node under the mouse.
    bool RightClickSelect() const noexcept { return fRightClickSelect; }
    void SetRightClickSelect(bool Value) noexcept { fRightClickSelect = Value; }
    bool DoubleBuffered() const noexcept { return fDoubleBuffered; }
    void SetDoubleBuffered(bool Value);
    bool ExplorerTheme() const noexcept { return fExplorerTheme; }
    void SetExplorerTheme(bool Value);
    bool ShowInfoTips() const noexcept { return fShowInfoTips; }
    void SetShowInfoTips(bool Value);
    int Indent() const;
    void SetIndent(int Value);
    // Milliseconds between a change of the selection and OnChange (0: at once); keyboard browsing uses it.
    int ChangeDelay() const noexcept { return fChangeDelay; }
    void SetChangeDelay(int Value) noexcept { fChangeDelay = Value; }

    TCustomImageList* Images() const noexcept { return fImages; }
    void SetImages(TCustomImageList* Value);
    TCustomImageList* StateImages() const noexcept { return fStateImages; }
    void SetStateImages(TCustomImageList* Value);

    NMTVCUSTOMDRAW* CustomDrawInfo() const noexcept { return fCustomDraw; }
    // While a custom-draw handler runs: drawn on the notification's context, with the control's font and
    // colour. For an item's pre-paint stage, a font or colour given to the canvas paints the item's text.
    TCanvas& Canvas() noexcept { return fCanvas; }
    virtual bool IsCustomDrawn() const;

    TTVChangingEvent OnChanging;
    TTVChangedEvent OnChange;
    TTVExpandingEvent OnExpanding;
    TTVExpandedEvent OnExpanded;
    TTVCollapsingEvent OnCollapsing;
    TTVExpandedEvent OnCollapsed;
    TTVEditingEvent OnEditing;
    TTVEditedEvent OnEdited;
    TTVChangedEvent OnCancelEdit;
    TTVChangedEvent OnDeletion;
    TTVChangedEvent OnAddition;
    TTVChangedEvent OnGetImageIndex;
    TTVChangedEvent OnGetSelectedIndex;
    TTVCompareEvent OnCompare;
    TTVCreateNodeClassEvent OnCreateNodeClass;
    TTVBeginDragEvent OnBeginDrag;
    TTVAdvancedCustomDrawEvent OnAdvancedCustomDraw;
    TTVAdvancedCustomDrawItemEvent OnAdvancedCustomDrawItem;

protected:
    virtual std::unique_ptr<TTreeNode> CreateNode();

    void CreateParams(TCreateParams& Params) override;
    void CreateWnd() override;
    void DestroyWnd() override;
    void WndProc(TMessage& Message) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    virtual bool CanChange(TTreeNode* Node);
    virtual void Change(TTreeNode* Node);
    virtual bool CanExpand(TTreeNode* Node);
    virtual void Expand(TTreeNode* Node);
    virtual bool CanCollapse(TTreeNode* Node);
    virtual void Collapse(TTreeNode* Node);
    virtual bool CanEdit(TTreeNode* Node);
    virtual void Edit(TTreeNode* Node, std::wstring& S, bool& Accept);
    virtual void DoCancelEdit(TTreeNode* Node);
    virtual void Delete(TTreeNode* Node);
    virtual void Added(TTreeNode* Node);
    virtual void GetImageIndex(TTreeNode* Node);
    virtual void GetSelectedIndex(TTreeNode* Node);
    virtual int DoCompare(TTreeNode* Node1, TTreeNode* Node2, LPARAM Data);
    virtual void DoBeginDrag(TTreeNode* Node, TMouseButton Button);
    virtual bool CustomDraw(const TRect& ARect, TCustomDrawStage Stage);
    virtual bool CustomDrawItem(TTreeNode* Node, TCustomDrawState State, TCustomDrawStage Stage, bool& PaintImages);

private:
    friend class TTreeNode;
    friend class TTreeNodes;

    void InsertControlItem(TTreeNode* Node, HTREEITEM After);
    void ApplyNodeState(TTreeNode* Node);
    void ExpandControlItem(TTreeNode* Node, bool Expand);
    void SortControlChildren(TTreeNode* Parent);
    void UpdateStyle(DWORD Mask, bool Set);
    void UpdateExtendedStyle();
    void ApplyImageList(int Kind);
    void SetImageList(TCustomImageList*& Field, TChangeLink& Link, TCustomImageList* Value, int Kind);
    TTreeNode* NodeFromItem(HTREEITEM Item) const;
    LRESULT HandleNotify(NMHDR& Header);
    LRESULT HandleCustomDraw(NMTVCUSTOMDRAW& Draw);
    void SelectionChanged(TTreeNode* Node);
    void FireChange();
    bool SortChildren(TTreeNode* Parent, const std::function<int(TTreeNode*, TTreeNode*)>& Compare, bool Recurse);

    std::unique_ptr<TTreeNodes> fNodes;
    TTreeNode* fSelected = nullptr;
    TTreeNode* fDropTarget = nullptr;
    TTreeNode* fSavedTop = nullptr;
    TTreeNode* fPendingChange = nullptr;
    bool fShowLines = true;
    bool fShowRoot = true;
    bool fShowButtons = true;
    bool fReadOnly = false;
    bool fHideSelection = true;
    bool fHotTrack = false;
    bool fRowSelect = false;
    bool fCheckBoxes = false;
    bool fAutoExpand = false;
    bool fRightClickSelect = false;
    bool fDoubleBuffered = false;
    bool fExplorerTheme = false;
    bool fShowInfoTips = false;
    // Some node was disabled once: items are then custom drawn to grey those that are.
    bool fHasDisabledNodes = false;
    // Set while the tree itself changes the control: its notifications then carry no news.
    int fQuiet = 0;
    bool fDestroyingWnd = false;
    // An expansion or collapse a handler refused; a control that goes ahead anyway is put back.
    HTREEITEM fVetoedItem = nullptr;
    bool fVetoedExpand = false;
    UINT fUndoMessage = 0;
    bool fChangeTimerOn = false;
    int fChangeDelay = 0;
    int fIndent = -1;
    TCustomImageList* fImages = nullptr;
    TCustomImageList* fStateImages = nullptr;
    // Hear of changes of the image lists (a new handle, new images).
    TChangeLink fImagesChangeLink, fStateChangeLink;
    NMTVCUSTOMDRAW* fCustomDraw = nullptr;
    TCanvas fCanvas;
};

class TTreeView : public TCustomTreeView {
public:
    using TCustomTreeView::TCustomTreeView;
};

} // namespace classlib
