#pragma once
// What a shell list remembers of a folder: the columns it shows with their widths, the sort column and the
// view mode. Four stores behind one interface: nothing beyond the current sort, memory per kind of special
// folder (the list's default), and the shell's per-folder view-state property bags.

#include "platform/ComObject.h"
#include "shell/Kiv.Shell.Types.h"
#include "shell/Kiv.Shell.Types.Columns.h"
#include "shell/Kiv.Shell.ViewSettings.ColumnProvider.h"

#include <windows.h>
#include <ocidl.h>
#include <shobjidl.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace navora {

// The view-mode index: 0 large icons, 1 small icons, 2 list, 3 details, 4 thumbnails, 5 tiles, 6 content,
// 7 automatic.
inline constexpr BYTE kViewModeDetails = 3;
inline constexpr BYTE kViewModeAutomatic = 7;

struct IKivViewSettings : public IUnknown {
    virtual int STDMETHODCALLTYPE GetFolderFlags() = 0;
    virtual TShellColumnId STDMETHODCALLTYPE GetGroupBy() = 0;
    virtual bool STDMETHODCALLTYPE GetGroupByDirection() = 0;
    virtual bool STDMETHODCALLTYPE GetGroupView() = 0;
    virtual int STDMETHODCALLTYPE GetViewIconSize() = 0;
    // The first sort column: key and direction (1 ascending, -1 descending).
    virtual SORTCOLUMN STDMETHODCALLTYPE GetSortColumns() = 0;
    virtual BYTE STDMETHODCALLTYPE GetViewMode() = 0;
    virtual void STDMETHODCALLTYPE SetFolderFlags(int pValue) = 0;
    virtual void STDMETHODCALLTYPE SetGroupBy(const TShellColumnId& pValue) = 0;
    virtual void STDMETHODCALLTYPE SetGroupByDirection(bool pValue) = 0;
    virtual void STDMETHODCALLTYPE SetGroupView(bool pValue) = 0;
    virtual void STDMETHODCALLTYPE SetViewIconSize(int pValue) = 0;
    virtual void STDMETHODCALLTYPE SetSortColumns(const SORTCOLUMN& pValue) = 0;
    virtual TShellColumnId STDMETHODCALLTYPE GetSortedBy() = 0;
    // Replaces the key and keeps the direction.
    virtual void STDMETHODCALLTYPE SetSortedBy(const TShellColumnId& pValue) = 0;
    // -1 when the stored direction is -1, else 1.
    virtual signed char STDMETHODCALLTYPE GetSortDirection() = 0;
    // 1 or 255 (-1); anything else raises EArgumentException "Unsupported sort order".
    virtual void STDMETHODCALLTYPE SetSortDirection(BYTE pValue) = 0;
    virtual void STDMETHODCALLTYPE SetViewMode(BYTE pValue) = 0;
    // Binds the store to a folder; false for a null folder.
    virtual bool STDMETHODCALLTYPE Open(IItemIdList* pFolderIdList, const std::wstring& pName) = 0;
    // The columns to show, in order, with their widths at 96 DPI.
    virtual std::vector<TColumnInfo> STDMETHODCALLTYPE ReadColumnInfo() = 0;
    virtual void STDMETHODCALLTYPE WriteColumnInfo(const std::vector<TColumnInfo>& pColumnViewStates) = 0;
};
using IKivViewSettingsPtr = platform::ComPtr<IKivViewSettings>;

enum class TKivPropertyBagViewTemplate { Generic, Documents, Pictures, Music, Videos };
enum class TKivPropertyBagLocation { UserDefaults, SystemDefaults };

// The shell's folder-type identifier of a template (the null GUID for a value outside the enumeration).
GUID FolderTypeIdOf(TKivPropertyBagViewTemplate pTemplate) noexcept;
// "Generic", "Documents", "Pictures", "Music", "Videos".
std::wstring ViewTemplateName(TKivPropertyBagViewTemplate pTemplate);

// A sort column from a key and a direction.
SORTCOLUMN MakeSortColumn(const TShellColumnId& pColumn, int pDirection) noexcept;
// The sort column (Name, ascending).
SORTCOLUMN NameAscending() noexcept;

// Moves the first column with shell index 0 to the front when the first one is another; the columns before
// it move back by one. A list without such a column stays as it is.
void MoveNameColumnFirst(std::vector<TColumnInfo>& pColumns);

// Whether the folder is a ZIP folder: its path ends in ".ZIP" (any case), a trailing delimiter aside.
bool IsZipFolder(IItemIdList* pFolderIdList);
// Whether the folder is the Libraries folder or lies below it.
bool IsInLibraries(IItemIdList* pFolderIdList);
// Whether folders of the folder's kind share what is kept per kind: not for an unknown kind, a server, a
// ZIP folder or a library.
bool SharesKindMemory(IItemIdList* pFolderIdList);
// The class of the folder's shell folder object (which decides its columns); none when it cannot be bound.
std::optional<GUID> FolderClassOf(IItemIdList* pFolderIdList);

// Getters give 0, the invalid key, False, False, 0, (invalid key, 0) and automatic; setters and
// WriteColumnInfo do nothing; ReadColumnInfo gives the folder's default columns in their order.
class TKivBaseViewSettings : public platform::ComObject<IKivViewSettings> {
public:
    // The provider of the folder's columns; null makes a TKivShellColumnProvider.
    explicit TKivBaseViewSettings(IKivShellColumnProviderPtr pColumnProvider = nullptr);

    int STDMETHODCALLTYPE GetFolderFlags() override { return 0; }
    TShellColumnId STDMETHODCALLTYPE GetGroupBy() override { return {}; }
    bool STDMETHODCALLTYPE GetGroupByDirection() override { return false; }
    bool STDMETHODCALLTYPE GetGroupView() override { return false; }
    int STDMETHODCALLTYPE GetViewIconSize() override { return 0; }
    SORTCOLUMN STDMETHODCALLTYPE GetSortColumns() override { return {}; }
    BYTE STDMETHODCALLTYPE GetViewMode() override { return kViewModeAutomatic; }
    void STDMETHODCALLTYPE SetFolderFlags(int) override {}
    void STDMETHODCALLTYPE SetGroupBy(const TShellColumnId&) override {}
    void STDMETHODCALLTYPE SetGroupByDirection(bool) override {}
    void STDMETHODCALLTYPE SetGroupView(bool) override {}
    void STDMETHODCALLTYPE SetViewIconSize(int) override {}
    void STDMETHODCALLTYPE SetSortColumns(const SORTCOLUMN&) override {}
    TShellColumnId STDMETHODCALLTYPE GetSortedBy() override;
    void STDMETHODCALLTYPE SetSortedBy(const TShellColumnId& pValue) override;
    signed char STDMETHODCALLTYPE GetSortDirection() override;
    void STDMETHODCALLTYPE SetSortDirection(BYTE pValue) override;
    void STDMETHODCALLTYPE SetViewMode(BYTE) override {}
    bool STDMETHODCALLTYPE Open(IItemIdList* pFolderIdList, const std::wstring& pName) override;
    std::vector<TColumnInfo> STDMETHODCALLTYPE ReadColumnInfo() override;
    void STDMETHODCALLTYPE WriteColumnInfo(const std::vector<TColumnInfo>&) override {}

    IItemIdList* FolderIdList() const noexcept { return fFolderIdList.Get(); }

protected:
    ~TKivBaseViewSettings() override = default;
    // The folder's default columns (those a new view shows) with their descriptions.
    std::vector<TColumnInfo> DefaultColumns();
    // The description of a column of the opened folder.
    TColumnInfo DescribeColumn(const TShellColumnId& pColumn);

    IKivShellColumnProviderPtr fColumnProvider;
    IItemIdListPtr fFolderIdList;

private:
    // Descriptions shared by the folders of one kind that keeps column memory (not unknown, not a server,
    // ZIP folder or library) and whose folder object is of one class: their columns are the same, and
    // asking a folder binds it for every column.
    struct TKnownDescriptions {
        int Kind;
        GUID FolderClass;
        std::vector<TColumnInfo> Columns;
    };
    std::vector<TKnownDescriptions> fKnownDescriptions;
    // Those of the opened folder; null when its descriptions are not shared.
    std::vector<TColumnInfo>* fOpenedDescriptions = nullptr;
    bool fDescriptionsDecided = false;
};

// Keeps only the sort column, (Name, ascending) until another is set.
class TNoPersistViewSettings : public TKivBaseViewSettings {
public:
    using TKivBaseViewSettings::TKivBaseViewSettings;
    SORTCOLUMN STDMETHODCALLTYPE GetSortColumns() override { return fSortColumn; }
    void STDMETHODCALLTYPE SetSortColumns(const SORTCOLUMN& pValue) override { fSortColumn = pValue; }
    bool STDMETHODCALLTYPE Open(IItemIdList* pFolderIdList, const std::wstring& pName) override;

private:
    SORTCOLUMN fSortColumn{};
};

// Columns and sort in memory per kind of special folder, for as long as the object lives. Folders of
// unknown kind, servers, ZIP folders and libraries get their default columns each time; ZIP folders keep
// one sort of their own.
class TPerSpecialFolderViewSettings : public TKivBaseViewSettings {
public:
    using TKivBaseViewSettings::TKivBaseViewSettings;
    SORTCOLUMN STDMETHODCALLTYPE GetSortColumns() override { return CurrentSort(); }
    void STDMETHODCALLTYPE SetSortColumns(const SORTCOLUMN& pValue) override { CurrentSort() = pValue; }
    bool STDMETHODCALLTYPE Open(IItemIdList* pFolderIdList, const std::wstring& pName) override;
    std::vector<TColumnInfo> STDMETHODCALLTYPE ReadColumnInfo() override;
    void STDMETHODCALLTYPE WriteColumnInfo(const std::vector<TColumnInfo>& pColumnViewStates) override;

private:
    SORTCOLUMN& CurrentSort() noexcept;

    TKivShellFolder fSpecialFolder = TKivShellFolder::SF_INVALID;
    bool fIsZip = false;
    bool fMemoryApplies = false;
    std::array<SORTCOLUMN, ShellFolderCount> fSortColumns{};
    std::array<std::vector<TColumnInfo>, ShellFolderCount> fColumns{};
    SORTCOLUMN fZipSortOrder = NameAscending();
};

// The shell's view-state bag of a folder, named `Name` + "\" + the folder-type GUID of its view template.
// The getters and setters read and write the bag's keys ("FFlags", "GroupByKey:FMTID", "GroupByKey:PID",
// "GroupByDirection", "GroupView", "IconSize", "Sort", "Mode"/"Vid"/"LogicalViewMode"); a setter without an
// open bag raises EInvalidOpException "Cannot write settings: No property bag was opened yet".
class TKivCustomViewStatePropertyBag : public TKivBaseViewSettings {
public:
    using TKivBaseViewSettings::TKivBaseViewSettings;

    int STDMETHODCALLTYPE GetFolderFlags() override;
    TShellColumnId STDMETHODCALLTYPE GetGroupBy() override;
    bool STDMETHODCALLTYPE GetGroupByDirection() override;
    bool STDMETHODCALLTYPE GetGroupView() override;
    int STDMETHODCALLTYPE GetViewIconSize() override;
    SORTCOLUMN STDMETHODCALLTYPE GetSortColumns() override;
    BYTE STDMETHODCALLTYPE GetViewMode() override;
    void STDMETHODCALLTYPE SetFolderFlags(int pValue) override;
    void STDMETHODCALLTYPE SetGroupBy(const TShellColumnId& pValue) override;
    void STDMETHODCALLTYPE SetGroupByDirection(bool pValue) override;
    void STDMETHODCALLTYPE SetGroupView(bool pValue) override;
    void STDMETHODCALLTYPE SetViewIconSize(int pValue) override;
    void STDMETHODCALLTYPE SetSortColumns(const SORTCOLUMN& pValue) override;
    // Values above 7 raise EArgumentException "Unsupported view mode".
    void STDMETHODCALLTYPE SetViewMode(BYTE pValue) override;
    bool STDMETHODCALLTYPE Open(IItemIdList* pFolderIdList, const std::wstring& pName) override;
    // Opens the defaults bag for all folders (per user, or for all users); the folder is forgotten. True
    // when the shell gave a bag.
    bool Open(TKivPropertyBagLocation pLocation, const std::wstring& pName);

    const std::wstring& Name() const noexcept { return fName; }
    TKivPropertyBagViewTemplate ViewTemplate() const noexcept { return fViewTemplate; }
    IPropertyBag* PropertyBag() const noexcept { return fPropertyBag.Get(); }

protected:
    ~TKivCustomViewStatePropertyBag() override = default;
    bool ReadBool(const wchar_t* pKey, bool pDefault);
    int ReadInt(const wchar_t* pKey, int pDefault);
    std::wstring ReadText(const wchar_t* pKey, const std::wstring& pDefault);
    // Null without a bag or value.
    platform::ComPtr<IStream> ReadStream(const wchar_t* pKey);
    GUID ReadGuid(const wchar_t* pKey, const GUID& pDefault);
    // "FolderType", else "SniffedFolderType"; empty when neither is there.
    std::wstring ReadFolderType();
    void WriteBool(const wchar_t* pKey, bool pValue);
    void WriteInt(const wchar_t* pKey, int pValue);
    void WriteText(const wchar_t* pKey, const std::wstring& pValue);
    void WriteStream(const wchar_t* pKey, const std::vector<BYTE>& pBytes);
    IPropertyBag* BagForWriting();

    TKivPropertyBagViewTemplate fViewTemplate = TKivPropertyBagViewTemplate::Generic;
    std::wstring fName = L"Shell";
    platform::ComPtr<IPropertyBag> fPropertyBag;

private:
    // The sort read last (Open reads it, and the list asks for it right after): used again only while no
    // bag was written in this process since, and for at most a second against writers outside it.
    SORTCOLUMN fSortColumn{};
    bool fSortColumnKnown = false;
    unsigned fSortWrites = 0;
    ULONGLONG fSortReadAt = 0;
};

// The bag store of the list: columns in "ColInfo". With PerSpecialFolder all ordinary file-system folders
// share one bag (that of the user's temporary folder).
class TKivViewSettingsPropertyBag : public TKivCustomViewStatePropertyBag {
public:
    struct TKivShellColumnPersistedInfo {
        TShellColumnId ShellColumn;
        std::uint32_t Width;
    };

    explicit TKivViewSettingsPropertyBag(bool pPerSpecialFolder, IKivShellColumnProviderPtr pColumnProvider = nullptr);

    bool PerSpecialFolder() const noexcept { return fPerSpecialFolder; }
    void SetPerSpecialFolder(bool pValue) noexcept { fPerSpecialFolder = pValue; }

    bool STDMETHODCALLTYPE Open(IItemIdList* pFolderIdList, const std::wstring& pName) override;
    using TKivCustomViewStatePropertyBag::Open;
    std::vector<TColumnInfo> STDMETHODCALLTYPE ReadColumnInfo() override;
    void STDMETHODCALLTYPE WriteColumnInfo(const std::vector<TColumnInfo>& pColumnViewStates) override;

    // The "ColInfo" bytes of a column list (24-byte header, 24 bytes per column).
    static std::vector<BYTE> EncodeColumnInfo(const std::vector<TColumnInfo>& pColumns);
    // The "Sort" bytes: count 1 and one record.
    static std::vector<BYTE> EncodeSort(const SORTCOLUMN& pSortColumn);
    // The first record of a "Sort" stream when all records it announces could be read.
    static bool DecodeSort(IStream* pStream, SORTCOLUMN& pSortColumn);

protected:
    ~TKivViewSettingsPropertyBag() override = default;

private:
    bool fPerSpecialFolder;
};

} // namespace navora

__CRT_UUID_DECL(navora::IKivViewSettings, 0x9E1B0A57, 0x3C2D, 0x4F8E, 0xA1, 0x6B, 0x27, 0x5D, 0xC4, 0x90, 0x3E, 0x81)
