#pragma once
// The common controls: page controls and their tab sheets (on the platform's tab control), and the list
// view and tree view of ComCtrls.ListView.h and ComCtrls.TreeView.h.

#include <windows.h>

#include "classlib/ComCtrls.ListView.h"
#include "classlib/ComCtrls.TreeView.h"
#include "classlib/Controls.h"
#include "classlib/ImgList.h"

namespace classlib {

class TPageControl;

// One page of a page control: a container shown while it is the active page.
class TTabSheet : public TWinControl {
public:
    explicit TTabSheet(TComponent* AOwner);
    ~TTabSheet() override;

    TPageControl* PageControl() const noexcept { return fPageControl; }
    void SetPageControl(TPageControl* Value);
    // Position among the page control's pages.
    int PageIndex() const;
    void SetPageIndex(int Value);
    // Position among the visible tabs, -1 when the tab is hidden.
    int TabIndex() const;
    bool TabVisible() const noexcept { return fTabVisible; }
    void SetTabVisible(bool Value);
    int ImageIndex() const noexcept { return fImageIndex; }
    void SetImageIndex(int Value);

    void SetParent(TWinControl* AParent) override;

protected:
    void TextChanged() override;

private:
    friend class TPageControl;
    TPageControl* fPageControl = nullptr;
    bool fTabVisible = true;
    int fImageIndex = -1;
};

using TTabChangingEvent = std::function<void(TObject* Sender, bool& AllowChange)>;

class TPageControl : public TWinControl {
public:
    explicit TPageControl(TComponent* AOwner);
    ~TPageControl() override;

    int PageCount() const noexcept { return static_cast<int>(fPages.size()); }
    TTabSheet* Pages(int Index) const;
    TTabSheet* ActivePage() const noexcept { return fActivePage; }
    void SetActivePage(TTabSheet* Page);
    int ActivePageIndex() const;
    void SetActivePageIndex(int Value);
    // Activates the next (or previous) page with a visible tab; true when it changed.
    bool SelectNextPage(bool GoForward);

    TCustomImageList* Images() const noexcept { return fImages; }
    void SetImages(TCustomImageList* Value);

    TNotifyEvent OnChange;
    TTabChangingEvent OnChanging;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWnd() override;
    void WndProc(TMessage& Message) override;
    void AlignControls(TControl* AControl, TRect& Rect) override;
    TRect AlignRect() const override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void FontChanged() override;
    virtual void DoChange();
    virtual bool CanChange();

private:
    friend class TTabSheet;
    void InsertPage(TTabSheet* Page);
    void RemovePage(TTabSheet* Page);
    // Rebuilds the tabs from the pages (after a change of caption, image, order or visibility).
    void UpdateTabs();
    void ShowActivePage();
    // Gives the control the image list's current handle (after SetImages or a change of the list).
    void ApplyImages();

    std::vector<TTabSheet*> fPages;
    TTabSheet* fActivePage = nullptr;
    TCustomImageList* fImages = nullptr;
    TChangeLink fImageChangeLink;
};

} // namespace classlib
