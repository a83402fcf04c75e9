// The control helpers: autocompletion, clipboard file names, display names, explorer fonts and styles,
// tree item heights, the owning window, the drag-image helper, attribute letters, rename preparation and
// text measuring.
#include "navora/Navora.ShellControlHelper.h"

#include "classlib/ComCtrls.ListView.h"
#include "classlib/ComCtrls.TreeView.h"
#include "classlib/Exceptions.h"
#include "classlib/Forms.h"
#include "classlib/Graphics.h"
#include "classlib/Screen.h"
#include "classlib/Themes.h"
#include "navora/Navora.h"
#include "platform/PathText.h"
#include "platform/UniqueAny.h"
#include "shell/ItemIdListHelper.h"
#include "shell/KivItemIdList.PathText.h"
#include "shell/Shell_Win32.h"

#include <shlwapi.h>
#include <uxtheme.h>

#include <algorithm>
#include <cmath>

namespace navora {

namespace {

// TVS_EX_FADEINOUTEXPANDOS: the expand buttons fade in and out with the mouse.
constexpr DWORD kFadeExpandButtons = 0x0040;
// DSH_ALLOWDROPDESCRIPTIONTEXT.
constexpr DWORD kAllowDropDescriptionText = 0x0001;

// The extension of a name: from its last "." after the last delimiter; empty when there is none.
std::wstring ExtensionOf(const std::wstring& pName)
{
    // Only the last path part is searched, so a dot in a folder name does not count. Here
    // ".profile" is all extension, whereas WithoutExtension treats it as a name.
    std::wstring_view file = itemidlist::FileNamePart(pName);
    std::size_t dot = file.rfind(L'.');
    return dot == std::wstring_view::npos ? std::wstring() : std::wstring(file.substr(dot));
}

// The name without its extension; a name that is only an extension (".profile") stays as it is.
std::wstring WithoutExtension(const std::wstring& pName)
{
    std::wstring_view file = itemidlist::FileNamePart(pName);
    std::size_t dot = file.rfind(L'.');
    if (dot == std::wstring_view::npos || dot == 0)
        return pName;
    // The file part is the tail of pName, so cutting the extension's length from the end keeps any
    // leading path. For "note.txt" the size is 8 and the dot is at 4, so four characters go.
    return pName.substr(0, pName.size() - (file.size() - dot));
}

// Weighs the channels by how bright they look, on a scale of 0 to 255. Pure blue comes to 86 and
// is dark, pure green to 195 and is light; a grey of 128 is the first that counts as light.
bool IsDarkColor(COLORREF pColor)
{
    const double r = GetRValue(pColor), g = GetGValue(pColor), b = GetBValue(pColor);
    return std::lround(std::sqrt(0.299 * r * r + 0.587 * g * g + 0.114 * b * b)) < 128;
}

// Holds the clipboard open for the scope.
class OpenedClipboard {
public:
    // Opening fails while another window has the clipboard open. fOpen remembers the outcome so
    // that the destructor closes just what this object opened.
    OpenedClipboard() noexcept : fOpen(OpenClipboard(nullptr) != FALSE) {}
    ~OpenedClipboard()
    {
        if (fOpen)
            CloseClipboard();
    }
    // A copy would close the clipboard a second time.
    OpenedClipboard(const OpenedClipboard&) = delete;
    OpenedClipboard& operator=(const OpenedClipboard&) = delete;
    explicit operator bool() const noexcept { return fOpen; }

private:
    bool fOpen;
};

} // namespace

bool TShellControlHelper::EnableAutoComplete(HWND pEditHandle, TKivShellAutoCompleteOptions pOptions)
{
    DWORD flags = 0;
    // An empty set does not mean "leave as is": the two FORCE_OFF flags switch appending and
    // suggesting off even where the user's settings have them on.
    if (pOptions.Empty()) {
        flags = SHACF_AUTOAPPEND_FORCE_OFF | SHACF_AUTOSUGGEST_FORCE_OFF | SHACF_VIRTUAL_NAMESPACE | SHACF_URLALL |
                SHACF_FILESYSTEM;
    } else {
        flags = SHACF_USETAB;
        if (pOptions.Contains(TKivShellAutoCompleteOption::acoFileSystem))
            flags |= SHACF_FILESYSTEM;
        if (pOptions.Contains(TKivShellAutoCompleteOption::acoFolderOnly))
            flags |= SHACF_FILESYS_DIRS;
        if (pOptions.Contains(TKivShellAutoCompleteOption::acoURL))
            flags |= SHACF_URLALL;
        if (pOptions.Contains(TKivShellAutoCompleteOption::acoVirtualNameSpace))
            flags |= SHACF_VIRTUAL_NAMESPACE;
    }
    return SUCCEEDED(SHAutoComplete(pEditHandle, flags));
}

std::vector<std::wstring> TShellControlHelper::GetFilenamesFromClipboard()
{
    // Declared before the view, so it is destroyed after it: the block is unlocked while the
    // clipboard is still open. A clipboard that cannot be opened gives the same empty list as one
    // without files.
    OpenedClipboard clipboard;
    if (!clipboard)
        return {};
    // The handle stays the property of the clipboard and must not be freed here.
    HANDLE data = GetClipboardData(CF_HDROP);
    if (!data)
        return {};
    // Another process wrote the block: read it only within its real size (DragQueryFile trusts its offsets).
    platform::GlobalLockView<const void> view(static_cast<HGLOBAL>(data));
    if (!view)
        return {};
    return ReadDropFilesBlock(view.Get(), view.Size());
}

std::wstring TShellControlHelper::GetDisplayName(IItemIdList* pItemIdList, TKivFileNameFormat pFileNameFormat,
                                                 bool pShellNames)
{
    // A null item raises in both modes, an invalid one only when shell names are asked for.
    if (!pItemIdList || (pShellNames && pItemIdList->IsInvalid()))
        throw classlib::EArgumentException(L"pItemIdList is nil or invalid");
    if (!pShellNames) {
        std::wstring name = pItemIdList->Name();
        return name.empty() ? pItemIdList->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder) : name;
    }
    // Folders leave here, before any extension is cut: a folder named "v1.2" would otherwise turn
    // into "v1". Items that count as both file and folder go on and follow the requested format.
    if (pFileNameFormat == TKivFileNameFormat::Auto ||
        (pItemIdList->IsFolder() && !TItemIdListHelper::IsFileAndFolder(pItemIdList)))
        return pItemIdList->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder);
    std::wstring name = pItemIdList->DisplayName(TItemIdListDisplayNameFormat::dnfRelativeForAddressBar);
    return pFileNameFormat == TKivFileNameFormat::ExcludeExtensions ? WithoutExtension(name) : name;
}

void TShellControlHelper::ApplyExplorerFont(classlib::TFont& Font)
{
    classlib::Screen().GetIconFont(Font);
}

void TShellControlHelper::ApplyExplorerFont(classlib::TControl* pControl)
{
    if (!pControl)
        return;
    classlib::TFont font;
    ApplyExplorerFont(font);
    // The icon font is measured at the system's resolution; the form may stand on a monitor with another.
    if (classlib::TCustomForm* form = pControl->GetParentForm(); form && form->HandleAllocated()) {
        // A form without a window has no monitor to ask, so the font then keeps its system size.
        // With the font at 96 and the monitor at 144 pixels per inch, it is scaled to 144.
        int monitorPPI = classlib::Screen().MonitorFromWindow(form->Handle()).PixelsPerInch();
        if (monitorPPI > 0 && monitorPPI != font.PixelsPerInch())
            font.ScaleForPPI(monitorPPI);
    }
    pControl->Font().Assign(font);
}

void TShellControlHelper::ApplyExplorerStyle(classlib::TCustomListView* pListView, bool pRevoke)
{
    if (!pListView)
        return;
    if (pRevoke) {
        // Revoking undoes the theme alone; row selection and double buffering stay as they were
        // set. Two null names give the window back its default theme.
        pListView->SetExplorerTheme(false);
        if (pListView->HandleAllocated())
            SetWindowTheme(pListView->Handle(), nullptr, nullptr);
        return;
    }
    pListView->SetRowSelect(true);
    pListView->SetDoubleBuffered(true);
    pListView->SetExplorerTheme(true);
}

std::wstring TShellControlHelper::ExplorerThemeName(classlib::TCustomTreeView* pTreeView)
{
    if (!pTreeView || !DarkModeSupported())
        return L"explorer";
    classlib::TCustomStyleServices& styles = classlib::StyleServices();
    // With a custom style active, the style's tree colour decides; otherwise the control's own
    // colour does. ColorToRGB then resolves system colours, whose raw values hold no red, green
    // and blue parts to weigh.
    classlib::TColor background = styles.Enabled() && !styles.IsSystemStyle()
                                      ? styles.GetStyleColor(classlib::scTreeView)
                                      : pTreeView->Color();
    return IsDarkColor(classlib::ColorToRGB(background)) ? L"darkmode_explorer" : L"explorer";
}

void TShellControlHelper::ApplyExplorerStyle(classlib::TCustomTreeView* pTreeView, bool pRevoke)
{
    if (!pTreeView)
        return;
    if (pRevoke) {
        pTreeView->SetExplorerTheme(false);
        if (pTreeView->HandleAllocated())
            SetWindowTheme(pTreeView->Handle(), nullptr, nullptr);
        return;
    }
    std::wstring theme = ExplorerThemeName(pTreeView);
    // The class library keeps the "explorer" theme over a re-created window; the dark one is set on top.
    pTreeView->SetExplorerTheme(true);
    HWND tree = pTreeView->Handle();
    if (theme != L"explorer")
        SetWindowTheme(tree, theme.c_str(), nullptr);
    // The first value is the mask and the second the new state, so other extended styles keep
    // their setting.
    SendMessageW(tree, TVM_SETEXTENDEDSTYLE, kFadeExpandButtons, kFadeExpandButtons);
    // Lines must go off for row selection to show: Windows ignores full-row selection in a tree
    // that has lines.
    pTreeView->SetShowLines(false);
    pTreeView->SetShowRoot(true);
    pTreeView->SetRowSelect(true);
    int textHeight = GetTextExtent(L"Mg", pTreeView).cy;
    // The larger of the two heights wins, plus a margin. With 30 scaled pixels and a text height
    // of 24, a node becomes 34 high on Windows 10 or later and 32 before.
    int height = std::max(ScaledPixels(20), textHeight) + (IsWindows10OrLater() ? 4 : 2);
    // The height is already in scaled pixels, so passing true would scale it twice.
    SetTreeNodeHeight(pTreeView, height, false);
}

void TShellControlHelper::SetTreeNodeHeight(classlib::TCustomTreeView* pTreeView, int pNodeHeight, bool pScale)
{
    if (!pTreeView)
        return;
    int height = pScale ? ScaledPixels(pNodeHeight) : pNodeHeight;
    // The control rounds an odd height down to an even one unless it has the TVS_NONEVENHEIGHT
    // style.
    SendMessageW(pTreeView->Handle(), TVM_SETITEMHEIGHT, static_cast<WPARAM>(height), 0);
}

void TShellControlHelper::SetNodeIntegralHeight(classlib::TTreeNode* pTreeNode, int pIntegralHeight)
{
    // A node that is being deleted, or whose tree has no window, has no item in the control.
    if (!pTreeNode || !pTreeNode->ItemId())
        return;
    classlib::TCustomTreeView* tree = pTreeNode->TreeView();
    if (!tree || !tree->HandleAllocated())
        return;
    TVITEMEXW item{};
    item.mask = TVIF_INTEGRAL | TVIF_HANDLE;
    item.hItem = pTreeNode->ItemId();
    // Counted in multiples of the tree's item height, not in pixels: 2 makes this node twice as
    // tall as a normal one.
    item.iIntegral = pIntegralHeight;
    SendMessageW(tree->Handle(), TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

HWND TShellControlHelper::GetOwningWindowHandle()
{
    // A main form without a window cannot own anything, so the application's window stands in for
    // it.
    if (classlib::TCustomForm* mainForm = classlib::Application().MainForm(); mainForm && mainForm->HandleAllocated())
        return mainForm->Handle();
    return ApplicationWindow();
}

// An empty result is a normal outcome, given for a null data object and for a failure to create or
// initialize the helper. Callers must be ready to drag without it.
platform::ComPtr<IDragSourceHelper> TShellControlHelper::CreateDragHelper(IDataObject* pForDataObject)
{
    platform::ComPtr<IDragSourceHelper> helper;
    if (!pForDataObject || FAILED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER,
                                                   __uuidof(IDragSourceHelper), helper.PutVoid())))
        return {};
    // The newer interface is optional, and without it the drag just lacks description texts. The
    // flag has to be set before InitializeFromWindow.
    if (auto helper2 = helper.As<IDragSourceHelper2>())
        helper2->SetFlags(kAllowDropDescriptionText);
    // An access violation inside cannot be caught here; a failure the helper reports drops it instead
    // (Wine's helper answers E_NOTIMPL), and the drag runs without an image.
    POINT origin{0, 0};
    if (FAILED(helper->InitializeFromWindow(nullptr, &origin, pForDataObject)))
        return {};
    return helper;
}

std::wstring TShellControlHelper::AttributesToString(DWORD pAttributes)
{
    // This value has all bits set and would otherwise yield every letter.
    if (pAttributes == INVALID_FILE_ATTRIBUTES)
        return {};
    // The table's order is the order of the letters: read-only plus archive gives "RA", hidden
    // plus system plus archive "HSA". Bits not listed add nothing, so a file with just
    // FILE_ATTRIBUTE_NORMAL gives an empty text.
    static constexpr struct {
        DWORD bit;
        wchar_t letter;
    } kLetters[] = {{FILE_ATTRIBUTE_READONLY, L'R'},   {FILE_ATTRIBUTE_HIDDEN, L'H'},
                    {FILE_ATTRIBUTE_SYSTEM, L'S'},     {FILE_ATTRIBUTE_DIRECTORY, L'D'},
                    {FILE_ATTRIBUTE_ARCHIVE, L'A'},    {FILE_ATTRIBUTE_COMPRESSED, L'C'},
                    {FILE_ATTRIBUTE_REPARSE_POINT, L'L'}, {FILE_ATTRIBUTE_OFFLINE, L'O'},
                    {FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, L'I'}};
    std::wstring letters;
    for (const auto& entry : kLetters)
        if (pAttributes & entry.bit)
            letters += entry.letter;
    return letters;
}

std::wstring TShellControlHelper::PrepareForRename(const std::wstring& pOldName, const std::wstring& pNewName,
                                                   classlib::TControl* pControl)
{
    std::wstring result = pNewName;
    const std::wstring oldExtension = ExtensionOf(pOldName);
    // Where extensions are hidden, the user could not see the old one, so it is put back:
    // "note.txt" renamed to "memo" becomes "memo.txt", while "memo.md" stays. Where they are
    // shown, leaving the extension out is taken as intended.
    if (!ControlShowsExtensions(pControl) && !oldExtension.empty() && ExtensionOf(pNewName).empty())
        result += oldExtension;
    // A shortcut keeps its extension even where extensions are shown: "a.lnk" renamed to "b.txt"
    // becomes "b.txt.lnk". The test looks at result, not pNewName, so an extension added above is
    // not added again.
    if (platform::EqualsOrdinalNoCase(oldExtension, L".lnk") &&
        !platform::EqualsOrdinalNoCase(ExtensionOf(result), L".lnk"))
        result += oldExtension;
    return result;
}

bool TShellControlHelper::ControlShowsExtensions(classlib::TControl* pControl)
{
    // A null control or one that is no format source counts as Auto, which leaves the answer to
    // the shell's own setting.
    auto* source = dynamic_cast<TKivFileNameFormatSource*>(pControl);
    switch (source ? source->FileNameFormat() : TKivFileNameFormat::Auto) {
    case TKivFileNameFormat::IncludeExtensions:
        return true;
    case TKivFileNameFormat::ExcludeExtensions:
        return false;
    case TKivFileNameFormat::Auto:
        break;
    }
    return ShellShowsExtensions();
}

bool TShellControlHelper::ShellShowInfoTip()
{
    return ShellState(SSF_SHOWINFOTIP).fShowInfoTip != 0;
}

bool TShellControlHelper::ShellSingleClickActivate()
{
    // The shell stores the opposite choice, so a cleared field means that a single click opens
    // items.
    return ShellState(SSF_DOUBLECLICKINWEBVIEW).fDoubleClickInWebView == 0;
}

classlib::TSize TShellControlHelper::GetTextExtent(const std::wstring& pText, classlib::TControl* pControl)
{
    auto* windowed = dynamic_cast<classlib::TWinControl*>(pControl);
    // A control that has no window yet, or cannot have one, is measured on the context for a null
    // window.
    platform::WindowDC dc(windowed && windowed->HandleAllocated() ? windowed->Handle() : nullptr);
    if (!dc)
        return {};
    // A context does not start with the control's font, so without this the text would be measured
    // in another one. A null control is measured in whatever font the context has.
    HGDIOBJ previous = pControl ? SelectObject(dc.Get(), pControl->Font().Handle()) : nullptr;
    SIZE size{};
    GetTextExtentPoint32W(dc.Get(), pText.c_str(), static_cast<int>(pText.size()), &size);
    // The font belongs to the control and must not stay selected when the context is released.
    if (previous)
        SelectObject(dc.Get(), previous);
    return {size.cx, size.cy};
}

int TShellControlHelper::GetTextWidth(const std::wstring& pText, classlib::TControl* pControl)
{
    return GetTextExtent(pText, pControl).cx;
}

} // namespace navora
