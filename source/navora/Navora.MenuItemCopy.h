#pragma once
// Copies of menu items for the menus the navigator merges with the shell's context menu: the item's
// properties and events, its picture, and its sub-items.

#include "classlib/Menus.h"

#include <memory>

namespace navora {

// A menu item that carries an application item's picture into the native menu: a copy of another item with
// its bitmap.
class TKivMenuItem : public classlib::TMenuItem {
public:
    // The copy described at CopyMenuItem; a null source is an assertion failure ("Assertion failure").
    TKivMenuItem(const classlib::TMenuItem* pCopyFrom, bool pCopyMenuBitmap);
    // The picture; an empty 32-bit bitmap when there is none yet. SetBitmap copies a picture.
    classlib::TBitmap& Bitmap();
};

// Copies the source's properties, events and picture (see CopyMenuItem) into `pCopy`.
void CopyMenuItemTo(const classlib::TMenuItem* pCopyFrom, classlib::TMenuItem* pCopy, bool pCopyMenuBitmap);

// A new item (a TKivMenuItem without owner) with the source's shortcut, events, break, check, default, enabled, group,
// help context, radio, tag, visibility, name, hint and caption. Its picture: without `pCopyMenuBitmap` the
// source's bitmap and image index; with it (the copy will have no image list) the source's bitmap, else
// the source's image-list image as a bitmap, else, for an owner-drawn item measured by the application, an
// empty 16 × 16 32-bit bitmap. A null source is an assertion failure.
std::unique_ptr<classlib::TMenuItem> CopyMenuItem(const classlib::TMenuItem* pCopyFrom, bool pCopyMenuBitmap);

// Appends copies of the sub-items of `pSource` to `pTarget`, recursively; items with sub-items take the
// source menu's images for them. `pAnchor` is replaced by its copy, or by null when it is not among the
// source's items.
void CopyMenuItems(classlib::TMenuItem& pSource, classlib::TMenuItem& pTarget, classlib::TMenuItem*& pAnchor);

} // namespace navora
