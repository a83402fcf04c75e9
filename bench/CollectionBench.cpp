// Building the shell's data object of 10,000 items of one folder through an item collection
// (GetUIObject(IID_IDataObject)) against building a CF_HDROP block of the same paths by hand. A second
// line adds reading the data object's CF_HDROP back: the collection asks the folder for the shell's data
// object only when a format beyond the item lists is needed, and the shell renders the file names then.
#include "BenchHarness.h"
#include "navora/Navora.ItemIdListCollection.h"
#include "platform/ComPtr.h"
#include "platform/UniqueAny.h"
#include "shell/KivItemIdList.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kItems = 10000;

std::vector<std::wstring> MakeFiles(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    std::vector<std::wstring> paths;
    for (int i = 0; i < kItems; ++i) {
        std::wstring path = (folder / (L"item" + std::to_wstring(i) + L".txt")).wstring();
        platform::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        paths.push_back(path);
    }
    return paths;
}

// The baseline: DROPFILES with wide names, written straight into one global block.
HGLOBAL DropFilesByHand(const std::vector<std::wstring>& paths)
{
    std::size_t chars = 1;
    for (const std::wstring& path : paths)
        chars += path.size() + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* header = static_cast<DROPFILES*>(GlobalLock(block));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    auto* text = reinterpret_cast<wchar_t*>(header + 1);
    for (const std::wstring& path : paths) {
        std::memcpy(text, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
        text += path.size() + 1;
    }
    GlobalUnlock(block);
    return block;
}

std::size_t DropFileCount(IDataObject* data)
{
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (!data || FAILED(data->GetData(&format, &medium)))
        return 0;
    UINT count = DragQueryFileW(static_cast<HDROP>(medium.hGlobal), 0xFFFFFFFF, nullptr, 0);
    ReleaseStgMedium(&medium);
    return count;
}

} // namespace

int main()
{
    OleInitialize(nullptr);
    wchar_t base[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, base);
    const std::filesystem::path folder =
        std::filesystem::path(base) / (L"navora-collection-bench-" + std::to_wstring(GetCurrentProcessId()));
    {
        const std::vector<std::wstring> paths = MakeFiles(folder);
        auto collection = navora::TItemIdListCollection::Create();
        for (const std::wstring& path : paths)
            collection->Add(path);
        for (int i = 0; i < collection->Count(); ++i)
            collection->GetItem(i)->WindowsPointer(); // resolved once, as a selection's items are

        platform::ComPtr<IDataObject> data;
        platform::UniqueHGlobal block;
        bench::Compare(
            "Data object of 10,000 items", "a CF_HDROP block of the same paths built by hand", [&] { data = collection->GetUIObject(IID_IDataObject).As<IDataObject>(); },
            [&] { block.Reset(DropFilesByHand(paths)); });
        std::size_t named = DropFileCount(data.Get());
        if (named != kItems)
            std::fprintf(stderr, "CollectionBench: the data object names %zu of %d files\n", named, kItems);
        bench::Compare(
            "Data object of 10,000 items with its CF_HDROP read", "a CF_HDROP block of the same paths built by hand",
            [&] { named = DropFileCount(collection->GetUIObject(IID_IDataObject).As<IDataObject>().Get()); },
            [&] { block.Reset(DropFilesByHand(paths)); }, 3);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    OleUninitialize();
    return 0;
}
