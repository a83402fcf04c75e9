/*
 * Builds Win32 menus from a tree of item objects and routes menu messages back to those objects. A
 * change to an item climbs to the root and invalidates the owning menu; the next request for its
 * handle rebuilds the native menu from the tree. Messages come back through the popup list, which
 * knows the live menus and finds an item by command, sub-menu handle or item data before running
 * its click, hint, measuring or drawing code. Command identifiers and the popup list are
 * process-wide and unlocked, so menus must be used from one thread.
 */
#include <windows.h>

#include "classlib/Forms.h"
#include "classlib/Menus.h"
#include "platform/PathText.h"

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <set>

namespace classlib {

namespace {

// Command identifiers of the library's items lie above those a shell menu is given (1 to 32767) and
// below the system commands (0xF000).
constexpr UINT kFirstCommand = 0x8000;
// The range holds 28672 identifiers. They must fit in 16 bits, because WM_COMMAND and
// WM_MENUSELECT carry the identifier in the low word of WParam.
constexpr UINT kLastCommand = 0xEFFF;
// A function-local static, so that the set exists before the first item's constructor finishes. A
// menu item with static lifetime is therefore destroyed before the set, and its destructor can
// still give its identifier back.
std::set<UINT>& UsedCommands()
{
    static std::set<UINT> used;
    return used;
}

// Returns the lowest free identifier. The set is ordered, so the loop walks it in step with id and
// stops at the first gap: with 0x8000, 0x8001 and 0x8003 in use it returns 0x8002. Identifiers of
// destroyed items are thus reused, and nobody should keep one longer than its item.
UINT UniqueCommand()
{
    auto& used = UsedCommands();
    UINT id = kFirstCommand;
    for (UINT u : used) {
        if (u != id)
            break;
        ++id;
    }
    // Reached with id at 0xF000 when the whole range is taken; the throw comes before the insert,
    // so the set stays as it was.
    if (id > kLastCommand)
        throw EOutOfResources(L"Out of menu command identifiers");
    used.insert(id);
    return id;
}

void ReleaseCommand(UINT id) noexcept
{
    UsedCommands().erase(id);
}

// Names a virtual key. Digits and letters have virtual-key codes equal to their characters, and
// the function keys are consecutive, so VK_F1 + 4 gives F5. The result is empty when the keyboard
// layout has no name for the key.
std::wstring KeyName(UINT key)
{
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'))
        return std::wstring(1, static_cast<wchar_t>(key));
    if (key >= VK_F1 && key <= VK_F24)
        return L"F" + std::to_wstring(key - VK_F1 + 1);
    switch (key) {
    case VK_BACK: return L"BkSp";
    case VK_TAB: return L"Tab";
    case VK_RETURN: return L"Enter";
    case VK_ESCAPE: return L"Esc";
    case VK_SPACE: return L"Space";
    case VK_PRIOR: return L"PgUp";
    case VK_NEXT: return L"PgDn";
    case VK_END: return L"End";
    case VK_HOME: return L"Home";
    case VK_LEFT: return L"Left";
    case VK_UP: return L"Up";
    case VK_RIGHT: return L"Right";
    case VK_DOWN: return L"Down";
    case VK_INSERT: return L"Ins";
    case VK_DELETE: return L"Del";
    default: break;
    }
    // Other keys by the keyboard layout's name for them.
    wchar_t name[64] = {};
    // GetKeyNameTextW expects the layout of a key message's LPARAM, with the scan code starting at
    // bit 16, hence the shift.
    LONG scan = static_cast<LONG>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
    return GetKeyNameTextW(scan, name, 64) > 0 ? std::wstring(name) : std::wstring();
}

} // namespace

// The low byte of a shortcut is the virtual key and the modifiers are flag bits above it: scCtrl |
// scShift | 'S' becomes "Ctrl+Shift+S". A key without a name yields an empty text, even when
// modifiers are set.
std::wstring ShortCutToText(TShortCut ShortCut)
{
    std::wstring key = KeyName(ShortCut & 0xFF);
    if (key.empty())
        return {};
    std::wstring text;
    if (ShortCut & scCtrl)
        text += L"Ctrl+";
    if (ShortCut & scShift)
        text += L"Shift+";
    if (ShortCut & scAlt)
        text += L"Alt+";
    return text + key;
}

// Removes the mnemonic markers from a caption: "Save &As" gives "Save As" and "A && B" gives "A &
// B". A single ampersand at the very end marks nothing and is dropped.
std::wstring StripHotkey(const std::wstring& Text)
{
    std::wstring out;
    out.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == L'&' && i + 1 < Text.size())
            ++i; // "&x" gives "x", "&&" gives "&"
        else if (Text[i] == L'&')
            continue;
        out += Text[i];
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// TMenuItem

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), fCommand(UniqueCommand()) {}

// Sub-items are destroyed first, while this item is still whole, because each of them calls Remove
// on its parent. The item then leaves its own parent and unhooks from the image list and the
// action, which would otherwise keep pointers to it.
TMenuItem::~TMenuItem()
{
    Clear();
    if (fParent)
        fParent->Remove(this);
    if (fSubMenuImages)
        fSubMenuImages->RemoveFreeNotification(this);
    SetAction(nullptr);
    // A foreign item carries another menu's identifier and returned its own when it was loaded, so
    // releasing fCommand here could free an identifier that a different item is using.
    if (!fForeign)
        ReleaseCommand(fCommand);
}

// Only the root item that a TMenu creates has fMenu set, so the search climbs to the top. The
// result is null for a tree that is not attached to a menu.
TMenu* TMenuItem::GetParentMenu() const noexcept
{
    const TMenuItem* item = this;
    while (item->fParent)
        item = item->fParent;
    return item->fMenu;
}

// Marks the native menu as out of date instead of altering it; TMenu::Handle rebuilds it when it
// is next asked for. Setters call this only after a real change, which avoids needless rebuilds.
void TMenuItem::MenuChanged()
{
    if (TMenu* menu = GetParentMenu())
        menu->Invalidate();
}

void TMenuItem::SetCaption(const std::wstring& Value)
{
    if (Value != fCaption) {
        fCaption = Value;
        MenuChanged();
    }
}

// Keeps at most one checked radio item per group among siblings. It writes the flags directly, and
// leaves alone plain check items and radio items with another group index.
void TMenuItem::TurnSiblingsOff()
{
    if (!fParent)
        return;
    for (TMenuItem* sibling : fParent->fItems)
        if (sibling != this && sibling->fRadioItem && sibling->fGroupIndex == fGroupIndex && sibling->fChecked) {
            sibling->fChecked = false;
            sibling->MenuChanged();
        }
}

void TMenuItem::SetChecked(bool Value)
{
    if (Value == fChecked)
        return;
    fChecked = Value;
    if (Value && fRadioItem)
        TurnSiblingsOff();
    MenuChanged();
}

// Turning a checked item into a radio item, or moving one to another group in SetGroupIndex, can
// bring two checked items together; the item being changed wins.
void TMenuItem::SetRadioItem(bool Value)
{
    if (Value == fRadioItem)
        return;
    fRadioItem = Value;
    if (fChecked && Value)
        TurnSiblingsOff();
    MenuChanged();
}

void TMenuItem::SetGroupIndex(std::uint8_t Value)
{
    if (Value == fGroupIndex)
        return;
    fGroupIndex = Value;
    if (fChecked && fRadioItem)
        TurnSiblingsOff();
    MenuChanged();
}

void TMenuItem::SetDefault(bool Value)
{
    if (Value == fDefault)
        return;
    // A popup has one default item, so the siblings lose the mark first. The loop clears this item
    // too, which is why its own flag is set afterwards.
    if (Value && fParent)
        for (TMenuItem* sibling : fParent->fItems)
            sibling->fDefault = false;
    fDefault = Value;
    MenuChanged();
}

void TMenuItem::SetEnabled(bool Value)
{
    if (Value != fEnabled) {
        fEnabled = Value;
        MenuChanged();
    }
}

void TMenuItem::SetVisible(bool Value)
{
    if (Value != fVisible) {
        fVisible = Value;
        MenuChanged();
    }
}

void TMenuItem::SetImageIndex(int Value)
{
    if (Value != fImageIndex) {
        fImageIndex = Value;
        MenuChanged();
    }
}

void TMenuItem::SetBreak(TMenuBreak Value)
{
    if (Value != fBreak) {
        fBreak = Value;
        MenuChanged();
    }
}

void TMenuItem::SetShortCut(TShortCut Value)
{
    if (Value != fShortCut) {
        fShortCut = Value;
        MenuChanged();
    }
}

// Creates the bitmap on first use and hooks its change event, so that later edits to the picture
// invalidate the menu. The callback captures this item, which owns the bitmap, so it cannot
// outlive the item.
TBitmap& TMenuItem::Bitmap()
{
    if (!fBitmap) {
        fBitmap = std::make_unique<TBitmap>();
        fBitmap->OnChange = [this](TObject*) { MenuChanged(); };
    }
    return *fBitmap;
}

void TMenuItem::SetBitmap(const TBitmap* Value)
{
    if (!Value) {
        fBitmap.reset();
        MenuChanged();
        return;
    }
    Bitmap().Assign(*Value);
}

// The image list is not owned. Free notification is moved from the old list to the new one so that
// Notification can clear the pointer when the list is destroyed first.
void TMenuItem::SetSubMenuImages(TCustomImageList* Value)
{
    if (Value == fSubMenuImages)
        return;
    if (fSubMenuImages)
        fSubMenuImages->RemoveFreeNotification(this);
    fSubMenuImages = Value;
    if (Value)
        Value->FreeNotification(this);
    MenuChanged();
}

void TMenuItem::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    // The action is being destroyed: its client list is gone already.
    if (Operation == opRemove && fAction && AComponent == static_cast<TComponent*>(fAction))
        fAction = nullptr;
    if (Operation == opRemove && AComponent == static_cast<TComponent*>(fSubMenuImages)) {
        fSubMenuImages = nullptr;
        MenuChanged();
    }
}

// Finds the image list that fImageIndex refers to: the nearest ancestor's SubMenuImages, else the
// menu's Images. The search begins at the parent because an item's own SubMenuImages serve its
// children, not the item itself.
TCustomImageList* TMenuItem::GetImageList() const noexcept
{
    for (const TMenuItem* p = fParent; p; p = p->fParent) {
        if (p->fSubMenuImages)
            return p->fSubMenuImages;
        if (!p->fParent && p->fMenu)
            return p->fMenu->Images();
    }
    return nullptr;
}

TMenuItem* TMenuItem::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError(L"Menu index out of bounds (" + std::to_wstring(Index) + L")");
    return fItems[static_cast<std::size_t>(Index)];
}

int TMenuItem::IndexOf(const TMenuItem* Item) const noexcept
{
    auto it = std::find(fItems.begin(), fItems.end(), Item);
    return it == fItems.end() ? -1 : static_cast<int>(it - fItems.begin());
}

// Moves the item among its siblings, with Value clamped to the valid range. Value is the final
// position, since the item is taken out before it is inserted again: in A, B, C, D, moving A to 2
// gives B, C, A, D.
void TMenuItem::SetMenuIndex(int Value)
{
    if (!fParent)
        return;
    TMenuItem* parent = fParent;
    int count = parent->Count();
    Value = std::clamp(Value, 0, count - 1);
    int current = MenuIndex();
    if (current == Value)
        return;
    parent->fItems.erase(parent->fItems.begin() + current);
    parent->fItems.insert(parent->fItems.begin() + Value, this);
    MenuChanged();
}

void TMenuItem::Add(TMenuItem* Item)
{
    Insert(Count(), Item);
}

// Every check runs before the list is touched, so a refused insertion changes nothing. Index may
// equal Count(), which appends. From here on this item destroys the inserted one in Clear, unless
// it is taken out first.
void TMenuItem::Insert(int Index, TMenuItem* Item)
{
    if (!Item)
        throw EArgumentNilException(L"No menu item to insert");
    if (Item->fParent)
        throw EInvalidOpException(L"Menu item is already inserted");
    // Walks from this item up to the root; finding Item on the way would close a loop, and the
    // climbs in GetParentMenu and GetImageList would never end.
    for (const TMenuItem* p = this; p; p = p->fParent)
        if (p == Item)
            throw EInvalidOpException(L"A menu item cannot contain itself");
    if (Index < 0 || Index > Count())
        throw EListError(L"Menu index out of bounds (" + std::to_wstring(Index) + L")");
    fItems.insert(fItems.begin() + Index, Item);
    Item->fParent = this;
    // Needs fParent to be set already. A checked radio item that arrives takes the check mark from
    // its group.
    if (Item->fChecked && Item->fRadioItem)
        Item->TurnSiblingsOff();
    MenuChanged();
}

// Only takes the item out of the list. The object is not destroyed; it belongs to the caller again
// and may be inserted elsewhere.
void TMenuItem::Delete(int Index)
{
    TMenuItem* item = Items(Index);
    fItems.erase(fItems.begin() + Index);
    item->fParent = nullptr;
    MenuChanged();
}

void TMenuItem::Remove(TMenuItem* Item)
{
    int index = IndexOf(Item);
    if (index < 0)
        throw EListError(L"Menu item is not a sub-item of this item");
    Delete(index);
}

void TMenuItem::Clear()
{
    while (!fItems.empty())
        delete fItems.back(); // its destructor takes it out of the list
}

// Compares captions without their mnemonics and without regard to case, so "open" finds "&Open".
// Only direct sub-items are searched, and the first match wins.
TMenuItem* TMenuItem::Find(const std::wstring& ACaption) const
{
    std::wstring wanted = StripHotkey(ACaption);
    for (TMenuItem* item : fItems)
        if (platform::EqualsOrdinalNoCase(StripHotkey(item->fCaption), wanted))
            return item;
    return nullptr;
}

// Returns the popup that shows this item's sub-items, or null for an item without any. Asking the
// menu for its handle first rebuilds it if needed, which also refreshes fSubMenu. The handle is
// borrowed and dies with the next rebuild, so it should be fetched again rather than stored.
HMENU TMenuItem::Handle()
{
    if (fItems.empty())
        return nullptr;
    if (TMenu* menu = GetParentMenu())
        menu->Handle();
    if (!fParent && fMenu)
        return fMenu->fHandle.Get();
    return fSubMenu;
}

void TMenuItem::Click()
{
    if (!fEnabled)
        return;
    // An action checks itself (and its items follow); the item's own OnClick comes before the action.
    if (fAutoCheck && fItems.empty() && !fAction)
        SetChecked(fRadioItem ? true : !fChecked);
    // An OnClick handler replaces the action: Execute runs only when the item has no handler of
    // its own.
    if (OnClick)
        OnClick(this);
    else if (fAction)
        fAction->Execute();
}

// The action is not owned. Two links are kept for it, one for property changes and one for its
// destruction, and both are undone before the pointer changes. The new action's properties are
// copied at once through ActionChange.
void TMenuItem::SetAction(TBasicAction* Value)
{
    if (Value == fAction)
        return;
    if (fAction) {
        fAction->UnRegisterChanges(this);
        fAction->RemoveFreeNotification(this);
    }
    fAction = Value;
    if (fAction) {
        fAction->FreeNotification(this);
        fAction->RegisterChanges(this);
        ActionChange(fAction);
    }
}

// Copies the properties of an action onto the item. An action that is not a TCustomAction has none
// of them to offer, so the item keeps its own. The setters ignore equal values, so an unchanged
// action does not cause a rebuild.
void TMenuItem::ActionChange(TBasicAction* Sender)
{
    auto* action = dynamic_cast<TCustomAction*>(Sender);
    if (!action)
        return;
    SetCaption(action->Caption());
    SetHint(action->Hint());
    SetEnabled(action->Enabled());
    SetChecked(action->Checked());
    SetVisible(action->Visible());
    SetImageIndex(action->ImageIndex());
    SetShortCut(action->ShortCut());
}

// Lets the actions of the whole subtree refresh their state before the menu is shown;
// TPopupMenu::Popup calls it ahead of building the handle.
void TMenuItem::InitiateActions()
{
    for (TMenuItem* item : fItems) {
        if (item->fAction)
            item->fAction->Update();
        item->InitiateActions();
    }
}

// For an item with a sub-menu, OnClick announces that the sub-menu is about to open, which is the
// moment to adjust its entries. Unlike Click, this neither tests fEnabled nor runs the action.
void TMenuItem::InitiatePopup()
{
    if (OnClick)
        OnClick(this);
}

// Destroying a native menu destroys its sub-menus as well, so the handles cached in the tree are
// cleared with it. A stale one could match a new menu, because Windows reuses handle values.
void TMenuItem::ForgetSubMenus() noexcept
{
    fSubMenu = nullptr;
    for (TMenuItem* item : fItems)
        item->ForgetSubMenus();
}

// Depth-first search below this item, not including the item itself; the first match wins. By
// command only items without sub-items match, since an entry that opens a sub-menu issues no
// command. A shortcut of 0 means none and never matches.
TMenuItem* TMenuItem::FindItemBy(UINT_PTR Value, TFindItemKind Kind) noexcept
{
    for (TMenuItem* item : fItems) {
        bool match = false;
        switch (Kind) {
        case fkCommand: match = item->fCommand == Value && item->fItems.empty(); break;
        case fkHandle: match = item->fSubMenu && reinterpret_cast<UINT_PTR>(item->fSubMenu) == Value; break;
        case fkShortCut: match = item->fShortCut != 0 && item->fShortCut == Value; break;
        }
        if (match)
            return item;
        if (TMenuItem* found = item->FindItemBy(Value, Kind))
            return found;
    }
    return nullptr;
}

// Adds this item, and through recursion its visible sub-items, at the end of a native menu. The
// caller has already checked that this item is visible. On failure it raises, and the caller
// discards the partly built menu.
void TMenuItem::AppendTo(HMENU Menu, bool OwnerDraw)
{
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof(mii);
    mii.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_DATA;
    std::wstring text = fCaption;
    // Windows shows the text after a tab in a right-aligned column of its own, which is where
    // shortcuts belong.
    if (fShortCut)
        text += L"\t" + ShortCutToText(fShortCut);
    // Another menu's entry keeps its type and data, because the window that draws it expects its
    // own item data. For the library's items the data is the object's address, by which
    // FindDrawnItem recognises them.
    if (fForeign) {
        mii.fType = fForeignType;
        mii.dwItemData = fForeignData;
    } else {
        mii.fType = IsLine() ? MFT_SEPARATOR : MFT_STRING;
        if (fRadioItem)
            mii.fType |= MFT_RADIOCHECK;
        if (OwnerDraw && !IsLine())
            mii.fType |= MFT_OWNERDRAW;
        mii.dwItemData = reinterpret_cast<ULONG_PTR>(this);
    }
    if (fBreak == mbBreak)
        mii.fType |= MFT_MENUBREAK;
    else if (fBreak == mbBarBreak)
        mii.fType |= MFT_MENUBARBREAK;
    mii.fState = (fChecked ? MFS_CHECKED : 0) | (fEnabled ? 0 : MFS_DISABLED) | (fDefault ? MFS_DEFAULT : 0);
    mii.wID = fCommand;
    // Separators, owner-drawn entries and bitmap entries carry no string. The text variable must
    // live until InsertMenuItemW has copied it.
    if (!(mii.fType & (MFT_SEPARATOR | MFT_OWNERDRAW | MFT_BITMAP))) {
        mii.fMask |= MIIM_STRING;
        mii.dwTypeData = text.data();
    }
    if (!IsLine() && !(mii.fType & MFT_OWNERDRAW)) {
        // The item's own bitmap and an image-list image are drawn on request (callback): a bitmap handed to
        // the menu is copied as it is by some systems, so a 32-bit picture would lose its transparency
        // there. Another menu's entry keeps its bitmap.
        HBITMAP picture = fForeign ? fForeignBitmap : nullptr;
        if (HasBitmap())
            picture = fForeign ? fBitmap->Handle() : HBMMENU_CALLBACK;
        else if (!fForeign && fImageIndex >= 0 && GetImageList())
            picture = HBMMENU_CALLBACK;
        if (picture) {
            mii.fMask |= MIIM_BITMAP;
            mii.hbmpItem = picture;
        }
    }
    std::vector<TMenuItem*> visible;
    for (TMenuItem* item : fItems)
        if (item->fVisible)
            visible.push_back(item);
    // Owned here until the insertion hands it to Menu.
    platform::UniqueMenu subMenu;
    // Tests all sub-items rather than the visible ones, so an item whose sub-items are all hidden
    // still opens an empty sub-menu instead of turning into a command.
    if (!fItems.empty()) {
        subMenu.Reset(CreatePopupMenu());
        if (!subMenu)
            RaiseLastOSError();
        mii.fMask |= MIIM_SUBMENU;
        mii.hSubMenu = subMenu.Get();
    }
    fSubMenu = nullptr;
    if (!InsertMenuItemW(Menu, GetMenuItemCount(Menu), TRUE, &mii))
        RaiseLastOSError();
    // Once inserted, the popup belongs to Menu, so it is detached from its guard. Filling it only
    // now means that a failure further down leaves it attached to Menu, which destroys it with
    // itself. Without sub-items this stores null.
    fSubMenu = subMenu.Detach();
    for (TMenuItem* item : visible)
        item->AppendTo(fSubMenu, OwnerDraw);
}

// Copies a native menu into foreign items, sub-menus included, and appends them to this item.
// Source is only read: the items get new sub-menus of their own in AppendTo. Entries that cannot
// be queried are skipped.
void TMenuItem::LoadFromMenuHandle(HMENU Source)
{
    int count = GetMenuItemCount(Source);
    if (count < 0)
        throw EInvalidArgument(L"Not a menu handle");
    for (int i = 0; i < count; ++i) {
        wchar_t text[1024] = {};
        MENUITEMINFOW mii{};
        mii.cbSize = sizeof(mii);
        mii.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_DATA | MIIM_SUBMENU | MIIM_STRING | MIIM_BITMAP;
        mii.dwTypeData = text;
        mii.cch = static_cast<UINT>(std::size(text) - 1);
        if (!GetMenuItemInfoW(Source, static_cast<UINT>(i), TRUE, &mii))
            continue;
        auto item = std::make_unique<TMenuItem>(nullptr);
        // The constructor reserved an identifier that this item will not use. It goes back to the
        // pool before fCommand is overwritten; afterwards it would be lost.
        ReleaseCommand(item->fCommand);
        item->fForeign = true;
        item->fCommand = mii.wID;
        // The column-break bits are kept in fBreak instead, from which AppendTo sets them again.
        item->fForeignType = mii.fType & ~static_cast<UINT>(MFT_MENUBREAK | MFT_MENUBARBREAK | MFT_RADIOCHECK);
        item->fForeignData = mii.dwItemData;
        item->fForeignBitmap = mii.hbmpItem;
        item->fCaption = (mii.fType & MFT_SEPARATOR) ? std::wstring(cLineCaption) : std::wstring(text);
        item->fRadioItem = (mii.fType & MFT_RADIOCHECK) != 0;
        item->fBreak = (mii.fType & MFT_MENUBARBREAK) ? mbBarBreak : (mii.fType & MFT_MENUBREAK) ? mbBreak : mbNone;
        item->fChecked = (mii.fState & MFS_CHECKED) != 0;
        item->fEnabled = (mii.fState & (MFS_DISABLED | MFS_GRAYED)) == 0;
        item->fDefault = (mii.fState & MFS_DEFAULT) != 0;
        if (mii.hSubMenu)
            item->LoadFromMenuHandle(mii.hSubMenu);
        Add(item.release());
    }
}

// Copies the visible sub-items into a menu owned by someone else and returns the number of
// top-level entries added. A negative Position appends; Position 2 with three entries fills
// positions 2, 3 and 4.
int TMenuItem::InsertIntoMenuHandle(HMENU Target, int Position)
{
    if (!IsMenu(Target))
        throw EInvalidArgument(L"Not a menu handle");
    // Built into a scratch menu first, then moved over entry by entry with their sub-menus.
    platform::UniqueMenu scratch(CreatePopupMenu());
    if (!scratch)
        RaiseLastOSError();
    bool ownerDraw = GetParentMenu() && GetParentMenu()->OwnerDraw();
    int inserted = 0;
    try {
        // AppendTo also records the new sub-menu handles in the items, so messages about the
        // copies in Target can still be traced to their items by handle.
        for (TMenuItem* item : fItems)
            if (item->fVisible)
                item->AppendTo(scratch.Get(), ownerDraw);
        int count = GetMenuItemCount(scratch.Get());
        UINT at = Position < 0 ? static_cast<UINT>(GetMenuItemCount(Target)) : static_cast<UINT>(Position);
        for (int i = 0; i < count; ++i) {
            wchar_t text[1024] = {};
            MENUITEMINFOW mii{};
            mii.cbSize = sizeof(mii);
            mii.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_DATA | MIIM_SUBMENU | MIIM_STRING | MIIM_BITMAP;
            mii.dwTypeData = text;
            mii.cch = static_cast<UINT>(std::size(text) - 1);
            GetMenuItemInfoW(scratch.Get(), static_cast<UINT>(i), TRUE, &mii);
            // A separator has no text, so the string member is left out of the insertion.
            if (mii.fType & MFT_SEPARATOR)
                mii.fMask &= ~static_cast<UINT>(MIIM_STRING);
            if (!InsertMenuItemW(Target, at + static_cast<UINT>(i), TRUE, &mii))
                RaiseLastOSError();
            ++inserted;
        }
        // The sub-menus now belong to Target: detach them from the scratch menu before it goes.
        while (GetMenuItemCount(scratch.Get()) > 0)
            RemoveMenu(scratch.Get(), 0, MF_BYPOSITION);
    } catch (...) {
        while (GetMenuItemCount(scratch.Get()) > 0)
            RemoveMenu(scratch.Get(), 0, MF_BYPOSITION);
        throw;
    }
    return inserted;
}

// Gives the size for WM_MEASUREITEM. When the item is not owner-drawn the request concerns only
// the callback picture; otherwise it covers the whole entry, and OnMeasureItem has the last word.
void TMenuItem::Measure(TCanvas& ACanvas, int& Width, int& Height, bool OwnerDrawn)
{
    TCustomImageList* images = GetImageList();
    if (!OwnerDrawn) {
        // Only the picture is ours to size (the callback bitmap beside the text).
        if (HasBitmap()) {
            Width = fBitmap->Width();
            Height = fBitmap->Height();
        } else {
            Width = images ? images->Width() : 16;
            Height = images ? images->Height() : 16;
        }
        return;
    }
    // A fallback in case the system's menu font cannot be read just below.
    ACanvas.Font().SetName(L"Segoe UI");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        ACanvas.Font().SetName(metrics.lfMenuFont.lfFaceName);
        ACanvas.Font().SetHeight(metrics.lfMenuFont.lfHeight);
    }
    if (IsLine()) {
        Width = 10;
        Height = 5;
    } else {
        std::wstring text = StripHotkey(fCaption);
        if (fShortCut)
            text += L"    " + ShortCutToText(fShortCut);
        TSize size = ACanvas.TextExtent(text);
        int imageWidth = images ? images->Width() : 16;
        // The 12 pixels match DrawDefault, which starts the text 8 past the image and ends it 4
        // before the right edge. A 100 pixel text beside a 16 pixel image gives a width of 128; a
        // text 15 high gives max(15, 16) + 4 = 20.
        Width = size.cx + imageWidth + 12;
        Height = std::max(size.cy, images ? images->Height() : 16) + 4;
    }
    if (OnMeasureItem)
        OnMeasureItem(this, ACanvas, Width, Height);
}

// Draws for WM_DRAWITEM, in the same two cases as Measure: only the picture beside text that
// Windows draws, or the complete entry. In the second case an OnDrawItem handler replaces
// everything, background included.
void TMenuItem::DrawDefault(TCanvas& ACanvas, const TRect& ARect, bool Selected, bool OwnerDrawn)
{
    TCustomImageList* images = GetImageList();
    if (!OwnerDrawn) {
        if (HasBitmap()) {
            // Drawn with its transparency (alpha channel or transparent colour).
            ACanvas.Draw(ARect.Left, ARect.Top + (ARect.Height() - fBitmap->Height()) / 2, *fBitmap);
        } else if (images && fImageIndex >= 0) {
            // Centres the picture vertically: a 16 pixel image in a 20 pixel row starts 2 below
            // the top.
            int y = ARect.Top + (ARect.Height() - images->Height()) / 2;
            images->Draw(ACanvas.Handle(), ARect.Left, y, fImageIndex, fEnabled);
        }
        return;
    }
    if (OnDrawItem) {
        OnDrawItem(this, ACanvas, ARect, Selected);
        return;
    }
    ACanvas.Brush().SetColor(Selected ? clHighlight : clMenu);
    ACanvas.FillRect(ARect);
    if (IsLine()) {
        ACanvas.Pen().SetColor(clBtnShadow);
        int y = ARect.Top + ARect.Height() / 2;
        ACanvas.MoveTo(ARect.Left + 2, y);
        ACanvas.LineTo(ARect.Right - 2, y);
        return;
    }
    int imageWidth = images ? images->Width() : 16;
    if (images && fImageIndex >= 0)
        images->Draw(ACanvas.Handle(), ARect.Left + 2, ARect.Top + (ARect.Height() - images->Height()) / 2, fImageIndex,
                     fEnabled);
    else if (fChecked)
        ACanvas.TextOut(ARect.Left + 2, ARect.Top + 2, fRadioItem ? L"\x25CF" : L"\x2713");
    ACanvas.Font().SetColor(!fEnabled ? clGrayText : Selected ? clHighlightText : clMenuText);
    // Keeps the text from painting a background over the highlight filled above.
    ACanvas.Brush().SetStyle(bsClear);
    RECT r = Rect(ARect.Left + imageWidth + 8, ARect.Top, ARect.Right - 4, ARect.Bottom);
    HDC dc = ACanvas.Handle();
    ACanvas.TextExtent(L""); // selects the font
    DrawTextW(dc, fCaption.c_str(), static_cast<int>(fCaption.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    // Uses the same rectangle as the caption, aligned right. Measure made room for both by adding
    // the shortcut to the measured text.
    if (fShortCut) {
        std::wstring shortcut = ShortCutToText(fShortCut);
        DrawTextW(dc, shortcut.c_str(), static_cast<int>(shortcut.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
    }
}

// ---------------------------------------------------------------------------------------------------------
// TMenu

TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), fItems(std::make_unique<TMenuItem>(nullptr))
{
    fItems->fMenu = this;
    fImageChangeLink.OnChange = [this](TObject*) { Invalidate(); };
    PopupList().Add(this);
}

// The menu leaves the popup list first, so that no message lookup can reach it. The items go while
// the other members still exist, because a sub-item that leaves its parent reports the change to
// this menu. DestroyHandle copes with fItems being null by then.
TMenu::~TMenu()
{
    PopupList().Remove(this);
    if (fImages)
        fImages->UnRegisterChanges(&fImageChangeLink);
    fItems.reset();
    DestroyHandle();
}

void TMenu::DestroyHandle() noexcept
{
    if (fItems)
        fItems->ForgetSubMenus();
    fHandle.Reset();
}

// Builds the native menu on demand and reuses it until something invalidates it. A returned handle
// is therefore good only until the first call after a change, which destroys it and makes a new
// one.
HMENU TMenu::Handle()
{
    if (fHandle && !fDirty)
        return fHandle.Get();
    DestroyHandle();
    fHandle.Reset(CreatePopupMenu());
    if (!fHandle)
        RaiseLastOSError();
    fDirty = false;
    try {
        for (TMenuItem* item : fItems->fItems)
            if (item->fVisible)
                item->AppendTo(fHandle.Get(), fOwnerDraw);
    } catch (...) {
        // A half-filled menu is thrown away and the dirty mark set again, so that the next call
        // starts afresh.
        DestroyHandle();
        fDirty = true;
        throw;
    }
    return fHandle.Get();
}

void TMenu::SetImages(TCustomImageList* Value)
{
    if (Value == fImages)
        return;
    if (fImages) {
        fImages->UnRegisterChanges(&fImageChangeLink);
        fImages->RemoveFreeNotification(this);
    }
    fImages = Value;
    if (Value) {
        Value->RegisterChanges(&fImageChangeLink);
        Value->FreeNotification(this);
    }
    Invalidate();
}

void TMenu::SetOwnerDraw(bool Value)
{
    if (Value != fOwnerDraw) {
        fOwnerDraw = Value;
        Invalidate();
    }
}

void TMenu::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == static_cast<TComponent*>(fImages)) {
        fImages = nullptr;
        Invalidate();
    }
}

TMenuItem* TMenu::FindItem(UINT_PTR Value, TFindItemKind Kind)
{
    // The root item is never appended to a native menu and so has no fSubMenu; the menu's own
    // handle stands for it.
    if (Kind == fkHandle && fHandle && reinterpret_cast<UINT_PTR>(fHandle.Get()) == Value)
        return fItems.get();
    return fItems->FindItemBy(Value, Kind);
}

// True means that the command belongs to this menu, even when the item is disabled and Click did
// nothing. False lets the caller try elsewhere.
bool TMenu::DispatchCommand(UINT ACommand)
{
    TMenuItem* item = FindItem(ACommand, fkCommand);
    if (!item)
        return false;
    item->Click();
    return true;
}

bool TMenu::DispatchPopup(HMENU AHandle)
{
    TMenuItem* item = FindItem(reinterpret_cast<UINT_PTR>(AHandle), fkHandle);
    if (!item)
        return false;
    item->InitiatePopup();
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// TPopupMenu

TPopupMenu::TPopupMenu(TComponent* AOwner) : TMenu(AOwner) {}

TPopupMenu::~TPopupMenu()
{
    if (fPopupComponent)
        fPopupComponent->RemoveFreeNotification(this);
}

// Keeps a reference without owning the component; the free notification lets Notification clear it
// if the component is destroyed first.
void TPopupMenu::SetPopupComponent(TComponent* Value)
{
    if (Value == fPopupComponent)
        return;
    if (fPopupComponent)
        fPopupComponent->RemoveFreeNotification(this);
    fPopupComponent = Value;
    if (Value)
        Value->FreeNotification(this);
}

void TPopupMenu::Notification(TComponent* AComponent, TOperation Operation)
{
    TMenu::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == fPopupComponent)
        fPopupComponent = nullptr;
}

void TPopupMenu::DoPopup(TObject* Sender)
{
    if (OnPopup)
        OnPopup(Sender);
}

void TPopupMenu::DoClose()
{
    if (OnClose)
        OnClose(this);
}

// Shows the menu at a screen position and returns after it has closed and the chosen command has
// run. OnPopup comes first, then the action updates, and only then is the handle fetched, so that
// changes made by either are in the menu shown.
void TPopupMenu::Popup(int X, int Y)
{
    fPopupPoint = {X, Y};
    DoPopup(this);
    Items().InitiateActions();
    HMENU menu = Handle();
    UINT flags = TPM_RETURNCMD | (fTrackButton == tbRightButton ? TPM_RIGHTBUTTON : TPM_LEFTBUTTON);
    flags |= fAlignment == paRight ? TPM_RIGHTALIGN : fAlignment == paCenter ? TPM_CENTERALIGN : TPM_LEFTALIGN;
    HWND owner = PopupList().Window();
    // The menu closes on a click elsewhere only while its owner is the foreground window.
    SetForegroundWindow(owner);
    // Blocks until the menu closes. TPM_RETURNCMD makes it return the chosen identifier instead of
    // sending WM_COMMAND, so the command can run after OnClose; 0 means that nothing was chosen.
    UINT command = static_cast<UINT>(TrackPopupMenuEx(menu, flags, X, Y, owner, nullptr));
    // Lets the owner's thread leave menu mode before anything else runs (documented TrackPopupMenu caveat).
    PostMessageW(owner, WM_NULL, 0, 0);
    DoClose();
    if (command)
        DispatchCommand(command);
}

// ---------------------------------------------------------------------------------------------------------
// TPopupList

TPopupList& PopupList()
{
    // Created by the first menu's constructor at the latest, so a menu with static lifetime is
    // destroyed before the list and can still remove itself from it.
    static TPopupList list;
    return list;
}

void TPopupList::Add(TMenu* Menu)
{
    fMenus.push_back(Menu);
}

void TPopupList::Remove(TMenu* Menu) noexcept
{
    fMenus.erase(std::remove(fMenus.begin(), fMenus.end(), Menu), fMenus.end());
}

// Returns the window that owns the popups and receives their messages, creating it on first use
// and again if it has been destroyed.
HWND TPopupList::Window()
{
    if (fWindow && IsWindow(fWindow))
        return fWindow;
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &TPopupList::WndProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ClasslibPopupList";
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    // A hidden top-level window (not message-only): a menu owner must be able to take the foreground.
    fWindow = CreateWindowExW(WS_EX_TOOLWINDOW, L"ClasslibPopupList", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (!fWindow)
        RaiseLastOSError();
    return fWindow;
}

TMenuItem* TPopupList::FindItem(UINT_PTR Value, TFindItemKind Kind) noexcept
{
    for (TMenu* menu : fMenus)
        if (TMenuItem* item = menu->FindItem(Value, Kind))
            return item;
    return nullptr;
}

namespace {

// Data is compared with the addresses of known items and never dereferenced, since in an entry
// from elsewhere it can be any value. The command must match too.
TMenuItem* FindDrawn(const TMenuItem& Parent, UINT Command, ULONG_PTR Data) noexcept
{
    for (int i = 0; i < Parent.Count(); ++i) {
        TMenuItem* item = Parent.Items(i);
        if (item->Command() == Command && reinterpret_cast<ULONG_PTR>(item) == Data)
            return item;
        if (TMenuItem* found = FindDrawn(*item, Command, Data))
            return found;
    }
    return nullptr;
}

} // namespace

TMenuItem* TPopupList::FindDrawnItem(UINT Command, ULONG_PTR Data) noexcept
{
    // An item that opens a sub-menu has no command of its own to be found by, and its picture is drawn
    // on request like any other: the entry's data (the item, checked against the known ones) names it.
    for (TMenu* menu : fMenus)
        if (TMenuItem* item = FindDrawn(menu->Items(), Command, Data))
            return item;
    return FindItem(Command, fkCommand);
}

// Handles a menu message for any listed menu. True means that Result holds the answer; false
// leaves the message to the caller's default processing.
bool TPopupList::HandleMenuMessage(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result)
{
    switch (Msg) {
    case WM_COMMAND:
        // A high word of 0 with a null LParam marks a choice from a menu; accelerators set the
        // high word to 1, and controls pass their window handle.
        if (HIWORD(WParam) == 0 && LParam == 0) {
            if (TMenuItem* item = FindItem(LOWORD(WParam), fkCommand)) {
                item->Click();
                Result = 0;
                return true;
            }
        }
        return false;
    case WM_INITMENUPOPUP:
        for (TMenu* menu : fMenus)
            if (menu->DispatchPopup(reinterpret_cast<HMENU>(WParam))) {
                Result = 0;
                return true;
            }
        return false;
    case WM_MENUSELECT: {
        UINT flags = HIWORD(WParam);
        if (flags == 0xFFFF && LParam == 0) {
            Application().SetHint(L""); // the menu closed
            return false;
        }
        TMenuItem* item = nullptr;
        // For an entry that opens a sub-menu the low word is its position, not an identifier, so
        // the item is found by the sub-menu's handle.
        if (flags & MF_POPUP) {
            HMENU sub = GetSubMenu(reinterpret_cast<HMENU>(LParam), LOWORD(WParam));
            item = FindItem(reinterpret_cast<UINT_PTR>(sub), fkHandle);
        } else {
            item = FindItem(LOWORD(WParam), fkCommand);
        }
        if (!item)
            return false;
        Application().SetHint(item->Hint());
        Result = 0;
        return true;
    }
    case WM_MEASUREITEM: {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(LParam);
        if (mis->CtlType != ODT_MENU)
            return false;
        TMenuItem* item = FindDrawnItem(mis->itemID, mis->itemData);
        if (!item || item->IsForeign())
            return false;
        TMenu* menu = item->GetParentMenu();
        // WM_MEASUREITEM brings no device context, so one is obtained for measuring text. The
        // canvas lets go of it before it is released.
        platform::WindowDC dc(nullptr);
        TCanvas canvas;
        canvas.SetHandle(dc.Get());
        int w = 0, h = 0;
        item->Measure(canvas, w, h, menu && menu->OwnerDraw());
        canvas.SetHandle(nullptr);
        mis->itemWidth = static_cast<UINT>(w);
        mis->itemHeight = static_cast<UINT>(h);
        Result = TRUE;
        return true;
    }
    case WM_DRAWITEM: {
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(LParam);
        if (dis->CtlType != ODT_MENU)
            return false;
        TMenuItem* item = FindDrawnItem(dis->itemID, dis->itemData);
        if (!item || item->IsForeign())
            return false;
        TMenu* menu = item->GetParentMenu();
        // The device context belongs to Windows and must go back as it came. The inner block ends
        // the canvas's life before the saved state is restored.
        int saved = SaveDC(dis->hDC);
        {
            TCanvas canvas;
            canvas.SetHandle(dis->hDC);
            item->DrawDefault(canvas, dis->rcItem, (dis->itemState & ODS_SELECTED) != 0, menu && menu->OwnerDraw());
            canvas.SetHandle(nullptr);
        }
        RestoreDC(dis->hDC, saved);
        Result = TRUE;
        return true;
    }
    default:
        return false;
    }
}

// C++ exceptions must not travel through the window-procedure call from Windows, so those from
// handlers go to the application's exception handler here and the message counts as processed.
LRESULT CALLBACK TPopupList::WndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam)
{
    LRESULT result = 0;
    try {
        if (PopupList().HandleMenuMessage(Msg, WParam, LParam, result))
            return result;
    } catch (...) {
        Application().HandleException(nullptr);
        return 0;
    }
    return DefWindowProcW(Wnd, Msg, WParam, LParam);
}

} // namespace classlib
