#pragma once
// TNavora: the non-visual navigator through which the controls and the work items look at the shell
// namespace; parsing reaches it through the shell layer's enumerator (Navora.ShellEnumerator.h). It stands
// on one folder and on one current object within it, enumerates the folder under the file-system-only rule
// and the file filter, decides visibility under show options, names, classifies and renames objects, and
// answers their columns, thumbnails and context menus.

#include "classlib/Classes.h"
#include "classlib/Controls.h"
#include "classlib/Set.h"
#include "navora/Navora.Notifier.h"
#include "navora/Navora.Startup.h"
#include "platform/ComPtr.h"
#include "platform/Variant.h"
#include "shell/Kiv.Shell.Controls.Types.h"
#include "shell/Kiv.Shell.DriveAccess.h"
#include "shell/Kiv.Shell.Types.Collection.h"
#include "shell/Kiv.Shell.Types.Columns.h"
#include "shell/Kiv.Shell.Types.h"
#include "shell/NavoraErrors.h"
#include "threading/Kiv.Shell.Thumbnail.h"
#include "threading/Kiv.Threading.h"

#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace classlib {
class TPopupMenu;
class TMenuItem;
class TBitmap;
class TImage;
} // namespace classlib

namespace navora {

enum class TEnumResult { sbnNoMoreItems, sbnOK, sbnAsync };

// Bits 0 to 10 in this order.
enum class TKivShellShowOption {
    soShowNethood,
    soShowRecycleBin,
    soShowErrorMessages,
    soShowHidden,
    soShowFiles,
    soShowContextMenuOnTop,
    soColorCompressed,
    soColorEncrypted,
    soFileSystemOnly,
    soNoFillOnStartup,
    soShowShellNames,
};
using TKivShellShowOptions = classlib::TSet<TKivShellShowOption>;

// How controls that show shell names treat extensions: as the shell shows them, always, never.
enum class TKivFileNameFormat { Auto, IncludeExtensions, ExcludeExtensions };

// The cached answer of HasSubFolders.
enum class THasSubFolders { hsfUnknown, hsfYes, hsfNo };

using TOnContextMenuSelectEvent = std::function<void(const std::wstring& Command, bool& Execute)>;

class TShellFolderEnumeratorWorkItem;

class TNavora : public classlib::TComponent {
public:
    explicit TNavora(classlib::TComponent* AOwner = nullptr);
    // No owner; takes over the settings, the filter, the folder and the event handlers of `pCopyFrom`.
    explicit TNavora(const TNavora& pCopyFrom);
    // Stands on the object the text parses to (tolerant parsing).
    explicit TNavora(const std::wstring& aObjectPath);
    explicit TNavora(IItemIdList* pAbsoluteItemIdList);
    ~TNavora() override;
    TNavora& operator=(const TNavora&) = delete;

    // ----- Published properties
    // ";"-separated patterns; "*" when there are none.
    std::wstring Filter() const;
    void SetFilter(const std::wstring& Value);
    // The folder's path with a trailing "\"; empty when there is none.
    std::wstring Folder();
    void SetFolder(const std::wstring& Value);
    bool FileSystemOnly() const noexcept { return FFileSystemOnly; }
    void SetFileSystemOnly(bool Value) noexcept { FFileSystemOnly = Value; }
    // The multiple selection, made on first use relative to the folder.
    IItemIdListCollectionPtr MultiObjects();
    bool ShowErrorMessages() const noexcept { return fShowErrorMessages; }
    void SetShowErrorMessages(bool Value) noexcept { fShowErrorMessages = Value; }
    bool ShowContextMenuOnTop() const noexcept { return fShowContextMenuOnTop; }
    void SetShowContextMenuOnTop(bool Value) noexcept { fShowContextMenuOnTop = Value; }
    bool ForNavigation() const noexcept { return fForNavigation; }
    void SetForNavigation(bool Value) noexcept { fForNavigation = Value; }
    TKivShellFolder SpecialFolder();
    void SetSpecialFolder(TKivShellFolder Value);

    classlib::TNotifyEvent OnRename;
    TOnContextMenuSelectEvent OnContextMenuSelect;
    TOnBeforeCommand OnBeforeCommand;
    TOnBeforeShellCommand OnBeforeShellCommand;

    // ----- Public properties
    IItemIdListPtr FolderIdList() const { return FFolderIdList; }
    void SetFolderIdList(IItemIdListPtr Value);
    // The current object relative to the folder; null = none.
    IItemIdListPtr ItemIdList() const { return FItemIDList; }
    void SetItemIdList(IItemIdListPtr Value);
    IItemIdListPtr AbsoluteItemIdList();
    void SetAbsoluteItemIdList(IItemIdListPtr Value);
    // Bound on first read.
    platform::ComPtr<IShellFolder> ShellFolder();
    void SetShellFolder(platform::ComPtr<IShellFolder> Value);
    std::wstring ObjectName();
    void SetObjectName(const std::wstring& Value);
    std::wstring FullPath();
    void SetFullPath(const std::wstring& Value) { SetObjectName(Value); }
    TKivShellFolder SpecialObject();
    void SetSpecialObject(TKivShellFolder Value);
    // Small system-image-list indices of the current object, normal and open; -1 when the shell has none.
    int IconNumber();
    int SelectedIconNumber();
    bool ReadOnly() const noexcept { return fReadOnly; }
    void SetReadOnly(bool Value) noexcept { fReadOnly = Value; }
    bool AcceptSearchFolderPaths() const noexcept { return fAcceptSearchFolderPaths; }
    void SetAcceptSearchFolderPaths(bool Value) noexcept { fAcceptSearchFolderPaths = Value; }
    bool AsyncContextMenuOperations() const noexcept { return fAsyncContextMenuOperations; }
    void SetAsyncContextMenuOperations(bool Value) noexcept { fAsyncContextMenuOperations = Value; }

    // ----- Enumeration and classification
    // The next object of the folder that passes the file-system-only rule and the filter; false at the end
    // (the next call starts again from the first object).
    bool Next();
    // Without a notifier as Next. With one, slow folders are enumerated in the background and their objects
    // reported through the notifier (sbnAsync).
    TEnumResult Next(IKivShellChangeNotifier* pChangeNotifier);
    bool FilterMatch();
    bool ShowObjectAccordingShowOptions(TKivShellShowOptions pShowOptions);
    bool CheckIfValid(bool pFolderOnly);
    bool IsFolder();
    bool IsDrive();
    bool IsFileSystemFolder();
    bool HasSubFolders();
    bool IsHidden();
    bool IsLink();
    bool CanRename();
    ULONG GetAttributes(ULONG pAttributes);
    std::wstring GetShellObjectName(bool pInFolderName);
    TKivShellFolder IsSpecialObject();
    bool SelectParent();
    bool BrowseObject();
    // Renames the current object; `NewName` answers the name it has afterwards.
    HRESULT RenameObject(std::wstring& NewName);
    platform::ComPtr<IUnknown> GetUIObject(REFIID pInterfaceID);
    std::wstring GetInfoTip(bool UseSlowInfoTip);
    int GetOverlayIndex();
    int GetDesktopIconIndex();
    std::wstring GetDesktopName();
    // The object's modification time as a date (local time); 0 when it has none.
    double GetLastChangeDate();
    // -1 when the object is not found as a file.
    std::int64_t GetFileSize();
    // Registers the multiple objects, else the current object, else the folder with the notifier.
    void CopyTo(IKivShellChangeNotifier* pChangeNotifier);
    bool ShowNetConnectionDialog();
    IItemIdListPtr AddLinkTo(const std::wstring& pDestinationFolder, const std::wstring& pLinkName);

    // Whether the drive (or UNC path) of `pPath` can be accessed; may offer a log-on dialog on the main
    // thread when a form of the application is active.
    static bool IsDriveAccessible(const std::wstring& pPath) { return navora::IsDriveAccessible(pPath); }

    // ----- Columns of the folder (Navora.Columns.cpp)
    std::wstring GetColumnText(int pColumnIndex, bool pHeader);
    std::wstring GetColumnText(const TShellColumnId& pColumnID, bool pHeader);
    std::wstring GetColumnText(const TShellColumnId& pColumnID, bool pHeader, platform::OwnedVariant& pColumnVariant);
    platform::OwnedVariant GetColumnValue(const TShellColumnId& pColumnID);
    TShellColumnId GetShColumnIdFromColumnNumber(int pColumnNumber);
    int GetIndexOfShColumnId(const TShellColumnId& pColumnID);
    classlib::TAlignment GetColumnInfo(int col, int& Width);
    void GetColumnInfo(int pColumnIndex, TColumnInfo& pColumnInfo);
    void GetColumnInfo(const TShellColumnId& pShellColumn, TColumnInfo& pColumnInfo);
    SHCOLSTATEF GetDefaultColumnState(int colID);
    int GetSortColumn();

    // ----- Thumbnails of the current object (Navora.Thumbnails.cpp); null when it has none
    std::unique_ptr<classlib::TBitmap> GetThumbnailBitmap(int pWidth, int pHeight, bool pIconInstead,
                                                          classlib::TColor pBackgroundColor);
    // The thumbnail at the image's size into its bitmap; false when there is none.
    bool GetThumbnailImage(classlib::TImage* Image);
    void SaveThumbnailToJPEG(const std::wstring& ThumbnailFilename, int Width, int Height, int Quality);
    static void SetThumbnailProvider(TOnThumbnailUnavailable pProvider);

    // ----- Context menus and commands (Navora.ContextMenu*.cpp)
    std::wstring ShowContextMenu(POINT lppt, classlib::TPopupMenu* M, classlib::TMenuItem* ShellMenuAnchor,
                                 TBeforeCommandFunc pBeforeCommand);
    std::wstring ShowContextMenu(POINT Pos, classlib::TMenuItem* ShellMenuAnchor, TBeforeCommandFunc pBeforeCommand);
    std::wstring ShowBackgroundMenu(POINT aPoint, classlib::TPopupMenu* aMenu);
    void QueryBackgroundMenu(POINT aPoint);
    void InvokeCommand(const TShellCommand& pCommand);
    bool InvokeContextMenuCommand(const TShellCommand& pCommand);
    bool BeforeInvokeCommand(TBeforeCommandEventArgs& pEventArgs);
    LRESULT HandlePopupMessages(UINT Msg, WPARAM wParam, LPARAM lParam);
    bool InvokeDefaultContextMenuCommand(const classlib::TStrings& pPaths);

protected:
    // The parent window for shell calls that may show log-on and error dialogs; null when none may show.
    HWND GetWindowHandle(bool pForceHandle = false);

private:
    // The background enumerator takes the settings on the main thread and binds the folder on its own.
    friend class TShellFolderEnumeratorWorkItem;

    // Everything the copy constructor takes over except the folder.
    void CopySettingsFrom(const TNavora& pCopyFrom);
    // ----- Context menus (Navora.ContextMenu.cpp)
    // The owner, or this component when it has none: the sender of the command events.
    classlib::TObject* CommandSender();
    // The items a command is for: the multiple objects when there are any, else the absolute current object.
    IItemIdListCollectionPtr CommandItems();
    // OnContextMenuSelect, then the callable (BeforeInvokeCommand when none is given); whether the command
    // may run.
    bool BeforeCommand(const TShellCommand& pCommand, const TBeforeCommandFunc& pBeforeCommand, TCommandSource pSource);
    // ShowContextMenu without its error handling: the copy of M is freed at the end.
    std::wstring ShowContextMenuCore(POINT lppt, classlib::TPopupMenu* M, classlib::TMenuItem* ShellMenuAnchor,
                                     const TBeforeCommandFunc& pBeforeCommand);
    // The folder view's background menu.
    platform::ComPtr<IContextMenu> BackgroundContextMenu();
    void EndEnumeration();
    void ResetCurrentObject();
    void SetCurrentToEmptyItem();
    platform::ComPtr<IShellFolder2> ShellFolder2();
    // Opens the enumeration; false when there is nothing to enumerate.
    bool StartEnumeration();
    // Fetches the next element into the current object; the fetch's HRESULT.
    HRESULT FetchNext();
    bool PassesFileSystemOnly();
    void RaiseEnumerationError(HRESULT pResult);
    bool IsBrowsable();
    bool FolderIsDesktop();
    // The folder's special-folder identity, looked up once per folder.
    TKivShellFolder FolderKind();
    // The current object's physical (parsing) name, asked once per object.
    const std::wstring& PhysicalName();
    // The current object as a child of the folder object; null when there is none.
    PCUITEMID_CHILD CurrentChild();

    IItemIdListPtr FFolderIdList;
    platform::ComPtr<IShellFolder> FShellFolder;
    IItemIdListPtr FItemIDList;
    IItemIdListPtr FAbsoluteIdList;
    platform::ComPtr<IEnumIDList> FObjects;
    bool FFileSystemOnly = false;
    IItemIdListCollectionPtr FMultiObjects;
    std::vector<std::wstring> FFilter;
    platform::ComPtr<IContextMenu2> FActiveIContextMenu;
    classlib::TPopupMenu* FActiveAppContextMenu = nullptr;
    platform::ComPtr<IShellFolder2> fShellFolder2;
    bool FTriedIshd = false;
    bool fReadOnly = false;
    THasSubFolders fHasSubFolders = THasSubFolders::hsfUnknown;
    bool fShowErrorMessages = true;
    bool fShowContextMenuOnTop = false;
    bool fForNavigation = false;
    HWND fContextMenuCallbackWnd = nullptr;
    bool fAsyncContextMenuOperations = true;
    platform::ComPtr<IWorkItem> fShellFolderEnumeratorWorkItem;
    bool fAcceptSearchFolderPaths = false;

    // Answers kept for the current object (reset when it changes): attributes already asked of the folder
    // and the physical name; and the special-folder identity of the folder (reset when it changes).
    ULONG fKnownAttributeMask = 0;
    ULONG fKnownAttributes = 0;
    bool fPhysicalNameKnown = false;
    std::wstring fPhysicalName;
    bool fFolderKindKnown = false;
    TKivShellFolder fFolderKind = TKivShellFolder::SF_INVALID;
};

// Whether a folder should be enumerated in the background (slow folders); the token lets the decision
// stop early.
bool ShouldEnumerateAsync(IItemIdList* pFolderIdList, ICancellationIndicator* pCancellationToken);

} // namespace navora
