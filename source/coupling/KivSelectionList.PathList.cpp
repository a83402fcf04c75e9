// The path list: normal form, events, the zero-separated export and the path predicates.
#include <windows.h>

#include "coupling/KivSelectionList.h"

#include "platform/ComPtr.h"
#include "platform/PathText.h"
#include "platform/Pidl.h"
#include "platform/ShellNamespace.h"
#include "shell/Kiv.Shell.PathUtils.h"
#include "shell/Shell_Win32.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>

namespace navora {

namespace {

constexpr wchar_t kDelimiter = L'\\';

std::wstring WithTrailingDelimiter(const std::wstring& pPath)
{
    return (!pPath.empty() && pPath.back() == kDelimiter) ? pPath : pPath + kDelimiter;
}

bool IsDriveRoot(const std::wstring& pPath) noexcept
{
    return TKivPathList::StartsWithDriveLetter(pPath) &&
           (pPath.size() == 2 || (pPath.size() == 3 && pPath[2] == kDelimiter));
}

// The drive of a path by the class library's ExtractFileDrive rules.
std::wstring DriveOf(const std::wstring& pPath)
{
    // Also accepts drive-relative paths: "C:a" gives "C:".
    if (pPath.size() >= 2 && pPath[1] == L':')
        return pPath.substr(0, 2);
    // Server and share together count as the drive: "\\srv\shr\dir" has backslashes at 5 and 9 and
    // gives "\\srv\shr". With no further part, the whole path is the drive.
    if (pPath.size() >= 2 && pPath[0] == kDelimiter && pPath[1] == kDelimiter) {
        std::size_t server = pPath.find(kDelimiter, 2);
        if (server == std::wstring::npos)
            return pPath;
        std::size_t share = pPath.find(kDelimiter, server + 1);
        return share == std::wstring::npos ? pPath : pPath.substr(0, share);
    }
    return {};
}

bool Exists(const std::wstring& pPath)
{
    return TKivSelectionList::IsFolder(pPath) || TKivSelectionList::IsFile(pPath);
}

} // namespace

TKivPathList::TKivPathList() : classlib::TStringList(classlib::dupIgnore, true, false) { Setup(); }

TKivPathList::TKivPathList(const classlib::TStrings& CopyFrom) : TKivPathList() { AddRange(CopyFrom); }

// The delegated constructor runs Setup first, so the text is already split by the list's own
// delimiter.
TKivPathList::TKivPathList(const std::wstring& InitialValue) : TKivPathList() { SetDelimitedText(InitialValue); }

TKivPathList::~TKivPathList() = default;

void TKivPathList::Setup()
{
    SetDelimiter(L';');
    // Only the semicolon separates entries; otherwise a path with a space, such as "C:\Program
    // Files", would be split at it.
    SetStrictDelimiter(true);
}

// AddObject and IndexOfPath both use this form, so a path is found however its end was written.
// "C:" becomes "C:\", "C:\a\" becomes "C:\a", and a leading minus is set aside and put back: "-D:"
// becomes "-D:\".
std::wstring TKivPathList::NormalizePath(const std::wstring& pText) const
{
    const bool excluded = !pText.empty() && pText[0] == L'-';
    std::wstring path = excluded ? pText.substr(1) : pText;
    if (path != L"\\\\*") {
        if (IsDriveRoot(path)) {
            path = WithTrailingDelimiter(path);
        } else if (!path.empty() && path.back() == kDelimiter) {
            path.pop_back();
        }
    }
    return excluded ? L"-" + path : path;
}

bool TKivPathList::AcceptPath(const std::wstring& pPath) const
{
    if (!fCheckIfExists)
        return true;
    // An excluded entry and a folder's "all contents" entry name the path before their marks.
    std::wstring path = (!pPath.empty() && pPath[0] == L'-') ? pPath.substr(1) : pPath;
    // "-C:\a\*" is checked as "C:\a", and "C:\*" as "C:", which IsFolder accepts as a drive root.
    if (path.size() >= 2 && path.compare(path.size() - 2, 2, L"\\*") == 0)
        path.resize(path.size() - 2);
    return Exists(path);
}

// Returns -1 both for a path that AcceptPath refuses and for a list error, so callers need no
// handler for EListError.
int TKivPathList::AddObject(const std::wstring& S, classlib::TObject* AObject)
{
    std::wstring path = NormalizePath(S);
    if (!AcceptPath(path))
        return -1;
    int index;
    try {
        index = classlib::TStringList::AddObject(path, AObject);
    } catch (const classlib::EListError&) {
        return -1;
    }
    // Once the flag is set the test is skipped, so IsNetworkPath runs only until the first network
    // path. The minus is removed because it would hide the start of the path.
    if (!fContainsNetworkPath && IsNetworkPath((!path.empty() && path[0] == L'-') ? path.substr(1) : path))
        fContainsNetworkPath = true;
    return index;
}

// Both indexes are inclusive, and a negative or too large pToIndex means the last item: with five
// items, 1 to 3 adds three and 1 to -1 adds four. An empty source gives last = -1 and adds
// nothing.
void TKivPathList::AddRange(const classlib::TStrings& pSource, int pFromIndex, int pToIndex)
{
    const int last = (pToIndex < 0 || pToIndex >= pSource.Count()) ? pSource.Count() - 1 : pToIndex;
    BeginUpdate();
    try {
        for (int i = std::max(pFromIndex, 0); i <= last; ++i)
            Add(pSource.Get(i));
    } catch (...) {
        // BeginUpdate needs its EndUpdate on the failure path too, or the list would stay in its
        // updating state.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

int TKivPathList::IndexOfPath(const std::wstring& pPath) const { return IndexOf(NormalizePath(pPath)); }

bool TKivPathList::Remove(const std::wstring& pPath)
{
    int index = IndexOfPath(pPath);
    if (index < 0)
        return false;
    Delete(index);
    return true;
}

// True only if every path was found; an empty pPaths gives true.
bool TKivPathList::Remove(const classlib::TStrings& pPaths)
{
    bool all = true;
    // Remove stands left of && so that it still runs after an earlier path was missing.
    for (int i = 0; i < pPaths.Count(); ++i)
        all = Remove(pPaths.Get(i)) && all;
    return all;
}

void TKivPathList::Delete(int Index)
{
    // Read before the deletion, since OnRemove reports the text of an item that is already gone.
    std::wstring old = Get(Index);
    classlib::TStringList::Delete(Index);
    DoRemove(old, Index);
}

// Reported as a removal followed by an addition at the same index. S is stored as given, so pass
// it in the form NormalizePath gives, or IndexOfPath may not find it.
void TKivPathList::Put(int Index, const std::wstring& S)
{
    std::wstring old = Get(Index);
    classlib::TStringList::Put(Index, S);
    DoRemove(old, Index);
    DoAdd(S, Index);
}

void TKivPathList::InsertItem(int Index, const std::wstring& S, classlib::TObject* AObject)
{
    classlib::TStringList::InsertItem(Index, S, AObject);
    // Raised after the insertion, so a handler can already read the item at Index.
    DoAdd(S, Index);
}

void TKivPathList::DoAdd(const std::wstring& pPath, int pIndex)
{
    // Compared as a count, not a flag: events stay off while it is above zero.
    if (fSkipEvents <= 0 && OnAdd)
        OnAdd(pPath, pIndex);
}

void TKivPathList::DoRemove(const std::wstring& pPath, int pIndex)
{
    if (fSkipEvents <= 0 && OnRemove)
        OnRemove(pPath, pIndex);
}

void TKivPathList::Changed()
{
    // Drops the export built by StringPointer, so a pointer obtained earlier must not be used
    // after the list changes.
    fWideStringBuilder.reset();
    classlib::TStringList::Changed();
}

// Built on first use and kept until Changed; the list owns the memory. The items "a" and "b"
// become a, zero, b, zero, and the empty string appended last adds the zero that closes the list.
const wchar_t* TKivPathList::StringPointer()
{
    if (!fWideStringBuilder) {
        auto builder = std::make_unique<TWideStringBuilder>();
        builder->SetIncludeTrailingZeroCharacter(true);
        for (int i = 0; i < Count(); ++i)
            builder->Append(Get(i));
        builder->Append(std::wstring_view());
        fWideStringBuilder = std::move(builder);
    }
    return fWideStringBuilder->StringPointer();
}

bool TKivPathList::AllItemsSubpathOf(const std::wstring& aPath) const
{
    // The added backslash keeps "C:\ab" from counting as below "C:\a". The folder "C:\a" itself
    // does not count either, and an empty list gives true.
    const std::wstring prefix = WithTrailingDelimiter(aPath);
    for (int i = 0; i < Count(); ++i) {
        if (!platform::StartsWithOrdinalNoCase(Get(i), prefix))
            return false;
    }
    return true;
}

// Returns the name and puts the folder, with its delimiter, in pFilePath: "C:\a\b.txt" gives
// "b.txt" and "C:\a\". A path ending in a delimiter gives an empty name.
std::wstring TKivPathList::SplitPath(const std::wstring& pFullPath, std::wstring& pFilePath)
{
    std::size_t last = pFullPath.find_last_of(L"\\/:");
    if (last == std::wstring::npos) {
        pFilePath.clear();
        return pFullPath;
    }
    pFilePath = pFullPath.substr(0, last + 1);
    return pFullPath.substr(last + 1);
}

std::unique_ptr<classlib::TStringList> TKivPathList::SplitPathByDelimiter(const std::wstring& pFullPath,
                                                                          wchar_t pDelimiter)
{
    auto parts = std::make_unique<classlib::TStringList>();
    std::size_t from = 0;
    while (from <= pFullPath.size()) {
        std::size_t at = pFullPath.find(pDelimiter, from);
        if (at == std::wstring::npos)
            at = pFullPath.size();
        // Empty pieces are dropped, so leading, doubled and trailing delimiters add no entries.
        if (at > from)
            parts->Add(pFullPath.substr(from, at - from));
        // After the last piece this is one past the length, which ends the loop.
        from = at + 1;
    }
    return parts;
}

bool TKivPathList::StartsWithDriveLetter(const std::wstring& pPath) { return platform::StartsWithDriveLetter(pPath); }

bool TKivPathList::IsUNCPath(const std::wstring& pPath) { return platform::IsUncPath(pPath); }

bool TKivPathList::IsUncServer(const std::wstring& pPath) { return platform::IsUncServer(pPath); }

bool TKivPathList::IsUSBDevicePath(const std::wstring& pPath) { return platform::IsUsbDevicePath(pPath); }

bool TKivPathList::IsFolderClassId(const std::wstring& pPath) { return platform::IsFolderClassId(pPath); }

bool TKivPathList::IsSubPathOf(const std::wstring& p_SuperiorPath, const std::wstring& p_PossibleSubPath)
{
    return platform::IsSubPathOf(p_SuperiorPath, p_PossibleSubPath);
}

// Compares each drive with the first one, ignoring case. Paths without a drive give an empty one,
// so relative paths match each other; fewer than two paths always match.
bool TKivPathList::ShareSameRoot(const classlib::TStrings& pPaths)
{
    if (pPaths.Count() < 2)
        return true;
    const std::wstring drive = DriveOf(pPaths.Get(0));
    for (int i = 1; i < pPaths.Count(); ++i) {
        if (!platform::EqualsOrdinalNoCase(DriveOf(pPaths.Get(i)), drive))
            return false;
    }
    return true;
}

// Gives an empty string on any failure. COM must already be initialised on the calling thread.
std::wstring TKivPathList::GetShortcutTarget(const std::wstring& filepath)
{
    // The shell link object the platform documents: load the file for reading, ask for the target path.
    platform::ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(link.Put()))))
        return {};
    platform::ComPtr<IPersistFile> file;
    if (FAILED(link.As(file)))
        return {};
    {
        // No critical-error box for a link on a missing drive.
        platform::CriticalErrorsSuppressed noErrorBoxes;
        if (FAILED(file->Load(filepath.c_str(), STGM_READ)))
            return {};
    }
    std::wstring target(32768, L'\0');
    // Tested against S_OK because GetPath returns S_FALSE, also a success code, when the link has
    // no path.
    if (link->GetPath(target.data(), static_cast<int>(target.size()), nullptr, SLGP_RAWPATH) != S_OK)
        return {};
    target.resize(std::wcslen(target.c_str()));
    // SLGP_RAWPATH leaves environment variables unexpanded, so they are replaced here.
    if (target.find(L'%') != std::wstring::npos) {
        std::wstring expanded(32768, L'\0');
        DWORD length = ExpandEnvironmentStringsW(target.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
        // The returned length includes the closing zero, hence the minus one. A length above the
        // buffer size means it did not fit, and the unexpanded target is kept.
        if (length > 0 && length <= expanded.size()) {
            expanded.resize(length - 1);
            target = std::move(expanded);
        }
    }
    AdaptPathOnWow64Systems(target);
    return target;
}

// Lets a 32-bit process on 64-bit Windows find a program installed in the 64-bit folder: a missing
// "C:\Program Files (x86)\App\a.exe" becomes "C:\Program Files\App\a.exe" if that exists.
// Otherwise the path stays as it was.
void TKivPathList::AdaptPathOnWow64Systems(std::wstring& pFullPath)
{
#if defined(_WIN64)
    // A 64-bit process sees the program-files folders as they are.
    (void)pFullPath;
#else
    auto knownFolderPath = [](REFKNOWNFOLDERID pFolder) {
        platform::TaskString path;
        if (FAILED(SHGetKnownFolderPath(pFolder, KF_FLAG_DEFAULT, nullptr, path.Put())))
            return std::wstring();
        return path.Str();
    };
    BOOL wow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &wow64) || !wow64)
        return;
    struct Folders {
        std::wstring programFiles32;
        std::wstring programFiles64;
    };
    // Looked up once, on the first call that gets this far, and kept for the life of the process.
    static const Folders folders = [&] {
        Folders f;
        f.programFiles32 = knownFolderPath(FOLDERID_ProgramFilesX86);
        if (f.programFiles32.empty())
            f.programFiles32 = knownFolderPath(FOLDERID_ProgramFiles);
        wchar_t expanded[MAX_PATH * 2];
        DWORD length = ExpandEnvironmentStringsW(L"%ProgramW6432%", expanded, MAX_PATH * 2);
        // An undefined variable is left in the text as written, so a leading percent sign means
        // there is no 64-bit folder to use.
        if (length > 0 && length <= MAX_PATH * 2 && expanded[0] != L'%')
            f.programFiles64 = expanded;
        return f;
    }();
    // Exists comes last because it may touch the disk; the cheaper tests rule out most paths
    // before it.
    if (folders.programFiles32.empty() || folders.programFiles64.empty() ||
        !platform::StartsWithOrdinalNoCase(pFullPath, folders.programFiles32) || Exists(pFullPath))
        return;
    std::wstring adapted = folders.programFiles64 + pFullPath.substr(folders.programFiles32.size());
    if (Exists(adapted))
        pFullPath = std::move(adapted);
#endif
}

} // namespace navora
