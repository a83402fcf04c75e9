// The shell work items against the plain work they wrap, on the same data in the same run:
// - "Folder size of a 20,000-file tree": TKivFolderSizeWorkItem through the global pool against a plain
//   recursive FindFirstFileW loop over the same tree on one thread;
// - "Thumbnails of 200 JPEG files at 96x96": TThumbnailWorkItem on the thumbnail pool to a viewer against
//   decoding and scaling the same files with the imaging component in a plain loop on two threads;
// - "Icon work items for 20,000 files": TIconWorkItem (normal icon) through the global pool to a viewer
//   against the same icon-index look-ups in a plain loop. The files lie in folders of 100, because the
//   shell's per-item answer under Wine grows with the size of the folder (WINE.md).
#include "BenchHarness.h"

#include "classlib/JPEG.h"
#include "classlib/MainThread.h"
#include "navora/Navora.SystemImageList.h"
#include "platform/ComObject.h"
#include "shell/KivItemIdList.h"
#include "threading/Kiv.Shell.Thumbnail.h"
#include "threading/KivWorkItems.h"

#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::ComPtr;

// Keeps this thread's messages and queued calls going until pDone holds. The test comes before the
// wait, so a condition that is already met returns at once. There is no time limit: a condition
// that never turns true keeps the loop running.
void PumpUntil(const std::function<bool()>& pDone)
{
    while (!pDone()) {
        HANDLE sync = classlib::SyncEvent();
        // The 2 ms limit bounds how long a condition goes unnoticed when it turns true without a
        // message or a signalled event, as an atomic set in a callback can.
        MsgWaitForMultipleObjects(1, &sync, FALSE, 2, QS_ALLINPUT);
        MSG msg;
        // The queue is emptied each time, because the wait above wakes for new input only, not for
        // messages it has already reported.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        classlib::CheckSynchronize();
    }
}

// ----- Folder size

void MakeTree(const std::filesystem::path& pRoot)
{
    // 20 folders of 10 sub-folders of 100 files.
    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 10; ++b) {
            const auto folder = pRoot / (L"a" + std::to_wstring(a)) / (L"b" + std::to_wstring(b));
            // Makes the missing parent as well, so the "a" folder needs no step of its own.
            std::filesystem::create_directories(folder);
            for (int f = 0; f < 100; ++f)
                bench::MakeFile(folder / (L"f" + std::to_wstring(f) + L".dat"), static_cast<std::size_t>(f));
        }
}

// Adds to pSize and pFiles without clearing them, so one pair of totals runs through the whole
// recursion and the caller sets the start values. pFolder must end with a backslash, since the
// pattern and the names are appended directly. A folder that can't be opened adds nothing.
void PlainScan(const std::wstring& pFolder, std::int64_t& pSize, int& pFiles)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((pFolder + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Every listing of a sub-folder holds these two entries; following them would recurse
            // without end.
            if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0)
                PlainScan(pFolder + data.cFileName + L"\\", pSize, pFiles);
        } else {
            // The high half is widened before the shift, as shifting a 32-bit value by 32 is
            // undefined. High 1 and low 5 give 4,294,967,301 bytes.
            pSize += (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            ++pFiles;
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

// Both sides leave their file count in variables outside the lambdas, so the counts of the last
// run can be compared after the timing.
void BenchFolderSize()
{
    const bench::ScratchFolder scratch(L"navora-foldersize-bench");
    MakeTree(scratch.Path());
    const std::wstring root = scratch.Path().wstring();
    int itemFiles = 0;
    int plainFiles = 0;
    bench::Compare(
        "Folder size of a 20,000-file tree", "a plain recursive FindFirstFileW loop on one thread",
        [&] {
            std::atomic<bool> done{false};
            auto item = platform::MakeCom<navora::TKivFolderSizeWorkItem, navora::IWorkItem>(root, 0, nullptr);
            // The callback writes the count before it sets done, so the waiting thread reads a
            // finished value. It refers to locals of this lambda, which is why the lambda may not
            // return before done is set.
            item->SetOnWorkDone([&](const ComPtr<navora::IWorkItem>& pItem) {
                itemFiles = static_cast<navora::TKivFolderSizeWorkItem*>(pItem.Get())->FileCount();
                done = true;
            });
            navora::TWorkerPool::GlobalInstance()->AddWorkItem(item, navora::TPriority::Normal);
            PumpUntil([&] { return done.load(); });
        },
        [&] {
            std::int64_t size = 0;
            plainFiles = 0;
            PlainScan(root + L"\\", size, plainFiles);
        });
    // Unequal counts mean that the two sides did not do the same work and the ratio says little.
    // The sizes are not compared.
    if (itemFiles != plainFiles)
        std::printf("  files counted differ: %d against %d\n", itemFiles, plainFiles);
}

// ----- Thumbnails

class CountingThumbnailViewer : public platform::ComObject<navora::IThumbnailViewer> {
public:
    void STDMETHODCALLTYPE ThumbnailReady(classlib::TBitmap* pBitmap, int, std::intptr_t) override
    {
        // The viewer owns the bitmap it is handed and deletes it on return. A null bitmap counts
        // as a call but not as ready.
        std::unique_ptr<classlib::TBitmap> owned(pBitmap);
        if (pBitmap)
            ++ready;
        // Raised last: the waiting side reads ready as soon as calls reaches the number of files.
        ++calls;
    }
    std::atomic<int> calls{0};
    std::atomic<int> ready{0};
};

// Fits the first frame into a square of pBox pixels, keeping its proportions, and leaves 32-bit
// pixels in pPixels. Returns false at the first step that fails.
bool WicDecodeScaled(IWICImagingFactory* pFactory, const std::wstring& pPath, UINT pBox, std::vector<BYTE>& pPixels)
{
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    UINT width = 0, height = 0;
    // The order matters: each call uses what the one before it produced, and the || chain stops at
    // the first failure.
    if (FAILED(pFactory->CreateDecoderFromFilename(pPath.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                   decoder.Put())) ||
        FAILED(decoder->GetFrame(0, frame.Put())) || FAILED(frame->GetSize(&width, &height)))
        return false;
    // The smaller ratio wins, so both sides fit: 640x480 in a box of 96 gives min(0.15, 0.2) =
    // 0.15, hence 96x72. An image smaller than the box is enlarged.
    const double factor = std::min(double(pBox) / width, double(pBox) / height);
    // Adding 0.5 rounds to the nearest pixel, and the lower limit of 1 keeps a thin image valid:
    // 1000x2 would otherwise come out 96x0.
    const UINT w = std::max(1u, UINT(width * factor + 0.5)), h = std::max(1u, UINT(height * factor + 0.5));
    ComPtr<IWICBitmapScaler> scaler;
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(pFactory->CreateBitmapScaler(scaler.Put())) ||
        FAILED(scaler->Initialize(frame.Get(), w, h, WICBitmapInterpolationModeFant)) ||
        FAILED(pFactory->CreateFormatConverter(converter.Put())) ||
        FAILED(converter->Initialize(scaler.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeMedianCut)))
        return false;
    // Four bytes a pixel without row padding: 96x72 takes 27,648 bytes. The caller passes the same
    // vector for each file, so equal sizes reuse its memory.
    pPixels.resize(std::size_t(w) * h * 4);
    // The imaging objects work on demand, so the decoding and scaling take place largely in this
    // call; without it the baseline would time little more than the set-up.
    return SUCCEEDED(converter->CopyPixels(nullptr, w * 4, UINT(pPixels.size()), pPixels.data()));
}

void BenchThumbnails()
{
    const bench::ScratchFolder scratch(L"navora-thumbnail-bench");
    constexpr int kFiles = 200;
    std::vector<std::wstring> paths;
    {
        classlib::TBitmap pixels(640, 480);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                static_cast<std::uint32_t*>(pixels.ScanLine(y))[x] = 0xFF000000u | ((x * 7 + y * 3) & 0xFFFFFF);
        classlib::TJPEGImage jpeg;
        jpeg.Assign(pixels);
        // One picture is saved under 200 names, so each file asks for the same decoding work.
        for (int i = 0; i < kFiles; ++i) {
            paths.push_back((scratch.Path() / (L"photo" + std::to_wstring(i) + L".jpg")).wstring());
            jpeg.SaveToFile(paths.back());
        }
    }
    std::vector<navora::IItemIdListPtr> items;
    // Parsed ahead of the comparison, so that neither side's time includes it.
    for (const std::wstring& path : paths)
        items.push_back(navora::TKivItemIdList::Parse(path));
    ComPtr<navora::IWorkerThreadPool> pool = navora::TThumbnailThreadPool::Instance();
    int delivered = 0;
    bench::Compare(
        "Thumbnails of 200 JPEG files at 96x96", "WIC decode and scale in a plain loop on two threads",
        [&] {
            auto viewer = platform::MakeCom<CountingThumbnailViewer>();
            std::vector<ComPtr<navora::IWorkItem>> work;
            for (int i = 0; i < kFiles; ++i)
                work.push_back(ComPtr<navora::IWorkItem>::Adopt(static_cast<navora::IWorkItem*>(
                    new navora::TThumbnailWorkItem(items[i], 96, 96, viewer.Get(), i, i, nullptr))));
            pool->AddWorkItems(work, navora::TPriority::Highest);
            // Waits for calls rather than bitmaps, so an item that delivers null still counts
            // towards the end.
            PumpUntil([&] { return viewer->calls.load() == kFiles; });
            delivered = viewer->ready.load();
        },
        [&] {
            auto half = [&](int pFrom) {
                // COM is initialised per thread, and each run starts two new ones.
                CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
                {
                    // The inner block releases the factory before CoUninitialize, after which its
                    // interface may no longer be used.
                    ComPtr<IWICImagingFactory> factory;
                    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                     reinterpret_cast<void**>(factory.Put()));
                    std::vector<BYTE> pixels;
                    for (int i = pFrom; i < kFiles; i += 2)
                        WicDecodeScaled(factory.Get(), paths[i], 96, pixels);
                }
                CoUninitialize();
            };
            // One thread takes files 0, 2, ... 198 and the other 1, 3, ... 199, 100 each; both
            // only read the shared paths.
            std::thread first(half, 0), second(half, 1);
            first.join();
            second.join();
        },
        5);
    if (delivered != kFiles)
        std::printf("  thumbnails delivered: %d of %d\n", delivered, kFiles);
}

// ----- Icons

class CountingIconViewer : public platform::ComObject<navora::IIconViewer> {
public:
    void STDMETHODCALLTYPE SetItemImage(int pIconIndex, navora::TKivIconType, std::intptr_t) override
    {
        // Added before calls is raised, since the total is read once calls reaches the number of
        // items.
        sum += pIconIndex;
        ++calls;
    }
    std::atomic<int> calls{0};
    long long sum = 0;
};

void BenchIcons()
{
    const bench::ScratchFolder scratch(L"navora-iconitems-bench");
    constexpr int kFiles = 20000;
    std::vector<navora::IItemIdListPtr> items;
    items.reserve(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        const auto folder = scratch.Path() / (L"d" + std::to_wstring(i / 100));
        // True for the first file of each hundred, so 200 folders are made, each just before its
        // first file.
        if (i % 100 == 0)
            std::filesystem::create_directories(folder);
        // File 12345 becomes d123\file12345.ext45; each folder holds each of the 50 extensions
        // twice.
        const auto file = folder / (L"file" + std::to_wstring(i) + L".ext" + std::to_wstring(i % 50));
        bench::MakeFile(file);
        items.push_back(navora::TKivItemIdList::Parse(file.wstring()));
    }
    long long viaItems = 0, viaLoop = 0;
    bench::Compare(
        "Icon work items for 20,000 files", "the same icon-index look-ups in a plain loop",
        [&] {
            auto viewer = platform::MakeCom<CountingIconViewer>();
            std::vector<ComPtr<navora::IWorkItem>> work;
            work.reserve(kFiles);
            for (int i = 0; i < kFiles; ++i)
                work.push_back(ComPtr<navora::IWorkItem>::Adopt(static_cast<navora::IWorkItem*>(
                    new navora::TIconWorkItem(items[i], {navora::TKivIconType::itNormal}, viewer.Get(), i, nullptr))));
            navora::TWorkerPool::GlobalInstance()->AddWorkItems(work, navora::TPriority::Normal);
            PumpUntil([&] { return viewer->calls.load() == kFiles; });
            viaItems = viewer->sum;
        },
        [&] {
            // Cleared per run, or repeated runs would add up and never match viaItems, which comes
            // from a new viewer each time.
            viaLoop = 0;
            for (const auto& item : items)
                viaLoop += navora::TKivSystemImageList::GetIndexFromItemIdList(
                    item.Get(), navora::TKivImageListSize::si_Small, false);
        },
        3);
    // Only the sums are compared: a difference proves that some index differs, while equal sums
    // could hide differences that cancel out.
    if (viaItems != viaLoop)
        std::printf("  icon indexes differ: %lld against %lld\n", viaItems, viaLoop);
}

} // namespace

// The first argument picks one comparison: foldersize, thumbnails or icons. Without it all three
// run in turn; any other word runs none and still returns 0.
int main(int argc, char** argv)
{
    OleInitialize(nullptr);
    const std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "foldersize")
        BenchFolderSize();
    if (only.empty() || only == "thumbnails")
        BenchThumbnails();
    if (only.empty() || only == "icons")
        BenchIcons();
    return 0;
}
