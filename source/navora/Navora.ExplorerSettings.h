#pragma once
// How the shell's own navigation pane is configured, as the current user's registry records it. A program (or
// a test) can put its own answer in place through TShellControlHelper::SetExplorerSettings.

#include <string>

namespace navora {

class TExplorerSettings {
public:
    virtual ~TExplorerSettings() = default;
    // Whether the navigation pane shows all folders: HKEY_CURRENT_USER
    // "Software\Microsoft\Windows\CurrentVersion\Explorer\Advanced\NavPaneShowAllFolders" equals 1.
    virtual bool ShellShowAllFolders() const;
    // Whether the folder class (a GUID in braces) is pinned to the navigation pane and not hidden by policy:
    // HKEY_CURRENT_USER "Software\Classes\CLSID\<class>\System.IsPinnedToNameSpaceTree" equals 1 and
    // "Software\Microsoft\Windows\CurrentVersion\Policies\NonEnum\<class>" does not.
    virtual bool ShellShowNamespace(const std::wstring& pFolderClassGuid) const;

    // The stateless instance that stands for this class.
    static const TExplorerSettings& Default();
};

// Stands for a settings class: a stateless object whose overrides answer the queries; null means
// TExplorerSettings itself.
using TExplorerSettingsClass = const TExplorerSettings*;

} // namespace navora
