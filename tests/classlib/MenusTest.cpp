// Popup menus: the item tree, radio groups, the default item, the platform menu built from the items,
// entries taken from and put into menus made elsewhere, message routing, and a menu shown and chosen
// from with the keyboard.
#include "classlib/Forms.h"
#include "classlib/Menus.h"
#include "support/Foreground.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace classlib;

namespace {

// The item belongs to `owner`. With a log, a click appends the caption as given, ampersand
// included, so the log must outlive any click; without one, a click records nothing.
TMenuItem* NewItem(TComponent* owner, const std::wstring& caption, std::vector<std::wstring>* log = nullptr)
{
    auto* item = new TMenuItem(owner);
    item->SetCaption(caption);
    if (log)
        item->OnClick = [log, caption](TObject*) { log->push_back(caption); };
    return item;
}

// Open, -, View > (Large, Small, Details as a radio group), Hidden (invisible), Disabled, Exit.
struct SampleMenu {
    // The click handlers keep the address of this vector, so a copy of the struct would leave them
    // writing to the original's log.
    std::vector<std::wstring> log;
    TPopupMenu* menu;
    TMenuItem *open, *view, *large, *small, *details, *hidden, *disabled, *exit;
    // The menu and its items belong to `owner`, which is why the struct frees nothing.
    explicit SampleMenu(TComponent* owner) : menu(new TPopupMenu(owner))
    {
        TMenuItem& root = menu->Items();
        root.Add(open = NewItem(owner, L"&Open", &log));
        root.Add(NewItem(owner, cLineCaption));
        root.Add(view = NewItem(owner, L"&View", &log));
        // Walks the addresses of the three members, so that each new item is stored in its own
        // member and the address also selects the caption.
        for (auto** item : {&large, &small, &details}) {
            const wchar_t* caption = item == &large ? L"&Large" : item == &small ? L"&Small" : L"&Details";
            *item = NewItem(owner, caption, &log);
            (*item)->SetRadioItem(true);
            (*item)->SetGroupIndex(1);
            (*item)->SetAutoCheck(true);
            view->Add(*item);
        }
        large->SetChecked(true);
        root.Add(hidden = NewItem(owner, L"&Hidden", &log));
        // An invisible item still counts in the item tree, where it keeps index 3, but it gets no
        // entry in the platform menu.
        hidden->SetVisible(false);
        root.Add(disabled = NewItem(owner, L"Dis&abled", &log));
        disabled->SetEnabled(false);
        root.Add(exit = NewItem(owner, L"E&xit", &log));
        // A shortcut is a key code with modifier bits added by OR.
        exit->SetShortCut(scCtrl | 'Q');
        exit->SetHint(L"Leaves the program");
        open->SetDefault(true);
    }
};

// Positions count platform entries, not items: with "Hidden" left out, "Disabled" is item 4 but
// entry 3.
UINT StateOf(HMENU menu, UINT position)
{
    return GetMenuState(menu, position, MF_BYPOSITION);
}

std::wstring TextOf(HMENU menu, UINT position)
{
    // Zeroed first, so a failed read gives an empty string. Texts longer than 127 characters would
    // be cut.
    wchar_t text[128] = {};
    GetMenuStringW(menu, position, text, 128, MF_BYPOSITION);
    return text;
}

} // namespace

TEST(Menus, ItemTreeRadioGroupsDefaultAndFind)
{
    TComponent owner(nullptr);
    SampleMenu m(&owner);
    // Six direct items: the separator and the hidden item count, the three under "View" do not.
    EXPECT_EQ(m.menu->Items().Count(), 6);
    EXPECT_EQ(m.view->Count(), 3);
    EXPECT_EQ(m.small->Parent(), m.view);
    EXPECT_EQ(m.small->GetParentMenu(), m.menu);
    EXPECT_EQ(m.small->MenuIndex(), 1);
    EXPECT_TRUE(m.menu->Items().Items(1)->IsLine());

    m.small->SetChecked(true);
    EXPECT_TRUE(m.small->Checked());
    EXPECT_FALSE(m.large->Checked()) << "one radio item per group";
    // Placed under the same parent as the first group, so only the group index keeps the two
    // apart.
    auto* other = NewItem(&owner, L"Other group");
    other->SetRadioItem(true);
    other->SetGroupIndex(2);
    m.view->Add(other);
    other->SetChecked(true);
    EXPECT_TRUE(m.small->Checked()) << "another group is left alone";
    m.details->Click(); // auto-check on a radio item checks it
    EXPECT_TRUE(m.details->Checked());
    EXPECT_FALSE(m.small->Checked());

    m.exit->SetDefault(true);
    EXPECT_FALSE(m.open->Default()) << "one default per level";

    // Matches "E&xit", since the ampersand is skipped in the comparison.
    EXPECT_EQ(m.menu->Items().Find(L"exit"), m.exit) << "accelerator and case ignored";
    EXPECT_EQ(m.menu->Items().Find(L"E&xit"), m.exit);
    EXPECT_EQ(m.menu->Items().Find(L"Large"), nullptr) << "only direct sub-items";
    // A doubled ampersand stands for a real one and becomes single, while a lone one is dropped.
    EXPECT_EQ(StripHotkey(L"Save && E&xit"), L"Save & Exit");
    EXPECT_EQ(ShortCutToText(scCtrl | scShift | 'S'), L"Ctrl+Shift+S");
    EXPECT_EQ(ShortCutToText(VK_F5), L"F5");

    // Insert, move, delete (detaches), clear (frees).
    auto* first = NewItem(&owner, L"First");
    m.menu->Items().Insert(0, first);
    EXPECT_EQ(m.open->MenuIndex(), 1);
    // The index is the final place: after the move, three items stand before this one.
    first->SetMenuIndex(3);
    EXPECT_EQ(m.menu->Items().IndexOf(first), 3);
    EXPECT_THROW(m.menu->Items().Insert(0, first), EInvalidOpException) << "already inserted";
    // `first` is inside the root, so adding the root to it would close a cycle in the tree.
    EXPECT_THROW(first->Add(&m.menu->Items()), EInvalidOpException);
    // The item comes back alive and without a parent, so the test frees it itself below.
    m.menu->Items().Remove(first);
    EXPECT_EQ(first->Parent(), nullptr);
    EXPECT_THROW(m.menu->Items().Delete(42), EListError);
    Free(first);
    m.view->Clear();
    EXPECT_EQ(m.view->Count(), 0);
}

TEST(Menus, PlatformMenuFollowsTheItems)
{
    TComponent owner(nullptr);
    SampleMenu m(&owner);
    HMENU menu = m.menu->Handle();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 5) << "the invisible item is left out";
    EXPECT_EQ(TextOf(menu, 0), L"&Open");
    EXPECT_TRUE(StateOf(menu, 1) & MF_SEPARATOR);
    // FALSE asks for the default entry's command rather than its position.
    EXPECT_EQ(GetMenuDefaultItem(menu, FALSE, 0), m.open->Command());
    EXPECT_TRUE(StateOf(menu, 3) & MF_GRAYED);
    // The shortcut is joined to the caption after a tab, which Windows shows in a column of its
    // own.
    EXPECT_EQ(TextOf(menu, 4), L"E&xit\tCtrl+Q");
    HMENU sub = GetSubMenu(menu, 2);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(m.view->Handle(), sub);
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof(mii);
    mii.fMask = MIIM_FTYPE | MIIM_STATE;
    // TRUE makes the 0 a position, so this reads "Large", the item the sample starts with checked.
    ASSERT_TRUE(GetMenuItemInfoW(sub, 0, TRUE, &mii));
    EXPECT_TRUE(mii.fType & MFT_RADIOCHECK);
    EXPECT_TRUE(mii.fState & MFS_CHECKED);
    // The second argument tells what the number is: a command, a sub-menu handle or a shortcut.
    // The search reaches nested items too, as "Small" lies under "View".
    EXPECT_EQ(m.menu->FindItem(m.small->Command(), fkCommand), m.small);
    EXPECT_EQ(m.menu->FindItem(reinterpret_cast<UINT_PTR>(sub), fkHandle), m.view);
    EXPECT_EQ(m.menu->FindItem(scCtrl | 'Q', fkShortCut), m.exit);

    // A change rebuilds the platform menu on the next request.
    m.hidden->SetVisible(true);
    m.small->SetChecked(true);
    // Both handles are fetched again, since the ones from before the change may no longer be
    // valid.
    menu = m.menu->Handle();
    EXPECT_EQ(GetMenuItemCount(menu), 6);
    // "View" is still entry 2, because "Hidden" comes in behind it.
    sub = GetSubMenu(menu, 2);
    EXPECT_TRUE(StateOf(sub, 1) & MF_CHECKED);
    EXPECT_FALSE(StateOf(sub, 0) & MF_CHECKED);
    EXPECT_TRUE(m.menu->DispatchCommand(m.exit->Command()));
    // No item has this command, so the result is false and the log keeps only the one click.
    EXPECT_FALSE(m.menu->DispatchCommand(12345));
    EXPECT_EQ(m.log, std::vector<std::wstring>{L"E&xit"});
}

TEST(Menus, EntriesOfAnotherMenuComeInAndItemsGoOut)
{
    // A menu as the shell makes one: commands from 1, a sub-menu, a separator, a default entry.
    HMENU shell = CreatePopupMenu();
    HMENU shellSub = CreatePopupMenu();
    AppendMenuW(shellSub, MF_STRING, 7, L"&Text Document");
    AppendMenuW(shell, MF_STRING, 1, L"&Open");
    AppendMenuW(shell, MF_SEPARATOR, 0, nullptr);
    // From here the sub-menu belongs to `shell` and is destroyed with it.
    AppendMenuW(shell, MF_POPUP, reinterpret_cast<UINT_PTR>(shellSub), L"Ne&w");
    AppendMenuW(shell, MF_STRING | MF_GRAYED, 3, L"&Paste");
    // FALSE makes the 1 a command, not a position.
    SetMenuDefaultItem(shell, 1, FALSE);

    TComponent owner(nullptr);
    TPopupMenu menu(&owner);
    menu.Items().Add(NewItem(&owner, L"&Refresh"));
    // Loading appends: "Refresh" stays at index 0 and the four entries follow at 1 to 4.
    menu.Items().LoadFromMenuHandle(shell);
    ASSERT_EQ(menu.Items().Count(), 5);
    TMenuItem* open = menu.Items().Items(1);
    EXPECT_TRUE(open->IsForeign());
    EXPECT_EQ(open->Command(), 1u) << "the entry keeps its command";
    EXPECT_TRUE(open->Default());
    EXPECT_TRUE(menu.Items().Items(2)->IsLine());
    EXPECT_FALSE(menu.Items().Items(4)->Enabled());
    TMenuItem* newItem = menu.Items().Find(L"New");
    ASSERT_NE(newItem, nullptr);
    ASSERT_EQ(newItem->Count(), 1);
    EXPECT_EQ(newItem->Items(0)->Command(), 7u);
    EXPECT_EQ(menu.FindItem(7, fkCommand), newItem->Items(0));
    HMENU built = menu.Handle();
    EXPECT_EQ(GetMenuItemCount(built), 5);
    // The built menu carries the foreign commands too, so a choice can be handed back to whoever
    // made the source menu.
    EXPECT_EQ(GetMenuItemID(built, 1), 1u);
    EXPECT_EQ(GetMenuItemID(GetSubMenu(built, 3), 0), 7u);
    EXPECT_EQ(GetMenuItemCount(shell), 4) << "the source menu is left as it was";
    // Loading did not take over the handle, so the test still has to destroy it.
    DestroyMenu(shell);

    // And back: the application's items put into a menu made elsewhere, after its first entry.
    TPopupMenu app(&owner);
    std::vector<std::wstring> log;
    app.Items().Add(NewItem(&owner, L"&Properties", &log));
    TMenuItem* sort = NewItem(&owner, L"&Sort");
    sort->Add(NewItem(&owner, L"By &Name", &log));
    app.Items().Add(sort);
    HMENU target = CreatePopupMenu();
    AppendMenuW(target, MF_STRING, 1, L"&Open");
    AppendMenuW(target, MF_STRING, 2, L"&Delete");
    // Returns the number of top-level entries put in: "Properties" and "Sort" make 2, "By Name"
    // inside the sub-menu is not counted. "Delete" moves from position 1 to 3.
    EXPECT_EQ(app.Items().InsertIntoMenuHandle(target, 1), 2);
    ASSERT_EQ(GetMenuItemCount(target), 4);
    EXPECT_EQ(TextOf(target, 1), L"&Properties");
    EXPECT_EQ(TextOf(target, 3), L"&Delete");
    HMENU sortSub = GetSubMenu(target, 2);
    ASSERT_NE(sortSub, nullptr);
    // The command given to the nested item is read from the foreign menu, as its maker would
    // receive it after a choice.
    UINT byName = GetMenuItemID(sortSub, 0);
    EXPECT_TRUE(app.DispatchCommand(byName)) << "a chosen entry is found again by its command";
    EXPECT_EQ(log, std::vector<std::wstring>{L"By &Name"});
    DestroyMenu(target);
    EXPECT_THROW(app.Items().InsertIntoMenuHandle(nullptr, 0), EInvalidArgument);
}

TEST(Menus, MessagesReachTheOwningItem)
{
    Application().Initialize();
    TComponent owner(nullptr);
    SampleMenu m(&owner);
    TImageList images(&owner);
    {
        // A shared system icon, which must not be destroyed by the caller.
        HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
        images.AddIcon(icon);
    }
    m.menu->SetImages(&images);
    m.open->SetImageIndex(0);
    HMENU menu = m.menu->Handle();
    // The messages below are sent straight to this window, so no menu has to be on the screen.
    HWND wnd = PopupList().Window();

    // The picture of an item with an image is drawn on request.
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof(mii);
    mii.fMask = MIIM_BITMAP;
    GetMenuItemInfoW(menu, 0, TRUE, &mii);
    // This special bitmap value makes Windows ask the owner window to measure and draw the
    // picture.
    EXPECT_EQ(mii.hbmpItem, HBMMENU_CALLBACK);
    MEASUREITEMSTRUCT measure{};
    measure.CtlType = ODT_MENU;
    measure.itemID = m.open->Command();
    // The item is found by itemID, and the size of its image is written back into the structure.
    EXPECT_TRUE(SendMessageW(wnd, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure)));
    EXPECT_EQ(measure.itemWidth, 16u);
    EXPECT_EQ(measure.itemHeight, 16u);

    // Opening the sub-menu tells its item; selecting an entry shows its hint.
    int viewOpened = 0;
    // Replaces the logging handler, so that "View" stays out of the log compared below.
    m.view->OnClick = [&](TObject*) { ++viewOpened; };
    // wParam carries the sub-menu's handle and lParam its position in the parent menu.
    SendMessageW(wnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(GetSubMenu(menu, 2)), 2);
    EXPECT_EQ(viewOpened, 1);
    SendMessageW(wnd, WM_MENUSELECT, MAKEWPARAM(m.exit->Command(), MF_STRING), reinterpret_cast<LPARAM>(menu));
    EXPECT_EQ(Application().Hint(), L"Leaves the program");
    // Flags of 0xFFFF with a null menu are what Windows sends when a menu closes, so the hint must
    // go away.
    SendMessageW(wnd, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    EXPECT_EQ(Application().Hint(), L"");
    SendMessageW(wnd, WM_COMMAND, m.open->Command(), 0);
    EXPECT_EQ(m.log, std::vector<std::wstring>{L"&Open"});

    // A menu that is gone is not reached any more.
    UINT exitCommand = m.exit->Command();
    Free(m.menu);
    LRESULT result = 0;
    // False means that no remaining menu claimed the command.
    EXPECT_FALSE(PopupList().HandleMenuMessage(WM_COMMAND, exitCommand, 0, result));
}

// ---------------------------------------------------------------------------------------------------------
// Shown on the display and chosen from with the keyboard (one test at a time: keyboard focus).

namespace {

// Waits on another thread until the menu window is up, then types the keys into it.
class MenuTyper {
public:
    // Look, when given, sees the menu window once it is painted, before the keys go in.
    explicit MenuTyper(std::vector<WORD> keys, std::function<void(HWND)> look = nullptr)
        : fLook(std::move(look)), fThread([this, keys] { Run(keys); })
    {
    }
    ~MenuTyper()
    {
        fThread.join();
        EXPECT_FALSE(fStuck) << "the menu did not close on the keys: the foreground was " << fForeground;
    }
    bool SawMenu() const { return fSawMenu; }

private:
    static void Press(WORD key)
    {
        INPUT input[2] = {};
        input[0].type = input[1].type = INPUT_KEYBOARD;
        input[0].ki.wVk = input[1].ki.wVk = key;
        input[1].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(2, input, sizeof(INPUT));
    }
    void Run(const std::vector<WORD>& keys)
    {
        HWND menu = nullptr;
        for (int i = 0; i < 500 && !menu; ++i) {
            menu = FindWindowW(L"#32768", nullptr);
            if (menu && !IsWindowVisible(menu))
                menu = nullptr;
            if (!menu)
                Sleep(10);
        }
        fSawMenu = menu != nullptr;
        if (!menu) {
            return;
        }
        if (fLook) {
            Sleep(300); // lets the menu paint
            fLook(menu);
        }
        for (WORD key : keys) {
            Sleep(50);
            Press(key);
        }
        // Keys that went to another window leave the menu open, and the test's thread would wait in it for
        // ever: the menu is closed from here, and the test fails saying so.
        for (int i = 0; i < 300 && IsWindowVisible(menu); ++i)
            Sleep(10);
        if (IsWindowVisible(menu)) {
            fStuck = true;
            fForeground = testsupport::DescribeWindow(GetForegroundWindow());
            EnumThreadWindows(
                GetWindowThreadProcessId(menu, nullptr),
                [](HWND window, LPARAM) {
                    PostMessageW(window, WM_CANCELMODE, 0, 0);
                    return TRUE;
                },
                0);
        }
    }
    std::atomic<bool> fStuck{false};
    std::string fForeground; // written by the thread before it ends, read after the join
    std::atomic<bool> fSawMenu{false};
    std::function<void(HWND)> fLook;
    std::thread fThread;
};

class MenusFocus : public testing::Test {
protected:
    void SetUp() override
    {
        Application().Initialize();
        form = new TForm(nullptr);
        form->Show();
        Application().ProcessMessages();
        ASSERT_TRUE(testsupport::TakeForeground(form->HandleValue()));
    }
    void TearDown() override { Free(form); }
    TForm* form = nullptr;
};

} // namespace

TEST_F(MenusFocus, AcceleratorsOpenTheSubMenuAndChooseARadioItem)
{
    SampleMenu m(form);
    int popups = 0, closes = 0;
    m.menu->OnPopup = [&](TObject*) { ++popups; };
    m.menu->OnClose = [&](TObject*) {
        ++closes;
        // Only the opening of the sub-menu was heard: the item is clicked after the menu closed.
        EXPECT_EQ(m.log, std::vector<std::wstring>{L"&View"});
    };
    m.menu->SetPopupComponent(form);
    {
        // 'V' opens "View" and 'S' then picks "Small" inside it. For letters, the virtual key code
        // equals the capital letter.
        MenuTyper typer({'V', 'S'});
        m.menu->Popup(100, 100);
        EXPECT_TRUE(typer.SawMenu());
    }
    // Opening the sub-menu does not count as another popup.
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(m.menu->PopupPoint(), Point(100, 100));
    EXPECT_EQ(m.menu->PopupComponent(), form);
    // "View" heard its sub-menu open, then "Small" was clicked and checked itself.
    EXPECT_EQ(m.log, (std::vector<std::wstring>{L"&View", L"&Small"}));
    EXPECT_TRUE(m.small->Checked());
    EXPECT_FALSE(m.large->Checked());
}

TEST_F(MenusFocus, EnterChoosesTheSelectedEntryAndEscapeChoosesNothing)
{
    SampleMenu m(form);
    {
        MenuTyper typer({VK_DOWN, VK_RETURN}); // the first entry, the default one
        m.menu->Popup(120, 120);
    }
    EXPECT_EQ(m.log, std::vector<std::wstring>{L"&Open"});
    m.log.clear();
    int closes = 0;
    // Set only after the first popup, so the count of 1 below comes from the Escape alone.
    m.menu->OnClose = [&](TObject*) { ++closes; };
    {
        MenuTyper typer({VK_ESCAPE});
        m.menu->Popup(120, 120);
    }
    EXPECT_TRUE(m.log.empty());
    EXPECT_EQ(closes, 1);
    {
        // The accelerator is the "a" in "Dis&abled". The menu stays open after it, so Escape is
        // needed to end Popup.
        MenuTyper typer({'A', VK_ESCAPE}); // the disabled entry's accelerator clicks nothing
        m.menu->Popup(120, 120);
    }
    EXPECT_TRUE(m.log.empty());
}

// An item linked to an action shows the action's properties as they change, runs it when clicked, has it
// updated before the menu opens and forgets it when it is freed.
TEST_F(MenusFocus, ItemsShowUpdateAndRunTheirAction)
{
    auto* menu = new TPopupMenu(form);
    auto* item = new TMenuItem(menu);
    menu->Items().Add(item);
    auto* action = new TAction(form);
    action->SetCaption(L"&Open");
    action->SetHint(L"Open|Opens the item");
    int runs = 0;
    action->OnExecute = [&](TObject* sender) {
        EXPECT_EQ(sender, action);
        ++runs;
    };
    item->SetAction(action);
    EXPECT_EQ(item->Caption(), L"&Open");
    EXPECT_EQ(item->Hint(), L"Open|Opens the item");

    auto shown = [&] {
        wchar_t text[64] = {};
        GetMenuStringW(menu->Handle(), item->Command(), text, 64, MF_BYCOMMAND);
        return std::wstring(text);
    };
    auto grayed = [&] { return (GetMenuState(menu->Handle(), item->Command(), MF_BYCOMMAND) & MF_GRAYED) != 0; };
    EXPECT_EQ(shown(), L"&Open");
    action->SetCaption(L"&Run");
    action->SetEnabled(false);
    EXPECT_EQ(item->Caption(), L"&Run");
    EXPECT_EQ(shown(), L"&Run");
    EXPECT_TRUE(grayed());
    item->Click(); // disabled: nothing runs
    EXPECT_EQ(runs, 0);

    // The menu updates the action before it opens: the handler enables it for this showing.
    action->OnUpdate = [&](TObject*) { action->SetEnabled(true); };
    {
        ASSERT_TRUE(testsupport::TakeForeground(form->HandleValue()));
        MenuTyper typer({VK_DOWN, VK_RETURN});
        menu->Popup(120, 120);
        EXPECT_TRUE(typer.SawMenu());
    }
    EXPECT_FALSE(grayed());
    EXPECT_EQ(runs, 1);

    action->SetAutoCheck(true);
    item->Click();
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(action->Checked());
    EXPECT_TRUE(item->Checked());

    // An item's own OnClick comes before the action.
    bool clicked = false;
    item->OnClick = [&](TObject*) { clicked = true; };
    item->Click();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(runs, 2);

    Free(action);
    EXPECT_EQ(item->Action(), nullptr);
    EXPECT_EQ(item->Caption(), L"&Run");
    item->OnClick = nullptr;
    item->Click();
}

// ---------------------------------------------------------------------------------------------------------
// Pictures beside the captions, as the display shows them.

namespace {

// The screen under the menu window: 32-bit pixels, top row first; saved as a bitmap file where
// NAVORA_SCREENSHOTS names a folder. The file is made opaque: text drawn by GDI leaves the alpha byte at
// zero, and viewers that honour it show such a picture without its captions.
struct MenuShot {
    RECT window{};
    int width = 0, height = 0;
    std::vector<DWORD> pixels;

    void Take(HWND menu, const wchar_t* name)
    {
        GetWindowRect(menu, &window);
        width = window.right - window.left;
        height = window.bottom - window.top;
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, window.left, window.top, SRCCOPY);
        GdiFlush();
        const auto* p = static_cast<const DWORD*>(bits);
        pixels.assign(p, p + static_cast<std::size_t>(width) * height);
        for (DWORD& pixel : pixels)
            pixel |= 0xFF000000;
        if (const char* folder = std::getenv("NAVORA_SCREENSHOTS")) {
            const DWORD size = static_cast<DWORD>(pixels.size() * 4);
            BITMAPFILEHEADER file{0x4D42,
                                  static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + size), 0, 0,
                                  sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
            std::ofstream out(std::filesystem::path(folder) / name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(&file), sizeof file);
            out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
            out.write(reinterpret_cast<const char*>(pixels.data()), size);
        }
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
    }
    DWORD At(int x, int y) const
    {
        return pixels[static_cast<std::size_t>(y - window.top) * width + (x - window.left)] & 0xFFFFFF;
    }
    // Pixels that differ plainly (not by the rounding of a blended edge) between the first columns of two
    // rows of the same height.
    int Differences(RECT a, RECT b, int columns) const
    {
        int count = 0;
        for (int y = 0; y < a.bottom - a.top; ++y)
            for (int x = 0; x < columns; ++x) {
                const DWORD p = At(a.left + x, a.top + y), q = At(b.left + x, b.top + y);
                for (int shift : {0, 8, 16})
                    if (std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)) > 48) {
                        ++count;
                        break;
                    }
            }
        return count;
    }
    static DWORD Pixel(int colorIndex)
    {
        const COLORREF c = GetSysColor(colorIndex);
        return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    }
    // Pixels in the screen rectangle r that have the menu's text colour, or (picture) neither that nor the
    // menu's background.
    int Count(RECT r, bool picture) const
    {
        const DWORD text = Pixel(COLOR_MENUTEXT), background = Pixel(COLOR_MENU);
        int count = 0;
        for (int y = std::max(r.top, window.top); y < std::min(r.bottom, window.bottom); ++y)
            for (int x = std::max(r.left, window.left); x < std::min(r.right, window.right); ++x) {
                const DWORD p = pixels[static_cast<std::size_t>(y - window.top) * width + (x - window.left)] & 0xFFFFFF;
                if (picture ? p != text && p != background : p == text)
                    ++count;
            }
        return count;
    }
};

} // namespace

// Every entry of a menu that has pictures shows its caption, whether the picture comes from the image list
// or is the entry's own bitmap, and whether the entry opens a sub-menu.
TEST_F(MenusFocus, CaptionsShowBesidePictures)
{
    TImageList images(form);
    images.AddIcon(LoadIconW(nullptr, IDI_APPLICATION));
    auto* menu = new TPopupMenu(form);
    menu->SetImages(&images);
    TMenuItem& root = menu->Items();
    TMenuItem* listed = NewItem(form, L"Listed picture");
    listed->SetImageIndex(0);
    TMenuItem* own = NewItem(form, L"Own bitmap");
    own->Bitmap().SetSize(16, 16);
    own->Bitmap().Canvas().Brush().SetColor(clRed);
    own->Bitmap().Canvas().FillRect(Rect(0, 0, 16, 16));
    TMenuItem* sub = NewItem(form, L"Sub-menu here");
    sub->SetImageIndex(0);
    sub->Add(NewItem(form, L"Inside"));
    // The image-list image as the entry's own bitmap, with its transparency (menus merged with another).
    TMenuItem* copied = NewItem(form, L"Copied picture");
    {
        TBitmap picture;
        images.GetBitmap(0, picture);
        copied->SetBitmap(&picture);
    }
    TMenuItem* plain = NewItem(form, L"Plain caption");
    for (TMenuItem* item : {listed, own, sub, copied, plain})
        root.Add(item);

    std::vector<RECT> rows;
    MenuShot shot;
    {
        MenuTyper typer({VK_ESCAPE}, [&](HWND window) {
            HMENU handle = menu->Handle();
            for (int i = 0; i < GetMenuItemCount(handle); ++i) {
                RECT r{};
                GetMenuItemRect(nullptr, handle, static_cast<UINT>(i), &r);
                rows.push_back(r);
            }
            shot.Take(window, L"menu-pictures.bmp");
        });
        menu->Popup(100, 100);
        ASSERT_TRUE(typer.SawMenu());
    }
    ASSERT_EQ(rows.size(), 5u);
    // The copied image looks like the listed one: its transparent corners show the menu, not black.
    EXPECT_EQ(shot.Differences(rows[0], rows[3], 32), 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The caption's area: right of the check mark and picture, left of the sub-menu arrow.
        RECT caption = rows[i], picture = rows[i];
        caption.left += 40;
        caption.right -= 20;
        picture.right = picture.left + 32;
        EXPECT_GT(shot.Count(caption, false), 20) << "no caption drawn in row " << i;
        if (i + 1 < rows.size())
            EXPECT_GT(shot.Count(picture, true), 40) << "no picture drawn in row " << i;
        else
            EXPECT_EQ(shot.Count(picture, true), 0) << "a picture drawn in the plain row";
    }
}
