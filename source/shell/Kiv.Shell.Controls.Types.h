#pragma once
// What the shell controls and the navigator hand to an application before a command runs: where the
// command comes from, the command with the items it is for, and the events that may veto it.

#include "classlib/Classes.h"
#include "shell/Kiv.Shell.Types.Actions.h"
#include "shell/Kiv.Shell.Types.Collection.h"

#include <functional>
#include <string>
#include <utility>

namespace navora {

enum class TCommandSource { Call, Keyboard, ContextMenu };

// A command about to run: `fItems` are the items it is for, always absolute; a handler sets `fCancel` to
// stop it.
struct TBeforeCommandEventArgs {
    TShellCommand fCommand;
    IItemIdListCollectionPtr fItems;
    TCommandSource fCommandSource = TCommandSource::Call;
    bool fCancel = false;

    TBeforeCommandEventArgs(TShellCommand pCommand, IItemIdListCollectionPtr pItems, TCommandSource pCommandSource)
        : fCommand(std::move(pCommand)), fItems(std::move(pItems)), fCommandSource(pCommandSource)
    {
    }
};

using TBeforeCommandFunc = std::function<void(TBeforeCommandEventArgs& pEventArgs)>;
using TOnBeforeCommand = std::function<void(classlib::TObject* Sender, TBeforeCommandEventArgs& pCommandArgs)>;
using TOnBeforeShellCommand = std::function<void(classlib::TObject* Sender, const std::wstring& Command,
                                                 const IItemIdListCollectionPtr& Items, bool& AllowExecute)>;

} // namespace navora
