#pragma once
// The vocabulary of actions that controls and programs apply to shell items: the actions with their verbs
// and captions, the operation options, the command record that carries one action to an item, and the
// interfaces of objects that carry commands out.

#include "classlib/Set.h"

#include <windows.h>
#include <unknwn.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace navora {

// The order of the members is part of the contract (ordinals appear in messages).
enum class TShellAction : std::uint8_t {
    saDefault,
    saOpen,
    saExplore,
    saCopy,
    saCut,
    saPaste,
    saDelete,
    saRename,
    saProperties,
    saCopyPath,
    saPinToHome,
    saCreateNewFolder,
    saOpenCommandPrompt,
    saDeleteNoUndo,
    saBdeUnlock,
    saOpenWith,
    saGoUp,
    saUnknown
};

using TShellActions = classlib::TSet<TShellAction>;

// The shell verb of an action ("OPEN", "copypath", ...). saUnknown has none: classlib::EInvalidOpException.
std::wstring ShellActionVerb(TShellAction pAction);
// The caption of an action ("&Open", "Cop&y as Path"); without accelerators the "&" are removed.
// saUnknown has none: classlib::EInvalidOpException "No string for TShellAction 17".
std::wstring ShellActionCaption(TShellAction pAction, bool pWithAccelerators = true);
// The first action from saDefault to saGoUp whose caption without "&" or whose verb equals `pText`
// (case-insensitive); false when none does.
bool TryStringToShellAction(std::wstring_view pText, TShellAction& pAction);
// As TryStringToShellAction; no match raises classlib::EInvalidCast.
TShellAction StringToShellAction(std::wstring_view pText);

enum class TOperationOption : std::uint8_t {
    soAllowUndo,
    soFilesOnly,
    soNoConfirmation,
    soNoConfirmMkDir,
    soNoErrorUI,
    soRenameCollision,
    soSilent,
    soSimpleProgress,
    soAsync,
    soKeepNewer
};

using TOperationOptions = classlib::TSet<TOperationOption>;

// The options of a new command (bit value 265).
inline constexpr TOperationOptions DefaultOperationOptions{
    TOperationOption::soAllowUndo, TOperationOption::soNoConfirmMkDir, TOperationOption::soAsync};

// One action for an item or a set of items: the action, its verb, an optional destination and the options.
struct TShellCommand {
    TShellAction fCommand = TShellAction::saDefault;
    // The verb; when empty the action's verb is meant.
    std::wstring fVerb;
    std::wstring Destination;
    TOperationOptions OperationOptions = DefaultOperationOptions;

    // The default command (saDefault, no destination, the default options).
    TShellCommand() = default;
    // The action with its verb (none for saUnknown), the destination and the default options; saDeleteNoUndo
    // leaves out soAllowUndo.
    static TShellCommand Create(TShellAction pCommand, const std::wstring& pDestination = {});

    // Conversions: from an action (as Create without destination) and from a verb or caption. A string that
    // names no action gives saUnknown with the string as its verb.
    TShellCommand(TShellAction pCommand);
    TShellCommand(const std::wstring& pVerb);
    TShellCommand(const wchar_t* pVerb);

    operator TShellAction() const noexcept { return fCommand; }
    // The verb.
    explicit operator std::wstring() const { return ToCommand(); }

    // The caption (without "&" when `pWithAccelerators` is false); for saUnknown the verb with "_" shown
    // as blanks, preceded by "&" when accelerators are asked for.
    std::wstring ToString(bool pWithAccelerators = true) const;
    // The verb: fVerb, or the action's verb when fVerb is empty (empty for saUnknown without verb).
    std::wstring ToCommand() const;
    // The verb to hand to the shell's context menus: the action's verb when the command was made from the
    // action's caption (which no menu knows as a verb), otherwise ToCommand().
    std::wstring ShellVerb() const;

    // By verb text (case-insensitive) when this command's action is saUnknown, otherwise by action.
    bool Equals(const TShellCommand& pCommand) const;
    // Whether the verb equals `pCommand` (case-insensitive).
    bool Equals(std::wstring_view pCommand) const;
    bool In(const TShellActions& pActions) const noexcept { return pActions.Contains(fCommand); }

    friend bool operator==(const TShellCommand& a, const TShellCommand& b) { return a.Equals(b); }
    friend bool operator==(const TShellCommand& a, TShellAction b) noexcept { return a.fCommand == b; }
    friend bool operator==(const TShellCommand& a, const std::wstring& b) { return a.Equals(std::wstring_view(b)); }
    friend bool operator==(const TShellCommand& a, const wchar_t* b) { return a.Equals(std::wstring_view(b ? b : L"")); }
};

// Membership of a command's action in a set of actions.
inline bool InSet(const TShellCommand& pCommand, const TShellActions& pActions) noexcept
{
    return pCommand.In(pActions);
}

// An object that carries out commands on the items it stands for (an item, a collection of items).
struct ICommandInvokable : public IUnknown {
    virtual void STDMETHODCALLTYPE InvokeCommand(const TShellCommand& pCommand) = 0;
};

// A control that carries out commands on its selected items.
struct IUICommandInvokable : public IUnknown {
    virtual bool STDMETHODCALLTYPE InvokeCommandOnSelected(const TShellCommand& pCommand) = 0;
    // How many items are selected.
    virtual int STDMETHODCALLTYPE GetSelectedCount() = 0;
    // Shows the context menu of the selection at the screen point and answers the chosen verb.
    virtual std::wstring STDMETHODCALLTYPE ShowContextMenu(POINT p) = 0;
};

} // namespace navora

__CRT_UUID_DECL(navora::ICommandInvokable, 0xF5E12043, 0x9E60, 0x4F69, 0x81, 0xCF, 0x85, 0x7C, 0xAA, 0x11, 0xA9, 0x76)
__CRT_UUID_DECL(navora::IUICommandInvokable, 0xDA8D76D1, 0x6AA7, 0x4C35, 0x88, 0x1A, 0x6B, 0x6A, 0x0C, 0xC4, 0x32, 0x25)
