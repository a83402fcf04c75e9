#pragma once
// Actions: one command with its caption, hint, state and handler, shared by the menu items (and other
// clients) that show it. A client takes the action's properties when it is linked and whenever they
// change; using the client runs the action. Before a menu opens, its items' actions are updated
// (OnUpdate), so a handler can enable or check them for the current state of the application.

#include "classlib/Classes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace classlib {

// A key with Shift, Ctrl and Alt bits (scShift, scCtrl, scAlt in Menus.h).
using TShortCut = std::uint16_t;

class TBasicAction;

// What a client linked to an action hears of it.
class IActionClient {
public:
    // The action's properties changed (also once when the client is linked).
    virtual void ActionChange(TBasicAction* Sender) = 0;

protected:
    ~IActionClient() = default;
};

class TBasicAction : public TComponent {
public:
    explicit TBasicAction(TComponent* AOwner);
    ~TBasicAction() override;

    // Runs OnExecute; false when there is none.
    virtual bool Execute();
    // Runs OnUpdate; false when there is none.
    virtual bool Update();

    // Clients register while they are linked (a client also asks FreeNotification to forget a freed action).
    void RegisterChanges(IActionClient* Client);
    void UnRegisterChanges(IActionClient* Client) noexcept;

    TNotifyEvent OnExecute;
    TNotifyEvent OnUpdate;

protected:
    // Tells every client.
    void Change();

private:
    std::vector<IActionClient*> fClients;
};

class TCustomAction : public TBasicAction {
public:
    explicit TCustomAction(TComponent* AOwner);

    const std::wstring& Caption() const noexcept { return fCaption; }
    void SetCaption(const std::wstring& Value);
    const std::wstring& Hint() const noexcept { return fHint; }
    void SetHint(const std::wstring& Value);
    bool Enabled() const noexcept { return fEnabled; }
    void SetEnabled(bool Value);
    bool Checked() const noexcept { return fChecked; }
    void SetChecked(bool Value);
    bool Visible() const noexcept { return fVisible; }
    void SetVisible(bool Value);
    // Executing toggles Checked first.
    bool AutoCheck() const noexcept { return fAutoCheck; }
    void SetAutoCheck(bool Value);
    int ImageIndex() const noexcept { return fImageIndex; }
    void SetImageIndex(int Value);
    TShortCut ShortCut() const noexcept { return fShortCut; }
    void SetShortCut(TShortCut Value);

    // Nothing while disabled; AutoCheck toggles; then OnExecute.
    bool Execute() override;

private:
    template <class T>
    void Set(T& Field, const T& Value)
    {
        if (Field == Value)
            return;
        Field = Value;
        Change();
    }
    std::wstring fCaption;
    std::wstring fHint;
    bool fEnabled = true;
    bool fChecked = false;
    bool fVisible = true;
    bool fAutoCheck = false;
    int fImageIndex = -1;
    TShortCut fShortCut = 0;
};

class TAction : public TCustomAction {
public:
    using TCustomAction::TCustomAction;
};

} // namespace classlib
