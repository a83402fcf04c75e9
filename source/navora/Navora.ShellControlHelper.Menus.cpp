// The copy of an application's popup menu into which the navigator merges the shell's context menu.
#include "navora/Navora.ShellControlHelper.h"

#include "classlib/Menus.h"
#include "classlib/Themes.h"
#include "navora/Navora.MenuItemCopy.h"

namespace navora {

std::unique_ptr<classlib::TPopupMenu> TShellControlHelper::ClonePopupMenu(classlib::TPopupMenu* pPopupMenu,
                                                                         classlib::TMenuItem*& pMenuAnchor)
{
    auto clone = std::make_unique<classlib::TPopupMenu>(nullptr);
    if (!pPopupMenu) {
        pMenuAnchor = nullptr;
        return clone;
    }
    // The application fills or adjusts its menu when it pops up.
    if (pPopupMenu->OnPopup)
        pPopupMenu->OnPopup(pPopupMenu);
    clone->SetPopupComponent(pPopupMenu->PopupComponent());
    clone->SetOwnerDraw(pPopupMenu->OwnerDraw());
    // Under the system style the copies carry their pictures themselves (see CopyMenuItems).
    if (!classlib::StyleServices().IsSystemStyle())
        clone->SetImages(pPopupMenu->Images());
    CopyMenuItems(pPopupMenu->Items(), clone->Items(), pMenuAnchor);
    return clone;
}

} // namespace navora
