// The list view and the tree view against bare platform controls fed the same data in the same run:
// 100,000 list items added and the first screen painted, 100,000 items sorted by caption, the memory an item
// takes beyond its caption, and 5,000 tree nodes added under one parent and expanded.
#include "BenchHarness.h"
#include "classlib/ComCtrls.h"
#include "classlib/Forms.h"

#include <windows.h>

#include <commctrl.h>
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

using namespace classlib;

// Live heap bytes and blocks of this program, for the memory figure.
static std::atomic<long long> gLiveBytes{0};
// Counted apart from the bytes, because the heap's own cost is added per block.
static std::atomic<long long> gLiveBlocks{0};

// Replaces the global allocation, so strings, containers and objects made with new all pass
// through the counters. Memory that the platform controls take from their own heaps does not.
// _msize gives the size of the block, and delete asks the same way, so each block is taken off
// with the amount it added.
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
    // The size has to be read before the block is freed, as _msize works only on a live block.
    gLiveBytes -= static_cast<long long>(_msize(p));
    --gLiveBlocks;
    std::free(p);
}
// Ignores the size the compiler passes and goes through the other delete, so that both forms count
// alike.
void operator delete(void* p, size_t) noexcept
{
    operator delete(p);
}

namespace {

constexpr int kItems = 100000;
constexpr int kNodes = 5000;
// What the heap keeps beside each block (its header), counted for both sides alike.
constexpr long long kBlockOverhead = 16;

// Texts for both bare controls, owned by main. While it is null the window procedure leaves
// notifications to the default handling.
std::vector<std::wstring>* gBaselineTexts = nullptr;

// Supplies texts to the bare list and the bare tree when they ask for them. The list names a row
// by its index, while the tree hands back the lParam its node was inserted with. Either number is
// checked against the current texts before use.
LRESULT CALLBACK BaselineParentProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_NOTIFY && gBaselineTexts) {
        auto* hdr = reinterpret_cast<NMHDR*>(lp);
        if (hdr->code == LVN_GETDISPINFOW) {
            auto* info = reinterpret_cast<NMLVDISPINFOW*>(lp);
            if ((info->item.mask & LVIF_TEXT) && info->item.iItem >= 0 &&
                static_cast<size_t>(info->item.iItem) < gBaselineTexts->size()) {
                const std::wstring& s = (*gBaselineTexts)[static_cast<size_t>(info->item.iItem)];
                // Leaves room for the closing null: with a cchTextMax of 260 at most 259
                // characters are copied.
                size_t n = std::min(s.size(), static_cast<size_t>(info->item.cchTextMax - 1));
                s.copy(info->item.pszText, n);
                info->item.pszText[n] = 0;
            }
            if (info->item.mask & LVIF_IMAGE)
                info->item.iImage = -1;
            return 0;
        }
        if (hdr->code == TVN_GETDISPINFOW) {
            auto* info = reinterpret_cast<NMTVDISPINFOW*>(lp);
            size_t index = static_cast<size_t>(info->item.lParam);
            if ((info->item.mask & TVIF_TEXT) && index < gBaselineTexts->size()) {
                const std::wstring& s = (*gBaselineTexts)[index];
                size_t n = std::min(s.size(), static_cast<size_t>(info->item.cchTextMax - 1));
                s.copy(info->item.pszText, n);
                info->item.pszText[n] = 0;
            }
            return 0;
        }
    }
    return DefWindowProcW(wnd, msg, wp, lp);
}

HWND BaselineParent()
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = BaselineParentProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ListTreeBenchParent";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassW(&wc);
    // Placed at x 650, to the right of the 600 wide form, so that neither window covers the other.
    // A covered window would have less to paint and make its side look faster.
    HWND wnd = CreateWindowExW(0, wc.lpszClassName, L"baseline", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 650, 0, 600, 400,
                               nullptr, nullptr, wc.hInstance, nullptr);
    return wnd;
}

void Pump()
{
    Application().ProcessMessages();
}

// Like bench::Compare, with an untimed preparation before every run of either side.
void CompareWithSetup(const std::string& name, const std::function<void()>& caseSetup,
                      const std::function<void()>& caseRun, const std::function<void()>& baselineSetup,
                      const std::function<void()>& baselineRun, int rounds = 7)
{
    std::vector<double> caseTimes, baselineTimes;
    // Runs one round more than asked for: 7 rounds make 8 passes, of which the first is dropped.
    for (int i = 0; i <= rounds; ++i) {
        caseSetup();
        double c = bench::TimeMs(caseRun);
        baselineSetup();
        double b = bench::TimeMs(baselineRun);
        if (i > 0) { // the first round warms up
            caseTimes.push_back(c);
            baselineTimes.push_back(b);
        }
    }
    std::sort(caseTimes.begin(), caseTimes.end());
    std::sort(baselineTimes.begin(), baselineTimes.end());
    // Takes the middle of the sorted times, index 3 of 7. For an even number of rounds this is the
    // upper of the two middle values and not their average.
    double cm = caseTimes[caseTimes.size() / 2], bm = baselineTimes[baselineTimes.size() / 2];
    bench::PrintRatio(name, bench::Result{cm, bm}, "a bare platform control fed the same data");
}

// Makes distinct captions and shuffles them with a fixed seed, so repeated runs of the program
// sort the same order.
std::vector<std::wstring> Captions(int n, unsigned seed)
{
    std::vector<std::wstring> captions;
    captions.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        captions.push_back(L"Document " + std::to_wstring(i) + L".txt");
    std::mt19937 random(seed);
    std::shuffle(captions.begin(), captions.end(), random);
    return captions;
}

} // namespace

int main()
{
    Application().Initialize();
    const std::vector<std::wstring> captions = Captions(kItems, 7);

    auto* form = new TForm(nullptr);
    form->SetBounds(0, 0, 600, 400);
    auto* list = new TListView(form);
    list->SetParent(form);
    list->SetAlign(alClient);
    list->SetViewStyle(vsReport);
    list->Columns().Add()->SetWidth(300);
    auto* tree = new TTreeView(form);
    tree->SetParent(form);
    tree->SetAlign(alRight);
    tree->SetWidth(250);
    form->Show();
    Pump();

    std::vector<std::wstring> texts;
    gBaselineTexts = &texts;
    HWND parent = BaselineParent();
    // With LVS_OWNERDATA the list stores no items, only their number, and asks its parent for a
    // text when it has to draw one.
    HWND bareList = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                                    WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA | LVS_SHAREIMAGELISTS, 0, 0, 340,
                                    360, parent, nullptr, nullptr, nullptr);
    LVCOLUMNW lc{};
    lc.mask = LVCF_WIDTH;
    lc.cx = 300;
    SendMessageW(bareList, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&lc));
    HWND bareTree = CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, L"",
                                    WS_CHILD | WS_VISIBLE | TVS_HASLINES | TVS_LINESATROOT | TVS_HASBUTTONS, 345, 0, 240,
                                    360, parent, nullptr, nullptr, nullptr);
    Pump();

    // Memory per item beyond its caption, measured first, while the item pool is still empty.
    list->Items().Clear();
    texts.clear();
    texts.shrink_to_fit();
    Pump();
    {
        std::vector<std::wstring> copies;
        // Reserved before the counters are read, so the vector's own array stays out and only the
        // memory of the strings is counted.
        copies.reserve(captions.size());
        long long reserved = gLiveBytes, reservedBlocks = gLiveBlocks;
        for (const std::wstring& s : captions)
            copies.push_back(s);
        long long captionBytes = gLiveBytes - reserved + (gLiveBlocks - reservedBlocks) * kBlockOverhead;
        long long before = gLiveBytes, beforeBlocks = gLiveBlocks;
        for (const std::wstring& s : captions)
            list->Items().Add()->SetCaption(s);
        // The list is painted before counting, so that what it allocates in order to show its
        // items is included.
        UpdateWindow(list->Handle());
        Pump();
        long long itemBytes = gLiveBytes - before + (gLiveBlocks - beforeBlocks) * kBlockOverhead;
        // The items hold captions of their own, so the cost of the bare strings is taken off. If
        // the items took 20,000,000 bytes and the strings 6,400,000, the line would show 136 bytes
        // per item.
        bench::Report("ListView memory per item beyond its caption",
                      static_cast<double>(itemBytes - captionBytes) / kItems, "bytes");
    }
    list->Items().Clear();

    // 1. Adding items and painting the first screen.
    CompareWithSetup(
        "ListView 100,000 items added and first screen shown",
        [&] {
            list->Items().Clear();
            // Painting the emptied list here keeps that work out of the timed part.
            UpdateWindow(list->Handle());
            Pump();
        },
        [&] {
            for (const std::wstring& s : captions)
                list->Items().Add()->SetCaption(s);
            // UpdateWindow paints before it returns, so the first screen falls inside the measured
            // time. A paint left to the message loop would be missed.
            UpdateWindow(list->Handle());
        },
        [&] {
            texts.clear();
            texts.shrink_to_fit();
            SendMessageW(bareList, LVM_SETITEMCOUNT, 0, 0);
            UpdateWindow(bareList);
            Pump();
        },
        [&] {
            for (const std::wstring& s : captions)
                texts.push_back(s);
            // Passes on only the number of rows. The texts are fetched during the paint below, so
            // they have to be complete by now.
            SendMessageW(bareList, LVM_SETITEMCOUNT, texts.size(), LVSICF_NOSCROLL);
            InvalidateRect(bareList, nullptr, TRUE);
            UpdateWindow(bareList);
        });

    // 2. Sorting by caption with the logical comparison.
    std::vector<std::wstring> unsorted = captions;
    // The list still holds the 100,000 items of the last timed run, in the order of captions. Each
    // one remembers its position, so that the order can be restored before every round.
    for (int i = 0; i < list->Items().Count(); ++i)
        list->Items()[i]->SetData(reinterpret_cast<void*>(static_cast<intptr_t>(i)));
    CompareWithSetup(
        "ListView sort of 100,000 items by caption",
        [&] {
            // Undoes the previous sort, as sorting a list already in order would be a different
            // task. Positions 3 and 10 give -7, and with 100,000 items the difference fits an int
            // easily.
            list->CustomSort(
                [](TListItem* a, TListItem* b, LPARAM) {
                    return static_cast<int>(reinterpret_cast<intptr_t>(a->Data()) - reinterpret_cast<intptr_t>(b->Data()));
                },
                0);
        },
        [&] {
            // StrCmpLogicalW compares runs of digits as numbers, so "Document 9.txt" comes before
            // "Document 10.txt". The baseline uses the same comparison.
            list->CustomSort([](TListItem* a, TListItem* b, LPARAM) { return StrCmpLogicalW(a->Caption().c_str(), b->Caption().c_str()); },
                             0);
        },
        [&] { texts = unsorted; },
        [&] {
            std::sort(texts.begin(), texts.end(),
                      [](const std::wstring& a, const std::wstring& b) { return StrCmpLogicalW(a.c_str(), b.c_str()) < 0; });
        });
    // Paints the sorted list now, so that its repaint does not fall into the tree's figures.
    UpdateWindow(list->Handle());

    // 4. Tree nodes added under one collapsed parent, then expanded.
    std::vector<std::wstring> nodeTexts(captions.begin(), captions.begin() + kNodes);
    TTreeNode* root = tree->Items().Add(nullptr, L"root");
    HTREEITEM bareRoot = nullptr;
    CompareWithSetup(
        "TreeView 5,000 nodes added and expanded",
        [&] {
            root->DeleteChildren();
            UpdateWindow(tree->Handle());
            Pump();
        },
        [&] {
            for (const std::wstring& s : nodeTexts)
                tree->Items().AddChild(root, s);
            root->Expand(false);
            UpdateWindow(tree->Handle());
        },
        [&] {
            // The tree now uses the shared texts, although the bare list still counts 100,000
            // rows. If it asks for a row beyond these 5,000, the size check in the window
            // procedure passes over it.
            texts = nodeTexts;
            // Deletes every node including the old parent, so bareRoot is no longer valid until
            // the insertion below sets it again.
            SendMessageW(bareTree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
            TVINSERTSTRUCTW is{};
            is.hParent = TVI_ROOT;
            is.hInsertAfter = TVI_LAST;
            is.item.mask = TVIF_TEXT | TVIF_PARAM;
            wchar_t rootText[] = L"root";
            is.item.pszText = rootText;
            // Matches no text: as an unsigned index it is beyond any list. The parent node carries
            // its own caption and needs none.
            is.item.lParam = -1;
            bareRoot = reinterpret_cast<HTREEITEM>(SendMessageW(bareTree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&is)));
            UpdateWindow(bareTree);
            Pump();
        },
        [&] {
            TVINSERTSTRUCTW is{};
            is.hParent = bareRoot;
            is.hInsertAfter = TVI_LAST;
            is.item.mask = TVIF_TEXT | TVIF_PARAM;
            // The tree stores no text and asks the parent window for it, using the index in
            // lParam. Only nodes whose text is needed cause such a request.
            is.item.pszText = LPSTR_TEXTCALLBACKW;
            for (size_t i = 0; i < texts.size(); ++i) {
                is.item.lParam = static_cast<LPARAM>(i);
                SendMessageW(bareTree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&is));
            }
            SendMessageW(bareTree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(bareRoot));
            UpdateWindow(bareTree);
        });

    // Cleared before the window goes, so that notifications sent while the controls are destroyed
    // no longer reach the texts.
    gBaselineTexts = nullptr;
    DestroyWindow(parent);
    Free(form);
    return 0;
}
