#include "classlib/StyleHooks.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace classlib {

namespace {

struct Registration {
    std::type_index controlClass;
    std::function<bool(const TWinControl*)> matches;
    TStyleHookFactory factory;
};

// Registered at start-up, read when windows are made: one lock is plenty.
struct Registry {
    std::mutex lock;
    std::vector<Registration> entries;
};

Registry& Hooks()
{
    static Registry* registry = new Registry; // controls may still be made during static destruction
    return *registry;
}

// The registration for a control: its own class, else the last registered class it derives from.
const Registration* Find(const std::vector<Registration>& Entries, const TWinControl* Control)
{
    for (const Registration& r : Entries)
        if (r.controlClass == std::type_index(typeid(*Control)))
            return &r;
    for (auto it = Entries.rbegin(); it != Entries.rend(); ++it)
        if (it->matches(Control))
            return &*it;
    return nullptr;
}

} // namespace

TStyleHook::TStyleHook(TWinControl* AControl) : fControl(AControl)
{
    fOldProc = fControl->WindowProc;
    fControl->WindowProc = [this](TMessage& Message) {
        bool handled = false;
        WndProc(Message, handled);
        if (!handled)
            CallDefaultProc(Message);
    };
}

TStyleHook::~TStyleHook()
{
    fControl->WindowProc = fOldProc;
}

void TStyleHook::WndProc(TMessage&, bool&) {}

void TStyleHook::CallDefaultProc(TMessage& Message)
{
    if (fOldProc)
        fOldProc(Message);
}

namespace {

void Remove(std::vector<Registration>& Entries, std::type_index ControlClass)
{
    Entries.erase(std::remove_if(Entries.begin(), Entries.end(),
                                 [&](const Registration& Entry) { return Entry.controlClass == ControlClass; }),
                  Entries.end());
}

} // namespace

void TStyleEngine::Register(std::type_index ControlClass, std::function<bool(const TWinControl*)> Matches,
                            TStyleHookFactory Factory)
{
    Registry& hooks = Hooks();
    std::lock_guard<std::mutex> guard(hooks.lock);
    Remove(hooks.entries, ControlClass);
    hooks.entries.push_back({ControlClass, std::move(Matches), std::move(Factory)});
}

void TStyleEngine::UnRegister(std::type_index ControlClass)
{
    Registry& hooks = Hooks();
    std::lock_guard<std::mutex> guard(hooks.lock);
    Remove(hooks.entries, ControlClass);
}

bool TStyleEngine::HasStyleHook(const TWinControl* Control)
{
    Registry& hooks = Hooks();
    std::lock_guard<std::mutex> guard(hooks.lock);
    return Control && Find(hooks.entries, Control) != nullptr;
}

TStyleHook* TStyleEngine::HookControl(TWinControl* Control)
{
    if (!Control)
        return nullptr;
    TStyleHookFactory factory;
    {
        Registry& hooks = Hooks();
        std::lock_guard<std::mutex> guard(hooks.lock);
        if (const Registration* r = Find(hooks.entries, Control))
            factory = r->factory;
    }
    Control->fStyleHook.reset(); // the old hook gives the window procedure back first
    if (!factory)
        return nullptr;
    Control->fStyleHook = factory(Control);
    return Control->fStyleHook.get();
}

} // namespace classlib
