#include "navora/Navora.MenuItemCopy.h"

#include "classlib/Exceptions.h"
#include "classlib/Graphics.h"
#include "classlib/ImgList.h"
#include "classlib/Menus.h"

namespace navora {

namespace {

// The size of the blank picture that keeps an owner-drawn item's column for its drawing.
constexpr int kBlankPictureSize = 16;

void CopyPicture(const classlib::TMenuItem& pSource, classlib::TMenuItem& pCopy, bool pCopyMenuBitmap)
{
    auto& source = const_cast<classlib::TMenuItem&>(pSource);
    if (!pCopyMenuBitmap) {
        if (source.HasBitmap())
            pCopy.SetBitmap(&source.Bitmap());
        pCopy.SetImageIndex(source.ImageIndex());
        return;
    }
    classlib::TMenu* menu = source.GetParentMenu();
    // This case comes before the image-list lookup, so an owner-drawn item with a measure handler
    // and no bitmap gets the blank picture even if its image index is valid.
    if (menu && menu->OwnerDraw() && source.OnMeasureItem) {
        if (source.HasBitmap()) {
            pCopy.SetBitmap(&source.Bitmap());
        } else {
            classlib::TBitmap blank;
            blank.SetPixelFormat(classlib::pf32bit);
            blank.SetSize(kBlankPictureSize, kBlankPictureSize);
            blank.SetTransparentColor(classlib::clNone);
            pCopy.SetBitmap(&blank);
        }
        return;
    }
    if (source.HasBitmap()) {
        pCopy.SetBitmap(&source.Bitmap());
        return;
    }
    classlib::TCustomImageList* images = source.GetImageList();
    // With 16 images, indexes 0 to 15 pass; -1 or 16 leaves the copy without a picture.
    if (images && source.ImageIndex() >= 0 && source.ImageIndex() < images->Count()) {
        // The image with its transparency, as the copy's own picture (the copy has no image list).
        classlib::TBitmap picture;
        images->GetBitmap(source.ImageIndex(), picture);
        pCopy.SetBitmap(&picture);
    }
}

void CopySubItems(classlib::TMenuItem& pSource, classlib::TMenuItem& pTarget, classlib::TMenuItem* pAnchor,
                  classlib::TMenuItem*& pAnchorCopy)
{
    classlib::TMenu* sourceMenu = pSource.GetParentMenu();
    classlib::TMenu* targetMenu = pTarget.GetParentMenu();
    // Items straight below a menu's root lose their image list in a copy without one: they take pictures.
    const bool copyMenuBitmap = sourceMenu && &sourceMenu->Items() == &pSource &&
                                !(targetMenu && targetMenu->Images()) && !pTarget.SubMenuImages();
    // The target must not be the source itself: the count is read again on each pass, so appended
    // copies would be visited too.
    for (int index = 0; index < pSource.Count(); ++index) {
        classlib::TMenuItem* source = pSource.Items(index);
        std::unique_ptr<classlib::TMenuItem> owned = CopyMenuItem(source, copyMenuBitmap);
        // Ownership is given up only after the add returns; if it throws, the unique_ptr still
        // frees the copy.
        pTarget.Add(owned.get());
        // The target frees it from now on.
        classlib::TMenuItem* copy = owned.release();
        if (source == pAnchor)
            pAnchorCopy = copy;
        if (source->Count() > 0) {
            if (sourceMenu)
                copy->SetSubMenuImages(sourceMenu->Images());
            CopySubItems(*source, *copy, pAnchor, pAnchorCopy);
        }
    }
}

} // namespace

std::unique_ptr<classlib::TMenuItem> CopyMenuItem(const classlib::TMenuItem* pCopyFrom, bool pCopyMenuBitmap)
{
    return std::make_unique<TKivMenuItem>(pCopyFrom, pCopyMenuBitmap);
}

void CopyMenuItemTo(const classlib::TMenuItem* pCopyFrom, classlib::TMenuItem* copy, bool pCopyMenuBitmap)
{
    classlib::Assert(pCopyFrom != nullptr, L"Assertion failure");
    copy->SetShortCut(pCopyFrom->ShortCut());
    copy->OnClick = pCopyFrom->OnClick;
    copy->OnMeasureItem = pCopyFrom->OnMeasureItem;
    copy->OnDrawItem = pCopyFrom->OnDrawItem;
    copy->SetBreak(pCopyFrom->Break());
    copy->SetRadioItem(pCopyFrom->RadioItem());
    copy->SetGroupIndex(pCopyFrom->GroupIndex());
    copy->SetChecked(pCopyFrom->Checked());
    copy->SetDefault(pCopyFrom->Default());
    copy->SetEnabled(pCopyFrom->Enabled());
    copy->SetHelpContext(pCopyFrom->HelpContext());
    copy->SetTag(pCopyFrom->Tag());
    copy->SetVisible(pCopyFrom->Visible());
    copy->SetName(pCopyFrom->Name());
    copy->SetHint(pCopyFrom->Hint());
    copy->SetAutoCheck(pCopyFrom->AutoCheck());
    copy->SetCaption(pCopyFrom->Caption());
    CopyPicture(*pCopyFrom, *copy, pCopyMenuBitmap);
}

// ----- TKivMenuItem

TKivMenuItem::TKivMenuItem(const classlib::TMenuItem* pCopyFrom, bool pCopyMenuBitmap) : classlib::TMenuItem(nullptr)
{
    CopyMenuItemTo(pCopyFrom, this, pCopyMenuBitmap);
}

classlib::TBitmap& TKivMenuItem::Bitmap()
{
    if (!HasBitmap()) {
        classlib::TBitmap& bitmap = classlib::TMenuItem::Bitmap();
        bitmap.SetPixelFormat(classlib::pf32bit);
        return bitmap;
    }
    return classlib::TMenuItem::Bitmap();
}

void CopyMenuItems(classlib::TMenuItem& pSource, classlib::TMenuItem& pTarget, classlib::TMenuItem*& pAnchor)
{
    // Stays null unless the walk meets the anchor, so an anchor outside the tree, or the source
    // root itself, comes back as null.
    classlib::TMenuItem* anchorCopy = nullptr;
    CopySubItems(pSource, pTarget, pAnchor, anchorCopy);
    pAnchor = anchorCopy;
}

} // namespace navora
