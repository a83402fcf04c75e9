// The shell state of the current user: the one place that reads SHGetSetSettings.
#include "shell/Shell_Win32.h"

#include <atomic>

namespace navora {

namespace {

std::atomic<TShellStateReader> gShellStateReader{nullptr};

} // namespace

SHELLSTATEW ShellState(DWORD pMask)
{
    SHELLSTATEW state{};
    if (TShellStateReader reader = gShellStateReader.load()) {
        reader(state, pMask);
        return state;
    }
    if (auto getSetSettings = ShellEntryPoints().SHGetSetSettings)
        getSetSettings(&state, pMask, FALSE);
    return state;
}

TShellStateReader SetShellStateReader(TShellStateReader pReader)
{
    return gShellStateReader.exchange(pReader);
}

bool ShellShowsExtensions()
{
    return ShellState(SSF_SHOWEXTENSIONS).fShowExtensions != 0;
}

} // namespace navora
