/*
 * Keeps the clients of an action in step with its properties. The setters go through Set, which
 * calls Change only when a value differs, and Change passes the action to the registered clients.
 * Clients are held as plain pointers, so one must unregister before it is destroyed.
 */
#include "classlib/ActnList.h"

#include <algorithm>

namespace classlib {

TBasicAction::TBasicAction(TComponent* AOwner) : TComponent(AOwner) {}

// Linked clients asked FreeNotification: they forget the action in their Notification, without calling it.
TBasicAction::~TBasicAction() = default;

bool TBasicAction::Execute()
{
    if (!OnExecute)
        return false;
    OnExecute(this);
    return true;
}

bool TBasicAction::Update()
{
    if (!OnUpdate)
        return false;
    OnUpdate(this);
    return true;
}

void TBasicAction::RegisterChanges(IActionClient* Client)
{
    // A client registered twice is kept once, so it hears each change once.
    if (std::find(fClients.begin(), fClients.end(), Client) == fClients.end())
        fClients.push_back(Client);
}

void TBasicAction::UnRegisterChanges(IActionClient* Client) noexcept
{
    fClients.erase(std::remove(fClients.begin(), fClients.end(), Client), fClients.end());
}

void TBasicAction::Change()
{
    // A client may unlink itself while it hears of the change.
    std::vector<IActionClient*> clients = fClients;
    // The copy keeps the loop valid, and the look-up in the live list skips clients that are gone:
    // if A unlinks B while hearing of the change, B is still in the copy but is not called.
    for (IActionClient* client : clients)
        if (std::find(fClients.begin(), fClients.end(), client) != fClients.end())
            client->ActionChange(this);
}

TCustomAction::TCustomAction(TComponent* AOwner) : TBasicAction(AOwner) {}

void TCustomAction::SetCaption(const std::wstring& Value)
{
    Set(fCaption, Value);
}
void TCustomAction::SetHint(const std::wstring& Value)
{
    Set(fHint, Value);
}
void TCustomAction::SetEnabled(bool Value)
{
    Set(fEnabled, Value);
}
void TCustomAction::SetChecked(bool Value)
{
    Set(fChecked, Value);
}
void TCustomAction::SetVisible(bool Value)
{
    Set(fVisible, Value);
}
void TCustomAction::SetAutoCheck(bool Value)
{
    Set(fAutoCheck, Value);
}
void TCustomAction::SetImageIndex(int Value)
{
    Set(fImageIndex, Value);
}
void TCustomAction::SetShortCut(TShortCut Value)
{
    Set(fShortCut, Value);
}

bool TCustomAction::Execute()
{
    if (!fEnabled)
        return false;
    // Toggling before the handler runs lets OnExecute see the new state, and the toggle stays even
    // when no handler exists and the result is false.
    if (fAutoCheck)
        SetChecked(!fChecked);
    return TBasicAction::Execute();
}

} // namespace classlib
