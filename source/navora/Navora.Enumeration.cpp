// TNavora: enumeration of the folder under the file-system-only rule and the filter, visibility under show
// options, attributes and classification of the current object.
#include "navora/Navora.h"
#include "navora/Navora.ShowRules.h"
#include "navora/Navora.FolderEnumerator.h"

#include "classlib/Exceptions.h"
#include "platform/PathText.h"
#include "platform/ShellNamespace.h"
#include "shell/KivItemIdList.PathText.h"
#include "shell/KivItemIdList.h"
#include "shell/ShellLinkHelper.h"

#include <shlwapi.h>

#include <optional>

namespace navora {

using platform::ComPtr;
using platform::OwnedPidl;
using namespace itemidlist;

namespace {

// Hidden and super-hidden objects are requested every time, and Next does not drop them;
// ShowObjectAccordingShowOptions is where they are tested.
constexpr SHCONTF kEnumerationFlags =
    SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN | SHCONTF_INCLUDESUPERHIDDEN; // 0x000100E0
constexpr DWORD kBitLockerLocked = 0x80310000;

bool StartsWithText(const std::wstring& text, std::wstring_view prefix)
{
    return text.size() >= prefix.size() && platform::StartsWithAsciiNoCase(text, prefix);
}

// Whether the root of a drive is locked by BitLocker.
bool IsLockedDriveRoot(const std::wstring& path)
{
    if (path.empty() || !IsRoot(path))
        return false;
    std::wstring root(DrivePart(path));
    root += L'\\';
    platform::CriticalErrorsSuppressed noErrorBoxes;
    ULARGE_INTEGER available, total, free;
    // GetLastError is read straight after the failed call, before another call can overwrite the
    // code. A drive that fails for some other reason does not count as locked.
    return !GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free) && GetLastError() == kBitLockerLocked;
}

bool PatternMatches(const std::wstring& name, const std::wstring& pattern)
{
    // "*." stands for names without an extension, so a name with no dot at all matches before the
    // platform is asked.
    if (pattern == L"*.")
        return name.find(L'.') == std::wstring::npos || PathMatchSpecW(name.c_str(), pattern.c_str());
    if (PathMatchSpecW(name.c_str(), pattern.c_str()))
        return true;
    // A pattern ending in "*.*" also stands for names with further dots. The pattern as written is asked
    // first: the platform reads "*.*" as "every name", which the extended form alone would lose.
    const std::wstring_view allFiles = L"*.*";
    if (pattern.size() >= allFiles.size() && pattern.find(allFiles) != std::wstring::npos &&
        platform::EqualsAsciiNoCase(std::wstring_view(pattern).substr(pattern.size() - allFiles.size()), allFiles))
        return PathMatchSpecW(name.c_str(), (pattern + L".*").c_str()) != FALSE;
    return false;
}

} // namespace

// ----- Enumeration

bool TNavora::StartEnumeration()
{
    // The assertion is reached only when the folder's id list is missing or invalid; a shell
    // folder that was assigned directly is then enough to enumerate.
    if (!CheckIfValid(true))
        classlib::Assert(static_cast<bool>(FShellFolder),
                         L"TNavora.FolderIdList or .ShellFolder must be assigned in order to enumerate a folder",
                         L"Navora");
    ComPtr<IShellFolder> folder = ShellFolder();
    if (!folder)
        return false;
    HWND window = GetWindowHandle();
    // A locked drive gets the shell's unlock command, and the enumeration then runs without an
    // owner window, so that the shell does not put up a prompt of its own as well.
    if (window && FFolderIdList && IsLockedDriveRoot(FFolderIdList->Path())) {
        FFolderIdList->InvokeCommand(TShellCommand(TShellAction::saBdeUnlock));
        window = nullptr;
    }
    SHCONTF flags = kEnumerationFlags;
    if (fForNavigation)
        flags |= SHCONTF_NAVIGATION_ENUM;
    ComPtr<IEnumIDList> objects;
    HRESULT hr = folder->EnumObjects(window, flags, objects.Put());
    if (FAILED(hr)) {
        RaiseEnumerationError(hr);
        return false;
    }
    // S_FALSE is the shell's way to say that there is nothing to enumerate. It counts as an empty
    // folder, not as an error, and FObjects stays unset.
    if (hr == S_FALSE || !objects)
        return false;
    FObjects = std::move(objects);
    return true;
}

// Only the low 16 bits of the result are judged, and only 3 to 12175 is passed on as a Win32
// error. 0x80070005 gives 5 (access denied) and is raised; 0x80070002 gives 2 and E_FAIL
// (0x80004005) gives 16389, so both end the enumeration quietly.
void TNavora::RaiseEnumerationError(HRESULT pResult)
{
    if (!FAILED(pResult))
        return;
    const std::uint32_t code = static_cast<std::uint32_t>(pResult) & 0xFFFF;
    if (code >= 3 && code <= 12175)
        RaiseWin32(code, FFolderIdList ? FFolderIdList->DisplayPath() : std::wstring());
}

HRESULT TNavora::FetchNext()
{
    PITEMID_CHILD raw = nullptr;
    ULONG fetched = 0;
    HRESULT hr = FObjects->Next(1, &raw, &fetched);
    // The id list is adopted before the result is looked at, so the early returns below free
    // whatever the enumerator handed out.
    OwnedPidl child = OwnedPidl::Adopt(reinterpret_cast<PIDLIST_RELATIVE>(raw));
    if (hr != S_OK)
        return hr;
    if (!child || fetched == 0)
        return S_FALSE;
    SetItemIdList(TKivItemIdList::Create(child.Get(), TItemIdListOwnership::iloOwnsMemory));
    // The new item owns the memory from here on (iloOwnsMemory). Without the detach the id list
    // would be freed a second time when `child` goes out of scope.
    static_cast<void>(child.Detach());
    return S_OK;
}

// Lets through objects with a file-system attribute, and then the exceptions that have none: names
// starting with RECYCLE, named entries of the network folder, and the drives and network folders
// themselves. The attribute test comes first because it settles ordinary files and folders without
// asking for a name or an absolute item.
bool TNavora::PassesFileSystemOnly()
{
    if (GetAttributes(SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR) != 0)
        return true;
    const std::wstring name = ObjectName();
    if (StartsWithText(name, L"RECYCLE"))
        return true;
    if (FolderKind() == TKivShellFolder::SF_NETWORK)
        return !name.empty();
    const TKivShellFolder kind = AbsoluteItemIdList()->SpecialFolder();
    return kind == TKivShellFolder::SF_DRIVES || kind == TKivShellFolder::SF_NETWORK;
}

// Starts an enumeration when none is running, then fetches until an object passes both the
// file-system-only rule and the filter; that object stays the current one. False means the end,
// and the following call starts over from the first object.
bool TNavora::Next()
{
    // The suppression is optional but must last for the whole call, since both starting the
    // enumeration and fetching can touch an unready drive.
    std::optional<platform::CriticalErrorsSuppressed> noErrorBoxes;
    if (!fShowErrorMessages)
        noErrorBoxes.emplace();
    if (!FObjects && !StartEnumeration())
        return false;
    // An access violation inside the shell's enumerator cannot be caught with this compiler; a fetch that
    // fails is the end of the enumeration, as the platform reports it.
    bool first = true;
    for (;;) {
        HRESULT hr = FetchNext();
        if (hr != S_OK) {
            // The enumeration is ended before an error is raised, so an exception does not leave
            // the failed enumerator in place for the next call. Only a failure of the first fetch
            // is raised; after that, objects have been delivered and a failure simply ends the
            // list. S_FALSE on the first fetch is an empty folder and raises nothing.
            EndEnumeration();
            if (first)
                RaiseEnumerationError(hr);
            return false;
        }
        first = false;
        if (FFileSystemOnly && !PassesFileSystemOnly())
            continue;
        if (FilterMatch())
            return true;
    }
}

// With sbnAsync no object has been fetched here: the objects arrive through the notifier's
// handler. Otherwise the call behaves like the plain Next. A background enumeration begun by an
// earlier call is terminated first in either case, so its results do not mix with the new ones.
TEnumResult TNavora::Next(IKivShellChangeNotifier* pChangeNotifier)
{
    if (fShellFolderEnumeratorWorkItem) {
        fShellFolderEnumeratorWorkItem->Terminate();
        fShellFolderEnumeratorWorkItem.Reset();
    }
    // The choice is made when an enumeration starts: the objects of one already running keep coming here.
    if (pChangeNotifier && FFolderIdList && !FObjects) {
        platform::ComPtr<ICancellationIndicator> cancellation = pChangeNotifier->CancellationIndicator();
        if (ShouldEnumerateAsync(FFolderIdList.Get(), cancellation.Get())) {
            fShellFolderEnumeratorWorkItem = TShellFolderEnumeratorWorkItem::CreateAndQueue(pChangeNotifier, this);
            return TEnumResult::sbnAsync;
        }
    }
    return Next() ? TEnumResult::sbnOK : TEnumResult::sbnNoMoreItems;
}

// ----- Filter and visibility

const std::wstring& TNavora::PhysicalName()
{
    // The flag is set before the lookup, so an object without a physical name is remembered as
    // empty and not looked up again.
    if (!fPhysicalNameKnown) {
        fPhysicalNameKnown = true;
        fPhysicalName.clear();
        // The folder's parsing name of a child is its file-system path when it has one: the same text the
        // item's physical name gives, without binding the parent again for every object.
        if (PCUITEMID_CHILD child = CurrentChild(); child && FShellFolder) {
            std::wstring parsing = platform::FolderDisplayNameOf(FShellFolder.Get(), child, SHGDN_FORPARSING);
            if (platform::StartsWithDriveLetter(parsing) || platform::IsUncPath(parsing))
                fPhysicalName = std::move(parsing);
        }
        if (fPhysicalName.empty())
            if (IItemIdListPtr absolute = AbsoluteItemIdList(); absolute && absolute->ShellItem())
                fPhysicalName = absolute->DisplayName(TItemIdListDisplayNameFormat::dnfPhysicalPath);
    }
    return fPhysicalName;
}

// Folders pass whatever the filter says. Since IsFolder does not count archives as folders under
// the file-system-only rule, a .zip is then matched by its name like other files.
bool TNavora::FilterMatch()
{
    if (FFilter.empty() || IsFolder() || FolderKind() == TKivShellFolder::SF_LINKS)
        return true;
    std::wstring name;
    // In the recent folder the shortcut's target is matched, not the shortcut: one that points to
    // report.txt passes "*.txt" although its own name ends in .lnk. When the target cannot be
    // resolved, `name` stays empty and the shortcut's own name is used below.
    if (FolderKind() == TKivShellFolder::SF_RECENT) {
        if (IItemIdListPtr target = TShellLinkHelper::Resolve(AbsoluteItemIdList().Get())) {
            if (target->IsFolder())
                return true;
            name = std::wstring(FileNamePart(target->DisplayName(TItemIdListDisplayNameFormat::dnfPreferPhysical)));
        }
    }
    if (name.empty()) {
        std::wstring physical = PhysicalName();
        if (physical.empty())
            physical = AbsoluteItemIdList()->DisplayName(TItemIdListDisplayNameFormat::dnfPreferPhysical);
        name = std::wstring(FileNamePart(physical));
    }
    for (const std::wstring& pattern : FFilter)
        if (PatternMatches(name, pattern))
            return true;
    return false;
}

bool TNavora::IsBrowsable()
{
    IItemIdListPtr absolute = AbsoluteItemIdList();
    if (!absolute || absolute->IsInvalid() || !absolute->HasAttributes(SFGAO_BROWSABLE))
        return false;
    // GetAttributes asserts a valid object, so validity is asked first. Only the stream bit may be
    // requested here: asking for SFGAO_BROWSABLE would lead back into this method without end.
    return !(FFileSystemOnly && CheckIfValid(false) && (GetAttributes(SFGAO_STREAM) & SFGAO_STREAM));
}

bool TNavora::ShowObjectAccordingShowOptions(TKivShellShowOptions pShowOptions)
{
    using O = TKivShellShowOption;
    if (!pShowOptions.Contains(O::soShowFiles) && !IsBrowsable() && FolderKind() != TKivShellFolder::SF_LINKS)
        return false;
    IItemIdListPtr absolute = AbsoluteItemIdList();
    const TKivShellFolder kind = absolute->Depth() < 2 ? absolute->SpecialFolder() : TKivShellFolder::SF_INVALID;
    const bool hidden = IsHidden();
    if (!pShowOptions.Contains(O::soShowHidden) && hidden)
        return false;
    if (!pShowOptions.Contains(O::soShowNethood) &&
        (kind == TKivShellFolder::SF_NETHOOD || kind == TKivShellFolder::SF_NETWORK))
        return false;
    if (!pShowOptions.Contains(O::soShowRecycleBin) &&
        (kind == TKivShellFolder::SF_BITBUCKET || (hidden && StartsWithText(ObjectName(), L"RECYCL"))))
        return false;
    if (!pShowOptions.Contains(O::soFileSystemOnly))
        return true;
    const ULONG a = GetAttributes(SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_FILESYSTEM | SFGAO_STREAM);
    const bool showFiles = pShowOptions.Contains(O::soShowFiles);
    // IsFolder is asked only where the rule needs it: a stream that is also a folder.
    const bool isFolder = !showFiles && (a & SFGAO_STREAM) && (a & SFGAO_FOLDER) && IsFolder();
    return ShownAsFileSystemObject(a, isFolder, showFiles);
}

bool ShownAsFileSystemObject(ULONG pAttributes, bool pIsFolder, bool pShowFiles) noexcept
{
    const bool fileSystem = (pAttributes & (SFGAO_FILESYSANCESTOR | SFGAO_FILESYSTEM)) != 0;
    // Files carry SFGAO_STREAM as much as archives do: with files shown, the stream bit hides nothing.
    if (pShowFiles)
        return fileSystem;
    // A stream counts as a folder only when the navigator takes it for one (a zip file without FileSystemOnly).
    const bool eligible = fileSystem && (!(pAttributes & SFGAO_STREAM) || pIsFolder);
    return eligible && (pAttributes & SFGAO_FOLDER) != 0;
}

// ----- Attributes and classification

bool TNavora::CheckIfValid(bool pFolderOnly)
{
    // A valid folder alone is not enough for the full check: it also needs a valid current item,
    // unless the folder has depth 0 and so can stand for itself. A non-empty multiple selection is
    // valid even without a folder.
    const bool folderValid = FFolderIdList && !FFolderIdList->IsInvalid();
    if (pFolderOnly)
        return folderValid;
    if (folderValid && ((FItemIDList && !FItemIDList->IsInvalid()) || FFolderIdList->Depth() == 0))
        return true;
    return FMultiObjects && FMultiObjects->Count() > 0;
}

// Collects the answer from up to four places: IsBrowsable for the browsable bit, the attributes
// remembered for this object, the parent folder, and last the shell item. The result holds only
// bits that were asked for, so callers can test it directly against zero.
ULONG TNavora::GetAttributes(ULONG pAttributes)
{
    classlib::Assert(CheckIfValid(false), L"No valid object was set in TNavora instance.", L"Navora");
    ULONG result = 0;
    if (pAttributes & SFGAO_BROWSABLE) {
        if (IsBrowsable())
            result |= SFGAO_BROWSABLE;
        pAttributes &= ~static_cast<ULONG>(SFGAO_BROWSABLE);
        if (pAttributes == 0)
            return result;
    }
    // Attributes already asked of the folder for this object are answered again without asking.
    if ((pAttributes & ~fKnownAttributeMask) == 0)
        return result | (fKnownAttributes & pAttributes);
    if (PCUITEMID_CHILD child = CurrentChild(); child && ShellFolder()) {
        // The mask goes in as the question and comes back as the answer. Bits outside
        // `pAttributes` are cut away before the answer is returned or remembered.
        SFGAOF mask = pAttributes | fKnownAttributeMask;
        if (platform::FolderAttributesOf(FShellFolder.Get(), child, mask) == S_OK) {
            fKnownAttributeMask |= pAttributes;
            // The bits just asked for are cleared before the new answer is merged, so one that the
            // folder now reports as unset does not survive from before.
            fKnownAttributes = (fKnownAttributes & ~pAttributes) | (mask & pAttributes);
            return result | (mask & pAttributes);
        }
    }
    if (IItemIdListPtr absolute = AbsoluteItemIdList())
        if (ComPtr<IShellItem> item = absolute->ShellItem()) {
            // IShellItem answers S_FALSE when not all the requested bits are set, which is still a
            // usable answer, hence SUCCEEDED. What is learned here is not remembered, so the next
            // call asks again.
            SFGAOF answer = 0;
            if (SUCCEEDED(item->GetAttributes(pAttributes, &answer)))
                result |= answer & pAttributes;
        }
    return result;
}

bool TNavora::IsFolder()
{
    if (!CheckIfValid(false))
        return false;
    if (!FFileSystemOnly)
        return (GetAttributes(SFGAO_FOLDER) & SFGAO_FOLDER) != 0;
    // An archive reports both the folder and the stream bit; the stream bit keeps it from counting
    // as a folder here, while without the file-system-only rule it does count.
    const ULONG a = GetAttributes(SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR | SFGAO_STREAM);
    return (a & SFGAO_FOLDER) && (a & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR)) && !(a & SFGAO_STREAM);
}

bool TNavora::IsDrive()
{
    const std::wstring path = FullPath();
    return !path.empty() && !DrivePart(path).empty() && IsRoot(path);
}

bool TNavora::IsFileSystemFolder()
{
    if (!FFolderIdList || FolderIsDesktop())
        return false;
    // The stream test keeps out an archive that is open as a folder, even though it has a path.
    return !Folder().empty() && !FFolderIdList->HasAttributes(SFGAO_STREAM);
}

bool TNavora::IsHidden()
{
    return (GetAttributes(SFGAO_HIDDEN) & SFGAO_HIDDEN) != 0;
}

bool TNavora::IsLink()
{
    return (GetAttributes(SFGAO_LINK) & SFGAO_LINK) != 0;
}

// The answer is kept in fHasSubFolders, so the shell is asked once until that field returns to
// unknown. Without a valid item only the desktop has an answer, which is yes; another folder
// raises EInvalidOpException.
bool TNavora::HasSubFolders()
{
    if (fHasSubFolders != THasSubFolders::hsfUnknown)
        return fHasSubFolders == THasSubFolders::hsfYes;
    bool answer;
    if (!FItemIDList || FItemIDList->IsInvalid()) {
        if (!FolderIsDesktop())
            throw classlib::EInvalidOpException(L"No valid folder is currently assigned");
        answer = true;
    } else {
        const std::wstring name = ObjectName();
        const std::size_t dot = name.rfind(L'.');
        if (dot != std::wstring::npos && platform::EqualsAsciiNoCase(std::wstring_view(name).substr(dot), L".zip")) {
            // An archive is not opened to find out.
            answer = !FFileSystemOnly;
        } else {
            const ULONG a = GetAttributes(SFGAO_HASSUBFOLDER | SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR);
            // Under the file-system-only rule a purely virtual object answers no even when the
            // shell reports subfolders for it.
            answer = (a & SFGAO_HASSUBFOLDER) != 0 &&
                     (!FFileSystemOnly || (a & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR)) != 0);
        }
    }
    fHasSubFolders = answer ? THasSubFolders::hsfYes : THasSubFolders::hsfNo;
    return answer;
}

} // namespace navora
