#pragma once
// A one-line search box with a button at its right end: a magnifying glass while the box is empty, a clear
// symbol once text is typed (clicking it or Escape resets the search). Typing searches after a short pause
// (quick search) or, with quick search off, on Enter; emptying the box searches for the empty text at once.

#include "classlib/ButtonedEdit.h"
#include "classlib/ImgList.h"

#include <functional>
#include <memory>
#include <string>

namespace navora {

using TOnInvokeSearch = std::function<void(classlib::TObject* Sender, const std::wstring& Query)>;
// A replacement for a button glyph's character; 0 keeps the default.
using TGetButtonSymbolFunction = std::function<wchar_t()>;

class TKivSearchEdit : public classlib::TCustomButtonedEdit {
public:
    explicit TKivSearchEdit(classlib::TComponent* AOwner);
    ~TKivSearchEdit() override;

    bool QuickSearch() const noexcept { return fQuickSearch; }
    void SetQuickSearch(bool Value);
    unsigned QuickSearchDelay() const noexcept { return fQuickSearchDelay; }
    void SetQuickSearchDelay(unsigned Value) noexcept { fQuickSearchDelay = Value; }
    // The visibility of the right button.
    bool ShowButton() const noexcept { return RightButtonConst().Visible(); }
    void SetShowButton(bool Value) { RightButton().SetVisible(Value); }
    // Selects the whole text when the box takes the focus.
    bool AutoSelect() const noexcept { return fAutoSelect; }
    void SetAutoSelect(bool Value) noexcept { fAutoSelect = Value; }
    // Keeps the height at the font's line height (plus the border).
    bool AutoSize() const noexcept { return fAutoSize; }
    void SetAutoSize(bool Value);
    classlib::TBorderStyle BorderStyle() const noexcept { return fBorderStyle; }
    void SetBorderStyle(classlib::TBorderStyle Value);
    bool HideSelection() const noexcept { return fHideSelection; }
    void SetHideSelection(bool Value);

    // The button's glyphs: the control's own 32-bit list. Images an application puts into it before the
    // window exists are used instead of the drawn symbols (0 search, 1 clear, 2 hot, 3 pressed).
    classlib::TImageList& ButtonImages() noexcept { return *fImageList; }
    int MagnifyingGlassImageIndex() const noexcept { return fMagnifyingGlassImageIndex; }
    int RevealImageIndex() const noexcept { return fRevealImageIndex; }
    int RevealImageIndexHot() const noexcept { return fRevealImageIndexHot; }
    int RevealImageIndexPressed() const noexcept { return fRevealImageIndexPressed; }

    // Empties the text (which, like any change of the text, updates the button and searches).
    void Clear();
    // Rebuilds the glyphs at the next paint.
    void Repaint();

    TOnInvokeSearch OnInvokeSearch;
    classlib::TNotifyEvent OnReset;
    TGetButtonSymbolFunction GetButtonSymbolFunction;
    TGetButtonSymbolFunction GetButtonClearSymbolFunction;

protected:
    // The text changed (typed or set): the button follows and a search is started or run.
    void TextChanged() override;
    virtual wchar_t GetButtonSymbol();
    virtual wchar_t GetButtonClearSymbol();
    // Fires OnInvokeSearch.
    virtual void InvokeSearch(const std::wstring& pText);
    // Fires OnReset; without a handler the text is emptied (which searches for the empty text).
    virtual void DoReset();

    void CreateParams(classlib::TCreateParams& Params) override;
    void CreateWnd() override;
    void WndProc(classlib::TMessage& Message) override;
    void DoChange() override;
    void DoEnter() override;
    void DoKeyDown(WORD& Key, classlib::TShiftState Shift) override;
    void DoKeyPress(wchar_t& Key) override;
    void DoRightButtonClick() override;
    void FontChanged() override;
    void ColorChanged() override;

private:
    const classlib::TEditButton& RightButtonConst() const noexcept
    {
        return const_cast<TKivSearchEdit*>(this)->RightButton();
    }
    // Escape or the button: the handler runs while text changes search nothing.
    void Reset();
    // Shows the clear glyphs with text, the magnifying glass without.
    void UpdateButton();
    void BuildGlyphs();
    void ApplyAutoSize();

    int fMagnifyingGlassImageIndex = -1;
    int fRevealImageIndex = -1;
    int fRevealImageIndexHot = -1;
    int fRevealImageIndexPressed = -1;
    bool fQuickSearch = true;
    bool fUpdating = false;
    bool fFullRepaint = true;
    unsigned fQuickSearchDelay = 250;
    bool fImagesAssigned = false;
    // The list holds the glyphs this control drew (not the application's images).
    bool fGlyphsDrawn = false;
    bool fAutoSelect = true;
    bool fAutoSize = true;
    bool fHideSelection = true;
    classlib::TBorderStyle fBorderStyle = classlib::bsSingle;
    // The text the last change was handled for: setting the text reports it twice (the program's call and
    // the window's change notice), and a search must run once.
    std::wstring fHandledText;
    bool fTextHandled = false;
    std::unique_ptr<classlib::TImageList> fImageList;
};

} // namespace navora
