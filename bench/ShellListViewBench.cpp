// The shell list view's sort and its items' memory, against baselines in the same run: 20,000 items sorted
// by name, size and date modified against std::sort of the same values (StrCmpLogicalW for the names, the
// same value comparison for sizes and dates); and the heap bytes a filled item takes beyond its item
// identifier list.
#include "BenchHarness.h"
#include "classlib/Forms.h"
#include "listview/Kiv.Shell.Controls.BaseShellListView.h"
#include "shell/KivItemIdList.h"

#include <windows.h>

#include <malloc.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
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
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    std::printf("processors: %lu\n", info.dwNumberOfProcessors);
    return 0;
}
