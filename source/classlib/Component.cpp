// TComponent: ownership, names and removal notifications.
#include "classlib/Classes.h"

#include <windows.h>

#include "classlib/MainThread.h"
#include "platform/PathText.h"

#include <algorithm>
#include <cwctype>

namespace classlib {

namespace {

// Removes one entry and does nothing when the item is absent, so callers need not test for
// membership first.
void Erase(std::vector<TComponent*>& list, TComponent* item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end())
        list.erase(it);
}

} // namespace

bool IsValidIdent(std::wstring_view S)
{
    if (S.empty())
        return false;
    // The limit to codes below 128 keeps the answer independent of the locale: "Button1" passes,
    // "1Button" fails on its first character and "Größe" fails at the ö.
    auto letter = [](wchar_t c) { return c == L'_' || (c < 128 && std::iswalpha(c)); };
    if (!letter(S[0]))
        return false;
    return std::all_of(S.begin() + 1, S.end(), [&](wchar_t c) { return letter(c) || (c >= L'0' && c <= L'9'); });
}

TComponent::TComponent(TComponent* AOwner)
{
    if (AOwner) {
        // Created while its owner loads (a form building its components): it loads too.
        if (AOwner->fComponentState.Contains(csLoading))
            fComponentState.Include(csLoading);
        // This runs while only the TComponent part of the object exists, so a Notification handler
        // reached from here cannot yet see the derived class.
        AOwner->InsertComponent(this);
    }
}

TComponent::~TComponent()
{
    // Marks the whole owned tree before anything is torn down, so handlers called below can see
    // csDestroying.
    Destroying();
    // Tell everyone who asked that this component goes; they drop their references to it.
    while (!fFreeNotifies.empty()) {
        TComponent* other = fFreeNotifies.back();
        fFreeNotifies.pop_back();
        // The link is stored on both sides. Without this erase the other component would later
        // notify an object that is gone.
        Erase(other->fFreeNotifies, this);
        other->Notification(this, opRemove);
    }
    DestroyComponents();
    if (fOwner)
        fOwner->RemoveComponent(this);
    // Calls queued for this component (Queue with it as target) must not run on a destroyed object.
    RemoveQueuedEvents(this);
}

TComponent* TComponent::Components(int Index) const
{
    if (Index < 0 || Index >= ComponentCount())
        throw EListError(L"List index out of bounds (" + std::to_wstring(Index) + L")");
    return fComponents[static_cast<size_t>(Index)];
}

int TComponent::ComponentIndex() const
{
    if (!fOwner)
        return -1;
    auto& list = fOwner->fComponents;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TComponent* TComponent::FindComponent(const std::wstring& AName) const
{
    // Unnamed components hold an empty name, so searching for one would return whichever came
    // first.
    if (AName.empty())
        return nullptr;
    for (TComponent* c : fComponents)
        if (platform::EqualsOrdinalNoCase(c->fName, AName))
            return c;
    return nullptr;
}

void TComponent::SetName(const std::wstring& NewName)
{
    // The comparison is exact, so changing "edit1" to "Edit1" goes on; ValidateRename then sees
    // the same name without case and skips the duplicate search.
    if (fName == NewName)
        return;
    if (!NewName.empty() && !IsValidIdent(NewName))
        throw EComponentError(L"'" + NewName + L"' is not a valid component name");
    // Names are unique among the components of one owner, so the owner checks. fName is assigned
    // last, and a throw leaves the old name in place.
    if (fOwner)
        fOwner->ValidateRename(this, fName, NewName);
    else
        ValidateRename(nullptr, fName, NewName);
    fName = NewName;
}

void TComponent::ValidateRename(TComponent* AComponent, const std::wstring& CurName, const std::wstring& NewName)
{
    if (!AComponent || NewName.empty() || platform::EqualsOrdinalNoCase(CurName, NewName))
        return;
    TComponent* existing = FindComponent(NewName);
    if (existing && existing != AComponent)
        throw EComponentError(L"A component named " + NewName + L" already exists");
}

void TComponent::InsertComponent(TComponent* AComponent)
{
    if (!AComponent)
        throw EArgumentNilException(L"InsertComponent: no component");
    if (AComponent->fOwner == this)
        return;
    if (AComponent->fOwner)
        AComponent->fOwner->RemoveComponent(AComponent);
    // An empty current name makes the check run in full for a component that arrives with a name
    // already set.
    ValidateRename(AComponent, {}, AComponent->fName);
    Insert(AComponent);
    // The component is already in the list, so it receives its own opInsert along with its
    // siblings.
    Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent)
{
    if (!AComponent || AComponent->fOwner != this)
        return;
    // Sent before Remove, so the component and its siblings hear of it while the ownership still
    // stands.
    Notification(AComponent, opRemove);
    Remove(AComponent);
}

void TComponent::Insert(TComponent* AComponent)
{
    fComponents.push_back(AComponent);
    AComponent->fOwner = this;
}

void TComponent::Remove(TComponent* AComponent)
{
    Erase(fComponents, AComponent);
    AComponent->fOwner = nullptr;
}

void TComponent::DestroyComponents()
{
    while (!fComponents.empty()) {
        TComponent* instance = fComponents.back();
        // Detaching first leaves fOwner null, so the destructor does not call back into
        // RemoveComponent. The last component inserted goes first, and the list is read again on
        // every turn because a destructor may change it.
        Remove(instance);
        delete instance;
    }
}

void TComponent::Destroying()
{
    // Derived destructors call this early and ~TComponent calls it again; the flag ends the second
    // walk at once.
    if (fComponentState.Contains(csDestroying))
        return;
    fComponentState.Include(csDestroying);
    for (TComponent* c : fComponents)
        c->Destroying();
}

void TComponent::FreeNotification(TComponent* AComponent)
{
    if (!AComponent || AComponent == this)
        return;
    // Both lists are kept free of duplicates, which is why a single Erase on each side is enough
    // to undo the link.
    if (std::find(fFreeNotifies.begin(), fFreeNotifies.end(), AComponent) == fFreeNotifies.end())
        fFreeNotifies.push_back(AComponent);
    if (std::find(AComponent->fFreeNotifies.begin(), AComponent->fFreeNotifies.end(), this) ==
        AComponent->fFreeNotifies.end())
        AComponent->fFreeNotifies.push_back(this);
    fComponentState.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent)
{
    if (!AComponent)
        return;
    RemoveNotification(AComponent);
    AComponent->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* AComponent)
{
    Erase(fFreeNotifies, AComponent);
    if (fFreeNotifies.empty())
        fComponentState.Exclude(csFreeNotification);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && AComponent)
        RemoveFreeNotification(AComponent);
    // Owned components hear about their siblings. A copy: a handler may add or remove components.
    std::vector<TComponent*> owned = fComponents;
    // Each pointer is looked up in the live list before it is used, since an earlier handler may
    // have deleted that component.
    for (auto it = owned.rbegin(); it != owned.rend(); ++it)
        if (std::find(fComponents.begin(), fComponents.end(), *it) != fComponents.end())
            (*it)->Notification(AComponent, Operation);
}

void TComponent::BeginLoading()
{
    fComponentState.Include(csLoading);
    for (TComponent* c : fComponents)
        c->BeginLoading();
}

void TComponent::EndLoading()
{
    std::vector<TComponent*> owned = fComponents;
    // Owned components finish first, so an owner's Loaded runs after theirs. One that is not
    // marked csLoading is skipped together with everything it owns.
    for (TComponent* c : owned)
        if (std::find(fComponents.begin(), fComponents.end(), c) != fComponents.end() &&
            c->fComponentState.Contains(csLoading))
            c->EndLoading();
    if (fComponentState.Contains(csLoading))
        Loaded();
}

void TComponent::Loaded()
{
    // Clearing the flag here keeps a later EndLoading from calling Loaded again.
    fComponentState.Exclude(csLoading);
}

} // namespace classlib
