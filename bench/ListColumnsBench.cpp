// The list's columns and view settings:
// - re-creating the columns of a folder with 40 shell columns and 2 custom columns from its view settings,
//   against deleting and inserting the same 42 columns in the same list view with raw LVM_* calls;
// - opening the bag store of 1,000 folders and reading their sort, view mode, flags, icon size and column
//   list, against raw registry reads of the same values.
#include "BenchHarness.h"
#include "classlib/Forms.h"
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"
#include "listview/Kiv.Shell.ViewSettings.h"
#include "platform/Guids.h"
#include "platform/UniqueAny.h"
#include "platform/ViewStateBagStandIn.h"
#include "shell/KivItemIdList.h"

#include <commctrl.h>
#include <objbase.h>
#include <shlwapi.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace navora;

namespace {

constexpr int kShellColumns = 40;
constexpr int kFolders = 1000;

// Runs both sides on the same list view, so each run has to clear away the 42 columns the other
// one left. The view is shown and its messages are handled before anything is timed, which keeps
// window creation out of the figures.
void ColumnRebuild()
{
    const bench::ScratchFolder scratch(L"navora-listcolumns-bench");
    IItemIdListPtr folder = TKivItemIdList::Create(scratch.Path().wstring());

    classlib::Application().Initialize();
    auto* form = new classlib::TForm(nullptr);
    form->SetClientWidth(900);
    form->SetClientHeight(300);
    auto* view = new TKivBaseShellListView(form);
    view->SetParent(form);
    view->SetAlign(classlib::alClient);
    form->Show();
    classlib::Application().ProcessMessages();

    // The folder's view settings hold 40 shell columns.
    static constexpr GUID kFormat{0x6F1A39C2, 0x2B0E, 0x4C55, {0x9D, 0x3A, 0x11, 0x27, 0x8E, 0x40, 0x5B, 0x70}};
    std::vector<TColumnInfo> infos;
    for (int i = 0; i < kShellColumns; ++i) {
        // Column 0 is the shell's name column. The other 39 share one format GUID and differ only
        // in their number, so no two columns have the same id.
        TColumnInfo info = TColumnInfo::Create(i, i == 0 ? TShellColumns::Name() : TShellColumnId(kFormat, static_cast<DWORD>(i)));
        info.fTitle = L"Column " + std::to_wstring(i);
        // Widths run from 60 to 99 and odd columns are aligned right. The raw loop below repeats
        // both rules, so a change here must be made there as well.
        info.fWidth = 60 + i;
        info.fAlignment = i % 2 ? TColumnAlignment::Right : TColumnAlignment::Left;
        infos.push_back(info);
    }
    IKivViewSettingsPtr settings = platform::MakeCom<TPerSpecialFolderViewSettings, IKivViewSettings>();
    view->SetViewSettings(settings);
    view->SetRootFolder(folder.Get());
    settings->WriteColumnInfo(infos);
    // Adds the two custom columns on top of the 40 from the settings. Their width of 90 matches
    // what the raw loop gives columns 40 and 41.
    view->OnCreateColumns = [view](classlib::TObject*) {
        view->Columns().BeginUpdate();
        for (const wchar_t* caption : {L"Path Length", L"Link Target"}) {
            TKivShellListColumn* column = view->Columns().Add();
            column->SetCaption(caption);
            column->SetWidth(90);
        }
        view->Columns().EndUpdate();
    };
    HWND wnd = view->Handle();
    // The header control knows how many columns the list view really has, whichever side made
    // them, so both counts are read from it.
    HWND header = reinterpret_cast<HWND>(SendMessageW(wnd, LVM_GETHEADER, 0, 0));
    int made = 0, rawMade = 0;
    bench::Result result = bench::Compare(
        "Column rebuild of a folder", "raw LVM_DELETECOLUMN/LVM_INSERTCOLUMN of the same 42 columns",
        [&] {
            view->CreateColumns();
            made = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
        },
        [&] {
            // Painting is off while the columns change, or the list could redraw for each of the
            // 84 deletions and insertions.
            SendMessageW(wnd, WM_SETREDRAW, FALSE, 0);
            // Deletes from the last column down, because removing a column moves those behind it
            // one place forward. Counting up would skip every second one.
            for (int i = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) - 1; i >= 0; --i)
                SendMessageW(wnd, LVM_DELETECOLUMN, static_cast<WPARAM>(i), 0);
            for (int i = 0; i < kShellColumns + 2; ++i) {
                // A local copy, since pszText wants a writable pointer. It lives until the message
                // has returned, which is as long as the list view needs it.
                std::wstring caption = i < kShellColumns ? infos[static_cast<size_t>(i)].fTitle : L"Custom";
                LVCOLUMNW lc{};
                lc.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
                lc.fmt = i % 2 ? LVCFMT_RIGHT : LVCFMT_LEFT;
                lc.cx = i < kShellColumns ? 60 + i : 90;
                lc.pszText = caption.data();
                lc.iSubItem = i;
                SendMessageW(wnd, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&lc));
            }
            SendMessageW(wnd, WM_SETREDRAW, TRUE, 0);
            rawMade = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
        },
        15);
    // A ratio means something only if both sides really ended with 42 columns, so any other count
    // is reported beside it.
    if (made != kShellColumns + 2 || rawMade != kShellColumns + 2)
        std::printf("  warning: %d columns made, %d raw\n", made, rawMade);
    (void)result;
    classlib::Free(form);
}

// Writes settings for 1,000 folders through the store, works out the registry key behind each one,
// and then times reading them back through the store and straight from the registry. Preparing the
// keys first leaves only registry calls in the raw side.
void ViewSettingsOfFolders()
{
    const bench::ScratchFolder scratch(L"navora-viewsettings-bench");
    // The process id keeps the bags of two runs at the same time apart.
    const std::wstring name = L"NavoraBench." + std::to_wstring(GetCurrentProcessId());
    std::vector<IItemIdListPtr> folders;
    std::vector<std::wstring> keys;
    const std::vector<TColumnInfo> shown = {TColumnInfo::Create(0, TShellColumns::Name()),
                                            TColumnInfo::Create(1, TShellColumns::Size()),
                                            TColumnInfo::Create(2, TShellColumns::StorageType()),
                                            TColumnInfo::Create(3, TShellColumns::WriteTime())};
    bool standIn = true;
    for (int i = 0; i < kFolders; ++i) {
        std::filesystem::path path = scratch.Path() / (L"folder" + std::to_wstring(i));
        std::filesystem::create_directory(path);
        IItemIdListPtr folder = TKivItemIdList::Create(path.wstring());
        auto store = platform::MakeCom<TKivViewSettingsPropertyBag, IKivViewSettings>(false);
        store->Open(folder.Get(), name);
        store->SetSortColumns(MakeSortColumn(TShellColumns::Size(), -1));
        // Mode and flags vary with the folder, so the bags are not all alike: folder 10 gets mode
        // 2 and flags 10.
        store->SetViewMode(static_cast<BYTE>(i % 8));
        store->SetFolderFlags(i);
        store->SetViewIconSize(16);
        store->WriteColumnInfo(shown);
        keys.push_back(platform::ViewStateBagKeyPath(
            folder->WindowsPointer(), name + L"\\" + platform::GuidToString(FolderTypeIdOf(TKivPropertyBagViewTemplate::Generic)),
            SHGVSPB_PERUSER | SHGVSPB_PERFOLDER));
        // The first folder decides for all of them. If its computed key exists after the writes,
        // the settings are in the registry where the raw side looks for them. If not, there is
        // nothing to compare and the function returns before timing.
        if (i == 0) {
            platform::UniqueRegKey key;
            standIn = RegOpenKeyExW(HKEY_CURRENT_USER, keys.back().c_str(), 0, KEY_READ, key.Put()) == ERROR_SUCCESS;
        }
        folders.push_back(folder);
    }
    if (!standIn) {
        std::printf("View settings of 1,000 folders: skipped (the platform's own bags answer; no raw registry to "
                    "compare with)\n");
        return;
    }

    long long storeSum = 0, rawSum = 0;
    bench::Compare(
        "View settings of 1,000 folders", "raw registry reads of the same values",
        [&] {
            storeSum = 0;
            // One store serves all folders and is opened anew for each, so the cost of Open is
            // part of the figure. The raw side likewise opens one key per folder.
            auto store = platform::MakeCom<TKivViewSettingsPropertyBag, IKivViewSettings>(false);
            for (const IItemIdListPtr& folder : folders) {
                store->Open(folder.Get(), name);
                // Adding up the results makes use of everything that was read. The two sums are
                // not comparable, as the raw side adds value sizes in bytes.
                storeSum += store->GetSortColumns().direction + store->GetViewMode() + store->GetFolderFlags() +
                            store->GetViewIconSize() + static_cast<long long>(store->ReadColumnInfo().size());
            }
        },
        [&] {
            rawSum = 0;
            for (const std::wstring& path : keys) {
                platform::UniqueRegKey key;
                if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.Put()) != ERROR_SUCCESS)
                    continue;
                BYTE data[512];
                // Every value the store reads, each once: the folder type (from the bag open before), the sort,
                // the view mode, flags, icon size and the column list.
                for (const wchar_t* value : {L"FolderType", L"SniffedFolderType", L"Sort", L"Mode", L"FFlags",
                                             L"IconSize", L"ColInfo"}) {
                    // Has to be set again for each value, because the call replaces it with the
                    // size it found. A value above 512 bytes fails with ERROR_MORE_DATA and is not
                    // counted, and neither is one that does not exist.
                    DWORD size = sizeof(data), type = 0;
                    if (RegQueryValueExW(key.Get(), value, nullptr, &type, data, &size) == ERROR_SUCCESS)
                        rawSum += size;
                }
            }
        },
        9);
    (void)storeSum;
    (void)rawSum;
    // The settings are under HKEY_CURRENT_USER, where removing the scratch folder does not reach
    // them, so each folder's tree is deleted here.
    for (const IItemIdListPtr& folder : folders)
        RegDeleteTreeW(HKEY_CURRENT_USER,
                       platform::ViewStateBagKeyPath(folder->WindowsPointer(), {}, SHGVSPB_PERUSER | SHGVSPB_PERFOLDER).c_str());
}

} // namespace

int main()
{
    // COM has to be ready before the first item list is made. Each benchmark keeps its objects in
    // its own function, so its local references are gone before OleUninitialize.
    OleInitialize(nullptr);
    ColumnRebuild();
    ViewSettingsOfFolders();
    OleUninitialize();
    return 0;
}
