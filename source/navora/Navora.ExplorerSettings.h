#pragma once
// How the shell's own navigation pane is configured, as the current user's registry records it. A program (or
// a test) can put its own answer in place through TShellControlHelper::SetExplorerSettings.

namespace navora {

class TExplorerSettings {
public:
    virtual ~TExplorerSettings() = default;
    // Whether the navigation pane shows all folders: HKEY_CURRENT_USER
    // "Software\Microsoft\Windows\CurrentVersion\Explorer\Advanced\NavPaneShowAllFolders" equals 1.
    virtual bool ShellShowAllFolders() const;

    // The stateless instance that stands for this class.
    static const TExplorerSettings& Default();
};

// Stands for a settings class: a stateless object whose overrides answer the queries; null means
// TExplorerSettings itself.
using TExplorerSettingsClass = const TExplorerSettings*;

} // namespace navora
