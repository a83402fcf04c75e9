// Selecting the files of a folder one by one, in the order the folder lists them, with the selection
// list's default settings: each selection asks the file system about the file, derives its state, and asks
// whether it completed the folder; the last one folds every entry into the folder's one entry and waits for
// the folder's total. 100,000 files against 10,000: a list whose folding looked at the folder, or at its
// entries, for each file would grow with the square of the count.
#include "BenchHarness.h"
#include "coupling/KivSelectionList.h"
#include "classlib/MainThread.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Under Wine, makes the files through the host's own tools. Each file that a Windows program creates makes
// Wine read the whole folder (to rule out a name that differs only in case), so that 100,000 files in one
// folder would take longer to make than the benchmark takes to run. Elsewhere (and if the host cannot be
// asked) false: the files are made one by one.
bool MakeFilesOnHost(const std::filesystem::path& pFolder, int pCount)
{
    using UnixFileName = char*(CDECL*)(LPCWSTR);
    using UnixSpawn = NTSTATUS(CDECL*)(char* const argv[], int wait);
    auto unixFileName = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    auto spawn = reinterpret_cast<UnixSpawn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp")));
    if (!unixFileName || !spawn)
        return false;
    char* folder = unixFileName(pFolder.wstring().c_str());
    if (!folder)
        return false;
    std::string script = "cd \"$0\" && seq -f 'file-%.0f.txt' 0 $1 | xargs touch";
    std::string last = std::to_string(pCount - 1);
    std::string shell = "/bin/sh", dashC = "-c";
    char* argv[] = {shell.data(), dashC.data(), script.data(), folder, last.data(), nullptr};
    const NTSTATUS status = spawn(argv, 1);
    HeapFree(GetProcessHeap(), 0, folder);
    return status == 0;
}

// The files of a new folder below `parent`, in the order the folder lists them.
std::vector<std::wstring> MakeFolder(const std::filesystem::path& parent, const std::wstring& name, int count)
{
    const std::filesystem::path folder = parent / name;
    std::filesystem::create_directories(folder);
    if (!MakeFilesOnHost(folder, count))
        for (int i = 0; i < count; ++i)
            bench::MakeFile(folder / (L"file-" + std::to_wstring(i) + L".txt"));
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder.wstring() + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                files.push_back(folder.wstring() + L"\\" + data.cFileName);
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    return files;
}

void SelectOneByOne(const std::vector<std::wstring>& pFiles, const std::wstring& pFolder)
{
    navora::TKivSelectionList list(nullptr);
    bool totalled = false;
    list.OnCompletedCalculateFiles = [&](classlib::TObject*) {
        totalled = list.Count() == 1 && list.FileCount() == static_cast<int>(pFiles.size());
    };
    for (const std::wstring& file : pFiles)
        list.AddPathToSelection(file);
    while (!totalled)
        classlib::CheckSynchronize(10);
    if (list.Count() != 1 || list.GetListItem(0) != pFolder + L"\\*")
        std::fprintf(stderr, "SelectionListBench: %d entries after selecting every file\n", list.Count());
}

} // namespace

int main()
{
    OleInitialize(nullptr);
    {
        bench::ScratchFolder scratch(L"navora-selection-bench");
        const std::vector<std::wstring> small = MakeFolder(scratch.Path(), L"small", 10000);
        const std::vector<std::wstring> large = MakeFolder(scratch.Path(), L"large", 100000);
        if (small.size() != 10000 || large.size() != 100000)
            std::fprintf(stderr, "SelectionListBench: %zu and %zu files made\n", small.size(), large.size());
        const std::wstring smallFolder = (scratch.Path() / L"small").wstring();
        const std::wstring largeFolder = (scratch.Path() / L"large").wstring();
        bench::Compare(
            "Selection list scaling", "the same selection of a 10,000-file folder", [&] { SelectOneByOne(large, largeFolder); },
            [&] { SelectOneByOne(small, smallFolder); }, 3);
    }
    OleUninitialize();
    return 0;
}
