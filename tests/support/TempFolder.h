#pragma once
// A fresh folder under the system's temporary folder for one test, removed with everything in it at the end.

#include <filesystem>
#include <string>

namespace testsupport {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const noexcept { return fPath; }
    std::wstring Str() const { return fPath.wstring(); }
    // Creates a file (and its folders) below the folder with the given UTF-8 content; returns its path.
    std::filesystem::path MakeFile(const std::wstring& relative, const std::string& content = {}) const;
    std::filesystem::path MakeFolder(const std::wstring& relative) const;

private:
    std::filesystem::path fPath;
};

} // namespace testsupport
