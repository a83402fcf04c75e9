/*
 * Drives the conversions between shell actions, their verbs and captions, and TShellCommand, which
 * carries an action together with a verb text, options and a destination. A table of expected
 * texts covers the way from action to string; separate cases cover the way back, where letter case
 * is ignored and accelerator signs matter. The last tests send commands through COM objects that
 * record what reaches them, so the verb finally handed to a context menu can be checked too.
 */
#include "shell/Kiv.Shell.Types.h"

#include "classlib/Exceptions.h"
#include "platform/ComObject.h"
#include "shell/ContextMenuCommand.h"

#include <gtest/gtest.h>

using namespace navora;
using A = TShellAction;
using O = TOperationOption;

namespace {

struct ActionRow {
    A action;
    const wchar_t* verb;
    const wchar_t* caption;
};

// Verbs are compared exactly, so their mixed case matters. saDelete and saDeleteNoUndo have the
// same verb and caption, which is why a string alone cannot lead back to the second one.
const ActionRow kRows[] = {
    {A::saDefault, L"DEFAULT", L"&Open / Execute"},
    {A::saOpen, L"OPEN", L"&Open"},
    {A::saExplore, L"EXPLORE", L"&Open in File Explorer"},
    {A::saCopy, L"COPY", L"&Copy"},
    {A::saCut, L"CUT", L"Cu&t"},
    {A::saPaste, L"PASTE", L"&Paste"},
    {A::saDelete, L"DELETE", L"&Delete"},
    {A::saRename, L"RENAME", L"&Rename"},
    {A::saProperties, L"PROPERTIES", L"P&roperties"},
    {A::saCopyPath, L"copypath", L"Cop&y as Path"},
    {A::saPinToHome, L"PINTOHOME", L"Pin to &Quick Access"},
    {A::saCreateNewFolder, L"NewFolder", L"New Folder"},
    {A::saOpenCommandPrompt, L"cmd", L"Open &command prompt"},
    {A::saDeleteNoUndo, L"DELETE", L"&Delete"},
    {A::saBdeUnlock, L"unlock-bde", L"&Unlock drive"},
    {A::saOpenWith, L"openas", L"Open wit&h..."},
    {A::saGoUp, L"GOUP", L"Go &Up"},
};

// Runs f and returns the message of the exception it raises. E has to be named by the caller,
// while F is deduced. If nothing is raised, the failure is recorded and an empty string comes
// back; an exception of another type passes through and fails the test.
template <class E, class F>
std::wstring MessageOf(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    ADD_FAILURE() << "nothing raised";
    return {};
}

} // namespace

TEST(Actions, VerbsAndCaptionsFollowTheTable)
{
    for (const ActionRow& row : kRows) {
        EXPECT_EQ(ShellActionVerb(row.action), row.verb);
        EXPECT_EQ(ShellActionCaption(row.action), row.caption);
        TShellCommand command(row.action);
        EXPECT_EQ(command.ToCommand(), row.verb);
        // With true the caption keeps its accelerator sign; with false the sign is dropped, so
        // "Open wit&h..." becomes "Open with...".
        EXPECT_EQ(command.ToString(true), row.caption);
    }
    EXPECT_EQ(TShellCommand(A::saOpenWith).ToString(false), L"Open with...");
    EXPECT_EQ(TShellCommand(A::saCut).ToString(false), L"Cut");
}

TEST(Actions, UnknownHasNeitherVerbNorCaption)
{
    // Asking for the text of saUnknown raises an exception instead of giving an empty string, so
    // callers must rule that action out first.
    EXPECT_EQ(MessageOf<classlib::EInvalidOpException>([] { ShellActionVerb(A::saUnknown); }),
              L"It is not possible to deliver a string verb for saUnknown.");
    // The message shows the action by its number, so moving saUnknown within the enumeration
    // changes this text.
    EXPECT_EQ(MessageOf<classlib::EInvalidOpException>([] { ShellActionCaption(A::saUnknown); }),
              L"No string for TShellAction 17");
    EXPECT_EQ(MessageOf<classlib::EInvalidCast>([] { StringToShellAction(L"frobnicate"); }),
              L"No TShellAction member could be found for: frobnicate");
}

TEST(Actions, StringsFindTheFirstActionByCaptionOrVerb)
{
    // The whole text has to match: "Open" finds saOpen and not saDefault, whose caption only
    // begins with that word. "delete" fits two actions and gives saDelete. "go up" can match only
    // the caption, because the verb is written without a blank.
    struct Case {
        const wchar_t* text;
        A action;
    } cases[] = {
        {L"copy as path", A::saCopyPath}, {L"COPYPATH", A::saCopyPath}, {L"delete", A::saDelete},
        {L"Open", A::saOpen},             {L"open / execute", A::saDefault}, {L"Open with...", A::saOpenWith},
        {L"newfolder", A::saCreateNewFolder}, {L"go up", A::saGoUp},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringToShellAction(c.text), c.action) << classlib::ToUtf8(c.text);
    // The caption with its accelerator is not a caption "without &".
    TShellAction ignored;
    EXPECT_FALSE(TryStringToShellAction(L"Cop&y as Path", ignored));
}

TEST(Actions, CommandsFromStrings)
{
    // The string becomes the verb, also when it is the action's caption; it still compares equal to the
    // string it was made from and to the action.
    TShellCommand fromCaption(L"Copy as Path");
    EXPECT_EQ(fromCaption.fCommand, A::saCopyPath);
    EXPECT_EQ(fromCaption.fVerb, L"Copy as Path");
    EXPECT_EQ(fromCaption.ToCommand(), L"Copy as Path");
    EXPECT_TRUE(fromCaption == L"Copy as Path");
    EXPECT_TRUE(fromCaption == std::wstring(L"copy as path"));
    EXPECT_TRUE(fromCaption == A::saCopyPath);
    EXPECT_TRUE(fromCaption == TShellCommand(A::saCopyPath));
    EXPECT_EQ(fromCaption.OperationOptions, DefaultOperationOptions);
    // A caption is not a verb the shell knows: the shell gets the action's verb.
    EXPECT_EQ(fromCaption.ShellVerb(), L"copypath");
    // Matches the caption "New Folder" without regard to case, so the verb comes from the action.
    EXPECT_EQ(TShellCommand(L"new folder").ShellVerb(), L"NewFolder");
    // Already a verb, so it goes to the shell as it is.
    EXPECT_EQ(TShellCommand(L"openas").ShellVerb(), L"openas");
    // Fits no action, so the text itself is the verb and reaches the shell unchanged.
    EXPECT_EQ(TShellCommand(L"Windows.ModernShare").ShellVerb(), L"Windows.ModernShare");

    TShellCommand fromVerb(std::wstring(L"properties"));
    // The action is found although its own verb is in capitals; the command keeps the spelling it
    // was given.
    EXPECT_EQ(fromVerb.fCommand, A::saProperties);
    EXPECT_EQ(fromVerb.ToCommand(), L"properties");

    TShellCommand unknown(L"Windows.ModernShare");
    EXPECT_EQ(unknown.fCommand, A::saUnknown);
    EXPECT_EQ(unknown.ToCommand(), L"Windows.ModernShare");

    TShellCommand underscored(L"send_to_printer");
    // A command without a known action has no caption, so one is made from its text: underscores
    // become blanks and the accelerator goes in front. The text itself stays as it was, as the
    // conversion to a string below shows.
    EXPECT_EQ(underscored.ToString(true), L"&send to printer");
    EXPECT_EQ(underscored.ToString(false), L"send to printer");
    EXPECT_EQ(static_cast<std::wstring>(underscored), L"send_to_printer");
}

TEST(Actions, OptionsOfNewCommands)
{
    // 265 is 256 + 8 + 1, so three bits are set.
    EXPECT_EQ(DefaultOperationOptions.Bits(), 265u);
    EXPECT_TRUE(TShellCommand(A::saDelete).OperationOptions.Contains(O::soAllowUndo));
    // This action starts without the undo option but keeps the asynchronous one. Its verb is the
    // same as that of saDelete, so the difference in behaviour rests on the options.
    TShellCommand noUndo = TShellCommand::Create(A::saDeleteNoUndo, L"C:\\x");
    EXPECT_FALSE(noUndo.OperationOptions.Contains(O::soAllowUndo));
    EXPECT_TRUE(noUndo.OperationOptions.Contains(O::soAsync));
    EXPECT_EQ(noUndo.Destination, L"C:\\x");
    EXPECT_EQ(noUndo.ToCommand(), L"DELETE");
    // Building a command from saUnknown does not raise, unlike asking for its verb directly; the
    // verb is just left empty.
    EXPECT_TRUE(TShellCommand::Create(A::saUnknown).fVerb.empty());
    TShellCommand defaulted;
    EXPECT_EQ(defaulted.fCommand, A::saDefault);
    EXPECT_EQ(defaulted.ToCommand(), L"DEFAULT");
}

TEST(Actions, Comparisons)
{
    TShellCommand copy(A::saCopy);
    EXPECT_TRUE(copy == A::saCopy);
    EXPECT_TRUE(A::saCopy == copy);
    EXPECT_TRUE(copy != A::saCut);
    // A string compares equal if it names the same action, in either letter case.
    EXPECT_TRUE(copy == L"copy");
    EXPECT_TRUE(copy == std::wstring(L"Copy"));
    EXPECT_FALSE(copy == L"cut");
    EXPECT_TRUE(copy == TShellCommand(L"COPY"));
    // Known actions compare by action, whatever their verb texts.
    TShellCommand copyOtherVerb = copy;
    copyOtherVerb.fVerb = L"something";
    EXPECT_TRUE(copy.Equals(copyOtherVerb));
    // saDelete and saDeleteNoUndo share a verb but are different actions.
    EXPECT_FALSE(TShellCommand(A::saDelete) == TShellCommand(A::saDeleteNoUndo));
    // An unknown command compares by verb text, case-insensitively.
    EXPECT_TRUE(TShellCommand(L"ShareThis") == TShellCommand(L"sharethis"));
    EXPECT_FALSE(TShellCommand(L"ShareThis") == TShellCommand(L"other"));
    // Neither text names an action, so the texts themselves are compared, again without regard to
    // case.
    EXPECT_TRUE(TShellCommand(L"copy_x").Equals(std::wstring_view(L"COPY_X")));

    TShellActions clipboard{A::saCopy, A::saCut};
    EXPECT_TRUE(copy.In(clipboard));
    // The command made from "cut" is in the set by its action, not by its text.
    EXPECT_TRUE(InSet(TShellCommand(L"cut"), clipboard));
    EXPECT_FALSE(TShellCommand(A::saPaste).In(clipboard));
    EXPECT_EQ(static_cast<TShellAction>(copy), A::saCopy);
}

namespace {
// Keeps the verb text of the last command it was given, so the test can see what came through the
// interface.
struct Invokable : platform::ComObject<ICommandInvokable> {
    std::wstring last;
    void STDMETHODCALLTYPE InvokeCommand(const TShellCommand& pCommand) override { last = pCommand.ToCommand(); }
};
} // namespace

TEST(Actions, InterfacesCarryTheirIdentifiers)
{
    // COM finds an interface by this value alone, so a changed digit would cut off callers built
    // with the old one.
    EXPECT_EQ(__uuidof(ICommandInvokable),
              (GUID{0xF5E12043, 0x9E60, 0x4F69, {0x81, 0xCF, 0x85, 0x7C, 0xAA, 0x11, 0xA9, 0x76}}));
    EXPECT_EQ(__uuidof(IUICommandInvokable),
              (GUID{0xDA8D76D1, 0x6AA7, 0x4C35, {0x88, 0x1A, 0x6B, 0x6A, 0x0C, 0xC4, 0x32, 0x25}}));
    // Created as IUnknown, so the interface below has to be obtained by a query and not by a plain
    // conversion.
    auto object = platform::MakeCom<Invokable, IUnknown>();
    auto invokable = object.As<ICommandInvokable>();
    ASSERT_TRUE(invokable);
    // The action turns into a temporary TShellCommand on the way in; the object copies the text it
    // needs before that command is gone.
    invokable->InvokeCommand(A::saProperties);
    // The downcast is valid because the object was created as an Invokable above.
    EXPECT_EQ(static_cast<Invokable*>(invokable.Get())->last, L"PROPERTIES");
}

namespace {

// A context menu that records the verb it is asked to run.
struct VerbRecorder : platform::ComObject<IContextMenu> {
    // Points to a string of the test, which must outlive the menu object.
    std::wstring* fVerb;
    explicit VerbRecorder(std::wstring* verb) : fVerb(verb) {}
    HRESULT STDMETHODCALLTYPE QueryContextMenu(HMENU, UINT, UINT, UINT, UINT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE InvokeCommand(CMINVOKECOMMANDINFO* info) override
    {
        auto* ex = reinterpret_cast<CMINVOKECOMMANDINFOEX*>(info);
        // The order matters: the size shows that the structure is the longer one and has lpVerbW
        // at all, and the flag says that the wide fields are filled in. A small number in place of
        // a pointer is a command identifier, not text, and must not be read as a string. If a
        // check fails, the recorded verb stays as it was.
        if (info->cbSize >= sizeof(CMINVOKECOMMANDINFOEX) && (info->fMask & CMIC_MASK_UNICODE) && ex->lpVerbW &&
            !IS_INTRESOURCE(ex->lpVerbW))
            *fVerb = ex->lpVerbW;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCommandString(UINT_PTR, UINT, UINT*, CHAR*, UINT) override { return E_NOTIMPL; }
};

} // namespace

TEST(Actions, ACommandMadeFromACaptionRunsTheActionsVerb)
{
    std::wstring verb;
    auto menu = platform::MakeCom<VerbRecorder, IContextMenu>(&verb);
    // The caption leads to saOpenWith, whose verb "openas" must arrive, since a menu does not know
    // captions as verbs.
    RunContextMenuCommand(menu.Get(), TShellCommand(L"Open with..."), nullptr);
    EXPECT_EQ(verb, L"openas");
    // The string is shared by the three runs, but each expects a different verb, so text left over
    // from the run before cannot pass.
    RunContextMenuCommand(menu.Get(), TShellCommand(L"properties"), nullptr);
    EXPECT_EQ(verb, L"properties");
    RunContextMenuCommand(menu.Get(), TShellCommand(L"Windows.ModernShare"), nullptr);
    EXPECT_EQ(verb, L"Windows.ModernShare");
}
