#pragma once
// Helpers the shell controls share: the texts of column values, pixel scaling, registry values and the
// shell's navigation-pane settings, explorer styling, names, renames, commands and the rule that decides
// whether a folder is enumerated in the background.

#include "navora/Navora.ExplorerSettings.h"
#include "platform/ComPtr.h"
#include "platform/Variant.h"
#include "shell/Kiv.Shell.Types.Columns.h"
// Control helpers
#include "classlib/Set.h"
#include "classlib/Types.h"
#include "platform/ComPtr.h"
#include "shell/Kiv.Shell.Controls.Types.h"

#include <objidl.h>
#include <oaidl.h>
#include <shobjidl.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace classlib {
class TControl;
class TCustomListView;
class TCustomTreeView;
class TFont;
class TMenuItem;
class TPopupMenu;
class TTreeNode;
} // namespace classlib

namespace classlib {
class TStrings;
}

namespace navora {

// ----- Control helpers: types
struct ICancellationIndicator;
enum class TKivFileNameFormat;

enum class TKivShellAutoCompleteOption { acoFileSystem, acoFolderOnly, acoURL, acoVirtualNameSpace };
using TKivShellAutoCompleteOptions = classlib::TSet<TKivShellAutoCompleteOption>;

// Implemented by the controls that show shell names (the shell list and the shell tree): how they treat
// file extensions. Other controls count as TKivFileNameFormat::Auto.
class TKivFileNameFormatSource {
public:
    virtual TKivFileNameFormat FileNameFormat() const = 0;

protected:
    ~TKivFileNameFormatSource() = default;
};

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

    // Replaces the class that ShellShowAllFolders and ShellShowNamespace ask (null: TExplorerSettings).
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

    // ----- Control helpers (Navora.ShellControlHelper.Controls.cpp, .Commands.cpp, .Menus.cpp)
    // Switches the shell's autocompletion of the edit window on with the sources named (with the Tab key
    // choosing), or off for no options; true when the shell accepted it.
    static bool EnableAutoComplete(HWND pEditHandle, TKivShellAutoCompleteOptions pOptions);
    // The file names of the clipboard's CF_HDROP data in order; empty without such data. The block is read
    // only within its real size.
    static std::vector<std::wstring> GetFilenamesFromClipboard();
    // The name a control shows for an item. Without shell names: its Name, else its in-folder name. With
    // them: the in-folder name for Auto and for folders that are not files, else the address-bar name,
    // without extension for ExcludeExtensions. A nil (or, with shell names, invalid) item raises
    // classlib::EArgumentException "pItemIdList is nil or invalid".
    static std::wstring GetDisplayName(IItemIdList* pItemIdList, TKivFileNameFormat pFileNameFormat, bool pShellNames);
    // The font becomes the screen's icon font; for a control scaled to its form's monitor resolution.
    static void ApplyExplorerFont(classlib::TFont& Font);
    static void ApplyExplorerFont(classlib::TControl* pControl);
    // The explorer look: row selection, double buffering and the "explorer" theme; pRevoke resets the theme.
    static void ApplyExplorerStyle(classlib::TCustomListView* pListView, bool pRevoke = false);
    // The explorer look of a tree: the "explorer" theme ("darkmode_explorer" on a dark background where the
    // system has dark mode), fading expand buttons, no lines, root lines, row selection and the explorer's
    // item height; pRevoke resets the theme only.
    static void ApplyExplorerStyle(classlib::TCustomTreeView* pTreeView, bool pRevoke = false);
    // The theme ApplyExplorerStyle gives the tree.
    static std::wstring ExplorerThemeName(classlib::TCustomTreeView* pTreeView);
    static void SetTreeNodeHeight(classlib::TCustomTreeView* pTreeView, int pNodeHeight, bool pScale);
    // Sets the node's integral height (in item heights) while the node has its item in the control.
    static void SetNodeIntegralHeight(classlib::TTreeNode* pTreeNode, int pIntegralHeight);
    // The main form's window, else the application's window, else null.
    static HWND GetOwningWindowHandle();
    // The shell's drag-image helper initialised for the data object (drop-description text allowed); null
    // when the system cannot give one or cannot initialise it: the drag then runs without an image.
    static platform::ComPtr<IDragSourceHelper> CreateDragHelper(IDataObject* pForDataObject);
    // The letters of the attributes set, in the order RHSDACLOI; empty for INVALID_FILE_ATTRIBUTES.
    static std::wstring AttributesToString(DWORD pAttributes);
    // The name a rename in the control should give: the old extension is kept when the control hides
    // extensions and the new name has none, and a shortcut keeps ".lnk".
    static std::wstring PrepareForRename(const std::wstring& pOldName, const std::wstring& pNewName,
                                         classlib::TControl* pControl);
    // Whether the control shows file extensions: by its file-name format, Auto as the shell does.
    static bool ControlShowsExtensions(classlib::TControl* pControl);
    // Whether the shell shows info tips, and whether a single click opens an item.
    static bool ShellShowInfoTip();
    static bool ShellSingleClickActivate();
    // The size of the text in the control's font, measured on the control's window or else on the screen.
    static classlib::TSize GetTextExtent(const std::wstring& pText, classlib::TControl* pControl);
    static int GetTextWidth(const std::wstring& pText, classlib::TControl* pControl);
    // Asks the callback whether a command may run on the items (relative items of a collection with a
    // base folder are made absolute first); true without a callback or when it did not cancel.
    static bool DoBeforeShellCommand(const TBeforeCommandFunc& pBeforeCommand, const std::wstring& pCommand,
                                     IItemIdList* pItemIdList, TCommandSource pSource);
    static bool DoBeforeShellCommand(const TBeforeCommandFunc& pBeforeCommand, const TShellCommand& pCommand,
                                     IItemIdList* pItemIdList, TCommandSource pSource);
    static bool DoBeforeShellCommand(const TBeforeCommandFunc& pBeforeCommand, const std::wstring& pCommand,
                                     IItemIdListCollection* pItems, TCommandSource pSource);
    static bool DoBeforeShellCommand(const TBeforeCommandFunc& pBeforeCommand, const TShellCommand& pCommand,
                                     IItemIdListCollection* pItems, TCommandSource pSource);
    // A new popup menu with copies of the source menu's items (its OnPopup fires first); `pMenuAnchor`, an
    // item of the source, is replaced by its copy (null when it is not among them). A null source gives
    // an empty menu.
    static std::unique_ptr<classlib::TPopupMenu> ClonePopupMenu(classlib::TPopupMenu* pPopupMenu,
                                                               classlib::TMenuItem*& pMenuAnchor);
    // Opens the folder and reads its first item (log-on and error dialogs shown when interactive):
    // S_OK, or 3 when the shell refused.
    static HRESULT Authenticate(const std::wstring& pPath, bool pInteractive);
    // Whether a folder should be enumerated in the background: search folders and slow network folders
    // always; fast folders never; other slow folders when a probe of up to 101 items takes 10 ms or more
    // per item, or does not finish within 1000 ms.
    static bool ShouldEnumerateAsync(IItemIdList* pFolderIdList, ICancellationIndicator* pCancellationToken);
};

} // namespace navora
