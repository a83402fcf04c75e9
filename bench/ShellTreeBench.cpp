// The shell tree against the raw shell on the same folders in the same run: expanding a folder of 5,000
// sub-folders until its last child is shown, against EnumObjects + GetDisplayNameOf + GetAttributesOf of
// that folder; selecting a path 20 levels deep, against parsing the path and enumerating each level raw;
// and the longest message-loop gap while a folder enumerates in the background (absolute, with the
// machine's load beside it). TREE_BENCH_NO_SELECT and TREE_BENCH_NO_STALL skip a case; TREE_BENCH_PHASES prints
// the expansion's phases.
#include "BenchHarness.h"
#include "classlib/Forms.h"
#include "classlib/MainThread.h"
#include "navora/Navora.FolderEnumerator.h"
#include "shell/KivItemIdList.h"
#include "treeview/ShellControls.ShellTree.h"

#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

using namespace navora;

namespace {

// Main builds a folder with 5,000 sub-folders and a chain of 20 nested ones, then runs up to three
// blocks. The first two open a fresh Window in each round, time the tree and then RawEnumerate
// over the same folders, and print the ratio of the medians. The third has no baseline: it expands
// the big folder through TBackgroundTree and runs its own message loop, keeping the longest gap
// between turns. In each block the tree is rooted, shown and pumped before the work starts.
constexpr int kSubFolders = 5000;
constexpr int kDepth = 20;
// The loops run from 0 to kRounds inclusive, six rounds, and drop round 0 as a warm-up, which
// leaves five values for the median.
constexpr int kRounds = 5;

// Needs at least one value. Five values give the third smallest; an even count would give the
// upper of the middle two.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A ratio below 1 means the tree was faster than the raw shell. A baseline of zero prints 0
// instead of dividing by it.
void PrintRatio(const char* name, const std::vector<double>& cases, const std::vector<double>& baselines)
{
    const double c = Median(cases), b = Median(baselines);
    std::printf("%s: %.3f (case %.3f ms, baseline %.3f ms)\n", name, b > 0 ? c / b : 0.0, c, b);
    std::fflush(stdout);
}

// Empties this thread's message queue, then runs the calls queued for the main thread. It does not
// wait, so work still running on other threads may be unfinished when it returns.
void PumpPending()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    classlib::CheckSynchronize();
}

// The raw enumeration of a folder's sub-folders with their names and attributes; the number found.
int RawEnumerate(PCIDLIST_ABSOLUTE pFolder)
{
    IShellFolder* desktop = nullptr;
    SHGetDesktopFolder(&desktop);
    IShellFolder* folder = nullptr;
    // An empty identifier list stands for the desktop itself, which is used directly instead of
    // being bound to. The extra reference balances the two releases at the end.
    if (pFolder->mkid.cb == 0) {
        folder = desktop;
        folder->AddRef();
    } else {
        // If binding fails, folder stays null and the function returns 0.
        desktop->BindToObject(pFolder, nullptr, IID_PPV_ARGS(&folder));
    }
    int found = 0;
    IEnumIDList* items = nullptr;
    if (folder && folder->EnumObjects(nullptr, SHCONTF_FOLDERS, &items) == S_OK && items) {
        PITEMID_CHILD child = nullptr;
        while (items->Next(1, &child, nullptr) == S_OK) {
            STRRET name{};
            // Only the STRRET_WSTR form owns allocated memory; the other forms lie inside the
            // STRRET or the item and need no release.
            if (SUCCEEDED(folder->GetDisplayNameOf(child, SHGDN_INFOLDER, &name)) && name.uType == STRRET_WSTR)
                CoTaskMemFree(name.pOleStr);
            // Goes in as the question and comes back as the answer; the result is dropped, as only
            // the time of the call matters.
            SFGAOF attributes = SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSTEM;
            PCUITEMID_CHILD one = child;
            folder->GetAttributesOf(1, &one, &attributes);
            // Each item from Next belongs to the caller. It is freed after the last call that uses
            // it, as one points to the same memory.
            CoTaskMemFree(child);
            ++found;
        }
        items->Release();
    }
    if (folder)
        folder->Release();
    desktop->Release();
    return found;
}

// A form with a tree filling it, for one round. The form owns the tree in both cases, whether made
// here or passed in, so the destructor frees both and the caller must not free the tree.
struct Window {
    classlib::TForm* form;
    TKivShellTree* tree;
    explicit Window(TKivShellTree* pTree = nullptr)
    {
        form = new classlib::TForm(nullptr);
        form->SetClientWidth(320);
        form->SetClientHeight(600);
        tree = pTree ? pTree : new TKivShellTree(form);
        // A tree passed in was made without an owner; this gives it to the form, which then frees
        // it.
        if (pTree)
            form->InsertComponent(pTree);
        tree->SetParent(form);
        tree->SetAlign(classlib::alClient);
    }
    ~Window() { classlib::Free(form); }
};

// A tree that enumerates the named folder in the background, as it does a slow one.
class TBackgroundTree : public TKivShellTree {
public:
    using TKivShellTree::TKivShellTree;
    // Compared with a node's full path character for character, so it must be set in the same
    // spelling, and before that node is expanded.
    std::wstring slowPath;

protected:
    TEnumResult StartEnumeration(TKivShellTreeNode* pNode, TNavora& pNavora) override
    {
        if (pNode->FullPath() != slowPath)
            return TKivShellTree::StartEnumeration(pNode, pNavora);
        // The work item is queued and kept with the node, and sbnAsync says that the children come
        // later. That is why main waits on IsLoading and Count after Expand.
        KeepBackgroundWork(pNode, TShellFolderEnumeratorWorkItem::CreateAndQueue(ShellChangeNotifier(), &pNavora));
        return TEnumResult::sbnAsync;
    }
};

// Blocks for the sample time and returns the busy share of all processors. The kernel time of
// GetSystemTimes includes idle time, so kernel plus user is the total: with 300 idle, 400 kernel
// and 100 user, 1 - 300 / 500 gives 40 percent.
double CpuLoadPercent(DWORD pSampleMs)
{
    FILETIME idle0, kernel0, user0, idle1, kernel1, user1;
    GetSystemTimes(&idle0, &kernel0, &user0);
    Sleep(pSampleMs);
    GetSystemTimes(&idle1, &kernel1, &user1);
    // Joins the two 32-bit halves into one number, so that the differences carry correctly across
    // the halves.
    auto v = [](FILETIME f) { return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    const double idle = static_cast<double>(v(idle1) - v(idle0));
    const double total = static_cast<double>((v(kernel1) - v(kernel0)) + (v(user1) - v(user0)));
    return total > 0 ? 100.0 * (1.0 - idle / total) : 0.0;
}

// The host's load averages over 1, 5 and 15 minutes where the system shows them (Linux, through Wine's
// drive for the root); "n/a" elsewhere.
std::string LoadAverage()
{
    std::FILE* file = std::fopen("Z:\\proc\\loadavg", "r");
    if (!file)
        return "n/a";
    char text[64] = {};
    const bool read = std::fgets(text, sizeof text, file) != nullptr;
    std::fclose(file);
    double one = 0, five = 0, fifteen = 0;
    // Anything but three readable numbers counts as no load figure.
    if (!read || std::sscanf(text, "%lf %lf %lf", &one, &five, &fifteen) != 3)
        return "n/a";
    char result[64];
    std::snprintf(result, sizeof result, "%.2f/%.2f/%.2f", one, five, fifteen);
    return result;
}

} // namespace

int main()
{
    // Shell objects used from a window's thread expect a single-threaded apartment, so it is
    // entered before any of them is made.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    classlib::Application().Initialize();
    bench::ScratchFolder scratch(L"shelltree-bench");
    const auto big = scratch.Path() / L"big";
    for (int i = 0; i < kSubFolders; ++i) {
        wchar_t name[24];
        // 7919 shares no factor with 5,000, so the remainders hit each number from 0 to 4,999
        // once, out of order: i = 1 gives sub02919, i = 2 gives sub00838. The folders are thus not
        // created in name order.
        swprintf(name, 24, L"sub%05d", (i * 7919) % kSubFolders);
        std::filesystem::create_directories(big / name);
    }
    std::filesystem::path deep = scratch.Path() / L"deep";
    for (int i = 0; i < kDepth; ++i) {
        deep /= L"level" + std::to_wstring(i);
        // Creating the side folder also creates the levels above it, so each level gets a sibling
        // beside the path. The last one, level19, is made only after the loop.
        std::filesystem::create_directories(deep.parent_path() / (L"side" + std::to_wstring(i)));
    }
    std::filesystem::create_directories(deep);

    // ----- Expanding a folder of 5,000 sub-folders
    {
        IItemIdListPtr bigItem = TKivItemIdList::Create(big.wstring());
        std::vector<double> cases, baselines;
        for (int round = 0; round <= kRounds; ++round) {
            // A new window each round, since a node already expanded would have its children and
            // leave nothing to measure.
            Window w;
            w.tree->SetRootedAtFileSystemFolder(scratch.Path().wstring());
            w.form->Show();
            PumpPending();
            TKivShellTreeNode* node = nullptr;
            for (TKivShellTreeNode* child = w.tree->RootNode()->getFirstChild(); child; child = child->getNextSibling())
                if (child->Text() == L"big")
                    node = child;
            double tExpand = 0, tShow = 0;
            // The outer timer gives the result; the inner two only split it for TREE_BENCH_PHASES.
            const double c = bench::TimeMs([&] {
                tExpand = bench::TimeMs([&] { node->Expand(false); });
                tShow = bench::TimeMs([&] {
                    // Scrolling to the last child and painting at once keeps the drawing inside
                    // the measured time instead of leaving it to a later message.
                    node->GetLastChild()->MakeVisible();
                    UpdateWindow(w.tree->Handle());
                });
            });
            if (getenv("TREE_BENCH_PHASES"))
                std::fprintf(stderr, "expand %.1f show %.1f\n", tExpand, tShow);
            const double b = bench::TimeMs([&] { RawEnumerate(bigItem->WindowsPointer()); });
            if (node->Count() != kSubFolders)
                std::fprintf(stderr, "expand: %d children\n", node->Count());
            if (round > 0) {
                cases.push_back(c);
                baselines.push_back(b);
            }
        }
        PrintRatio("Shell tree expand of a folder with 5,000 sub-folders", cases, baselines);
    }

    // ----- Selecting a path 20 levels deep
    if (!getenv("TREE_BENCH_NO_SELECT")) {
        std::vector<double> cases, baselines;
        for (int round = 0; round <= kRounds; ++round) {
            Window w;
            w.tree->SetRootedAtFileSystemFolder(scratch.Path().wstring());
            w.form->Show();
            PumpPending();
            const double c = bench::TimeMs([&] {
                w.tree->SetSelectedFolder(deep.wstring());
                UpdateWindow(w.tree->Handle());
            });
            // Parses the path once more, outside the measured time, to show how much of a
            // selection the parsing alone may take.
            if (getenv("TREE_BENCH_PHASES"))
                std::fprintf(stderr, "parse %.1f ms\n", bench::TimeMs([&] { TKivItemIdList::Parse(deep.wstring()); }));
            if (!w.tree->Selected() || w.tree->Selected()->Text() != L"level19")
                std::fprintf(stderr, "select: wrong node\n");
            const double b = bench::TimeMs([&] {
                PIDLIST_ABSOLUTE pidl = nullptr;
                SHParseDisplayName(deep.c_str(), nullptr, &pidl, 0, nullptr);
                // Every level from the tree's root down to the target's parent, enumerated raw.
                const UINT rootDepth = [&] {
                    // Counts the items in the root's list. Each item starts with its size and a
                    // size of zero ends the list, so ILNext steps from one to the next until then.
                    PIDLIST_ABSOLUTE root = nullptr;
                    SHParseDisplayName(scratch.Path().c_str(), nullptr, &root, 0, nullptr);
                    UINT n = 0;
                    for (PCUIDLIST_RELATIVE p = root; p->mkid.cb; p = ILNext(p))
                        ++n;
                    CoTaskMemFree(root);
                    return n;
                }();
                UINT total = 0;
                for (PCUIDLIST_RELATIVE p = pidl; p->mkid.cb; p = ILNext(p))
                    ++total;
                // The target lies 21 items below the root: deep, then level0 to level19. The loop
                // therefore enumerates 21 folders, from the root itself to level18, and never the
                // target.
                for (UINT level = rootDepth; level < total; ++level) {
                    // The cut writes into the list, so each level works on its own copy. Stepping
                    // over the first level items and zeroing the next size ends the list there.
                    PIDLIST_ABSOLUTE prefix = ILClone(pidl);
                    PUIDLIST_RELATIVE cut = prefix;
                    for (UINT i = 0; i < level; ++i)
                        cut = ILNext(cut);
                    cut->mkid.cb = 0;
                    RawEnumerate(prefix);
                    CoTaskMemFree(prefix);
                }
                CoTaskMemFree(pidl);
            });
            if (round > 0) {
                cases.push_back(c);
                baselines.push_back(b);
            }
        }
        PrintRatio("Shell tree select of a path 20 levels deep", cases, baselines);
    }

    // ----- The message loop while a folder enumerates in the background
    if (!getenv("TREE_BENCH_NO_STALL")) {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        // Sampled before the window exists, so the figure shows the machine's other load and not
        // the tree's work.
        const double load = CpuLoadPercent(500);
        auto* tree = new TBackgroundTree(nullptr);
        // Set before the expansion below, so that StartEnumeration recognises the folder.
        tree->slowPath = big.wstring();
        Window w(tree);
        w.tree->SetRootedAtFileSystemFolder(scratch.Path().wstring());
        w.form->Show();
        PumpPending();
        TKivShellTreeNode* node = nullptr;
        for (TKivShellTreeNode* child = w.tree->RootNode()->getFirstChild(); child; child = child->getNextSibling())
            if (child->Text() == L"big")
                node = child;
        LARGE_INTEGER frequency, last, now;
        QueryPerformanceFrequency(&frequency);
        // The clock starts after Expand returns, so the figure covers the loop's turns and not the
        // call itself.
        node->Expand(false);
        QueryPerformanceCounter(&last);
        double longest = 0;
        const ULONGLONG start = GetTickCount64();
        // Both tests are needed: the node may still be loading, or its children may not all be in
        // yet. The limit of 120 seconds ends the wait if they never come.
        while ((node->IsLoading() || node->Count() < kSubFolders) && GetTickCount64() - start < 120000) {
            // One turn of an application's message loop: one message, then the queued calls.
            HANDLE sync = classlib::SyncEvent();
            // Wakes for a message, for a queued call or after 5 ms. The wait is part of the gap,
            // so even an idle turn can count for about 5 ms.
            MsgWaitForMultipleObjects(1, &sync, FALSE, 5, QS_ALLINPUT);
            MSG msg;
            if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            classlib::CheckSynchronize();
            QueryPerformanceCounter(&now);
            // Ticks times 1,000 over the frequency gives milliseconds: 250,000 ticks at 10,000,000
            // a second are 25 ms.
            longest = std::max(longest, 1000.0 * static_cast<double>(now.QuadPart - last.QuadPart) /
                                            static_cast<double>(frequency.QuadPart));
            last = now;
        }
        if (node->Count() != kSubFolders)
            std::fprintf(stderr, "background: %d children\n", node->Count());
        std::printf("Shell tree UI stall while a slow folder expands: %.3f ms (load %.0f%%, loadavg %s, nproc %lu, %d "
                    "children in %.0f ms)\n",
                    longest, load, LoadAverage().c_str(), info.dwNumberOfProcessors, node->Count(),
                    static_cast<double>(GetTickCount64() - start));
        std::fflush(stdout);
    }
    return 0;
}
