#pragma once
// Helpers the shell controls share: the texts of column values, pixel scaling, registry values and the
// shell's navigation-pane settings.

#include "navora/Navora.ExplorerSettings.h"
#include "platform/ComPtr.h"
#include "platform/Variant.h"
#include "shell/Kiv.Shell.Types.Columns.h"

#include <objidl.h>
#include <oaidl.h>
#include <windows.h>

#include <string>

namespace classlib {
class TStrings;
}

namespace navora {

class TShellControlHelper {
public:
    // The text of a column value: empty for empty or null; the time columns (WriteTime, CreateTime,
    // AccessTime, ItemDate; local time) as date and time in the user's format; others as the column's
    // property description formats them. A value that cannot be converted gives the empty text.
    static std::wstring VariantToString(const VARIANT& pVariant, const TShellColumnId& pColumnId);
    // False for null, empty, a numeric 0 or an empty string; else true.
    static bool VarNotNull(const VARIANT& pValue);
    // Pixels at 96 dots per inch scaled to the screen's resolution; never less than `pPixels`.
    static int ScaledPixels(int pPixels);

    // The value at `pRegistryPath` (key path, then the value name as its last component) under the root, read
    // from the 64-bit view: null when the key or value is missing, the text of a string value, the integer of
    // a 32-bit value, and an empty (unassigned) variant for other kinds. An empty path raises
    // classlib::EArgumentException.
    static platform::OwnedVariant GetRegistryValue(const std::wstring& pRegistryPath, HKEY pRegistryRootKey);

    // Replaces the class that ShellShowAllFolders asks (null: TExplorerSettings).
    static void SetExplorerSettings(TExplorerSettingsClass lExplorerSettings);
    // Navigation-pane settings of the current user; a missing value counts as the shell's default.
    static bool ShellShowAllFolders();
    static bool ShellExpandToCurrentFolder();
    static bool ShellShowFavorites();
    static bool ShellShowLibraries();
    // Whether the folder class (a GUID in braces) is pinned to the navigation pane and not hidden by policy;
    // false before Windows 10.
    static bool ShellShowNamespace(const std::wstring& pFolderClassGuid);
    static bool ShellShowOneDrive();

    // Gives files of the extension ("txt" or ".txt") the icon of pIconFile (at pIconIndex unless negative) for
    // the current user, under the extension's program identifier when it has one; returns the extension's
    // small icon index, or -1 when the keys cannot be written or a name would leave its key.
    static int AssociateIconWithExtension(const std::wstring& pFileExtension, const std::wstring& pIconFile,
                                          int pIconIndex);

    // The shell's data object of the paths (an item collection's); nil when it cannot be made.
    static platform::ComPtr<IDataObject> GetDataObjectForMultiFiles(const classlib::TStrings& pFiles);
};

} // namespace navora
