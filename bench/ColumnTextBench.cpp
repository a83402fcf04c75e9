// Reading Name, Size, Type and Date modified as text for every item of a folder of 20,000 files through the
// navigator's GetColumnText, against the folder's own GetDetailsOf + StrRetToStrW for the same columns. Both
// sides enumerate the folder themselves.
#include "BenchHarness.h"
#include "navora/Navora.h"
#include "platform/ComPtr.h"
#include "platform/Pidl.h"

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int kFiles = 20000;
constexpr int kColumns = 4; // Name, Size, Type, Date modified
constexpr int kRounds = 3;

void MakeFiles(const std::filesystem::path& root)
{
    // Sizes of 0 to 63 bytes, so that the size column shows more than one text.
    for (int i = 0; i < kFiles; ++i)
        bench::MakeFile(root / (L"file" + std::to_wstring(i) + (i % 3 ? L".txt" : L".dat")), i % 64);
}

} // namespace

int main()
{
    OleInitialize(nullptr);
    const bench::ScratchFolder scratch(L"navora-columns-bench");
    const std::filesystem::path& root = scratch.Path();
    MakeFiles(root);

    // Both sides count the texts they read: a ratio of failures would mean nothing.
    std::size_t navoraTexts = 0, rawTexts = 0, navoraChars = 0, rawChars = 0;
    bench::Compare(
        "Column texts of 20,000 items", "the folder's own GetDetailsOf + StrRetToStrW of the same columns",
        [&] {
            navoraTexts = navoraChars = 0;
            navora::TNavora navigator;
            navigator.SetFolder(root.wstring());
            while (navigator.Next())
                for (int column = 0; column < kColumns; ++column) {
                    std::wstring text = navigator.GetColumnText(column, false);
                    navoraChars += text.size();
                    ++navoraTexts;
                }
        },
        [&] {
            rawTexts = rawChars = 0;
            platform::ComPtr<IShellFolder> desktop, folder;
            SHGetDesktopFolder(desktop.Put());
            platform::OwnedPidl pidl;
            SHParseDisplayName(root.wstring().c_str(), nullptr, pidl.Put(), 0, nullptr);
            desktop->BindToObject(pidl.Get(), nullptr, IID_IShellFolder, folder.PutVoid());
            platform::ComPtr<IShellFolder2> folder2 = folder.As<IShellFolder2>();
            platform::ComPtr<IEnumIDList> items;
            if (!folder2 || folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, items.Put()) != S_OK)
                return;
            LPITEMIDLIST child = nullptr;
            while (items->Next(1, &child, nullptr) == S_OK) {
                const platform::OwnedPidl owned = platform::OwnedPidl::Adopt(child);
                for (UINT column = 0; column < kColumns; ++column) {
                    SHELLDETAILS details{};
                    platform::TaskString text;
                    if (SUCCEEDED(folder2->GetDetailsOf(child, column, &details)) &&
                        SUCCEEDED(StrRetToStrW(&details.str, child, text.Put())))
                        rawChars += wcslen(text.Get());
                    ++rawTexts;
                }
            }
        },
        kRounds);
    if (navoraTexts != rawTexts || navoraTexts != static_cast<std::size_t>(kFiles) * kColumns)
        std::fprintf(stderr, "ColumnTextBench: %zu texts (navigator) and %zu (raw) of %d\n", navoraTexts, rawTexts,
                     kFiles * kColumns);
    std::fprintf(stderr, "ColumnTextBench: %zu characters (navigator), %zu (raw)\n", navoraChars, rawChars);

    OleUninitialize();
    return 0;
}
