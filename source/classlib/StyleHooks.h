#pragma once
// Style hooks: while a custom style is active, a control's hook sees its window messages before the control
// and paints what the style changes (a header's sort arrows, a border). Units register a hook class for a
// control class once at start-up; a control whose window is made under a custom style gets the hook of its
// class (its own class first, else the class registered last that it derives from). Under the system style
// no hook is attached and controls paint as the platform does.

#include "classlib/Controls.h"

#include <functional>
#include <memory>
#include <typeindex>

namespace classlib {

class TStyleHook {
public:
    explicit TStyleHook(TWinControl* AControl);
    virtual ~TStyleHook();
    TStyleHook(const TStyleHook&) = delete;
    TStyleHook& operator=(const TStyleHook&) = delete;

    TWinControl* Control() const noexcept { return fControl; }

protected:
    // Sees each message before the control; setting Handled keeps it from the control. The base passes
    // everything on.
    virtual void WndProc(TMessage& Message, bool& Handled);
    // Lets the control handle Message now (a hook that draws over what the control drew).
    void CallDefaultProc(TMessage& Message);

private:
    TWinControl* fControl;
    TWndMethod fOldProc;
};

using TStyleHookFactory = std::function<std::unique_ptr<TStyleHook>(TWinControl* Control)>;

class TStyleEngine {
public:
    template <class TControlClass, class THook>
    static void RegisterStyleHook()
    {
        Register(
            typeid(TControlClass),
            [](const TWinControl* Control) { return dynamic_cast<const TControlClass*>(Control) != nullptr; },
            [](TWinControl* Control) { return std::make_unique<THook>(Control); });
    }
    template <class TControlClass>
    static void UnRegisterStyleHook()
    {
        UnRegister(typeid(TControlClass));
    }
    // Whether a hook is registered for the control's class or a class it derives from.
    static bool HasStyleHook(const TWinControl* Control);
    // Gives the control the hook registered for it (replacing one it had) and returns it; null when no
    // hook is registered for it. Controls call it when their window is made under a custom style.
    static TStyleHook* HookControl(TWinControl* Control);

private:
    static void Register(std::type_index ControlClass, std::function<bool(const TWinControl*)> Matches,
                         TStyleHookFactory Factory);
    static void UnRegister(std::type_index ControlClass);
};

} // namespace classlib
