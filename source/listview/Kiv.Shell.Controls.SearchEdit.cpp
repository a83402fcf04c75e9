// TKivSearchEdit: text changes, the quick-search timer, keys, reset and the button's glyphs.
#include "listview/Kiv.Shell.Controls.SearchEdit.h"

#include "classlib/Graphics.h"
#include "navora/KivControls.ImageFromChar.h"
#include "platform/UniqueAny.h"
#include "shell/Shell_Win32.h"

#include <algorithm>

namespace navora {

namespace {

// The one-shot timer of the quick search.
constexpr UINT_PTR kQuickSearchTimer = 1;

enum class TGlyph : std::uint8_t { Search, Clear };

struct TGlyphFont {
    const wchar_t* Face;
    wchar_t Search;
    wchar_t Clear;
};
constexpr TGlyphFont kMdl2{L"Segoe MDL2 Assets", 0xE11A, 0xE10A};
constexpr TGlyphFont kSymbol{L"Segoe UI Symbol", 0xE000, 0xE221};

// Whether the font is installed (not a substitute) and has the characters.
bool FaceHasGlyphs(const std::wstring& pFace, const wchar_t* pText, int pCount)
{
    platform::UniqueDC dc(CreateCompatibleDC(nullptr));
    if (!dc)
        return false;
    LOGFONTW lf{};
    lf.lfHeight = -16;
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(lf.lfFaceName, pFace.c_str(), LF_FACESIZE);
    platform::UniqueFont font(CreateFontIndirectW(&lf));
    if (!font)
        return false;
    HGDIOBJ old = SelectObject(dc.Get(), font.Get());
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc.Get(), LF_FACESIZE, face);
    WORD glyphs[4] = {};
    bool ok =
        pCount <= 4 && _wcsicmp(face, pFace.c_str()) == 0 &&
        GetGlyphIndicesW(dc.Get(), pText, pCount, glyphs, GGI_MARK_NONEXISTING_GLYPHS) == static_cast<DWORD>(pCount);
    for (int i = 0; ok && i < pCount; ++i)
        ok = glyphs[i] != 0xFFFF;
    SelectObject(dc.Get(), old);
    return ok;
}

bool FontHasGlyphs(const TGlyphFont& pFont)
{
    const wchar_t text[2] = {pFont.Search, pFont.Clear};
    return FaceHasGlyphs(pFont.Face, text, 2);
}

// The symbol font of this system: Segoe MDL2 Assets on Windows 11 where installed, else Segoe UI Symbol;
// null when neither has the glyphs (the symbols are then drawn as shapes).
const TGlyphFont* SystemGlyphFont()
{
    static const TGlyphFont* font = [] {
        if (IsWindows11OrLater() && FontHasGlyphs(kMdl2))
            return &kMdl2;
        return FontHasGlyphs(kSymbol) ? &kSymbol : nullptr;
    }();
    return font;
}

// A magnifying glass or a cross drawn with lines, for systems whose fonts lack the symbols.
void DrawGlyphShape(TKivImageFromChar& pImage, TGlyph pGlyph, classlib::TColor pColor)
{
    classlib::TCanvas& canvas = pImage.Canvas();
    canvas.Brush().SetColor(pImage.ColorBackground());
    canvas.Brush().SetStyle(classlib::bsSolid);
    pImage.Clear();
    const int side = std::min(pImage.Width(), pImage.Height());
    const int pen = std::max(1, side / 12);
    canvas.Pen().SetColor(pColor);
    canvas.Pen().SetWidth(pen);
    const int inset = side / 4;
    if (pGlyph == TGlyph::Clear) {
        canvas.MoveTo(inset, inset);
        canvas.LineTo(side - inset, side - inset);
        canvas.MoveTo(side - inset - 1, inset);
        canvas.LineTo(inset - 1, side - inset);
        return;
    }
    // The lens upper left, the handle towards the lower right.
    const int lens = side / 2;
    canvas.Brush().SetStyle(classlib::bsClear);
    canvas.Ellipse(classlib::TRect(inset, inset, inset + lens, inset + lens));
    const int from = inset + lens * 85 / 100;
    canvas.MoveTo(from, from);
    canvas.LineTo(side - inset + 1, side - inset + 1);
}

} // namespace

TKivSearchEdit::TKivSearchEdit(classlib::TComponent* AOwner)
    : classlib::TCustomButtonedEdit(AOwner), fImageList(std::make_unique<classlib::TImageList>(nullptr))
{
    fImageList->SetColorDepth(classlib::cd32Bit);
    fImageList->SetMasked(false);
    SetImages(fImageList.get());
    RightButton().SetVisible(true);
    SetTabStop(true);
    SetWidth(200);
    SetHeight(23);
}

TKivSearchEdit::~TKivSearchEdit()
{
    if (HandleAllocated())
        KillTimer(HandleValue(), kQuickSearchTimer);
    SetImages(nullptr);
}

void TKivSearchEdit::SetQuickSearch(bool Value)
{
    fQuickSearch = Value;
    if (!Value && HandleAllocated())
        KillTimer(HandleValue(), kQuickSearchTimer);
}

void TKivSearchEdit::SetAutoSize(bool Value)
{
    fAutoSize = Value;
    ApplyAutoSize();
}

void TKivSearchEdit::SetBorderStyle(classlib::TBorderStyle Value)
{
    if (Value == fBorderStyle)
        return;
    fBorderStyle = Value;
    RecreateWnd();
}

void TKivSearchEdit::SetHideSelection(bool Value)
{
    if (Value == fHideSelection)
        return;
    fHideSelection = Value;
    RecreateWnd();
}

void TKivSearchEdit::Clear()
{
    SetText(std::wstring());
}

void TKivSearchEdit::Repaint()
{
    fFullRepaint = true;
    Invalidate();
}

void TKivSearchEdit::CreateParams(classlib::TCreateParams& Params)
{
    classlib::TCustomButtonedEdit::CreateParams(Params);
    if (fBorderStyle == classlib::bsNone)
        Params.ExStyle &= ~static_cast<DWORD>(WS_EX_CLIENTEDGE);
    if (!fHideSelection)
        Params.Style |= ES_NOHIDESEL;
}

void TKivSearchEdit::CreateWnd()
{
    classlib::TCustomButtonedEdit::CreateWnd();
    fImagesAssigned = fImageList->Count() > 0 && !fGlyphsDrawn;
    fFullRepaint = true;
    ApplyAutoSize();
    UpdateButton();
}

void TKivSearchEdit::ApplyAutoSize()
{
    if (!fAutoSize)
        return;
    platform::UniqueDC dc(CreateCompatibleDC(nullptr));
    if (!dc)
        return;
    HGDIOBJ old = SelectObject(dc.Get(), Font().Handle());
    TEXTMETRICW tm{};
    GetTextMetricsW(dc.Get(), &tm);
    SelectObject(dc.Get(), old);
    int border = fBorderStyle == classlib::bsNone ? 0 : MulDiv(GetSystemMetrics(SM_CYEDGE), CurrentPPI(), 96) * 2;
    int height = tm.tmHeight + border + MulDiv(4, CurrentPPI(), 96);
    if (height > 0 && height != Height())
        SetHeight(height);
}

void TKivSearchEdit::FontChanged()
{
    classlib::TCustomButtonedEdit::FontChanged();
    fFullRepaint = true;
    ApplyAutoSize();
    Invalidate();
}

void TKivSearchEdit::ColorChanged()
{
    classlib::TCustomButtonedEdit::ColorChanged();
    fFullRepaint = true;
    Invalidate();
}

void TKivSearchEdit::DoChange()
{
    classlib::TCustomButtonedEdit::DoChange();
    TextChanged();
}

void TKivSearchEdit::TextChanged()
{
    classlib::TCustomButtonedEdit::TextChanged();
    const std::wstring text = Text();
    if (fTextHandled && text == fHandledText)
        return;
    fTextHandled = true;
    fHandledText = text;
    UpdateButton();
    if (!text.empty()) {
        if (fQuickSearch && !fUpdating && HandleAllocated())
            SetTimer(HandleValue(), kQuickSearchTimer, fQuickSearchDelay, nullptr);
        return;
    }
    if (HandleAllocated())
        KillTimer(HandleValue(), kQuickSearchTimer);
    if (!fUpdating)
        InvokeSearch(std::wstring());
}

void TKivSearchEdit::UpdateButton()
{
    classlib::TEditButton& button = RightButton();
    const bool empty = Text().empty();
    const int normal = empty ? fMagnifyingGlassImageIndex : fRevealImageIndex;
    const int hot = empty ? fMagnifyingGlassImageIndex : fRevealImageIndexHot;
    const int pressed = empty ? fMagnifyingGlassImageIndex : fRevealImageIndexPressed;
    // Each change repaints the button and the edit: only real changes are made (this runs at every paint
    // while the application's images are used).
    if (button.ImageIndex() != normal)
        button.SetImageIndex(normal);
    if (button.HotImageIndex() != hot)
        button.SetHotImageIndex(hot);
    if (button.PressedImageIndex() != pressed)
        button.SetPressedImageIndex(pressed);
    if (button.DisabledImageIndex() != normal)
        button.SetDisabledImageIndex(normal);
}

wchar_t TKivSearchEdit::GetButtonSymbol()
{
    if (GetButtonSymbolFunction)
        if (wchar_t c = GetButtonSymbolFunction())
            return c;
    const TGlyphFont* font = SystemGlyphFont();
    return font ? font->Search : kSymbol.Search;
}

wchar_t TKivSearchEdit::GetButtonClearSymbol()
{
    if (GetButtonClearSymbolFunction)
        if (wchar_t c = GetButtonClearSymbolFunction())
            return c;
    const TGlyphFont* font = SystemGlyphFont();
    return font ? font->Clear : kSymbol.Clear;
}

void TKivSearchEdit::InvokeSearch(const std::wstring& pText)
{
    if (OnInvokeSearch)
        OnInvokeSearch(this, pText);
}

void TKivSearchEdit::DoReset()
{
    if (OnReset) {
        OnReset(this);
        return;
    }
    fUpdating = false;
    Clear();
}

void TKivSearchEdit::Reset()
{
    if (Text().empty())
        return;
    if (HandleAllocated())
        KillTimer(HandleValue(), kQuickSearchTimer);
    const bool wasUpdating = fUpdating;
    fUpdating = true;
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{fUpdating, wasUpdating};
    DoReset();
}

void TKivSearchEdit::DoRightButtonClick()
{
    classlib::TCustomButtonedEdit::DoRightButtonClick();
    Reset();
}

void TKivSearchEdit::DoEnter()
{
    classlib::TCustomButtonedEdit::DoEnter();
    if (fAutoSelect && HandleAllocated())
        SelectAll();
}

void TKivSearchEdit::DoKeyDown(WORD& Key, classlib::TShiftState Shift)
{
    classlib::TCustomButtonedEdit::DoKeyDown(Key, Shift);
    if (Key == VK_RETURN && !fQuickSearch) {
        InvokeSearch(Text());
        Key = 0;
    } else if (Key == VK_ESCAPE && !Text().empty()) {
        // The box keeps the key: in a dialog it would also close the window.
        Reset();
        Key = 0;
    }
}

void TKivSearchEdit::DoKeyPress(wchar_t& Key)
{
    classlib::TCustomButtonedEdit::DoKeyPress(Key);
    // A one-line edit beeps at these; the key-down step handled them.
    if (Key == L'\r' || Key == 0x1B)
        Key = 0;
}

void TKivSearchEdit::WndProc(classlib::TMessage& Message)
{
    if (Message.Msg == WM_TIMER && Message.WParam == kQuickSearchTimer) {
        KillTimer(HandleValue(), kQuickSearchTimer);
        InvokeSearch(Text());
        return;
    }
    classlib::TCustomButtonedEdit::WndProc(Message);
    if (Message.Msg == WM_PAINT && fFullRepaint)
        BuildGlyphs();
}

void TKivSearchEdit::BuildGlyphs()
{
    if (fImagesAssigned) {
        // The application's images: the indexes follow their count, worked out again at every paint.
        const int last = fImageList->Count() - 1;
        fMagnifyingGlassImageIndex = 0;
        fRevealImageIndex = std::min(1, last);
        fRevealImageIndexHot = std::min(2, last);
        fRevealImageIndexPressed = std::min(3, last);
        UpdateButton();
        return;
    }
    int side = Height();
    if (fBorderStyle == classlib::bsSingle)
        side -= MulDiv(GetSystemMetrics(SM_CXEDGE), CurrentPPI(), 96);
    side = std::max(side, 8);
    classlib::TColor background = Color();
    if (classlib::StyleServices().Enabled() && !classlib::StyleServices().IsSystemStyle())
        background = classlib::StyleServices().GetStyleColor(classlib::scEdit);

    fImageList->BeginUpdate();
    fImageList->Clear();
    fImageList->SetSize(side, side);
    fImageList->SetBkColor(background);
    const TGlyphFont* font = SystemGlyphFont();
    // Without a symbol font a replacement character is drawn in the control's font when that has it; the
    // symbols are drawn as shapes otherwise.
    auto faceFor = [&](wchar_t pSymbol) -> std::wstring {
        if (font)
            return font->Face;
        return FaceHasGlyphs(Font().Name(), &pSymbol, 1) ? Font().Name() : std::wstring();
    };
    auto add = [&](TGlyph pGlyph, wchar_t pSymbol, TKivImageFromCharState pState) {
        TKivImageFromChar image(this);
        image.SetPixelFormat(classlib::pf32bit);
        image.SetSize(side, side);
        image.SetColorBackground(background);
        const std::wstring face = faceFor(pSymbol);
        if (!face.empty()) {
            image.Canvas().Font().SetName(face);
            image.Canvas().Font().SetHeight(std::max(side - 8, 4));
            image.Paint(pSymbol, pState);
        } else {
            classlib::TColor color = pState == bsHot       ? image.ColorHot()
                                     : pState == bsPressed ? image.ColorPressed()
                                                           : image.ColorNormal();
            DrawGlyphShape(image, pGlyph, color);
        }
        return fImageList->Add(image, nullptr);
    };
    fMagnifyingGlassImageIndex = add(TGlyph::Search, GetButtonSymbol(), bsNormal);
    const wchar_t clear = GetButtonClearSymbol();
    fRevealImageIndex = add(TGlyph::Clear, clear, bsNormal);
    fRevealImageIndexPressed = add(TGlyph::Clear, clear, bsPressed);
    fRevealImageIndexHot = add(TGlyph::Clear, clear, bsHot);
    fImageList->EndUpdate();
    UpdateButton();
    UpdateEditMargins();
    fGlyphsDrawn = true;
    fFullRepaint = false;
}

} // namespace navora
