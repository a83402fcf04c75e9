#include "navora/Navora.ItemIdListCollection.h"

#include "classlib/Classes.h"
#include "classlib/Exceptions.h"
#include "navora/Navora.h"
#include "platform/PathText.h"
#include "shell/KivItemIdList.h"

#include <cstdint>
#include <cstring>

namespace navora {

namespace {

constexpr wchar_t kClassName[] = L"TItemIdListCollection";

// The Desktop has no parent: it stands for its own.
IItemIdListPtr ParentOrSelf(IItemIdList* pItem)
{
    return pItem->Depth() == 0 ? IItemIdListPtr(pItem) : pItem->GetParent();
}

// Whether two byte ranges hold the same bytes, compared a word at a time and inline: the folder's part of an
// item's list is compared for every item of a collection (measured faster than the C library's memcmp here).
bool SameBytes(const BYTE* pA, const BYTE* pB, std::size_t pSize) noexcept
{
    std::size_t i = 0;
    for (; i + sizeof(std::uint64_t) <= pSize; i += sizeof(std::uint64_t)) {
        std::uint64_t a, b;
        std::memcpy(&a, pA + i, sizeof(a));
        std::memcpy(&b, pB + i, sizeof(b));
        if (a != b)
            return false;
    }
    for (; i < pSize; ++i)
        if (pA[i] != pB[i])
            return false;
    return true;
}

// Whether items lie below one folder. The shell compares list elements by their names, a fraction of a
// millisecond per item; the folder's part of the lists of its items mostly holds the same bytes from item to
// item (it is not always the folder's own: access times differ), so the part of the last item the shell
// accepted is compared byte for byte first. Before the first, the folder's own list is: a folder made from an
// item's list (its parent) holds exactly that item's bytes.
class BelowFolderTest {
public:
    explicit BelowFolderTest(IItemIdListPtr pFolder) : fFolder(std::move(pFolder)), fDepth(fFolder->Depth())
    {
        if (auto list = reinterpret_cast<const BYTE*>(fFolder->WindowsPointer())) {
            auto end = reinterpret_cast<const BYTE*>(
                TKivItemIdList::GetElementNo(reinterpret_cast<PCUIDLIST_RELATIVE>(list), fDepth));
            fAccepted.assign(list, end);
            fHasAccepted = true;
        }
    }

    const IItemIdListPtr& Folder() const { return fFolder; }

    bool Holds(IItemIdList* pItem)
    {
        auto list = reinterpret_cast<const BYTE*>(pItem->WindowsPointer());
        if (list && fHasAccepted) {
            auto rest = reinterpret_cast<const BYTE*>(TKivItemIdList::GetElementNo(
                reinterpret_cast<PCUIDLIST_RELATIVE>(list), fDepth));
            if (static_cast<std::size_t>(rest - list) == fAccepted.size() &&
                reinterpret_cast<const SHITEMID*>(rest)->cb != 0 &&
                SameBytes(list, fAccepted.data(), fAccepted.size()))
                return true;
        }
        if (!fFolder->IsParentOf(pItem, false, TItemIdListComparison::ilcExact))
            return false;
        if (list) {
            auto rest = reinterpret_cast<const BYTE*>(TKivItemIdList::GetElementNo(
                reinterpret_cast<PCUIDLIST_RELATIVE>(list), fDepth));
            fAccepted.assign(list, rest);
            fHasAccepted = true;
        }
        return true;
    }

private:
    IItemIdListPtr fFolder;
    int fDepth;
    bool fHasAccepted = false;
    std::vector<BYTE> fAccepted;
};

} // namespace

// The base folder may be null. When it is set, items of depth 1 count as relative to it.
TItemIdListCollection::TItemIdListCollection(IShellFolder* pBaseFolder) : fBaseFolder(pBaseFolder) {}

IItemIdListCollectionPtr TItemIdListCollection::Create(IShellFolder* pBaseFolder)
{
    return platform::MakeCom<TItemIdListCollection, IItemIdListCollection>(pBaseFolder);
}

void* TItemIdListCollection::QueryOther(REFIID riid)
{
    if (riid == __uuidof(ICommandInvokable))
        return static_cast<ICommandInvokable*>(this);
    return nullptr;
}

// Copies the pointers, not the items: the caller can loop without the lock while other threads add
// or clear, and its items stay alive.
std::vector<IItemIdListPtr> TItemIdListCollection::Snapshot()
{
    std::lock_guard guard(fLock);
    return fItemIdLists;
}

std::shared_ptr<const std::vector<IItemIdListPtr>> TItemIdListCollection::SharedSnapshot()
{
    std::lock_guard guard(fLock);
    if (!fShared)
        fShared = std::make_shared<const std::vector<IItemIdListPtr>>(fItemIdLists);
    return fShared;
}

void STDMETHODCALLTYPE TItemIdListCollection::Add(IItemIdList* pItemIdList)
{
    if (!pItemIdList)
        throw classlib::EArgumentNilException(std::wstring(kClassName) + L".Add: the item is nil.");
    std::lock_guard guard(fLock);
    fShared.reset();
    fItemIdLists.emplace_back(pItemIdList);
}

void STDMETHODCALLTYPE TItemIdListCollection::Add(const std::wstring& pPath)
{
    std::wstring path = pPath;
    // A trailing wildcard stands for the folder itself: "C:\Data\*" is added as "C:\Data".
    if (path.size() >= 2 && path.compare(path.size() - 2, 2, L"\\*") == 0)
        path.resize(path.size() - 2);
    IItemIdListPtr item;
    // Full paths are made without the base folder; other text is handed over together with it.
    if (platform::StartsWithDriveLetter(path) || platform::IsUncPath(path) || platform::IsUncServer(path))
        item = TKivItemIdList::Create(path);
    else
        item = TKivItemIdList::Create(path, fBaseFolder.Get());
    Add(item.Get());
}

void STDMETHODCALLTYPE TItemIdListCollection::Add(IItemIdListCollection* pItemIdListCollection)
{
    if (!pItemIdListCollection)
        throw classlib::EArgumentNilException(std::wstring(kClassName) + L".Add: the collection is nil.");
    // Read the other collection first: adding a collection to itself doubles it once.
    std::vector<IItemIdListPtr> items;
    int count = pItemIdListCollection->Count();
    for (int index = 0; index < count; ++index)
        items.push_back(pItemIdListCollection->GetItem(index));
    std::lock_guard guard(fLock);
    fShared.reset();
    fItemIdLists.insert(fItemIdLists.end(), items.begin(), items.end());
}

void STDMETHODCALLTYPE TItemIdListCollection::AddStrings(const classlib::TStrings& pPaths)
{
    for (int index = 0; index < pPaths.Count(); ++index)
        Add(pPaths.Strings(index));
}

int STDMETHODCALLTYPE TItemIdListCollection::Count()
{
    std::lock_guard guard(fLock);
    return static_cast<int>(fItemIdLists.size());
}

void STDMETHODCALLTYPE TItemIdListCollection::Clear()
{
    std::lock_guard guard(fLock);
    fShared.reset();
    fItemIdLists.clear();
}

IItemIdListPtr STDMETHODCALLTYPE TItemIdListCollection::GetItem(int pIndex)
{
    std::lock_guard guard(fLock);
    if (pIndex < 0 || pIndex >= static_cast<int>(fItemIdLists.size()))
        throw classlib::EArgumentOutOfRangeException(std::wstring(kClassName) + L".GetItem: index " +
                                                     std::to_wstring(pIndex) + L" is out of range (count " +
                                                     std::to_wstring(fItemIdLists.size()) + L").");
    return fItemIdLists[static_cast<size_t>(pIndex)];
}

std::wstring STDMETHODCALLTYPE TItemIdListCollection::ToString()
{
    std::wstring text;
    for (const IItemIdListPtr& item : Snapshot())
        text += item->DisplayPath() + L"\r\n";
    return text;
}

void TItemIdListCollection::Assign(const classlib::TStrings& pPaths)
{
    // The lock is released between the steps and between the paths, so another thread can see the
    // list empty or partly filled. A path that raises leaves the ones before it in place.
    Clear();
    AddStrings(pPaths);
}

void TItemIdListCollection::Assign(const std::vector<IItemIdListPtr>& pIdLists)
{
    for (const IItemIdListPtr& item : pIdLists)
        if (!item)
            throw classlib::EArgumentNilException(std::wstring(kClassName) + L".Assign: an item is nil.");
    std::lock_guard guard(fLock);
    fShared.reset();
    fItemIdLists = pIdLists;
}

void TItemIdListCollection::CopyTo(classlib::TStrings& pStringList)
{
    for (const IItemIdListPtr& item : Snapshot())
        pStringList.Add(item->DisplayPath());
}

IItemIdListPtr TItemIdListCollection::GetLongestCommonAncestor()
{
    return LongestCommonAncestorOf(Snapshot(), nullptr);
}

IItemIdListPtr TItemIdListCollection::GetLongestCommonAncestor(bool& pAllFileSystem)
{
    return LongestCommonAncestorOf(Snapshot(), &pAllFileSystem);
}

IItemIdListPtr TItemIdListCollection::LongestCommonAncestorOf(const std::vector<IItemIdListPtr>& pItems,
                                                              bool* pAllFileSystem)
{
    if (pAllFileSystem)
        *pAllFileSystem = false;
    if (pItems.empty())
        return nullptr;
    IItemIdListPtr ancestor = ParentOrSelf(pItems[0].Get());
    BelowFolderTest below(ancestor);
    // Asking for attributes binds the item's folder, which reads its whole listing under Wine: only when the
    // caller needs the answer.
    bool allFileSystem = pAllFileSystem && pItems[0]->HasAttributes(SFGAO_FILESYSTEM);
    for (const IItemIdListPtr& item : pItems) {
        if (ancestor.Get() != below.Folder().Get())
            below = BelowFolderTest(ancestor);
        if (below.Holds(item.Get()))
            continue;
        allFileSystem = allFileSystem && item->HasAttributes(SFGAO_FILESYSTEM);
        IItemIdListPtr candidate = ParentOrSelf(item.Get());
        // Both climb until they meet; the Desktop is where every walk ends.
        while (!ancestor->Equals(candidate.Get(), TItemIdListComparison::ilcDisplay) && ancestor->Depth() >= 1) {
            if (candidate->Depth() >= ancestor->Depth())
                candidate = candidate->GetParent();
            if (candidate->Depth() < ancestor->Depth())
                ancestor = ancestor->GetParent();
        }
    }
    if (pAllFileSystem)
        *pAllFileSystem = allFileSystem;
    return ancestor;
}

bool TItemIdListCollection::HaveSameParent()
{
    std::vector<IItemIdListPtr> items = Snapshot();
    if (items.size() < 2)
        return true;
    // Items relative to the base folder share it as parent, so depths decide without comparing
    // folders; one deeper item makes the answer false.
    if (fBaseFolder && items[0]->Depth() == 1) {
        for (const IItemIdListPtr& item : items)
            if (item->Depth() > 1)
                return false;
        return true;
    }
    // Otherwise each item's parent is compared with the first one's, and the first difference ends
    // the loop.
    IItemIdListPtr parent = ParentOrSelf(items[0].Get());
    for (const IItemIdListPtr& item : items)
        if (!parent->Equals(ParentOrSelf(item.Get()).Get(), TItemIdListComparison::ilcDisplay))
            return false;
    return true;
}

} // namespace navora
