// The control helpers around commands and folders: the before-command check, authentication and the rule
// that decides whether a folder is enumerated in the background.
#include "navora/Navora.ShellControlHelper.h"

#include "navora/Navora.ItemIdListCollection.h"
#include "navora/Navora.h"
#include "platform/PathText.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"
#include "threading/Kiv.Threading.h"
#include "shell/Kiv.Shell.DriveAccess.h"

#include <cstdint>

namespace navora {

namespace {

// The probe of a slow folder reads at most this many items and waits at most this long for them.
constexpr std::uint64_t kProbeItems = 101;
constexpr std::uint64_t kProbeWaitMs = 1000;
// A probe that takes this long per item marks the folder for background enumeration.
constexpr std::uint64_t kSlowMsPerItem = 10;

// The collection as the callback sees it: absolute items. A collection whose first item is relative to
// its base folder is replaced by one of the absolute items.
IItemIdListCollectionPtr AbsoluteItems(IItemIdListCollection* pItems)
{
    if (!pItems || pItems->Count() == 0 || pItems->GetItem(0)->IsAbsolute())
        return IItemIdListCollectionPtr(pItems);
    auto* collection = dynamic_cast<TItemIdListCollection*>(pItems);
    platform::ComPtr<IShellFolder> baseFolder = collection ? collection->BaseFolder() : nullptr;
    if (!baseFolder)
        return IItemIdListCollectionPtr(pItems);
    IItemIdListCollectionPtr absolute = TItemIdListCollection::Create();
    const int count = pItems->Count();
    for (int index = 0; index < count; ++index) {
        IItemIdListPtr item = pItems->GetItem(index);
        absolute->Add(item->IsAbsolute() ? item.Get()
                                         : TKivItemIdList::Create(baseFolder.Get(), item->WindowsPointer()).Get());
    }
    return absolute;
}

IItemIdListCollectionPtr CollectionOf(IItemIdList* pItemIdList)
{
    IItemIdListCollectionPtr items = TItemIdListCollection::Create();
    if (pItemIdList)
        items->Add(pItemIdList);
    return items;
}

// The display path without the single quotes a search folder's path may stand in.
std::wstring UnquotedDisplayPath(IItemIdList* pItemIdList)
{
    std::wstring path = pItemIdList->DisplayPath();
    std::size_t first = path.find_first_not_of(L'\'');
    if (first == std::wstring::npos)
        return {};
    std::size_t last = path.find_last_not_of(L'\'');
    return path.substr(first, last - first + 1);
}

// Runs on a pool thread: enumerates up to kProbeItems items of the folder and answers whether each took
// kSlowMsPerItem or more on average. No items (or an error before the first) answer false.
bool ProbeIsSlow(const IItemIdListPtr& pFolder, const platform::ComPtr<ICancellationIndicator>& pCancellation)
{
    const std::uint64_t start = GetTickCount64();
    std::uint64_t count = 0;
    try {
        TNavora navora;
        navora.SetShowErrorMessages(false);
        navora.SetFolderIdList(pFolder);
        while (count < kProbeItems && !(pCancellation && pCancellation->IsCancellationRequested()) && navora.Next())
            ++count;
    } catch (const ENavoraError&) {
        // What was read until the error counts.
    }
    if (count == 0)
        return false;
    return (GetTickCount64() - start) / count >= kSlowMsPerItem;
}

} // namespace

bool TShellControlHelper::DoBeforeShellCommand(const TBeforeCommandFunc& pBeforeCommand, const std::wstring& pCommand,
                                               IItemIdList* pItemIdList, TCommandSource pSource)
{
    return DoBeforeShellCommand(pBeforeCommand, TShellCommand(pCommand), pItemIdList, pSource);
}

bool TShellControlHelper::DoBeforeShellCommand(const TBeforeCommandFunc& pBeforeCommand, const TShellCommand& pCommand,
                                               IItemIdList* pItemIdList, TCommandSource pSource)
{
    if (!pBeforeCommand)
        return true;
    return DoBeforeShellCommand(pBeforeCommand, pCommand, CollectionOf(pItemIdList).Get(), pSource);
}

bool TShellControlHelper::DoBeforeShellCommand(const TBeforeCommandFunc& pBeforeCommand, const std::wstring& pCommand,
                                               IItemIdListCollection* pItems, TCommandSource pSource)
{
    return DoBeforeShellCommand(pBeforeCommand, TShellCommand(pCommand), pItems, pSource);
}

bool TShellControlHelper::DoBeforeShellCommand(const TBeforeCommandFunc& pBeforeCommand, const TShellCommand& pCommand,
                                               IItemIdListCollection* pItems, TCommandSource pSource)
{
    if (!pBeforeCommand)
        return true;
    TBeforeCommandEventArgs args(pCommand, AbsoluteItems(pItems), pSource);
    pBeforeCommand(args);
    return !args.fCancel;
}

HRESULT TShellControlHelper::Authenticate(const std::wstring& pPath, bool pInteractive)
{
    return AuthenticateFolder(pPath, pInteractive);
}

bool TShellControlHelper::ShouldEnumerateAsync(IItemIdList* pFolderIdList, ICancellationIndicator* pCancellationToken)
{
    if (!pFolderIdList || pFolderIdList->IsInvalid())
        return false;
    const std::wstring path = UnquotedDisplayPath(pFolderIdList);
    if (platform::StartsWithOrdinalNoCase(path, L"search-ms:"))
        return true;
    if (!pFolderIdList->IsSlow())
        return false;
    if (platform::IsUncPath(path) || platform::IsUncServer(path))
        return true;

    // The probe gets its own copy of the item: the caller's may change while the probe outlives the wait.
    IItemIdListPtr folder = TKivItemIdList::Create(pFolderIdList->WindowsPointer(), TItemIdListOwnership::iloCopyMemory);
    platform::ComPtr<ICancellationIndicator> cancellation(pCancellationToken);
    auto future = TFuture<bool>::CreateAndQueue([folder, cancellation] { return ProbeIsSlow(folder, cancellation); },
                                                cancellation);
    bool slow = true;
    if (future->WaitForResult(kProbeWaitMs, slow) == TTaskStatus::Completed)
        return slow;
    return true;
}

bool ShouldEnumerateAsync(IItemIdList* pFolderIdList, ICancellationIndicator* pCancellationToken)
{
    return TShellControlHelper::ShouldEnumerateAsync(pFolderIdList, pCancellationToken);
}

} // namespace navora
