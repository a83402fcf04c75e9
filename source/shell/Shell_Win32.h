#pragma once
// Shell support shared by the whole pack: the once-per-process start-up (OLE, version flags, optional entry
// points, localised captions, thread reference, file icons) and its shut-down, the shared Desktop folder,
// the file-system bind data, data-object readers and the CF_HDROP writer, starting programs, macro
// expansion and smaller helpers.

#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/Pidl.h"
#include "shell/Kiv.Shell.Types.h"

#include <windows.h>
#include <objidl.h>
#include <propsys.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct IImageList;

namespace navora {

// ---------------------------------------------------------------------------------------------------------
// Start-up and shut-down

// Runs the start-up once per process (again only after ShellWin32Shutdown): OLE on the main thread of a
// program, the version flags, the optional entry points, the captions, the thread reference and the file
// icons. Every accessor below calls it, so an explicit call only fixes the moment. Raises EOSError with
// "Navora Components: Cannot open ntdll.dll" / "...SHELL32.DLL!" / "...SHLWAPI.DLL!" when a required
// module cannot be loaded.
void ShellWin32Startup();
// Removes the thread reference, frees the loaded modules, the Desktop folder and the captions, and ends
// OLE when the start-up began it. Safe to call when nothing was started.
void ShellWin32Shutdown();
// Whether the start-up has run and no shut-down followed.
bool ShellWin32Started() noexcept;

// The version flags of a reported version (major, minor, build): Windows 8 is 6.2, Windows 10 is 10.0,
// Windows 11 is build 22000 of 10.0, dark mode needs a Windows 10 build above 17134.
struct TWindowsVersionFlags {
    bool Windows8OrLater = false;
    bool Windows10OrLater = false;
    bool Windows11OrLater = false;
    bool DarkModeSupported = false;
};
TWindowsVersionFlags VersionFlagsOf(DWORD pMajor, DWORD pMinor, DWORD pBuild) noexcept;

// Version flags from RtlGetVersion, read once per process at start-up: the one answer to "which
// Windows" in the pack (it does not depend on the host program's manifest).
bool IsWindows8OrLater();
bool IsWindows10OrLater();
// Build 22000 or later.
bool IsWindows11OrLater();
// The build number (dwBuildNumber of RtlGetVersion).
DWORD WindowsBuildNumber();

// Optional entry points bound at start-up; a member is null when the system lacks the export, or when the
// export is one that must not be called on the running platform.
struct TShellEntryPoints {
    // propsys
    HRESULT(WINAPI* VariantCompare)(REFVARIANT, REFVARIANT) = nullptr;
    HRESULT(WINAPI* PSGetPropertyDescription)(REFPROPERTYKEY, REFIID, void**) = nullptr;
    HRESULT(WINAPI* PSCreatePropertyChangeArray)(const PROPERTYKEY*, const PKA_FLAGS*, const PROPVARIANT*, UINT,
                                                 REFIID, void**) = nullptr;
    // shell32 by name
    HRESULT(WINAPI* SHQueryRecycleBinA)(LPCSTR, LPSHQUERYRBINFO) = nullptr;
    HRESULT(WINAPI* SHDoDragDrop)(HWND, IDataObject*, IDropSource*, DWORD, DWORD*) = nullptr;
    void(WINAPI* SHGetSetSettings)(LPSHELLSTATE, DWORD, BOOL) = nullptr;
    HRESULT(WINAPI* SHCreateItemFromIDList)(PCIDLIST_ABSOLUTE, REFIID, void**) = nullptr;
    HRESULT(WINAPI* SHGetKnownFolderIDList)(REFKNOWNFOLDERID, DWORD, HANDLE, PIDLIST_ABSOLUTE*) = nullptr;
    HRESULT(WINAPI* SHCreateShellItemArrayFromIDLists)(UINT, PCIDLIST_ABSOLUTE_ARRAY, IShellItemArray**) = nullptr;
    HRESULT(WINAPI* SHCreateShellItemArrayFromDataObject)(IDataObject*, REFIID, void**) = nullptr;
    HANDLE(WINAPI* SHChangeNotification_Lock)(HANDLE, DWORD, PIDLIST_ABSOLUTE**, LONG*) = nullptr;
    // shell32 by ordinal
    HRESULT(WINAPI* CIDLData_CreateFromIDArray)(PCIDLIST_ABSOLUTE, UINT, PCUIDLIST_RELATIVE_ARRAY,
                                                IDataObject**) = nullptr; // 83
    BOOL(WINAPI* FileIconInit)(BOOL) = nullptr;                          // 660
    HRESULT(WINAPI* CDefFolderMenu_Create2)(PCIDLIST_ABSOLUTE, HWND, UINT, PCUITEMID_CHILD_ARRAY, IShellFolder*,
                                            LPFNDFMCALLBACK, UINT, const HKEY*, IContextMenu**) = nullptr; // 701
    HRESULT(WINAPI* SHGetImageList)(int, REFIID, void**) = nullptr;      // 727
    // shlwapi
    HRESULT(WINAPI* StrRetToStrW)(STRRET*, PCUITEMID_CHILD, LPWSTR*) = nullptr;
    LPWSTR(WINAPI* StrFormatByteSizeW)(LONGLONG, LPWSTR, UINT) = nullptr;
    LPWSTR(WINAPI* StrFormatKBSizeW)(LONGLONG, LPWSTR, UINT) = nullptr;
    HRESULT(WINAPI* SHCreateThreadRef)(LONG*, IUnknown**) = nullptr;
    HRESULT(WINAPI* SHSetThreadRef)(IUnknown*) = nullptr;
    HRESULT(WINAPI* SHReleaseThreadRef)() = nullptr;
    HRESULT(WINAPI* IStream_Size)(IStream*, ULARGE_INTEGER*) = nullptr;
    // kernel32
    BOOL(WINAPI* Wow64DisableWow64FsRedirection)(PVOID*) = nullptr;
    BOOL(WINAPI* Wow64RevertWow64FsRedirection)(PVOID) = nullptr;
    BOOL(WINAPI* IsWow64Process)(HANDLE, PBOOL) = nullptr;
    // uxtheme (Windows 10 builds after 17134)
    BOOL(WINAPI* AllowDarkModeForWindow)(HWND, BOOL) = nullptr;
    BOOL(WINAPI* ShouldAppsUseDarkMode)() = nullptr;
    // Shcore, user32
    HRESULT(WINAPI* GetProcessDpiAwareness)(HANDLE, int*) = nullptr;
    DPI_AWARENESS_CONTEXT(WINAPI* GetThreadDpiAwarenessContext)() = nullptr;
    int(WINAPI* GetAwarenessFromDpiAwarenessContext)(DPI_AWARENESS_CONTEXT) = nullptr;
    BOOL(WINAPI* AreDpiAwarenessContextsEqual)(DPI_AWARENESS_CONTEXT, DPI_AWARENESS_CONTEXT) = nullptr;
};

// The entry points (after the start-up).
const TShellEntryPoints& ShellEntryPoints();

// Localised captions loaded once from the system's modules; empty where the system has no text.
struct TShellCaptions {
    std::wstring NewFolder;          // default name of a new folder ("New Folder" when the system has none)
    std::wstring CannotCreateFolder; // message when a folder cannot be created
    std::wstring HiddenDesktopItem1; // names of Desktop items the shell controls leave out
    std::wstring HiddenDesktopItem2;
    std::wstring ViewMenu;           // view sub-menu and its entries
    std::wstring ViewLargeIcons;
    std::wstring ViewList;           // with its vertical bars removed
    std::wstring ViewDetails;
    std::wstring ViewTiles;
    std::wstring SortMenu;
    std::wstring Paste;
    std::wstring PasteShortcut;
    std::wstring NewMenu;
    std::wstring NewFolderEntry;
    std::wstring Properties;
    std::wstring Refresh;            // "Refresh" when the system has none
    std::wstring Searching;          // what a search folder shows while it is searched
    std::wstring NothingFound;       // what a search folder shows when nothing was found
};

const TShellCaptions& ShellCaptions();

// A string resource of a module that the process has loaded or may load as data; empty when missing.
std::wstring LoadModuleString(HMODULE pModule, UINT pId);
// The warning written to the debugger output for a string a module lacks.
std::wstring MissingResourceWarning(UINT pId, std::wstring_view pModuleName);

// ---------------------------------------------------------------------------------------------------------
// Desktop folder and bind data

// The shell's Desktop folder, shared by the whole pack; made on first request on a COM thread of its own.
// Raises ENavoraError "Navora Components: Cannot open Shell!" when the shell gives none.
platform::ComPtr<IShellFolder> DesktopFolder();

// File-system bind data that hands one find-data record to the shell's parser.
class TFileSystemBindData : public platform::ComObject<IFileSystemBindData> {
public:
    TFileSystemBindData() = default;
    explicit TFileSystemBindData(const WIN32_FIND_DATAW& pFindData) : fFindData(pFindData) {}
    HRESULT STDMETHODCALLTYPE SetFindData(const WIN32_FIND_DATAW* pfd) override;
    HRESULT STDMETHODCALLTYPE GetFindData(WIN32_FIND_DATAW* pfd) override;

private:
    WIN32_FIND_DATAW fFindData{};
};

// A bind context that carries `pFindData` under "File System Bind Data" (STR_FILE_SYS_BIND_DATA).
platform::ComPtr<IBindCtx> CreateFileSystemBindContext(const WIN32_FIND_DATAW& pFindData);

// ---------------------------------------------------------------------------------------------------------
// Data objects and the clipboard

// The registered formats "FileGroupDescriptorW" and "FileGroupDescriptor" (registered once).
CLIPFORMAT FileGroupDescriptorWFormat();
CLIPFORMAT FileGroupDescriptorAFormat();
// "Shell IDList Array".
CLIPFORMAT ShellIdListArrayFormat();

// The file names a data object carries: CF_HDROP, else the names of a FileGroupDescriptorW, else of a
// FileGroupDescriptor; empty when it has none.
std::vector<std::wstring> GetFileNamesFromDataObject(IDataObject* pDataObject);
// Readers of the raw blocks, tolerant of any content: they read only what the block holds.
std::vector<std::wstring> ReadDropFilesBlock(const void* pBlock, std::size_t pSize);
std::vector<std::wstring> ReadFileGroupDescriptorW(const void* pBlock, std::size_t pSize);
std::vector<std::wstring> ReadFileGroupDescriptorA(const void* pBlock, std::size_t pSize);
// One record of a FileGroupDescriptorW or FileGroupDescriptor block: its position in the block (the index of
// its "FileContents"), name, flags, attributes and the size it states (with FD_FILESIZE).
struct TFileDescriptorEntry {
    std::size_t Index = 0;
    std::wstring Name;
    DWORD Flags = 0;
    DWORD Attributes = 0;
    std::optional<std::uint64_t> Size;
};
// The records with a name, of a wide (pWide) or narrow descriptor block.
std::vector<TFileDescriptorEntry> ReadFileDescriptorEntries(const void* pBlock, std::size_t pSize, bool pWide);
// The records of a data object's FileGroupDescriptorW, else of its FileGroupDescriptor; empty without either.
std::vector<TFileDescriptorEntry> GetFileDescriptorsFromDataObject(IDataObject* pDataObject);
// The parent list and the child lists of a "Shell IDList Array" block; false when the block is malformed.
bool ReadIdListArray(const void* pBlock, std::size_t pSize, std::vector<std::vector<std::uint8_t>>& pAbsoluteLists);

// The absolute item lists of a data object's "Shell IDList Array" (parent combined with each item).
std::vector<platform::OwnedPidl> GetItemIdListsFromDataObject(IDataObject* pDataObject);

// Whether the clipboard holds files (CF_HDROP or FileGroupDescriptorW).
bool ClipboardHasFiles();

// A CF_HDROP block (DROPFILES with wide names, its wide flag FFFFFFFF) for the names, in movable shared memory; the caller owns it.
HGLOBAL BuildDropFilesBlock(const std::vector<std::wstring>& pFileNames);
// Stores the names as CF_HDROP in the data object (TYMED_HGLOBAL; the block is freed afterwards).
// classlib::EOutOfMemory "GetDropFiles: Could not allocate memory." when the block cannot be allocated.
void SetFileNamesToDataObject(IDataObject* pDataObject, const std::vector<std::wstring>& pFileNames);

// ---------------------------------------------------------------------------------------------------------
// Programs, commands and macros

// Starts a program hidden (ShellExecuteExW, verb "open"); with `pWait` returns when it ends (on the main
// thread window messages and queued calls are handled meanwhile). False on any failure.
bool RunProgram(const std::wstring& pFile, const std::wstring& pParameters, bool pWait,
                const std::wstring& pVerb = L"open");
// `pArgument` as one command-line argument (quoted as the C runtime and CommandLineToArgvW read it).
std::wstring QuoteArgument(std::wstring_view pArgument);

// Environment variables, then %DATE% (yyyy-mm-dd), %TIME% (hh-nn-ss) and %MYDOCUMENTS%, case-insensitively.
std::wstring ExpandMacros(const std::wstring& pText);
// Environment variables and %DATE%/%TIME% with a given documents path (ExpandMacros passes the real one).
std::wstring ExpandMacros(const std::wstring& pText, const SYSTEMTIME& pNow, const std::wstring& pMyDocuments);

// The drive-unlock command of the system (HKEY_CLASSES_ROOT\Drive\shell\unlock-bde\command up to its
// first blank, unexpanded) when that program exists, also under SysNative; empty otherwise.
std::wstring FindDriveUnlockCommand();

// The default value of a registry key (read-only access); empty when there is none.
std::wstring ReadRegistryDefaultValue(HKEY pRoot, const wchar_t* pSubKey);

// Creates "newShortcut.lnk" in the folder and starts the system's new-shortcut wizard for it.
// classlib::EInvalidArgument "pShortcutPath is empty" for an empty folder.
void StartNewShortcutWizard(const std::wstring& pShortcutPath);

// ---------------------------------------------------------------------------------------------------------
// Smaller helpers

// GetWindowsDirectoryW, "C:\Windows" when it fails.
std::wstring GetWindowsDir();
// GetTempPathW.
std::wstring GetTempDir();
// The path of a special folder; the 32-bit program and system folders fall back to the native ones.
std::wstring SpecialFolderPath(TKivShellFolder pFolder);
// Whether the item is a search folder: a TKivSearchFolder, or an item whose display path, or that of its
// first element, is a search URL.
bool IsSearchFolder(IItemIdList* pItemIdList);
// Whether the text is a search URL ("search-ms:" after quotes and blanks are removed, any case).
bool IsSearchUrl(std::wstring_view pPath);
// Whether a path lies on the network: a UNC path or server, or a path on a drive mapped to a share.
bool IsNetworkPath(const std::wstring& pPath);
// The size of a file by find-first-file; -1 when it is not found.
std::int64_t GetFileSizeByFind(const std::wstring& pPath);
// Natural (logical) string order: negative, 0 or positive.
int CompareNatural(const std::wstring& a, const std::wstring& b);
// Whether the process runs under WOW64.
bool IsWow64();
// Posts a key press (down and up) to a window, with the modifiers held for the call; the Alt modifier makes
// the system variants of the messages.
enum class TKeyModifier : std::uint8_t { kmShift, kmCtrl, kmAlt };
void PostKeyPress(HWND pWindow, WORD pKey, std::initializer_list<TKeyModifier> pModifiers = {});
// Puts text on the clipboard (CF_UNICODETEXT). Raises EOSError when the clipboard cannot be opened.
void SetClipboardText(const std::wstring& pText);
// The application's window that owns shell dialogs: the main thread's active window, else its first
// visible top-level window; null when it has none.
HWND ApplicationWindow();
// Whether dark mode may be used (Windows 10 builds after 17134).
bool DarkModeSupported();

// The shell state of the current user (SHGetSetSettings) for the members that `pMask` (SSF_*) names; the
// others, and all of them where the system lacks the function, read zero. Wine reads every member as zero.
SHELLSTATEW ShellState(DWORD pMask);
// Puts another reader of the shell state in place (null: SHGetSetSettings) and answers the one before;
// tests use it to give the settings that a platform does not keep.
using TShellStateReader = void (*)(SHELLSTATEW& pState, DWORD pMask);
TShellStateReader SetShellStateReader(TShellStateReader pReader);
// Whether the shell shows the extensions of known file types (SSF_SHOWEXTENSIONS).
bool ShellShowsExtensions();

} // namespace navora
