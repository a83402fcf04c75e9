// TKivBaseShellListView: finding a row by its caption (the incremental search of the typed start of a name
// goes through it). A row gets its caption when it is first painted, so the search names the rows it passes
// that were never shown.
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"

#include "platform/PathText.h"

#include <algorithm>

namespace navora {

void TKivBaseShellListView::LoadCaption(TKivCheckableListItem* pItem) const
{
    if (!pItem || pItem->IsCaptionSet())
        return;
    auto* self = const_cast<TKivBaseShellListView*>(this);
    std::wstring name = self->ItemDisplayName(pItem);
    if (name.empty())
        return;
    self->GetItemName(pItem, name);
    pItem->SetCaption(name);
}

classlib::TListItem* TKivBaseShellListView::FindCaption(int StartIndex, const std::wstring& Value, bool Partial,
                                                        bool Inclusive, bool Wrap) const
{
    const classlib::TListItems& items = Items();
    const int count = items.Count();
    auto matches = [&](int pIndex) {
        classlib::TListItem* item = items.Item(pIndex);
        LoadCaption(dynamic_cast<TKivCheckableListItem*>(item));
        return Partial ? platform::StartsWithOrdinalNoCase(item->Caption(), Value)
                       : platform::EqualsOrdinalNoCase(item->Caption(), Value);
    };
    const int first = Inclusive ? std::max(StartIndex, 0) : StartIndex + 1;
    for (int i = std::max(first, 0); i < count; ++i)
        if (matches(i))
            return items.Item(i);
    if (Wrap)
        for (int i = 0; i < std::min(first, count); ++i)
            if (matches(i))
                return items.Item(i);
    return nullptr;
}

} // namespace navora
