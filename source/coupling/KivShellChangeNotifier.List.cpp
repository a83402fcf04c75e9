/*
 * Turns edits of the path list into registrations on the owning notifier, except inside an update,
 * when the list is only being refilled from those registrations.
 */
#include "coupling/KivShellChangeNotifier.h"

#include "shell/KivItemIdList.h"

namespace navora {

TKivShellChangeNotifierList::TKivShellChangeNotifierList(TKivShellChangeNotifier* pOwner) : fOwner(pOwner) {}

void TKivShellChangeNotifierList::DoAdd(const std::wstring& pPath, int pIndex)
{
    TKivPathList::DoAdd(pPath, pIndex);
    // Inside BeginUpdate/EndUpdate the owner fills the list from its registrations.
    if (UpdateCount() > 0)
        return;
    IItemIdListPtr item = TKivItemIdList::Create(pPath);
    fOwner->AddItemIdList(item.Get(), pPath.empty() ? true : fOwner->Recursive(), fOwner->EventFilter());
}

void TKivShellChangeNotifierList::DoRemove(const std::wstring& pPath, int pIndex)
{
    TKivPathList::DoRemove(pPath, pIndex);
    if (UpdateCount() > 0)
        return;
    fOwner->RemovePath(pPath);
}

void TKivShellChangeNotifierList::Assign(const TKivPathList& pValue)
{
    WithinUpdate([&] { Clear(); });
    // The paths go to the owner, not into this list: each new registration marks the list stale,
    // and the next Directories() call refills it.
    for (int i = 0; i < pValue.Count(); ++i)
        fOwner->AddPath(pValue.Get(i));
}

} // namespace navora
