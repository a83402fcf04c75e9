// The file operation component against the platform calls it stands on, on the same files in one run:
// copying 2,000 small files (TKivFileOperation::Copy against one SHFileOperationW call), and zipping them
// (the component's zip against a plain zlib loop that deflates the same files into memory).
#include "BenchHarness.h"
#include "fileops/Kiv.Shell.Dialogs.FileOperation.h"
#include "navora/Navora.ItemIdListCollection.h"
#include "platform/OwnedHandle.h"
#include "shell/KivItemIdList.h"

#include <objbase.h>
#include <shellapi.h>
#include <windows.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 2000;
constexpr std::size_t kFileSize = 512;

// Reads with a single call into a buffer of 1,024 bytes, twice the size of the files made here,
// and then cuts the string to the bytes received. A failed read leaves the count at 0 and gives an
// empty string, while a file above 1,024 bytes would come back cut off.
std::string ReadWhole(const std::wstring& path)
{
    platform::OwnedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    std::string content(kFileSize * 2, '\0');
    DWORD got = 0;
    ::ReadFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &got, nullptr);
    content.resize(got);
    return content;
}

} // namespace

int main()
{
    OleInitialize(nullptr);
    bench::ScratchFolder scratch(L"navora-fileops-bench");
    const std::filesystem::path source = scratch.Path() / L"source";
    std::filesystem::create_directories(source);
    std::vector<std::wstring> paths;
    for (int index = 0; index < kFiles; ++index) {
        std::filesystem::path path = source / (L"file" + std::to_wstring(index) + L".txt");
        bench::MakeFile(path, kFileSize);
        paths.push_back(path.wstring());
    }
    // The sources as an application holds them: a collection of resolved items.
    navora::IItemIdListCollectionPtr collection = navora::TItemIdListCollection::Create();
    for (const std::wstring& path : paths)
        collection->Add(navora::TKivItemIdList::Create(path).Get());
    // Asks for each pointer once before the clock starts, so that work done on first use does not
    // count against the copy.
    for (int index = 0; index < collection->Count(); ++index)
        collection->GetItem(index)->WindowsPointer();

    const navora::TOperationOptions quiet{navora::TOperationOption::soNoConfirmation,
                                          navora::TOperationOption::soNoConfirmMkDir,
                                          navora::TOperationOption::soSilent, navora::TOperationOption::soNoErrorUI};
    // Shared by the copies and the archives, so that no run meets the output of an earlier one.
    // With 5 rounds and a warm-up the copies use numbers 0 to 11, and the archives go on from 12.
    int run = 0;
    // Both sides call this inside their timed run, so the cost of making the folder falls on each
    // alike.
    auto freshFolder = [&] {
        std::filesystem::path folder = scratch.Path() / (L"copy" + std::to_wstring(run++));
        std::filesystem::create_directories(folder);
        return folder.wstring();
    };
    // SHFileOperationW takes its sources as one buffer of names, each ended by a null, with one
    // more null closing the list. It is built once, outside the timing.
    std::wstring from;
    for (const std::wstring& path : paths) {
        from += path;
        from.push_back(L'\0');
    }
    from.push_back(L'\0');

    bench::Compare(
        "File operation copy of 2,000 files", "one SHFileOperationW call on the same files",
        [&] { navora::TKivFileOperation::Copy(collection.Get(), freshFolder(), quiet); },
        [&] {
            std::wstring to = freshFolder();
            // The target is a list too and needs two nulls at its end: this one and the one
            // c_str() supplies.
            to.push_back(L'\0');
            SHFILEOPSTRUCTW operation{};
            operation.wFunc = FO_COPY;
            operation.pFrom = from.c_str();
            operation.pTo = to.c_str();
            // The same four choices as in quiet above, so neither side stops for a question or
            // draws progress.
            operation.fFlags = FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_SILENT | FOF_NOERRORUI;
            SHFileOperationW(&operation);
        },
        5);

    bench::Compare(
        "Zip of 2,000 small files", "a plain zlib loop deflating the same files into memory",
        [&] {
            navora::TKivFileOperation::Zip(collection.Get(),
                                           (scratch.Path() / (L"archive" + std::to_wstring(run++) + L".zip")).wstring());
        },
        [&] {
            std::string archive;
            for (const std::wstring& path : paths) {
                std::string content = ReadWhole(path);
                // compressBound gives the largest size the deflated data can reach, so the buffer
                // is large enough for content that does not shrink. compress2 then overwrites size
                // with the real length, and only that many bytes are appended.
                uLongf size = compressBound(static_cast<uLong>(content.size()));
                std::string packed(size, '\0');
                compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                          reinterpret_cast<const Bytef*>(content.data()), static_cast<uLong>(content.size()),
                          Z_DEFAULT_COMPRESSION);
                archive.append(packed.data(), size);
            }
        },
        5);
    // Lets go of the collection while COM is still initialized, as its items may hold shell
    // objects. The scratch folder goes later, at the end of main, and needs only file calls.
    collection = nullptr;
    OleUninitialize();
    return 0;
}
