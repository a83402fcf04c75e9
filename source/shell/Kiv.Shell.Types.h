#pragma once
// Declarations shared across the shell item model.

#include "platform/ComPtr.h"
#include "shell/Kiv.Shell.Types.Actions.h"
#include "shell/Kiv.Shell.Types.Columns.h"

#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace navora {

enum class TItemIdListInfoLevel { Normal, Verbose };

// An object that can describe itself for error messages.
struct IHasDebugInfo : public IUnknown {
    virtual std::wstring STDMETHODCALLTYPE GetInfo(TItemIdListInfoLevel pLevel) = 0;
};

// Who frees an identifier list handed to an item's constructor.
enum class TItemIdListOwnership {
    iloOwnsMemory,   // the item takes it over and frees it with the task allocator
    iloForeignOwned, // never freed by the item
    iloCopyMemory,   // the item clones it and owns the clone
};

// How two items are compared: as the shell displays them (paths compared as text where both have one), or
// canonically.
enum class TItemIdListComparison { ilcDisplay, ilcExact };

// The name forms of an item; all but the last two are the shell's own forms (see ShellDisplayNameForm).
enum class TItemIdListDisplayNameFormat {
    dnfNormal,
    dnfInFolder,
    dnfPath,
    dnfPhysicalPath,
    dnfRelativeForAddressBar,
    dnfRelativeParsing,
    dnfAbsoluteParsing,
    dnfForExplorer,
    dnfPreferPhysical,
};

// The shell's SIGDN for a name form; dnfForExplorer and dnfPreferPhysical are built by the item itself and
// map to SIGDN_DESKTOPABSOLUTEEDITING.
SIGDN ShellDisplayNameForm(TItemIdListDisplayNameFormat pFormat) noexcept;

// The well-known special folders (1 to 55), an ordinary file-system item (SF_FILESYSTEMFOLDER), none of
// them (SF_UNKNOWN), and not determined yet or no item at all (SF_INVALID).
enum class TKivShellFolder {
    SF_FILESYSTEMFOLDER,
    SF_BITBUCKET,
    SF_CONTROLS,
    SF_DESKTOP,
    SF_DESKTOPDIRECTORY,
    SF_DRIVES,
    SF_FONTS,
    SF_NETHOOD,
    SF_NETWORK,
    SF_PERSONAL,
    SF_PRINTERS,
    SF_PROGRAMS,
    SF_RECENT,
    SF_SENDTO,
    SF_STARTMENU,
    SF_STARTUP,
    SF_TEMPLATES,
    SF_FAVORITES,
    SF_COMMON_STARTMENU,
    SF_COMMON_STARTUP,
    SF_COMMON_DESKTOPDIRECTORY,
    SF_APPDATA,
    SF_PRINTHOOD,
    SF_COMMON_FAVORITES,
    SF_INTERNET_CACHE,
    SF_COOKIES,
    SF_HISTORY,
    SF_COMMON_PROGRAMS,
    SF_ALTSTARTUP,
    SF_COMMON_APPDATA,
    SF_COMMON_DOCUMENTS,
    SF_INTERNET,
    SF_LOCAL_APPDATA,
    SF_MYPICTURES,
    SF_PROGRAM_FILES,
    SF_SYSTEM,
    SF_PROGRAM_FILES_COMMON,
    SF_WINDOWS,
    SF_PROGRAM_FILESX86,
    SF_PROGRAM_FILES_COMMONX86,
    SF_SYSTEMX86,
    SF_MY_MUSIC,
    SF_MY_VIDEOS,
    SF_LIBRARIES,
    SF_LIBRARY_DOCUMENTS,
    SF_LIBRARY_PICTURES,
    SF_LIBRARY_MUSIC,
    SF_LIBRARY_VIDEOS,
    SF_LIBRARY_PUBLIC,
    SF_PROFILE,
    SF_HOME_GROUP,
    SF_LINKS,
    SF_QUICKACCESS,
    SF_DOWNLOADS,
    SF_ONEDRIVE,
    SF_QUICKLAUNCH,
    SF_UNKNOWN,
    SF_INVALID,
};

inline constexpr int ShellFolderCount = static_cast<int>(TKivShellFolder::SF_INVALID) + 1;

// The member's name as written here ("SF_DESKTOP").
std::wstring ShellFolderName(TKivShellFolder pFolder);

// An item's property values as text and as a number.
struct IMetaDataFormatter : public IUnknown {
    // The display text of the property (the first value the item's shell information finds).
    virtual std::wstring STDMETHODCALLTYPE FormatText(const TShellColumnId& pColumn) = 0;
    // The property as a 64-bit integer; the smallest Int64 value when it cannot be converted.
    virtual std::int64_t STDMETHODCALLTYPE FormatInt64(const TShellColumnId& pColumn) = 0;
};

struct IItemIdList;
using IItemIdListPtr = platform::ComPtr<IItemIdList>;

// The identity of one shell item: an identifier list that is absolute (from the Desktop) or one element
// relative to its parent. It has no hash: dictionaries keyed by it compare with Equals(ilcDisplay) and use
// one hash value for all keys.
struct IItemIdList : public ICommandInvokable {
    // A new absolute list: this list followed by the (relative) argument; null gives this object.
    virtual IItemIdListPtr STDMETHODCALLTYPE Concat(IItemIdList* pItemIdList2) = 0;
    // The first pFragments elements (all when more are asked; 0 gives the Desktop).
    virtual IItemIdListPtr STDMETHODCALLTYPE GetStartItemIdList(int pFragments) = 0;
    virtual IItemIdListPtr STDMETHODCALLTYPE GetParent() = 0;
    // A relative one-element list: a copy of the last element.
    virtual IItemIdListPtr STDMETHODCALLTYPE GetLastPart() = 0;
    virtual bool STDMETHODCALLTYPE Equals(IItemIdList* pItemIdList2, TItemIdListComparison pComparison) = 0;
    // 0 = equal, negative = before, positive = after (a shell order sits in the low 16 bits).
    virtual HRESULT STDMETHODCALLTYPE CompareTo(IItemIdList* pItemIdList2, TItemIdListComparison pComparison) = 0;
    // The list, resolved on first use; null when invalid. Valid as long as the object lives.
    virtual LPITEMIDLIST STDMETHODCALLTYPE WindowsPointer() = 0;
    // The file-system path, or empty.
    virtual std::wstring STDMETHODCALLTYPE Path() = 0;
    virtual int STDMETHODCALLTYPE Depth() = 0;
    virtual bool STDMETHODCALLTYPE IsInvalid() = 0;
    virtual TKivShellFolder STDMETHODCALLTYPE SpecialFolder() = 0;
    virtual bool STDMETHODCALLTYPE IsSpecialFolder(TKivShellFolder pSpecialFolderToCheck) = 0;
    virtual std::wstring STDMETHODCALLTYPE DisplayName(TItemIdListDisplayNameFormat pDisplayFormat) = 0;
    virtual std::wstring STDMETHODCALLTYPE Name() = 0;
    virtual std::wstring STDMETHODCALLTYPE DisplayPath() = 0;
    virtual IItemIdListPtr STDMETHODCALLTYPE LinkTarget() = 0;
    virtual platform::ComPtr<IShellItem> STDMETHODCALLTYPE ShellItem() = 0;
    virtual bool STDMETHODCALLTYPE IsParentOf(IItemIdList* pChildItemIdList, bool pAcceptsEquals,
                                              TItemIdListComparison pComparisonType) = 0;
    virtual bool STDMETHODCALLTYPE IsFolder() = 0;
    virtual bool STDMETHODCALLTYPE IsAbsolute() = 0;
    virtual bool STDMETHODCALLTYPE IsSlow() = 0;
    // Whether a list or the invalid mark is present.
    virtual bool STDMETHODCALLTYPE IsResolved() = 0;
    // Whether the item has any of the SFGAO attributes of the mask.
    virtual bool STDMETHODCALLTYPE HasAttributes(ULONG pAttributes) = 0;
    virtual bool STDMETHODCALLTYPE Reload() = 0;
    // The item's value of a property; empty when the item has none.
    virtual TShellPropertyValue STDMETHODCALLTYPE GetPropertyValue(const TShellColumnId& pShellColumnId) = 0;
    // The texts of the properties: the first non-empty one, or all non-empty ones joined with CR LF.
    virtual std::wstring STDMETHODCALLTYPE GetShellInformation(const std::vector<TShellColumnId>& pSHColumns,
                                                               bool pFirstOnly) = 0;
    // Writes a property of the item (a date value is local time); raises ENavoraError when it cannot.
    virtual void STDMETHODCALLTYPE SetPropertyValue(const TShellColumnId& pKey, const TShellPropertyValue& pValue) = 0;
    // Creates a folder below this one and answers it.
    virtual IItemIdListPtr STDMETHODCALLTYPE CreateNewFolder(const std::wstring& pNewFolderName) = 0;
    virtual void STDMETHODCALLTYPE Rename(const std::wstring& pNewName, HWND pWindowHandle, bool pUpdatePidl) = 0;
};

} // namespace navora

__CRT_UUID_DECL(navora::IHasDebugInfo, 0x68F5A3CD, 0xB8FE, 0x4400, 0xB3, 0x12, 0xDC, 0x23, 0x34, 0xAF, 0x73, 0x1E)
__CRT_UUID_DECL(navora::IMetaDataFormatter, 0x28A34D5C, 0xC06F, 0x4545, 0xAE, 0xF8, 0x46, 0x45, 0xBE, 0x57, 0x0B, 0x9A)
__CRT_UUID_DECL(navora::IItemIdList, 0xA2D3665D, 0x67FB, 0x4EF0, 0xBD, 0x8E, 0xBB, 0x58, 0x15, 0x04, 0x87, 0xDF)
