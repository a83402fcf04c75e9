/*
 * Gives each test object its own directory, named from the process ID and a process-wide counter,
 * and deletes the tree in the destructor.
 */
#include "support/TempFolder.h"

#include <windows.h>

#include <atomic>
#include <fstream>

namespace testsupport {

TempFolder::TempFolder()
{
    static std::atomic<unsigned> counter{0};
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH, base);
    // create_directories returns false for a folder that already exists, such as a leftover of an
    // earlier process with the same ID; the next counter value is then tried.
    for (;;) {
        fPath = std::filesystem::path(base) /
                (L"navora-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++));
        if (std::filesystem::create_directories(fPath))
            break;
    }
}

TempFolder::~TempFolder()
{
    // The error-code overload keeps a failed removal, such as a file still open, from throwing out
    // of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(fPath, ignored);
}

std::filesystem::path TempFolder::MakeFile(const std::wstring& relative, const std::string& content) const
{
    auto file = fPath / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

std::filesystem::path TempFolder::MakeFolder(const std::wstring& relative) const
{
    auto folder = fPath / relative;
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace testsupport
