#pragma once
// Menus: menu items in a tree (TMenuItem), a menu that shows them as a platform menu (TMenu) and the
// popup menu (TPopupMenu). The platform menu is built from the items when it is asked for after a change.
// While a popup menu is shown, a hidden window of the class library (the popup list) owns it and routes
// the menu's messages to the items: WM_INITMENUPOPUP, WM_MENUSELECT, WM_MEASUREITEM, WM_DRAWITEM and
// WM_COMMAND. Entries of a menu made elsewhere (a shell context menu) can be taken into items, keeping
// their command identifiers, and items can be put into such a menu.

#include <windows.h>

#include "classlib/ActnList.h"
#include "classlib/Classes.h"
#include "classlib/Graphics.h"
#include "classlib/ImgList.h"
#include "platform/UniqueAny.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace classlib {

class TMenu;
class TMenuItem;

// A key with modifiers: the virtual key in the low byte, scShift / scCtrl / scAlt above.
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;
inline constexpr TShortCut scNone = 0;
// The text of a shortcut as menus show it ("Ctrl+Shift+S", "F5", "Del").
std::wstring ShortCutToText(TShortCut ShortCut);
// The caption without its accelerator mark ("&Open" gives "Open", "&&" gives "&").
std::wstring StripHotkey(const std::wstring& Text);

using TMenuDrawItemEvent = std::function<void(TObject* Sender, TCanvas& ACanvas, const TRect& ARect, bool Selected)>;
using TMenuMeasureItemEvent = std::function<void(TObject* Sender, TCanvas& ACanvas, int& Width, int& Height)>;

enum TMenuBreak : std::uint8_t { mbNone, mbBreak, mbBarBreak };
enum TFindItemKind : std::uint8_t { fkCommand, fkHandle, fkShortCut };

// The caption that makes an item a separator line.
inline constexpr const wchar_t* cLineCaption = L"-";

class TMenuItem : public TComponent, private IActionClient {
public:
    explicit TMenuItem(TComponent* AOwner);
    // Frees the sub-items and leaves the parent.
    ~TMenuItem() override;

    // "&" marks the accelerator; "-" makes a separator.
    const std::wstring& Caption() const noexcept { return fCaption; }
    void SetCaption(const std::wstring& Value);
    const std::wstring& Hint() const noexcept { return fHint; }
    void SetHint(const std::wstring& Value) { fHint = Value; }
    bool Checked() const noexcept { return fChecked; }
    // Checking a radio item unchecks the other radio items of its group under the same parent.
    void SetChecked(bool Value);
    bool RadioItem() const noexcept { return fRadioItem; }
    void SetRadioItem(bool Value);
    std::uint8_t GroupIndex() const noexcept { return fGroupIndex; }
    void SetGroupIndex(std::uint8_t Value);
    bool Default() const noexcept { return fDefault; }
    // Only one item of a menu level is the default: setting one clears the others.
    void SetDefault(bool Value);
    bool Enabled() const noexcept { return fEnabled; }
    void SetEnabled(bool Value);
    bool Visible() const noexcept { return fVisible; }
    void SetVisible(bool Value);
    bool AutoCheck() const noexcept { return fAutoCheck; }
    void SetAutoCheck(bool Value) noexcept { fAutoCheck = Value; }
    int ImageIndex() const noexcept { return fImageIndex; }
    void SetImageIndex(int Value);
    TMenuBreak Break() const noexcept { return fBreak; }
    void SetBreak(TMenuBreak Value);
    TShortCut ShortCut() const noexcept { return fShortCut; }
    void SetShortCut(TShortCut Value);
    // The action whose caption, hint, state, image and shortcut the item shows; clicking the item runs it
    // (unless the item has an OnClick of its own). The item forgets a freed action.
    TBasicAction* Action() const noexcept { return fAction; }
    void SetAction(TBasicAction* Value);
    // Updates the actions of this item's sub-items, deeply (a menu does it before it opens).
    void InitiateActions();
    int HelpContext() const noexcept { return fHelpContext; }
    void SetHelpContext(int Value) noexcept { fHelpContext = Value; }
    // The item's own picture (shown instead of an image-list image); made empty on first use.
    TBitmap& Bitmap();
    bool HasBitmap() const noexcept { return fBitmap && !fBitmap->Empty(); }
    // Copies Value (null removes the picture).
    void SetBitmap(const TBitmap* Value);
    // Image list for the sub-items (else the parent's, then the menu's).
    TCustomImageList* SubMenuImages() const noexcept { return fSubMenuImages; }
    void SetSubMenuImages(TCustomImageList* Value);
    bool IsLine() const { return fCaption == cLineCaption; }

    // Sub-items.
    int Count() const noexcept { return static_cast<int>(fItems.size()); }
    TMenuItem* Items(int Index) const;
    TMenuItem* operator[](int Index) const { return Items(Index); }
    TMenuItem* Parent() const noexcept { return fParent; }
    int IndexOf(const TMenuItem* Item) const noexcept;
    int MenuIndex() const noexcept { return fParent ? fParent->IndexOf(this) : -1; }
    void SetMenuIndex(int Value);
    void Add(TMenuItem* Item);
    void Insert(int Index, TMenuItem* Item);
    // Take the item out of this item's list without freeing it.
    void Delete(int Index);
    void Remove(TMenuItem* Item);
    // Frees every sub-item.
    void Clear();
    // The direct sub-item whose caption without accelerator equals ACaption (case-insensitive), or null.
    TMenuItem* Find(const std::wstring& ACaption) const;
    // The menu the item belongs to (through its parents), or null.
    TMenu* GetParentMenu() const noexcept;
    // The images this item's picture comes from.
    TCustomImageList* GetImageList() const noexcept;

    // The command identifier the platform menu reports for this item.
    UINT Command() const noexcept { return fCommand; }
    // The platform sub-menu of an item with sub-items (the menu is built when needed); null otherwise.
    HMENU Handle();
    // Whether the item stands for an entry of a menu made elsewhere (its command is that entry's).
    bool IsForeign() const noexcept { return fForeign; }

    // Appends items for the entries of a platform menu (texts, states, types, sub-menus, bitmaps and item
    // data), keeping the entries' command identifiers. The source menu is not changed or owned.
    void LoadFromMenuHandle(HMENU Source);
    // Inserts the visible sub-items into a platform menu at Position (by position; -1: at the end), with
    // their commands, so that a chosen entry is found again by FindItem(..., fkCommand). Returns the count.
    int InsertIntoMenuHandle(HMENU Target, int Position);

    // Fires OnClick (an AutoCheck item toggles first; a radio item only checks).
    virtual void Click();
    // Called when the sub-menu opens (WM_INITMENUPOPUP): fires OnClick of a parent item.
    virtual void InitiatePopup();

    TNotifyEvent OnClick;
    TMenuDrawItemEvent OnDrawItem;
    TMenuMeasureItemEvent OnMeasureItem;

protected:
    // A property that the platform menu shows changed: the menu is rebuilt on next use.
    void MenuChanged();
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TMenu;
    friend class TPopupList;
    void TurnSiblingsOff();
    void ActionChange(TBasicAction* Sender) override;
    // Appends the platform entry of this item to Menu; sub-items go into a new sub-menu.
    void AppendTo(HMENU Menu, bool OwnerDraw);
    void ForgetSubMenus() noexcept;
    TMenuItem* FindItemBy(UINT_PTR Value, TFindItemKind Kind) noexcept;
    void DrawDefault(TCanvas& ACanvas, const TRect& ARect, bool Selected, bool OwnerDrawn);
    void Measure(TCanvas& ACanvas, int& Width, int& Height, bool OwnerDrawn);

    std::wstring fCaption;
    std::wstring fHint;
    bool fChecked = false;
    bool fRadioItem = false;
    std::uint8_t fGroupIndex = 0;
    bool fDefault = false;
    bool fEnabled = true;
    bool fVisible = true;
    bool fAutoCheck = false;
    int fImageIndex = -1;
    TMenuBreak fBreak = mbNone;
    TShortCut fShortCut = 0;
    int fHelpContext = 0;
    TBasicAction* fAction = nullptr;
    std::unique_ptr<TBitmap> fBitmap;
    TCustomImageList* fSubMenuImages = nullptr;
    std::vector<TMenuItem*> fItems;
    TMenuItem* fParent = nullptr;
    TMenu* fMenu = nullptr; // set on the root item of a menu
    UINT fCommand = 0;
    HMENU fSubMenu = nullptr; // belongs to the menu's platform menu
    // An entry of another menu: its type and data, kept as they were.
    bool fForeign = false;
    UINT fForeignType = 0;
    ULONG_PTR fForeignData = 0;
    HBITMAP fForeignBitmap = nullptr;
};

// A menu: a root item whose sub-items are the entries, shown as a platform menu.
class TMenu : public TComponent {
public:
    explicit TMenu(TComponent* AOwner);
    ~TMenu() override;

    TMenuItem& Items() noexcept { return *fItems; }
    // The platform menu, built (again) from the items when they changed since.
    HMENU Handle();
    bool HandleAllocated() const noexcept { return static_cast<bool>(fHandle); }
    TCustomImageList* Images() const noexcept { return fImages; }
    void SetImages(TCustomImageList* Value);
    // Every entry is drawn by the items (OnMeasureItem/OnDrawItem, else the default drawing).
    bool OwnerDraw() const noexcept { return fOwnerDraw; }
    void SetOwnerDraw(bool Value);

    // The item with the command, sub-menu handle or shortcut, searched depth-first; null when none.
    TMenuItem* FindItem(UINT_PTR Value, TFindItemKind Kind);
    // Clicks the item of the command; false when it is not this menu's.
    bool DispatchCommand(UINT ACommand);
    // Tells the item whose sub-menu opens; false when it is not this menu's.
    bool DispatchPopup(HMENU AHandle);

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TMenuItem;
    friend class TPopupList;
    void Invalidate() noexcept { fDirty = true; }
    void DestroyHandle() noexcept;

    std::unique_ptr<TMenuItem> fItems;
    platform::UniqueMenu fHandle;
    bool fDirty = true;
    TCustomImageList* fImages = nullptr;
    TChangeLink fImageChangeLink;
    bool fOwnerDraw = false;
};

enum TPopupAlignment : std::uint8_t { paLeft, paRight, paCenter };
enum TTrackButton : std::uint8_t { tbRightButton, tbLeftButton };

class TPopupMenu : public TMenu {
public:
    explicit TPopupMenu(TComponent* AOwner);
    ~TPopupMenu() override;

    // Fires OnPopup, shows the menu at the screen point until it closes, fires OnClose and then clicks
    // the chosen item, if any.
    virtual void Popup(int X, int Y);
    TPoint PopupPoint() const noexcept { return fPopupPoint; }
    // The control the menu was shown for (set by that control, or by the caller before Popup).
    TComponent* PopupComponent() const noexcept { return fPopupComponent; }
    void SetPopupComponent(TComponent* Value);
    bool AutoPopup() const noexcept { return fAutoPopup; }
    void SetAutoPopup(bool Value) noexcept { fAutoPopup = Value; }
    TPopupAlignment Alignment() const noexcept { return fAlignment; }
    void SetAlignment(TPopupAlignment Value) noexcept { fAlignment = Value; }
    TTrackButton TrackButton() const noexcept { return fTrackButton; }
    void SetTrackButton(TTrackButton Value) noexcept { fTrackButton = Value; }

    TNotifyEvent OnPopup;
    TNotifyEvent OnClose;

protected:
    virtual void DoPopup(TObject* Sender);
    virtual void DoClose();
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TPoint fPopupPoint;
    TComponent* fPopupComponent = nullptr;
    bool fAutoPopup = true;
    TPopupAlignment fAlignment = paLeft;
    TTrackButton fTrackButton = tbRightButton;
};

// The hidden window that owns the class library's popup menus while they are shown. Its window
// procedure routes the menu messages to the menus that exist; other windows (a shell menu's callback
// window) may send it the messages they do not handle themselves.
class TPopupList {
public:
    HWND Window();
    // Handles a menu message for one of the menus; false when none of them knows the item.
    bool HandleMenuMessage(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result);

private:
    friend class TMenu;
    friend TPopupList& PopupList();
    TPopupList() = default;
    void Add(TMenu* Menu);
    void Remove(TMenu* Menu) noexcept;
    TMenuItem* FindItem(UINT_PTR Value, TFindItemKind Kind) noexcept;
    // The item a WM_MEASUREITEM or WM_DRAWITEM is about, sub-menu items included.
    TMenuItem* FindDrawnItem(UINT Command, ULONG_PTR Data) noexcept;
    static LRESULT CALLBACK WndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);

    HWND fWindow = nullptr;
    std::vector<TMenu*> fMenus;
};

TPopupList& PopupList();

} // namespace classlib
