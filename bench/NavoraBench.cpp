// Enumerating a folder of 20,000 files with TNavora (Next, ObjectName, IsFolder) against the raw shell loop
// that asks the same of every child (EnumObjects, GetDisplayNameOf, GetAttributesOf), without and with a
// filter of three patterns. Under Wine the shell's names dominate both sides (about 3.6 s a run), so three
// rounds keep the run at a few minutes.
#include "BenchHarness.h"
#include "navora/Navora.h"
#include "platform/ComPtr.h"
#include "platform/Pidl.h"
#include "shell/KivItemIdList.h"
#include "shell/Shell_Win32.h"

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int kFiles = 20000;
constexpr int kRounds = 3;

void MakeFiles(const std::filesystem::path& folder)
{
    for (int i = 0; i < kFiles; ++i) {
        // Three kinds of names, so that a filter of three patterns lets some of each through.
        static const wchar_t* const extensions[] = {L".txt", L".log", L".dat", L".bin"};
        bench::MakeFile(folder / (L"file" + std::to_wstring(i) + extensions[i % 4]));
    }
}

// The raw loop: every child's parsing name and folder attribute.
std::size_t RawEnumeration(IShellFolder* folder)
{
    std::size_t count = 0;
    platform::ComPtr<IEnumIDList> objects;
    if (folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN |
                                         SHCONTF_INCLUDESUPERHIDDEN,
                            objects.Put()) != S_OK)
        return 0;
    for (;;) {
        PITEMID_CHILD raw = nullptr;
        if (objects->Next(1, &raw, nullptr) != S_OK)
            break;
        platform::OwnedPidl child = platform::OwnedPidl::Adopt(reinterpret_cast<PIDLIST_RELATIVE>(raw));
        STRRET name{};
        if (SUCCEEDED(folder->GetDisplayNameOf(raw, SHGDN_FORPARSING, &name))) {
            platform::TaskString text;
            StrRetToStrW(&name, raw, text.Put());
        }
        SFGAOF attributes = SFGAO_FOLDER;
        PCUITEMID_CHILD children[] = {raw};
        folder->GetAttributesOf(1, children, &attributes);
        ++count;
    }
    return count;
}

std::size_t NavoraEnumeration(navora::TNavora& navora)
{
    std::size_t count = 0;
    volatile std::size_t sink = 0;
    while (navora.Next()) {
        sink = sink + navora.ObjectName().size() + (navora.IsFolder() ? 1 : 0);
        ++count;
    }
    return count;
}

} // namespace

int main()
{
    OleInitialize(nullptr);
    const bench::ScratchFolder scratch(L"navora-next-bench");
    const std::filesystem::path& folderPath = scratch.Path();
    MakeFiles(folderPath);

    navora::IItemIdListPtr folderList = navora::TKivItemIdList::Create(folderPath.wstring());
    platform::ComPtr<IShellFolder> folder = folderList.As<IShellFolder>();
    navora::TNavora navora;
    navora.SetFolderIdList(folderList);

    std::size_t raw = 0, listed = 0;
    bench::Compare(
        "Navora Next of 20,000 files", "raw EnumObjects + GetDisplayNameOf + GetAttributesOf", [&] { listed = NavoraEnumeration(navora); },
        [&] { raw = RawEnumeration(folder.Get()); }, kRounds);
    if (raw != kFiles || listed != kFiles)
        std::fprintf(stderr, "NavoraBench: %zu (navigator) and %zu (raw) of %d files\n", listed, raw, kFiles);

    navora.SetFilter(L"*.txt;*.log;*.dat");
    bench::Compare(
        "Navora Next of 20,000 files with a filter", "raw EnumObjects + GetDisplayNameOf + GetAttributesOf, unfiltered", [&] { listed = NavoraEnumeration(navora); },
        [&] { raw = RawEnumeration(folder.Get()); }, kRounds);
    if (listed != kFiles / 4 * 3)
        std::fprintf(stderr, "NavoraBench: the filter let %zu of %d files through\n", listed, kFiles / 4 * 3);

    OleUninitialize();
    return 0;
}
