// TKivItemIdList: the special folders: where each lives, the process-wide caches, and which special folder an
// item is.
#include "shell/KivItemIdList.h"

#include "platform/Guids.h"
#include "platform/ShellNamespace.h"
#include "shell/KivItemIdList.Internal.h"
#include "shell/Shell_Win32.h"
#include "platform/PathText.h"
#include "shell/KivItemIdList.PathText.h"

#include <knownfolders.h>

#include <array>
#include <map>
#include <unordered_map>

namespace navora {

using platform::ComPtr;
using platform::OwnedPidl;
using namespace itemidlist;

namespace {

// CSIDL_DESKTOP is 0, so zero cannot stand for "no CSIDL"; the marker has to be negative.
constexpr int kNoCsidl = -1;
const wchar_t kQuickAccessLocation[] = L"shell:::{679f85cb-0220-4080-b29b-5540cc05aab6}";

// CreateForSpecialFolder tries the CSIDL first and takes the known-folder id where there is no
// CSIDL or the shell refuses it. A row with neither can't be located through this table.
struct SpecialFolderLocation {
    int csidl;
    const wchar_t* knownFolderId; // null: none (Quick Access is parsed from its location)
};

// Members 1 to 55 in order: the CSIDL (where there is one) and the known-folder id.
const std::array<SpecialFolderLocation, 56>& Locations()
{
    // The position of a row is the numeric value of its TKivShellFolder member, so rows and
    // enumeration must change together. A row too few would still compile: the last element would
    // be zero-filled, and csidl 0 is CSIDL_DESKTOP, not kNoCsidl. Several ids occur twice, as with
    // CSIDL_DESKTOP and CSIDL_DESKTOPDIRECTORY, which matters to the reverse lookup below.
    static const std::array<SpecialFolderLocation, 56> locations = {{
        {kNoCsidl, nullptr}, // SF_FILESYSTEMFOLDER
        {CSIDL_BITBUCKET, L"{B7534046-3ECB-4C18-BE4E-64CD4CB7D6AC}"},
        {CSIDL_CONTROLS, L"{82A74AEB-AEB4-465C-A014-D097EE346D63}"},
        {CSIDL_DESKTOP, L"{B4BFCC3A-DB2C-424C-B029-7FE99A87C641}"},
        {CSIDL_DESKTOPDIRECTORY, L"{B4BFCC3A-DB2C-424C-B029-7FE99A87C641}"},
        {CSIDL_DRIVES, L"{0AC0837C-BBF8-452A-850D-79D08E667CA7}"},
        {CSIDL_FONTS, L"{FD228CB7-AE11-4AE3-864C-16F3910AB8FE}"},
        {CSIDL_NETHOOD, L"{C5ABBF53-E17F-4121-8900-86626FC2C973}"},
        {CSIDL_NETWORK, L"{D20BEEC4-5CA8-4905-AE3B-BF251EA09B53}"},
        {CSIDL_PERSONAL, L"{FDD39AD0-238F-46AF-ADB4-6C85480369C7}"},
        {CSIDL_PRINTERS, L"{76FC4E2D-D6AD-4519-A663-37BD56068185}"},
        {CSIDL_PROGRAMS, L"{A77F5D77-2E2B-44C3-A6A2-ABA601054A51}"},
        {CSIDL_RECENT, L"{AE50C081-EBD2-438A-8655-8A092E34987A}"},
        {CSIDL_SENDTO, L"{8983036C-27C0-404B-8F08-102D10DCFD74}"},
        {CSIDL_STARTMENU, L"{625B53C3-AB48-4EC1-BA1F-A1EF4146FC19}"},
        {CSIDL_STARTUP, L"{B97D20BB-F46A-4C97-BA10-5E3608430854}"},
        {CSIDL_TEMPLATES, L"{A63293E8-664E-48DB-A079-DF759E0509F7}"},
        {CSIDL_FAVORITES, L"{1777F761-68AD-4D8A-87BD-30B759FA33DD}"},
        {CSIDL_COMMON_STARTMENU, L"{A4115719-D62E-491D-AA7C-E74B8BE3B067}"},
        {CSIDL_COMMON_STARTUP, L"{82A5EA35-D9CD-47C5-9629-E15D2F714E6E}"},
        {CSIDL_COMMON_DESKTOPDIRECTORY, L"{C4AA340D-F20F-4863-AFEF-F87EF2E6BA25}"},
        {CSIDL_APPDATA, L"{3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}"},
        {CSIDL_PRINTHOOD, L"{9274BD8D-CFD1-41C3-B35E-B13F55A758F4}"},
        {CSIDL_COMMON_FAVORITES, L"{1777F761-68AD-4D8A-87BD-30B759FA33DD}"},
        {CSIDL_INTERNET_CACHE, L"{352481E8-33BE-4251-BA85-6007CAEDCF9D}"},
        {CSIDL_COOKIES, L"{2B0F765D-C0E9-4171-908E-08A611B84FF6}"},
        {CSIDL_HISTORY, L"{D9DC8A3B-B784-432E-A781-5A1130A75963}"},
        {CSIDL_COMMON_PROGRAMS, L"{0139D44E-6AFE-49F2-8690-3DAFCAE6FFB8}"},
        {CSIDL_ALTSTARTUP, L"{B97D20BB-F46A-4C97-BA10-5E3608430854}"},
        {CSIDL_COMMON_APPDATA, L"{62AB5D82-FDC1-4DC3-A9DD-070D1D495D97}"},
        {CSIDL_COMMON_DOCUMENTS, L"{ED4824AF-DCE4-45A8-81E2-FC7965083634}"},
        {CSIDL_INTERNET, L"{4D9F7874-4E0C-4904-967B-40B0D20C3E4B}"},
        {CSIDL_LOCAL_APPDATA, L"{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}"},
        {CSIDL_MYPICTURES, L"{33E28130-4E1E-4676-835A-98395C3BC3BB}"},
        {CSIDL_PROGRAM_FILES, L"{905E63B6-C1BF-494E-B29C-65B732D3D21A}"},
        {CSIDL_SYSTEM, L"{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}"},
        {CSIDL_PROGRAM_FILES_COMMON, L"{F7F1ED05-9F6D-47A2-AAAE-29D317C6F066}"},
        {CSIDL_WINDOWS, L"{F38BF404-1D43-42F2-9305-67DE0B28FC23}"},
        {CSIDL_PROGRAM_FILESX86, L"{7C5A40EF-A0FB-4BFC-874A-C0F2E0B9FA8E}"},
        {CSIDL_PROGRAM_FILES_COMMONX86, L"{DE974D24-D9C6-4D3E-BF91-F4455120B917}"},
        {CSIDL_SYSTEMX86, L"{D65231B0-B2F1-4857-A4CE-A8E7C6EA7D27}"},
        {CSIDL_MYMUSIC, L"{4BD8D571-6D19-48D3-BE97-422220080E43}"},
        {CSIDL_MYVIDEO, L"{18989B1D-99B5-455B-841C-AB7C74E4DDFC}"},
        {kNoCsidl, L"{1B3EA5DC-B587-4786-B4EF-BD1DC332AEAE}"},
        {kNoCsidl, L"{7B0DB17D-9CD2-4A93-9733-46CC89022E7C}"},
        {kNoCsidl, L"{A990AE9F-A03B-4E80-94BC-9912D7504104}"},
        {kNoCsidl, L"{2112AB0A-C86A-4FFE-A368-0DE96E47012E}"},
        {kNoCsidl, L"{491E922F-5643-4AF4-A7EB-4E7A138D8174}"},
        {kNoCsidl, L"{48DAF80B-E6CF-4F4E-B800-0E69D84EE384}"},
        {kNoCsidl, L"{F3CE0F7C-4901-4ACC-8648-D5D44B04EF8F}"},
        {kNoCsidl, L"{52528A6B-B9E3-4ADD-B60D-588C2DBA842D}"},
        {kNoCsidl, L"{BFB9D5E0-C6A9-404C-B2B2-AE6DB6AF4968}"},
        {kNoCsidl, nullptr}, // SF_QUICKACCESS
        {kNoCsidl, L"{374DE290-123F-4565-9164-39C4925E467B}"},
        {kNoCsidl, L"{A52BBA46-E9E1-435F-B3D9-28DAA648C0F6}"},
        {kNoCsidl, L"{52A4F021-7B75-48A9-9F6B-4B87A210BC8F}"},
    }};
    return locations;
}

// Both bounds are inclusive. The range starts after SF_FILESYSTEMFOLDER in row 0, which names no
// particular place and so is left out of every loop over the special folders.
constexpr int kFirstSpecial = static_cast<int>(TKivShellFolder::SF_BITBUCKET);
constexpr int kLastSpecial = static_cast<int>(TKivShellFolder::SF_QUICKLAUNCH);

// CreateForSpecialFolder relies on this test before it uses a member as an index into Locations(),
// which is not bounds-checked.
bool IsSpecialMember(TKivShellFolder folder)
{
    int index = static_cast<int>(folder);
    return index >= kFirstSpecial && index <= kLastSpecial;
}

} // namespace

// Known-folder ids beyond the table, then the table's own, to their member (the first entry of an id wins).
TKivShellFolder itemidlist::LookupKnownFolder(const GUID& id)
{
    // The map is built once, under the language's guarantee for local statics, and is not changed
    // afterwards, so lookups from several threads need no lock.
    static const std::map<GUID, TKivShellFolder, platform::GuidLessThan> dictionary = [] {
        std::map<GUID, TKivShellFolder, platform::GuidLessThan> map;
        const std::pair<const wchar_t*, TKivShellFolder> further[] = {
            {L"{0DDD015D-B06C-45D5-8C4C-F59713854639}", TKivShellFolder::SF_MYPICTURES},
            {L"{F42EE2D3-909F-4907-8871-4C22FC0BF756}", TKivShellFolder::SF_PERSONAL},
            {L"{A0C69A99-21C8-4671-8703-7934162FCF1D}", TKivShellFolder::SF_MY_MUSIC},
            {L"{35286A68-3C57-41A1-BBB1-0EAE73D76C95}", TKivShellFolder::SF_MY_VIDEOS},
            {L"{7D83EE9B-2244-4E70-B1F5-5393042AF1E4}", TKivShellFolder::SF_DOWNLOADS},
            {L"{679f85cb-0220-4080-b29b-5540cc05aab6}", TKivShellFolder::SF_QUICKACCESS},
            {L"{26EE0668-A00A-44D7-9371-BEB064C98683}", TKivShellFolder::SF_CONTROLS},
            {L"{323CA680-C24D-4099-B94D-446DD2D7249E}", TKivShellFolder::SF_FAVORITES},
            {L"{A302545D-DEFF-464B-ABE8-61C8648D939B}", TKivShellFolder::SF_LIBRARIES},
            {L"{5E6C858F-0E22-4760-9AFE-EA3317B67173}", TKivShellFolder::SF_PROFILE},
            {L"{754AC886-DF64-4CBA-86B5-F7FBF4FBCEF5}", TKivShellFolder::SF_DESKTOPDIRECTORY},
            {L"{6D809377-6AF0-444b-8957-A3773F02200E}", TKivShellFolder::SF_PROGRAM_FILES},
            {L"{6365D5A7-0F0D-45E5-87F6-0DA56B6A4F7D}", TKivShellFolder::SF_PROGRAM_FILES_COMMON},
        };
        // These go in before the table because emplace keeps an existing key: an id listed here
        // would win over the same id in the table. Text that does not parse as a GUID is skipped.
        for (const auto& [text, folder] : further)
            if (auto guid = platform::GuidFromString(text))
                map.emplace(*guid, folder);
        const auto& locations = Locations();
        // Ascending order decides shared ids. The id of rows SF_DESKTOP and SF_DESKTOPDIRECTORY
        // ends up as SF_DESKTOP, the earlier row, and DetermineSpecialFolder later tells the two
        // apart by the length of the list. The Quick Access row has no id and is passed over here;
        // its id comes from the list above.
        for (int i = kFirstSpecial; i <= kLastSpecial; ++i)
            if (locations[i].knownFolderId)
                if (auto guid = platform::GuidFromString(locations[i].knownFolderId))
                    map.emplace(*guid, static_cast<TKivShellFolder>(i));
        return map;
    }();
    auto hit = dictionary.find(id);
    // SF_INVALID here means a known folder that has no member of its own, which the caller goes on
    // to treat like an ordinary folder.
    return hit != dictionary.end() ? hit->second : TKivShellFolder::SF_INVALID;
}

namespace {

// The special-folder cache: one slot per member.
struct SpecialFolderCache {
    // Guards the slots after construction. CreateForSpecialFolder holds it just to read or fill a
    // slot and not during shell calls: those can take long, and a nested request on the same
    // thread would lock a non-recursive mutex twice.
    std::mutex lock;
    // A null slot means the folder was not cached so far, either because nobody asked for it,
    // because it could not be located, or because it is one of the two that CreateForSpecialFolder
    // leaves out.
    std::array<IItemIdListPtr, ShellFolderCount> slots;

    SpecialFolderCache()
    {
        // The Desktop is the empty list; it needs no shell call.
        static const USHORT emptyList = 0;
        // EmptyItem() has neither list nor path and therefore turns out invalid, so a cached
        // request for SF_FILESYSTEMFOLDER gives an invalid item.
        slots[static_cast<int>(TKivShellFolder::SF_FILESYSTEMFOLDER)] = TKivItemIdList::EmptyItem();
        // The item keeps a pointer to emptyList instead of a copy, which is why that variable is
        // static: it has to outlive the item. Its single zero is the terminator, giving a list of
        // no elements.
        IItemIdListPtr desktop = TKivItemIdList::Create(reinterpret_cast<PCUIDLIST_RELATIVE>(&emptyList),
                                                        TItemIdListOwnership::iloForeignOwned);
        // Marked in advance, so that SpecialFolder() on the Desktop answers from the stored value
        // without running DetermineSpecialFolder.
        TKivItemIdListAccess::SetSpecialFolder(desktop.Get(), TKivShellFolder::SF_DESKTOP);
        slots[static_cast<int>(TKivShellFolder::SF_DESKTOP)] = desktop;
    }
};

// Built on first use. The constructor must not ask for a cached special folder, since that would
// enter this function again while the same static is still being initialised, which is undefined.
SpecialFolderCache& Cache()
{
    static SpecialFolderCache cache;
    return cache;
}

// A known-folder manager for the calling thread's apartment; null when it cannot be made. Made for each
// question and never kept per thread: a thread-local one was released by the thread's exit, after the pool
// thread had left its apartment and under the loader lock, which corrupted the heap and hung the process's
// exit.
ComPtr<IKnownFolderManager> ThreadKnownFolderManager()
{
    ComPtr<IKnownFolderManager> manager;
    if (FAILED(CoCreateInstance(CLSID_KnownFolderManager, nullptr, CLSCTX_INPROC_SERVER, IID_IKnownFolderManager,
                                manager.PutVoid())))
        manager.Reset();
    return manager;
}

using DisplayNameDictionary = std::unordered_map<std::wstring, TKivShellFolder>;

// Maps upper-case display names and class identifiers to members. The names are those the shell
// reports when the dictionary is built; a later change of name is not picked up. Callers keep a
// reference, so the published dictionary is not freed.
const DisplayNameDictionary& DisplayNames()
{
    // Built without a lock: a second builder discards its copy.
    static std::atomic<const DisplayNameDictionary*> published{nullptr};
    // The acquire load pairs with the exchange at the end, so a thread that sees the pointer also
    // sees the completed map.
    if (const DisplayNameDictionary* existing = published.load(std::memory_order_acquire))
        return *existing;
    auto built = std::make_unique<DisplayNameDictionary>();
    built->reserve(57);
    // When two folders share a name, emplace keeps the first, so the lower member wins. Empty
    // names are dropped, as otherwise looking up an empty text could find a folder.
    auto add = [&](const std::wstring& name, TKivShellFolder folder) {
        if (!name.empty())
            built->emplace(UpperCase(name), folder);
    };
    for (int i = kFirstSpecial; i <= kLastSpecial; ++i) {
        auto folder = static_cast<TKivShellFolder>(i);
        try {
            // Goes through the cache, so the first lookup by name also fills the slots of the
            // folders it can locate. That makes this first call much dearer than later ones.
            IItemIdListPtr item = TKivItemIdList::CreateForSpecialFolder(folder, true);
            if (!item || item->IsInvalid())
                continue;
            add(item->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder), folder);
            std::wstring absolute = item->DisplayName(TItemIdListDisplayNameFormat::dnfAbsoluteParsing);
            // A parsing name is added just when IsFolderClassId accepts it; any other parsing name
            // finds nothing unless it is also a folder's display name.
            if (platform::IsFolderClassId(absolute))
                add(absolute, folder);
            std::wstring relative = item->DisplayName(TItemIdListDisplayNameFormat::dnfRelativeParsing);
            if (platform::IsFolderClassId(relative))
                add(relative, folder);
        } catch (const std::exception&) {
            // A folder that cannot be named is not in the dictionary.
        }
    }
    const DisplayNameDictionary* expected = nullptr;
    // The winner gives up ownership to the published pointer. The loser finds the winner's pointer
    // in expected, returns that, and its own map is freed with built.
    if (published.compare_exchange_strong(expected, built.get(), std::memory_order_acq_rel))
        return *built.release();
    return *expected;
}

} // namespace

namespace {

// Some platforms hand a special folder's list whose path ends in a delimiter ("C:\\Users\\Me\\Documents\\"): its
// Path() would keep the delimiter, and the shell quotes it for a program as "…\\"", which the program reads
// as an escaped quote (the file browser got the path with a stray trailing quote). Such a list is rebuilt
// from the path without the delimiter; a drive root keeps its own.
void RebuildWithoutTrailingDelimiter(OwnedPidl& pPidl)
{
    std::optional<std::wstring> path = platform::PathFromIdList(pPidl.Absolute());
    if (!path || path->size() <= 3 || (path->back() != L'\\' && path->back() != L'/'))
        return;
    path->pop_back();
    if (OwnedPidl rebuilt = platform::CreateIdListFromPath(*path))
        pPidl = std::move(rebuilt);
}

} // namespace

IItemIdListPtr TKivItemIdList::CreateForSpecialFolder(TKivShellFolder pSpecialFolder, bool pFromCache)
{
    if (pSpecialFolder == TKivShellFolder::SF_QUICKACCESS && !IsWindows10OrLater())
        pSpecialFolder = TKivShellFolder::SF_LINKS;
    const int index = static_cast<int>(pSpecialFolder);
    if (pFromCache || pSpecialFolder == TKivShellFolder::SF_DESKTOP) {
        SpecialFolderCache& cache = Cache();
        std::lock_guard lock(cache.lock);
        if (index >= 0 && index < ShellFolderCount && cache.slots[index])
            return cache.slots[index];
    }
    if (!IsSpecialMember(pSpecialFolder))
        return CreateInvalidItem(std::wstring());

    IItemIdListPtr result;
    if (pSpecialFolder == TKivShellFolder::SF_QUICKACCESS)
        result = Create(std::wstring(kQuickAccessLocation));
    else {
        const SpecialFolderLocation& location = Locations()[index];
        OwnedPidl pidl;
        HRESULT hr = E_FAIL;
        if (location.csidl != kNoCsidl)
            hr = platform::SpecialFolderLocation(location.csidl, pidl);
        if (FAILED(hr) && location.knownFolderId)
            if (auto id = platform::GuidFromString(location.knownFolderId))
                hr = platform::KnownFolderIdList(*id, pidl);
        if (FAILED(hr) || !pidl)
            return CreateInvalidItem(std::wstring());
        RebuildWithoutTrailingDelimiter(pidl);
        result = Create(pidl.Detach(), TItemIdListOwnership::iloOwnsMemory);
    }
    TKivItemIdListAccess::SetSpecialFolder(result.Get(), pSpecialFolder);
    if (pFromCache && pSpecialFolder != TKivShellFolder::SF_DRIVES && pSpecialFolder != TKivShellFolder::SF_QUICKACCESS) {
        SpecialFolderCache& cache = Cache();
        std::lock_guard lock(cache.lock);
        if (!cache.slots[index])
            cache.slots[index] = result;
        return cache.slots[index];
    }
    return result;
}

// An unknown name gives a null pointer, unlike the overload above, which gives an invalid item;
// callers have to test for both.
IItemIdListPtr TKivItemIdList::CreateForSpecialFolder(const std::wstring& pDisplayName)
{
    const DisplayNameDictionary& names = DisplayNames();
    auto hit = names.find(UpperCase(pDisplayName));
    if (hit == names.end())
        return {};
    return CreateForSpecialFolder(hit->second, true);
}

// SF_FILESYSTEMFOLDER also ends in false, because its cached item is invalid.
bool TKivItemIdList::IsParentOf(TKivShellFolder pParentFolder, IItemIdList* pChildItemIdList, bool pAcceptsEquals)
{
    if (pParentFolder == TKivShellFolder::SF_UNKNOWN || pParentFolder == TKivShellFolder::SF_INVALID)
        return false;
    IItemIdListPtr parent = CreateForSpecialFolder(pParentFolder, true);
    if (!parent || parent->IsInvalid())
        return false;
    return parent->IsParentOf(pChildItemIdList, pAcceptsEquals, TItemIdListComparison::ilcExact);
}

bool TKivItemIdList::IsNetworkPidl(IItemIdList* pFullPidl)
{
    // Equality is accepted, so the network root itself counts as a network item.
    return IsParentOf(TKivShellFolder::SF_NETWORK, pFullPidl, true);
}

// Asks the known-folder manager first, compares with each folder where the manager is no help,
// then settles the Desktop and Quick Access. It does not store its answer and does not return
// SF_INVALID, which SpecialFolder() needs as its sign for "not determined yet".
TKivShellFolder TKivItemIdList::DetermineSpecialFolder()
{
    TKivShellFolder result = TKivShellFolder::SF_INVALID;
    LPITEMIDLIST pidl = WindowsPointer();
    if (pidl) {
        bool compareEach = true;
        if (ComPtr<IKnownFolderManager> manager = ThreadKnownFolderManager()) {
            ComPtr<IKnownFolder> known;
            HRESULT hr = manager->FindFolderFromIDList(pidl, known.Put());
            if (FAILED(hr) && hr != E_NOTIMPL) {
                std::wstring path = Path();
                // The exact-match flag matters: the other mode returns the nearest parent, and a
                // file below Documents would pass for Documents. With an empty path the earlier
                // failure code stands.
                if (!path.empty())
                    hr = manager->FindFolderFromPath(path.c_str(), FFFP_EXACTMATCH, known.Put());
            }
            // A manager whose find functions are not implemented is no manager: compare with each folder.
            compareEach = hr == E_NOTIMPL;
            KNOWNFOLDERID id{};
            // If the manager knows the folder but LookupKnownFolder has no member for it, the
            // comparison below is still skipped, because the manager did work.
            if (SUCCEEDED(hr) && known && SUCCEEDED(known->GetId(&id)))
                result = LookupKnownFolder(id);
        }
        if (compareEach && result == TKivShellFolder::SF_INVALID) {
            // Stops at the first match, so of two members for one place the lower wins. An
            // exception concerns one folder and the loop goes on with the next.
            for (int i = kFirstSpecial; i <= kLastSpecial && result == TKivShellFolder::SF_INVALID; ++i) {
                try {
                    IItemIdListPtr special = CreateForSpecialFolder(static_cast<TKivShellFolder>(i), true);
                    if (special && !special->IsInvalid() && Equals(special.Get(), TItemIdListComparison::ilcDisplay))
                        result = static_cast<TKivShellFolder>(i);
                } catch (const std::exception&) {
                }
            }
        }
        // The real Desktop is the list without elements. The directory behind it shares its
        // known-folder id but has at least one element, so a hit on SF_DESKTOP with a longer list
        // means the directory.
        if (result == TKivShellFolder::SF_DESKTOP && OwnedPidl::ElementCount(pidl) > 0)
            result = TKivShellFolder::SF_DESKTOPDIRECTORY;
        if (result == TKivShellFolder::SF_INVALID && Path().empty()) {
            IItemIdListPtr quickAccess = CreateForSpecialFolder(TKivShellFolder::SF_QUICKACCESS, false);
            if (quickAccess && !quickAccess->IsInvalid() && Equals(quickAccess.Get(), TItemIdListComparison::ilcDisplay))
                result = TKivShellFolder::SF_QUICKACCESS;
        }
    }
    // An item without a list comes straight here and is judged by its path alone.
    if (result == TKivShellFolder::SF_INVALID)
        result = Path().empty() ? TKivShellFolder::SF_UNKNOWN : TKivShellFolder::SF_FILESYSTEMFOLDER;
    return result;
}

TKivShellFolder STDMETHODCALLTYPE TKivItemIdList::SpecialFolder()
{
    // No lock is taken: two threads may both work out the answer, and each stores what it found.
    TKivShellFolder known = fSpecialFolder.load();
    if (known != TKivShellFolder::SF_INVALID)
        return known;
    TKivShellFolder determined = DetermineSpecialFolder();
    fSpecialFolder = determined;
    return determined;
}

// Answers for a single folder more cheaply than SpecialFolder(), by comparing with that folder
// alone where nothing is known yet.
bool STDMETHODCALLTYPE TKivItemIdList::IsSpecialFolder(TKivShellFolder pSpecialFolderToCheck)
{
    // Decided from the list alone and without resolving it, so an item not resolved yet answers
    // false.
    if (pSpecialFolderToCheck == TKivShellFolder::SF_DESKTOP)
        return IsDesktopList();
    TKivShellFolder known = fSpecialFolder.load();
    if (known != TKivShellFolder::SF_INVALID)
        return known == pSpecialFolderToCheck;
    // Members without a location, such as SF_UNKNOWN, have nothing to compare with; they result
    // from ruling out the others, which takes the full determination.
    if (!IsSpecialMember(pSpecialFolderToCheck))
        return SpecialFolder() == pSpecialFolderToCheck;
    IItemIdListPtr special = CreateForSpecialFolder(pSpecialFolderToCheck, true);
    if (!special || special->IsInvalid() || IsInvalid())
        return false;
    // A mismatch is not stored, since it rules out one folder and says nothing about the rest.
    if (CompareTo(special.Get(), TItemIdListComparison::ilcDisplay) != 0)
        return false;
    // From now on SpecialFolder() returns this member as well. Where two members stand for the
    // same place, the one asked for first is therefore the one the item keeps.
    fSpecialFolder = pSpecialFolderToCheck;
    return true;
}

} // namespace navora
