// The shell list view's sort and its items' memory, against baselines in the same run: 20,000 items sorted
// by name, size and date modified against std::sort of the same values (StrCmpLogicalW for the names, the
// same value comparison for sizes and dates); and the heap bytes a filled item takes beyond its item
// identifier list.
//
// Then the view on a window, scrolled page by page through a folder of 20,000 files while every painted
// row loads its icon, its column texts and its check state (from a shell link's selection list) through
// work items: the figure is the longest time the main thread's message loop went without looking at its
// queue. It is an absolute figure (the target is under 50 ms): the machine's load and processor count are
// printed beside it.
#include "BenchHarness.h"
#include "classlib/Forms.h"
#include "classlib/MainThread.h"
#include "coupling/KivSelectionList.h"
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"
#include "shell/KivItemIdList.h"
#include "platform/Pidl.h"
#include "threading/ThreadPool.h"

#include <windows.h>

#include <malloc.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

using namespace navora;

// Live heap bytes and blocks of this program, for the memory figure.
static std::atomic<long long> gLiveBytes{0};
static std::atomic<long long> gLiveBlocks{0};

void* operator new(size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    gLiveBytes += static_cast<long long>(_msize(p));
    ++gLiveBlocks;
    return p;
}
void operator delete(void* p) noexcept
{
    if (!p)
        return;
    gLiveBytes -= static_cast<long long>(_msize(p));
    --gLiveBlocks;
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    operator delete(p);
}

namespace {

constexpr int kSortItems = 20000;
constexpr int kMemoryItems = 2000;
// What the heap keeps beside each block (its header).
constexpr long long kBlockOverhead = 16;

int ColumnOf(TKivBaseShellListView& pView, const TShellColumnId& pKey)
{
    for (int i = 0; i < pView.Columns().Count(); ++i)
        if (pView.Columns()[i]->ShColumnId() == pKey)
            return i;
    return -1;
}

platform::OwnedVariant Number(VARTYPE pType, unsigned long long pValue, double pDate)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = pType;
    if (pType == VT_UI8)
        v.ullVal = pValue;
    else
        v.date = pDate;
    return platform::OwnedVariant(v);
}

// Case and baseline each get a fresh shuffle of the same data before every timed run.
void CompareWithSetup(const std::string& name, const std::function<void()>& caseSetup,
                      const std::function<void()>& caseRun, const std::function<void()>& baselineSetup,
                      const std::function<void()>& baselineRun, int rounds = 7)
{
    std::vector<double> caseTimes, baselineTimes;
    for (int i = 0; i <= rounds; ++i) {
        caseSetup();
        double c = bench::TimeMs(caseRun);
        baselineSetup();
        double b = bench::TimeMs(baselineRun);
        if (i > 0) {
            caseTimes.push_back(c);
            baselineTimes.push_back(b);
        }
    }
    std::sort(caseTimes.begin(), caseTimes.end());
    std::sort(baselineTimes.begin(), baselineTimes.end());
    double cm = caseTimes[caseTimes.size() / 2], bm = baselineTimes[baselineTimes.size() / 2];
    std::printf("%s: %.3f (case %.3f ms, baseline %.3f ms)\n", name.c_str(), bm > 0 ? cm / bm : 0.0, cm, bm);
    std::fflush(stdout);
}

void MemoryPerItem(const std::filesystem::path& pFolder)
{
    for (int i = 0; i < kMemoryItems; ++i)
        bench::MakeFile(pFolder / (L"mem" + std::to_wstring(i) + L".txt"), static_cast<size_t>(i));
    TKivBaseShellListView view(nullptr);
    view.SetViewSettings(platform::MakeCom<TNoPersistViewSettings, IKivViewSettings>());
    IItemIdListPtr folder = TKivItemIdList::Create(pFolder.wstring());
    view.SetRootFolder(folder.Get());
    std::vector<IItemIdListPtr> ids;
    ids.reserve(kMemoryItems);
    for (int i = 0; i < kMemoryItems; ++i)
        ids.push_back(TKivItemIdList::Create((pFolder / (L"mem" + std::to_wstring(i) + L".txt")).wstring()));
    // Warm the lists' own caches and the navigator before counting: they are the lists' memory.
    for (const IItemIdListPtr& id : ids) {
        id->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder);
        id->Path();
    }
    {
        auto* warm = static_cast<TKivCheckableListItem*>(view.Items().Add());
        warm->SetAbsoluteItemIdList(ids[0]);
        view.FillSubItems(warm, -1);
        view.Items().Clear();
    }
    const long long before = gLiveBytes, beforeBlocks = gLiveBlocks;
    view.Items().BeginUpdate();
    for (const IItemIdListPtr& id : ids) {
        auto* item = static_cast<TKivCheckableListItem*>(view.Items().Add());
        item->SetAbsoluteItemIdList(id);
        item->SetCaption(id->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder));
        view.FillSubItems(item, -1);
        item->CancellationToken();
    }
    view.Items().EndUpdate();
    const long long bytes = gLiveBytes - before + (gLiveBlocks - beforeBlocks) * kBlockOverhead;
    bench::Report("Shell list view memory per item", static_cast<double>(bytes) / kMemoryItems,
                  "bytes (" + std::to_string(view.Columns().Count()) + " columns filled)");
}

// A view whose rows read their column texts in the background, as a list over a slow folder does: the
// first paint of a row queues the reading on the pool, and the result fills the texts.
class TBackgroundTextsView : public TKivBaseShellListView {
public:
    using TKivBaseShellListView::TKivBaseShellListView;

    void FillSubItems(TKivCheckableListItem* pItem, int) override { LoadSubItemsAsync(pItem); }
};

std::string LoadText()
{
    // Under Wine the host's load is readable through the Z: drive; elsewhere there is none to print.
    if (FILE* file = std::fopen("Z:\\proc\\loadavg", "r")) {
        char line[128] = {};
        const bool read = std::fgets(line, sizeof(line), file) != nullptr;
        std::fclose(file);
        double one = 0, five = 0, fifteen = 0;
        if (read && std::sscanf(line, "%lf %lf %lf", &one, &five, &fifteen) == 3) {
            char text[64];
            std::snprintf(text, sizeof(text), "%.2f %.2f %.2f", one, five, fifteen);
            return text;
        }
    }
    return "unknown";
}

void StallWhileLoading(const std::filesystem::path& pFolder)
{
    constexpr int kFiles = 20000;
    const std::filesystem::path folderPath = pFolder / L"stall";
    std::filesystem::create_directory(folderPath);
    for (int i = 0; i < kFiles; ++i)
        bench::MakeFile(folderPath / (L"file " + std::to_wstring(i) + (i % 3 ? L".txt" : L".dat")), static_cast<size_t>(i % 97));
    IItemIdListPtr folder = TKivItemIdList::Create(folderPath.wstring());

    auto* form = new classlib::TForm(nullptr);
    form->SetClientWidth(900);
    form->SetClientHeight(700);
    auto* view = new TBackgroundTextsView(form);
    view->SetViewSettings(platform::MakeCom<TNoPersistViewSettings, IKivViewSettings>());
    view->SetParent(form);
    view->SetAlign(classlib::alClient);
    auto* link = new TKivShellLink(form);
    view->SetShellLink(link);
    view->SetCheckMode(TKivCheckMode::SelectionList);
    view->SetRootFolder(folder.Get());
    // Every tenth file checked.
    for (int i = 0; i < kFiles; i += 10)
        link->SelectionList()->AddPIDLToSelection(
            TKivItemIdList::Create((folderPath / (L"file " + std::to_wstring(i) + (i % 3 ? L".txt" : L".dat"))).wstring()).Get());

    // The folder's children as the list gets them from its enumeration: relative lists and their names,
    // nothing else loaded.
    platform::ComPtr<IShellFolder> shellFolder = folder.As<IShellFolder>();
    platform::ComPtr<IEnumIDList> objects;
    view->Items().BeginUpdate();
    if (shellFolder && shellFolder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, objects.Put()) == S_OK)
        for (;;) {
            PITEMID_CHILD raw = nullptr;
            if (objects->Next(1, &raw, nullptr) != S_OK)
                break;
            auto* item = static_cast<TKivShellListItem*>(view->Items().Add());
            STRRET name{};
            if (SUCCEEDED(shellFolder->GetDisplayNameOf(raw, SHGDN_INFOLDER, &name)))
                item->SetCaption(platform::StrRetToString(name, raw));
            item->SetRelativePIDL(TKivItemIdList::Create(reinterpret_cast<PCUIDLIST_RELATIVE>(raw),
                                                         TItemIdListOwnership::iloOwnsMemory));
        }
    view->Items().EndUpdate();
    form->Show();

    using clock = std::chrono::steady_clock;
    auto runLoop = [&](const std::function<bool()>& pDone, double& pLongestMs) {
        clock::time_point last = clock::now();
        auto mark = [&] {
            const clock::time_point now = clock::now();
            const double gap = std::chrono::duration<double, std::milli>(now - last).count();
            pLongestMs = std::max(pLongestMs, gap);
            last = now;
        };
        while (!pDone()) {
            HANDLE sync = classlib::SyncEvent();
            MsgWaitForMultipleObjectsEx(1, &sync, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            mark();
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
                mark();
            }
            classlib::CheckSynchronize();
            mark();
        }
    };
    double settle = 0;
    const ULONGLONG settleEnd = GetTickCount64() + 1000;
    runLoop([&] { return GetTickCount64() >= settleEnd; }, settle);

    // A page down every 15 ms, by the scroll bar's own message, until the last page shows.
    const std::string loadBefore = LoadText();
    double longest = 0;
    int pages = 0;
    ULONGLONG nextScroll = GetTickCount64();
    const ULONGLONG start = GetTickCount64();
    ULONGLONG bottomAt = 0;
    runLoop(
        [&] {
            const ULONGLONG now = GetTickCount64();
            if (!bottomAt && now >= nextScroll) {
                SendMessageW(view->Handle(), WM_VSCROLL, SB_PAGEDOWN, 0);
                ++pages;
                nextScroll = now + 15;
                classlib::TListItem* top = view->TopItem();
                if (top && top->Index() + view->VisibleRowCount() >= view->Items().Count())
                    bottomAt = now;
            }
            // The last page's results in, or a time limit.
            return (bottomAt && now - bottomAt > 1500 && view->ResultInbox().Count() == 0) || now - start > 120000;
        },
        longest);
    const double seconds = static_cast<double>(GetTickCount64() - start) / 1000.0;
    int filled = 0;
    for (const auto& item : view->Items())
        filled += static_cast<TKivCheckableListItem*>(item.get())->SubItemsFilled() ? 1 : 0;
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    std::printf("Shell list view UI stall while 20,000 items load: %.1f ms (lower is better, target < 50 ms; %d pages "
                "in %.1f s, %d rows' texts loaded; load %s before, %s after; nproc %lu)\n",
                longest, pages, seconds, filled, loadBefore.c_str(), LoadText().c_str(),
                static_cast<unsigned long>(info.dwNumberOfProcessors));
    std::fflush(stdout);
    classlib::Free(form);
}

} // namespace

int main()
{
    classlib::Application().Initialize();
    bench::ScratchFolder scratch(L"ShellListViewBench");
    bench::MakeFile(scratch.Path() / L"one.txt", 10);

    TKivBaseShellListView view(nullptr);
    view.SetViewSettings(platform::MakeCom<TNoPersistViewSettings, IKivViewSettings>());
    IItemIdListPtr folder = TKivItemIdList::Create(scratch.Path().wstring());
    view.SetRootFolder(folder.Get());
    const int sizeColumn = ColumnOf(view, TShellColumns::Size());
    const int dateColumn = ColumnOf(view, TShellColumns::WriteTime());
    if (sizeColumn < 0 || dateColumn < 0) {
        std::printf("The folder has no size or date column\n");
        return 1;
    }
    const int sizeSlot = view.Columns()[sizeColumn]->SubItemIndex();
    const int dateSlot = view.Columns()[dateColumn]->SubItemIndex();

    std::mt19937 random(42);
    std::uniform_int_distribution<unsigned long long> sizes(0, 10'000'000'000ull);
    std::uniform_real_distribution<double> dates(30000.0, 48000.0);
    std::vector<std::wstring> names;
    std::vector<platform::OwnedVariant> sizeValues, dateValues;
    view.Items().BeginUpdate();
    for (int i = 0; i < kSortItems; ++i) {
        names.push_back(L"Document " + std::to_wstring(random() % 100000) + L" v" + std::to_wstring(i) + L".txt");
        sizeValues.push_back(Number(VT_UI8, sizes(random), 0));
        dateValues.push_back(Number(VT_DATE, 0, dates(random)));
        auto* item = static_cast<TKivShellListItem*>(view.Items().Add());
        item->SetCaption(names.back());
        view.PadSubItems(item);
        item->SetValue(sizeSlot, std::to_wstring(sizeValues.back().Value().ullVal), sizeValues.back().Value());
        item->SetValue(dateSlot, L"date", dateValues.back().Value());
        item->SetSubItemsFilled(true);
        item->SetTag(static_cast<int>(random()));
    }
    view.Items().EndUpdate();

    unsigned round = 0;
    // A new order of the items (by a hash of their tags and the round) before each timed sort.
    auto shuffleView = [&] {
        ++round;
        view.CustomSort(
            [&](classlib::TListItem* a, classlib::TListItem* b, LPARAM) {
                const unsigned ka = static_cast<unsigned>(static_cast<TKivShellListItem*>(a)->Tag()) * 2654435761u ^ round;
                const unsigned kb = static_cast<unsigned>(static_cast<TKivShellListItem*>(b)->Tag()) * 2654435761u ^ round;
                return ka < kb ? -1 : (kb < ka ? 1 : 0);
            },
            0);
    };
    std::vector<size_t> order(kSortItems);
    auto shuffleBaseline = [&] {
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), random);
    };

    std::vector<std::wstring> nameCopy;
    CompareWithSetup(
        "Shell list view sort of 20,000 items by name", shuffleView, [&] { view.Sort(TShellColumns::Name(), 1); },
        [&] {
            shuffleBaseline();
            nameCopy.clear();
            for (size_t i : order)
                nameCopy.push_back(names[i]);
        },
        [&] {
            std::sort(nameCopy.begin(), nameCopy.end(), [](const std::wstring& a, const std::wstring& b) {
                return StrCmpLogicalW(a.c_str(), b.c_str()) < 0;
            });
        });

    std::vector<platform::OwnedVariant> valueCopy;
    auto valueBaseline = [&](const std::vector<platform::OwnedVariant>& pValues) {
        return [&] {
            shuffleBaseline();
            valueCopy.clear();
            for (size_t i : order)
                valueCopy.push_back(pValues[i]);
        };
    };
    auto valueSort = [&] {
        std::sort(valueCopy.begin(), valueCopy.end(), [](const platform::OwnedVariant& a, const platform::OwnedVariant& b) {
            return CompareColumnValues(a.Value(), b.Value()) < 0;
        });
    };
    CompareWithSetup("Shell list view sort of 20,000 items by size", shuffleView,
                     [&] { view.Sort(TShellColumns::Size(), 1); }, valueBaseline(sizeValues), valueSort);
    CompareWithSetup("Shell list view sort of 20,000 items by date modified", shuffleView,
                     [&] { view.Sort(TShellColumns::WriteTime(), 1); }, valueBaseline(dateValues), valueSort);

    view.Items().Clear();
    MemoryPerItem(scratch.Path());
    StallWhileLoading(scratch.Path());
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    std::printf("processors: %lu\n", info.dwNumberOfProcessors);
    return 0;
}
