// The shell list against baselines in the same run:
// - the fill of a 20,000-file folder (from setting Path to OnPopulated) against the raw shell loop that
//   reads every child's name and attributes (EnumObjects, GetDisplayNameOf, GetAttributesOf);
// - with BackgroundPopulation, the first screenful of a 100,000-file folder (from setting Path until its
//   captions are painted) against the whole raw loop over that folder;
// - the reconciliation of a 500-file folder after 500 changes (250 files removed, 250 made) against a
//   fresh fill of the same folder.
// Under Wine the shell's names dominate (about 180 us a file), so the rounds are few.
#include "BenchHarness.h"
#include "classlib/Forms.h"
#include "listview/ShellControls.ShellList.h"
#include "platform/ComPtr.h"
#include "platform/Pidl.h"
#include "shell/KivItemIdList.h"

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace navora;

namespace {

// Main lays out the scratch folders, puts one list on a visible form and runs three measured
// blocks on it: fill, reconcile, first screen. Each block times the list and RawEnumeration or a
// full refresh, then hands the medians to bench::PrintRatio. The blocks share the list and its
// settings, so their order matters: background population is switched on only for the last one,
// and automatic refresh is off only during the second. A wrong item count is reported on stderr
// and does not stop the run.
constexpr int kFillFiles = 20000;
constexpr int kFirstScreenFiles = 100000;
constexpr int kReconcileFiles = 500;

// The range is half open: prefix g with 0 and 250 makes g0.txt to g249.txt. A folder that already
// exists is kept.
void MakeFiles(const std::filesystem::path& pFolder, const wchar_t* pPrefix, int pFrom, int pTo)
{
    std::filesystem::create_directories(pFolder);
    for (int i = pFrom; i < pTo; ++i)
        bench::MakeFile(pFolder / (pPrefix + std::to_wstring(i) + L".txt"));
}

// Takes the same half-open range as MakeFiles, so the same arguments remove what that call made. A
// failed deletion is passed over here and shows only in the caller's item count.
void RemoveFiles(const std::filesystem::path& pFolder, const wchar_t* pPrefix, int pFrom, int pTo)
{
    for (int i = pFrom; i < pTo; ++i)
        DeleteFileW((pFolder / (pPrefix + std::to_wstring(i) + L".txt")).c_str());
}

// Under Wine, making 100,000 files through the Windows file functions slows with every file the folder holds
// (about 20 minutes); a Linux shell makes them in the prefix's drive in seconds. Elsewhere, and when that
// fails, the Windows functions make them.
void MakeManyFiles(const std::filesystem::path& pFolder, int pCount)
{
    std::filesystem::create_directories(pFolder);
    using TUnixName = char*(__cdecl*)(const wchar_t*);
    // On Windows kernel32 has no such export, so the pointer is null, the shell branch is skipped
    // and the count below leads to MakeFiles.
    auto unixName = reinterpret_cast<TUnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* folder = unixName ? unixName(pFolder.c_str()) : nullptr;
    if (folder) {
        // The marker lies beside the folder, not in it, so it is never counted as one of the
        // files. The script writes it after its loop, so its presence means the loop has ended.
        const std::filesystem::path done = pFolder.parent_path() / L"made.done";
        const std::string script = "cd '" + std::string(folder) + "' && i=0; while [ $i -lt " + std::to_string(pCount) +
                                   " ]; do : > file$i.txt; i=$((i+1)); done; : > ../made.done";
        // The script already holds a copy of the name, so the buffer can go back to the process
        // heap here.
        HeapFree(GetProcessHeap(), 0, folder);
        std::wstring command = L"/bin/sh -c \"" + std::wstring(script.begin(), script.end()) + L"\"";
        STARTUPINFOW startup{sizeof startup};
        PROCESS_INFORMATION process{};
        // CreateProcessW may write into its command line, which is why it gets the string's own
        // buffer and not a constant.
        if (CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &process)) {
            if (process.hThread)
                CloseHandle(process.hThread);
            if (process.hProcess)
                CloseHandle(process.hProcess);
            // The marker file, not the process handle, tells that the shell is done. The wait ends
            // after 600 turns of 100 ms, about a minute.
            for (int waited = 0; waited < 600 && !std::filesystem::exists(done); ++waited)
                Sleep(100);
            std::filesystem::remove(done);
        }
    }
    int present = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(pFolder))
        ++present;
    // One test covers every way the shell can fall short: not there, not started, or too slow. The
    // names match the script's, file0.txt onwards, so files it did make are not doubled.
    if (present < pCount)
        MakeFiles(pFolder, L"file", 0, pCount);
}

// Does for each child what a list needs at the least, one child per call, and returns how many it
// met. The count lets main check that both sides handled the same folder.
std::size_t RawEnumeration(IShellFolder* folder)
{
    std::size_t count = 0;
    platform::ComPtr<IEnumIDList> objects;
    // EnumObjects can succeed with S_FALSE and no enumerator, so only S_OK goes on to the loop.
    if (folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN |
                                         SHCONTF_INCLUDESUPERHIDDEN,
                            objects.Put()) != S_OK)
        return 0;
    for (;;) {
        PITEMID_CHILD raw = nullptr;
        if (objects->Next(1, &raw, nullptr) != S_OK)
            break;
        // The child's list is held for this turn of the loop; raw points to the same memory and is
        // used until the turn ends.
        platform::OwnedPidl child = platform::OwnedPidl::Adopt(reinterpret_cast<PIDLIST_RELATIVE>(raw));
        STRRET name{};
        // A STRRET may carry an allocated string, an offset into the item or an inline buffer.
        // StrRetToStrW needs raw for the offset case and frees the allocated one.
        if (SUCCEEDED(folder->GetDisplayNameOf(raw, SHGDN_FORPARSING, &name))) {
            platform::TaskString text;
            StrRetToStrW(&name, raw, text.Put());
        }
        // The mask goes in as the attributes asked for and comes back as those present. Nothing
        // reads it: the call is made for its cost.
        SFGAOF attributes = SFGAO_FOLDER;
        PCUITEMID_CHILD children[] = {raw};
        folder->GetAttributesOf(1, children, &attributes);
        ++count;
    }
    return count;
}

// Sorts its own copy and needs at least one value. {5, 1, 9} gives 5; {4, 8} gives (4 + 8) / 2 =
// 6.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void Pump()
{
    classlib::Application().ProcessMessages();
}

// The zeroed item asks for column 0, the caption. A row without text gives an empty string, and
// longer captions are cut to 259 characters and the terminator.
std::wstring RowText(HWND pList, int pRow)
{
    wchar_t text[260] = {};
    LVITEMW item{};
    item.pszText = text;
    item.cchTextMax = 260;
    SendMessageW(pList, LVM_GETITEMTEXTW, static_cast<WPARAM>(pRow), reinterpret_cast<LPARAM>(&item));
    return text;
}

// The rows the control shows in its client area have their captions.
bool FirstScreenShown(TKivShellList& pList)
{
    const int perPage = static_cast<int>(SendMessageW(pList.Handle(), LVM_GETCOUNTPERPAGE, 0, 0));
    const int count = static_cast<int>(SendMessageW(pList.Handle(), LVM_GETITEMCOUNT, 0, 0));
    // A list with fewer rows than fit on a page counts as not shown, so a half-filled first page
    // cannot pass.
    if (perPage <= 0 || count < perPage)
        return false;
    for (int i = 0; i < perPage; ++i)
        if (RowText(pList.Handle(), i).empty())
            return false;
    return true;
}

} // namespace

int main()
{
    classlib::Application().Initialize();
    const bench::ScratchFolder scratch(L"shell-list-bench");
    const std::filesystem::path fill = scratch.Path() / L"fill", screen = scratch.Path() / L"screen",
                                reconcile = scratch.Path() / L"reconcile", empty = scratch.Path() / L"empty";
    // Between timed runs the list goes to this folder, so that each timed SetPath is a real change
    // of folder.
    std::filesystem::create_directories(empty);
    MakeFiles(fill, L"file", 0, kFillFiles);
    MakeFiles(reconcile, L"f", 0, kReconcileFiles);

    auto* form = new classlib::TForm(nullptr);
    form->SetClientWidth(800);
    form->SetClientHeight(600);
    auto* list = new TKivShellList(form);
    list->SetParent(form);
    list->SetAlign(classlib::alClient);
    list->SetPersistViewSettings(TKivPersistViewSettings::None);
    bool populated = false;
    // The handler refers to this local variable, which must therefore outlive the list.
    list->OnPopulated = [&](classlib::TObject*) { populated = true; };
    form->Show();
    Pump();

    // ----- Fill
    {
        IItemIdListPtr folderList = TKivItemIdList::Create(fill.wstring());
        platform::ComPtr<IShellFolder> folder = folderList.As<IShellFolder>();
        std::size_t raw = 0;
        const auto fillOnce = [&] {
            list->SetPath(empty.wstring());
            Pump();
            // Cleared only after the empty folder's messages are pumped, so that its own
            // OnPopulated does not end the wait below.
            populated = false;
            const double ms = bench::TimeMs([&] {
                list->SetPath(fill.wstring());
                // The event may come inside SetPath or from a later message; the loop handles
                // both. It has no time limit and relies on OnPopulated coming.
                while (!populated) {
                    Pump();
                    Sleep(0);
                }
            });
            if (list->Items().Count() != kFillFiles)
                std::fprintf(stderr, "ShellListBench: the list shows %d of %d files\n", list->Items().Count(),
                             kFillFiles);
            return ms;
        };
        // One untimed run of each side first, so that neither median includes the cold start.
        fillOnce();
        RawEnumeration(folder.Get());
        std::vector<double> cases, baselines;
        for (int i = 0; i < 3; ++i) {
            cases.push_back(fillOnce());
            baselines.push_back(bench::TimeMs([&] { raw = RawEnumeration(folder.Get()); }));
        }
        bench::PrintRatio("Shell list fill of a 20,000-file folder", {Median(cases), Median(baselines)},
                          "raw EnumObjects + GetDisplayNameOf + GetAttributesOf of the same folder");
        if (raw != kFillFiles)
            std::fprintf(stderr, "ShellListBench: the raw loop found %zu of %d files\n", raw, kFillFiles);
    }

    // ----- Reconcile
    {
        // With automatic refresh on, the list could take up the file changes before the timed
        // SmartRefresh.
        list->SetAutomaticRefresh(false);
        list->SetPath(reconcile.wstring());
        Pump();
        std::vector<double> cases, baselines;
        for (int round = 0; round < 5; ++round) {
            // 500 changes: half of the files go, as many new ones come.
            const bool odd = round % 2 != 0;
            // Round 0 swaps f0 to f249 for g0 to g249, round 1 swaps them back, and f250 to f499
            // stay throughout. The folder thus holds 500 files after every round.
            RemoveFiles(reconcile, odd ? L"g" : L"f", 0, kReconcileFiles / 2);
            MakeFiles(reconcile, odd ? L"f" : L"g", 0, kReconcileFiles / 2);
            cases.push_back(bench::TimeMs([&] { list->SmartRefresh(); }));
            if (list->Items().Count() != kReconcileFiles)
                std::fprintf(stderr, "ShellListBench: %d items after the reconciliation\n", list->Items().Count());
            // The full refresh also leaves the list in step with the folder, which is where the
            // next round starts.
            baselines.push_back(bench::TimeMs([&] { list->FullRefresh(); }));
        }
        bench::PrintRatio("Shell list reconcile after 500 changes", {Median(cases), Median(baselines)},
                          "a fresh fill of the same 500-file folder");
        list->SetAutomaticRefresh(true);
    }

    // ----- First screen
    {
        MakeManyFiles(screen, kFirstScreenFiles);
        list->SetBackgroundPopulation(true);
        std::vector<double> cases;
        for (int i = 0; i < 3; ++i) {
            list->SetPath(empty.wstring());
            Pump();
            bool shown = false;
            cases.push_back(bench::TimeMs([&] {
                list->SetPath(screen.wstring());
                // UpdateWindow paints at once without the message loop, so the time covers
                // SetPath, the paint and the reading of the captions, with no pumping between.
                UpdateWindow(list->Handle());
                shown = FirstScreenShown(*list);
            }));
            if (!shown)
                std::fprintf(stderr, "ShellListBench: the first screen was not shown\n");
        }
        // The list leaves the big folder before the raw loop over it is timed.
        list->SetPath(empty.wstring());
        Pump();
        IItemIdListPtr folderList = TKivItemIdList::Create(screen.wstring());
        platform::ComPtr<IShellFolder> folder = folderList.As<IShellFolder>();
        std::size_t raw = 0;
        // Timed once only: at about 180 us a file, 100,000 files take some 18 seconds.
        const double baseline = bench::TimeMs([&] { raw = RawEnumeration(folder.Get()); });
        bench::PrintRatio("Shell list first screen of a 100,000-file folder", {Median(cases), baseline},
                          "the whole raw EnumObjects + GetDisplayNameOf + GetAttributesOf loop of the folder");
        if (raw != kFirstScreenFiles)
            std::fprintf(stderr, "ShellListBench: the raw loop found %zu of %d files\n", raw, kFirstScreenFiles);
    }

    classlib::Free(form);
    return 0;
}
