// TKivBaseShellListView: thumbnail mode, the view style, and in-place renaming.
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"

#include "classlib/Exceptions.h"
#include "classlib/MainThread.h"
#include "navora/Navora.ShellControlHelper.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>

namespace navora {

namespace {

// Both timers run on the view's own window; HandleEditTimer recognises them by these two values,
// so they must stay distinct from each other and from other timer ids used there.
constexpr UINT_PTR kSelectNameTimer = 0x4B4A;
constexpr UINT_PTR kEditAgainTimer = 0x4B4B;
constexpr int kDefaultThumbnailSize = 96;

// A COLORREF keeps red in its lowest byte, a 32-bit bitmap pixel keeps blue there, so the channels
// are reordered and alpha is set to opaque: red 0x11, green 0x22, blue 0x33 gives 0xFF112233.
std::uint32_t PixelOf(classlib::TColor pColor)
{
    const COLORREF rgb = static_cast<COLORREF>(classlib::ColorToRGB(pColor));
    return 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(rgb)) << 16) |
           (static_cast<std::uint32_t>(GetGValue(rgb)) << 8) | GetBValue(rgb);
}

} // namespace

// The picture is copied, never scaled; what exceeds the cell is cropped. A 120 x 64 picture in a
// 96 x 96 cell gets dx = -12 and dy = 32: its columns 12 to 107 are kept and its rows land on 32
// to 95, with pFill showing above.
std::unique_ptr<classlib::TBitmap> FitThumbnailToCell(classlib::TBitmap& pBitmap, int pWidth, int pHeight,
                                                      classlib::TColor pFill, classlib::TColor pBorder)
{
    auto cell = std::make_unique<classlib::TBitmap>(pWidth, pHeight);
    cell->SetPixelFormat(classlib::pf32bit);
    const std::uint32_t fill = PixelOf(pFill);
    for (int y = 0; y < pHeight; ++y)
        std::fill_n(static_cast<std::uint32_t*>(cell->ScanLine(y)), pWidth, fill);

    // The caller's bitmap is converted in place, because the loops below read its rows as 32-bit
    // pixels.
    pBitmap.SetPixelFormat(classlib::pf32bit);
    const int width = pBitmap.Width(), height = pBitmap.Height();
    // Bottom-aligned; centred with the offset truncated towards zero.
    const int dy = pHeight - height;
    const int dx = (pWidth - width) / 2;
    bool anyAlpha = false;
    for (int y = 0; y < height && !anyAlpha; ++y) {
        const auto* row = static_cast<const std::uint32_t*>(pBitmap.ScanLine(y));
        for (int x = 0; x < width; ++x)
            if (row[x] & 0xFF000000u) {
                anyAlpha = true;
                break;
            }
    }
    // A bitmap drawn by GDI has no alpha at all: it is opaque.
    const std::uint32_t opaque = anyAlpha ? 0 : 0xFF000000u;
    // The start and end values clip the copy to both bitmaps. A picture 128 high in a cell of 96
    // has dy = -32, so it loses its top 32 rows and keeps its bottom edge.
    for (int y = std::max(0, -dy); y < height && y + dy < pHeight; ++y) {
        const auto* source = static_cast<const std::uint32_t*>(pBitmap.ScanLine(y));
        auto* target = static_cast<std::uint32_t*>(cell->ScanLine(y + dy));
        for (int x = std::max(0, -dx); x < width && x + dx < pWidth; ++x)
            target[x + dx] = source[x] | opaque;
    }
    // The border overwrites the outermost pixels of the finished cell, picture included. The size
    // test keeps pHeight - 1 and pWidth - 1 from becoming negative.
    if (pBorder != classlib::clNone && pWidth > 0 && pHeight > 0) {
        const std::uint32_t border = PixelOf(pBorder);
        std::fill_n(static_cast<std::uint32_t*>(cell->ScanLine(0)), pWidth, border);
        std::fill_n(static_cast<std::uint32_t*>(cell->ScanLine(pHeight - 1)), pWidth, border);
        for (int y = 0; y < pHeight; ++y) {
            auto* row = static_cast<std::uint32_t*>(cell->ScanLine(y));
            row[0] = border;
            row[pWidth - 1] = border;
        }
    }
    GdiFlush();
    return cell;
}

// ---------------------------------------------------------------------------------------------------------
// Thumbnails

std::unique_ptr<classlib::TImageList> TKivBaseShellListView::MakeThumbnailList()
{
    auto list = std::make_unique<classlib::TImageList>(nullptr);
    list->SetColorDepth(classlib::cd32Bit);
    // Without a mask, pictures are stored with nullptr as their mask argument in Add and Replace.
    list->SetMasked(false);
    list->SetSize(kDefaultThumbnailSize, kDefaultThumbnailSize);
    return list;
}

void TKivBaseShellListView::ReplaceByThumbnailList()
{
    // ThumbnailReady sets this flag while it stores a picture, so a call arriving from its event
    // handler must not swap the list or refresh the items.
    if (fIsUpdatingThumbnails)
        return;
    // Only a foreign list is remembered. A second call, such as after a size change, would
    // otherwise save the thumbnail list itself as the one to return to.
    if (LargeImages() != fThumbNailImages.get())
        fLargeImagesBeforeThumbnails = LargeImages();
    SetLargeImages(fThumbNailImages.get());
    // The spacing is the cell size plus the gap: a width of 96 with a gap of 10 gives 106. A
    // negative gap leaves the control's spacing alone.
    if (fIconSpacing >= 0)
        SetIconSpacing(fThumbNailImages->Width() + fIconSpacing, fThumbNailImages->Height() + fIconSpacing);
    Items().BeginUpdate();
    for (const auto& entry : Items())
        if (auto* item = dynamic_cast<TKivCheckableListItem*>(entry.get()))
            item->FullRefresh();
    Items().EndUpdate();
    if (HandleAllocated())
        Arrange();
}

void TKivBaseShellListView::SetThumbnails(bool Value)
{
    if (!Value) {
        fThumbnails = false;
        return;
    }
    // The style has to change before the flag is set, because SetViewStyle ends thumbnail mode and
    // would clear it again.
    if (ViewStyle() != classlib::vsIcon)
        SetViewStyle(classlib::vsIcon);
    fThumbnails = true;
    ReplaceByThumbnailList();
}

void TKivBaseShellListView::SetThumbnailWidth(int Value)
{
    if (Value <= 0 || Value == fThumbNailImages->Width())
        return;
    fThumbNailImages->SetSize(Value, fThumbNailImages->Height());
    if (HandleAllocated())
        ReplaceByThumbnailList();
}

void TKivBaseShellListView::SetThumbnailHeight(int Value)
{
    if (Value <= 0 || Value == fThumbNailImages->Height())
        return;
    fThumbNailImages->SetSize(fThumbNailImages->Width(), Value);
    if (HandleAllocated())
        ReplaceByThumbnailList();
}

void TKivBaseShellListView::ThumbnailReady(classlib::TBitmap* pBitmap, int pImageIndex, classlib::TListItem* pItem)
{
    // Ownership is taken before any check, so the bitmap is freed on every way out.
    std::unique_ptr<classlib::TBitmap> bitmap(pBitmap);
    classlib::Assert(pItem != nullptr, L"The pTag/listitem is nil", L"Kiv.Shell.Controls.BaseShellListView");
    classlib::Assert(pItem->Owner() != nullptr, L"Item not in the list", L"Kiv.Shell.Controls.BaseShellListView");
    classlib::Assert(pItem->Owner()->Owner() != nullptr, L"Listview is nil", L"Kiv.Shell.Controls.BaseShellListView");
    // An index equal to Count appends a picture and a smaller one replaces; a larger one would
    // leave a gap and is dropped.
    if (!bitmap || pImageIndex < 0 || pImageIndex > fThumbNailImages->Count())
        return;
    fIsUpdatingThumbnails = true;
    try {
        std::unique_ptr<classlib::TBitmap> cell = FitThumbnailToCell(*bitmap, fThumbNailImages->Width(),
                                                                     fThumbNailImages->Height(), classlib::clWindow,
                                                                     fThumbnailBorderColor);
        bitmap.reset();
        if (pImageIndex == fThumbNailImages->Count())
            fThumbNailImages->Add(*cell, nullptr);
        else
            fThumbNailImages->Replace(pImageIndex, cell->Handle(), nullptr);
        if (pItem->ImageIndex() != pImageIndex)
            pItem->SetImageIndex(pImageIndex);
        // The handler works on a copy of the pointer, so whatever it puts there does not disturb
        // the ownership held by cell.
        classlib::TBitmap* shown = cell.get();
        DoThumbnailUpdated(pItem, shown);
    } catch (...) {
        fIsUpdatingThumbnails = false;
        throw;
    }
    fIsUpdatingThumbnails = false;
    pItem->Update();
}

// A handler that leaves the pointer alone or sets it to null keeps the picture already stored. Any
// other pointer must be a heap bitmap, since it is deleted here.
void TKivBaseShellListView::DoThumbnailUpdated(classlib::TListItem* pItem, classlib::TBitmap*& pBitmap)
{
    if (!OnThumbnailUpdated)
        return;
    classlib::TBitmap* given = pBitmap;
    OnThumbnailUpdated(this, pItem, pBitmap);
    if (!pBitmap || pBitmap == given)
        return;
    // The handler's bitmap is taken over: brought to the cell and stored in place of the first one.
    std::unique_ptr<classlib::TBitmap> replacement(pBitmap);
    // The caller's pointer is put back, because the replacement is destroyed when this method
    // returns.
    pBitmap = given;
    try {
        std::unique_ptr<classlib::TBitmap> cell = FitThumbnailToCell(
            *replacement, fThumbNailImages->Width(), fThumbNailImages->Height(), classlib::clWindow, classlib::clNone);
        // The index is read from the item again, since the handler may have changed it.
        if (pItem->ImageIndex() >= 0 && pItem->ImageIndex() < fThumbNailImages->Count())
            fThumbNailImages->Replace(pItem->ImageIndex(), cell->Handle(), nullptr);
    } catch (const classlib::Exception&) {
        // The image list refused the picture: the first one stays.
    }
}

void TKivBaseShellListView::SetViewStyle(classlib::TViewStyle Value)
{
    // Icon style passes even when unchanged, which lets a caller go from thumbnails back to plain
    // icons.
    if (Value == ViewStyle() && Value != classlib::vsIcon)
        return;
    // The widths are stored while the report columns are still shown, before the base class
    // switches the style.
    if (ViewStyle() == classlib::vsReport && Value != classlib::vsReport && RootFolder())
        StoreColumnWidths();
    if (Value == classlib::vsSmallIcon)
        Items().Clear();
    classlib::TCustomListView::SetViewStyle(Value);
    // Thumbnail mode ends with any change of the style; the icons are loaded again.
    if (fThumbnails) {
        fThumbnails = false;
        Items().BeginUpdate();
        // The old indices point into the thumbnail list and mean nothing in the list restored
        // below.
        for (const auto& entry : Items())
            entry->SetImageIndex(-1);
        Items().EndUpdate();
    }
    // This does not depend on the flag, because SetThumbnails(false) clears the flag but leaves
    // the thumbnail list in place.
    if (fThumbNailImages && LargeImages() == fThumbNailImages.get())
        SetLargeImages(fLargeImagesBeforeThumbnails);
    if (Value == classlib::vsReport && fShellColumns.Count() == 0 && RootFolder())
        CreateColumns();
}

// ---------------------------------------------------------------------------------------------------------
// In-place renaming

void TKivBaseShellListView::EditSelected()
{
    classlib::TListItem* item = Selected();
    if (!item)
        return;
    item->EditCaption(); // a refusal of the control is ignored
    if (!HandleAllocated())
        return;
    if (HWND editor = reinterpret_cast<HWND>(SendMessageW(HandleValue(), LVM_GETEDITCONTROL, 0, 0))) {
        SetWindowTextW(editor, item->Caption().c_str());
        // The whole caption is selected at first; the timer set in CanEdit later narrows this to
        // the name.
        SendMessageW(editor, EM_SETSEL, 0, -1);
    }
}

void TKivBaseShellListView::SelectNameWithoutExtension()
{
    if (!HandleAllocated())
        return;
    HWND editor = reinterpret_cast<HWND>(SendMessageW(HandleValue(), LVM_GETEDITCONTROL, 0, 0));
    if (!editor)
        return;
    const int length = GetWindowTextLengthW(editor);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(editor, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    // The last dot decides: "report.final.txt" has it at 12, so "report.final" is selected. With
    // no dot, or only a leading one as in ".gitignore", the selection stays as it is.
    const size_t dot = text.rfind(L'.');
    if (dot != std::wstring::npos && dot > 0)
        SendMessageW(editor, EM_SETSEL, 0, static_cast<LPARAM>(dot));
}

bool TKivBaseShellListView::CanEdit(classlib::TListItem* Item)
{
    const bool allowed = classlib::TCustomListView::CanEdit(Item);
    // The selection is left to a timer that fires after this call has returned; a refused edit
    // starts none.
    if (allowed && HandleAllocated())
        SetTimer(HandleValue(), kSelectNameTimer, 10, nullptr);
    return allowed;
}

bool TKivBaseShellListView::HandleEditTimer(WPARAM pTimer)
{
    if (pTimer != kSelectNameTimer && pTimer != kEditAgainTimer)
        return false;
    // A window timer repeats until killed, so without this EditSelected would restart the editing
    // every 100 ms.
    KillTimer(HandleValue(), pTimer);
    if (pTimer == kSelectNameTimer)
        SelectNameWithoutExtension();
    else
        EditSelected();
    return true;
}

void TKivBaseShellListView::Edit(classlib::TListItem* Item, std::wstring& S, bool& Accept)
{
    // The base class receives S and Accept by reference, so both are tested only after it has run.
    classlib::TCustomListView::Edit(Item, S, Accept);
    auto* item = dynamic_cast<TKivCheckableListItem*>(Item);
    if (!Accept || !item || S == Item->Caption())
        return;
    IItemIdListPtr id = item->AbsoluteItemIdList();
    if (!id)
        return;
    // The old path must be read now, because after the rename the item is given its new identity
    // and Path() no longer yields it.
    const std::wstring oldPath = item->Path();
    try {
        const std::wstring name = TShellControlHelper::PrepareForRename(Item->Caption(), S, this);
        id->Rename(name, HandleValue(), true);
        item->SetAbsoluteItemIdList(id);
        item->FullRefresh();
        // The caption is read back from the shell, whose display name can differ from the typed
        // text, for instance when extensions are hidden.
        S = id->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder);
        classlib::TStringList files;
        files.Add(oldPath);
        DoOperation({sopRename}, files, item->Path());
        // Sorting waits until this edit has returned. The view may be destroyed before the queued
        // call runs, so the weak pointer is checked before this is used.
        if (fIsSorted)
            classlib::Queue([alive = std::weak_ptr<bool>(fAlive), this] {
                if (auto living = alive.lock(); living && *living)
                    DoSort(0);
            });
    } catch (const classlib::Exception&) {
        // Not reported: the old name is shown again and editing starts again, so the user can correct it.
        Accept = false;
        S = Item->Caption();
        // Editing restarts from a timer, because the current edit is still being completed while
        // this method runs.
        if (HandleAllocated())
            SetTimer(HandleValue(), kEditAgainTimer, 100, nullptr);
    }
}

} // namespace navora
