#pragma once
// What the shell controls and the navigator hand to an application before a command runs: where the
// command comes from, the command with the items it is for, and the events that may veto it.

#include "classlib/Classes.h"
#include "classlib/Set.h"
#include "shell/Kiv.Shell.Types.Actions.h"
#include "shell/Kiv.Shell.Types.Collection.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace navora {

enum class TCommandSource { Call, Keyboard, ContextMenu };

// Before and after a control sorts its items (the shell list view and the shell tree share it).
enum TSortStage : std::uint8_t { ssBeforeSort, ssAfterSort };
using TOnSort = std::function<void(classlib::TObject* Sender, TSortStage pSortStage)>;

// The check state of an item: ssGrayed is partially checked (something below it is selected).
enum class TKivSelectionState { ssUnused, ssDisabled, ssChecked, ssUnChecked, ssGrayed };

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

// What a list or tree did with files, as its OnOperation event reports it.
enum TKivShellOperation : std::uint8_t { sopCopy, sopMove, sopDrag, sopDrop, sopCut, sopPaste, sopDelete, sopRemove,
                                         sopAdd, sopRename };
using TKivShellOperations = classlib::TSet<TKivShellOperation>;
// `Files` are full paths; `Destination` is the target folder's path, empty where the operation has none.
using TOnOperation = std::function<void(classlib::TObject* Sender, TKivShellOperations Operation,
                                        const classlib::TStrings& Files, const std::wstring& Destination)>;

} // namespace navora
