/*
 * Maps shell actions to verbs and captions through one table indexed by the action's ordinal, and
 * builds command records on top of it. Text becomes an action by a linear search over captions and
 * verbs, and an action becomes text by direct indexing. A command keeps the string it was made
 * from beside the action found for it, so display and comparison with another command go by the
 * action, while the verb accessors prefer the string. Unknown actions have no row, so each path
 * deals with them before it indexes.
 */
#include "shell/Kiv.Shell.Types.Actions.h"

#include "classlib/Exceptions.h"
#include "platform/PathText.h"

#include <array>

namespace navora {

namespace {

struct ActionText {
    const wchar_t* verb;
    const wchar_t* caption;
};

// Indexed by TShellAction, saDefault to saGoUp.
constexpr std::array<ActionText, 17> kActionTexts{{
    {L"DEFAULT", L"&Open / Execute"},
    {L"OPEN", L"&Open"},
    {L"EXPLORE", L"&Open in File Explorer"},
    {L"COPY", L"&Copy"},
    {L"CUT", L"Cu&t"},
    {L"PASTE", L"&Paste"},
    {L"DELETE", L"&Delete"},
    {L"RENAME", L"&Rename"},
    {L"PROPERTIES", L"P&roperties"},
    {L"copypath", L"Cop&y as Path"},
    {L"PINTOHOME", L"Pin to &Quick Access"},
    {L"NewFolder", L"New Folder"},
    {L"cmd", L"Open &command prompt"},
    {L"DELETE", L"&Delete"},
    {L"unlock-bde", L"&Unlock drive"},
    {L"openas", L"Open wit&h..."},
    {L"GOUP", L"Go &Up"},
}};

// A member added before saUnknown without a row here stops the build. Only the count is checked:
// rows in the wrong order still compile and give actions each other's texts.
static_assert(kActionTexts.size() == static_cast<std::size_t>(TShellAction::saUnknown));

std::wstring WithoutAccelerators(std::wstring_view caption)
{
    std::wstring result;
    result.reserve(caption.size());
    for (wchar_t c : caption)
        if (c != L'&')
            result += c;
    return result;
}

// Whether `text` names the action through its caption (and not through its verb).
bool MatchesCaptionOnly(TShellAction action, std::wstring_view text)
{
    // Must come before the lookup: saUnknown is ordinal 17, one past the last row.
    if (action == TShellAction::saUnknown)
        return false;
    const ActionText& t = kActionTexts[static_cast<std::size_t>(action)];
    return !platform::EqualsOrdinalNoCase(text, t.verb) &&
           platform::EqualsOrdinalNoCase(text, WithoutAccelerators(t.caption));
}

} // namespace

std::wstring ShellActionVerb(TShellAction pAction)
{
    auto index = static_cast<std::size_t>(pAction);
    if (index >= kActionTexts.size())
        throw classlib::EInvalidOpException(L"It is not possible to deliver a string verb for saUnknown.");
    return kActionTexts[index].verb;
}

std::wstring ShellActionCaption(TShellAction pAction, bool pWithAccelerators)
{
    auto index = static_cast<std::size_t>(pAction);
    if (index >= kActionTexts.size())
        throw classlib::EInvalidOpException(L"No string for TShellAction " + std::to_wstring(index));
    std::wstring caption = kActionTexts[index].caption;
    return pWithAccelerators ? caption : WithoutAccelerators(caption);
}

bool TryStringToShellAction(std::wstring_view pText, TShellAction& pAction)
{
    // Rows are tried in order and the first match wins. "DELETE" stands at 6 and 13, so it gives
    // saDelete; text never leads to saDeleteNoUndo. Without a match pAction is left untouched.
    for (std::size_t i = 0; i < kActionTexts.size(); ++i) {
        if (platform::EqualsOrdinalNoCase(pText, WithoutAccelerators(kActionTexts[i].caption)) ||
            platform::EqualsOrdinalNoCase(pText, kActionTexts[i].verb)) {
            pAction = static_cast<TShellAction>(i);
            return true;
        }
    }
    return false;
}

TShellAction StringToShellAction(std::wstring_view pText)
{
    TShellAction action;
    // `action` has no value until the search succeeds, so a failure must leave here by the
    // exception.
    if (!TryStringToShellAction(pText, action))
        throw classlib::EInvalidCast(L"No TShellAction member could be found for: " + std::wstring(pText));
    return action;
}

TShellCommand TShellCommand::Create(TShellAction pCommand, const std::wstring& pDestination)
{
    TShellCommand result;
    result.fCommand = pCommand;
    // ShellActionVerb raises for saUnknown, hence the empty verb in that case.
    result.fVerb = pCommand == TShellAction::saUnknown ? std::wstring() : ShellActionVerb(pCommand);
    result.Destination = pDestination;
    result.OperationOptions = DefaultOperationOptions;
    if (pCommand == TShellAction::saDeleteNoUndo)
        result.OperationOptions.Exclude(TOperationOption::soAllowUndo);
    return result;
}

TShellCommand::TShellCommand(TShellAction pCommand) : TShellCommand(Create(pCommand)) {}

TShellCommand::TShellCommand(const std::wstring& pVerb) : fVerb(pVerb)
{
    // The string stays the verb, also when it is a caption ("Copy as Path"): ShellVerb maps it when the
    // command reaches a context menu.
    if (!TryStringToShellAction(pVerb, fCommand))
        fCommand = TShellAction::saUnknown;
}

// A null pointer counts as empty text, which matches no row and so gives saUnknown with an empty
// verb.
TShellCommand::TShellCommand(const wchar_t* pVerb) : TShellCommand(std::wstring(pVerb ? pVerb : L"")) {}

std::wstring TShellCommand::ToString(bool pWithAccelerators) const
{
    if (fCommand != TShellAction::saUnknown)
        return ShellActionCaption(fCommand, pWithAccelerators);
    std::wstring text = fVerb;
    for (wchar_t& c : text)
        if (c == L'_')
            c = L' ';
    return pWithAccelerators ? L"&" + text : text;
}

std::wstring TShellCommand::ToCommand() const
{
    if (!fVerb.empty() || fCommand == TShellAction::saUnknown)
        return fVerb;
    return ShellActionVerb(fCommand);
}

std::wstring TShellCommand::ShellVerb() const
{
    // Made from "Copy as Path", a command holds saCopyPath and answers "copypath" here, while
    // ToCommand still returns "Copy as Path". Made from "Copy", it already equals the verb "COPY"
    // apart from case and passes through as written.
    if (MatchesCaptionOnly(fCommand, fVerb))
        return ShellActionVerb(fCommand);
    return ToCommand();
}

bool TShellCommand::Equals(const TShellCommand& pCommand) const
{
    // Only the left side's action picks the comparison: a known action never equals a command
    // holding saUnknown, whatever its verb.
    if (fCommand == TShellAction::saUnknown)
        return platform::EqualsOrdinalNoCase(ToCommand(), pCommand.ToCommand());
    return fCommand == pCommand.fCommand;
}

bool TShellCommand::Equals(std::wstring_view pCommand) const
{
    return platform::EqualsOrdinalNoCase(ToCommand(), pCommand);
}

} // namespace navora
