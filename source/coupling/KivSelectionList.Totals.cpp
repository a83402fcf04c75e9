// The selection list's totals: a file's size at once, a folder's through a folder-size work item on the
// global pool, reported on the main thread.
#include <windows.h>

#include "coupling/KivSelectionList.Entries.h"
#include "coupling/KivSelectionList.h"

#include "platform/PathText.h"
#include "threading/KivWorkItems.h"

namespace navora {

namespace {

// The root a size item scans for an entry: a drive root as "C:\".
std::wstring ScanRoot(const std::wstring& pEntry)
{
    std::wstring path = WithoutAllBelow(pEntry);
    if (path.size() == 2 && path[1] == L':')
        path += L'\\';
    return path;
}

} // namespace

void TKivSelectionList::PerformSizeCalculation(const std::wstring& pPath, bool pSubtract)
{
    if (!fCalculateSelectedFiles)
        return;
    const int factor = pSubtract ? -1 : 1;
    const std::wstring root = ScanRoot(pPath);
    const bool isFolder = !pPath.empty() && pPath.back() == L'*';
    if (!isFolder) {
        // A file's own size is known at once, as when it was added; a file that is gone counts for nothing.
        WIN32_FILE_ATTRIBUTE_DATA data;
        TKivFsRedirectionGuard guard;
        if (GetFileAttributesExW(platform::LongPathForm(root).c_str(), GetFileExInfoStandard, &data) &&
            !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            const std::int64_t size = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            AddToTotals(factor * size, factor, 0);
        }
        if (!fDestroying)
            DoCompletedCalculateFiles();
        return;
    }
    platform::ComPtr<ICancellationToken> token = fCancellationToken.Token();
    auto item = platform::MakeCom<TKivFolderSizeWorkItem>(root, 0, platform::ComPtr<ICancellationIndicator>(token),
                                                          true, fFollowReparsePoint, factor);
    item->SetOnWorkDone([this, token](const platform::ComPtr<IWorkItem>& pWorkItem) {
        // A reset or a destroyed list cancelled the token: this list no longer waits for the result.
        if (token->IsCancellationRequested() || pWorkItem->GetStatus() == TTaskStatus::Canceled)
            return;
        auto* sizeItem = static_cast<TKivFolderSizeWorkItem*>(pWorkItem.Get());
        AddToTotals(sizeItem->Factor() * sizeItem->Size(), sizeItem->Factor() * sizeItem->FileCount(),
                    sizeItem->Factor() * sizeItem->FolderCount());
        if (Count() == 0) {
            FSize = 0;
            FFileCount = 0;
            FFolderCount = 0;
        }
        if (!fDestroying)
            DoCompletedCalculateFiles();
    });
    TWorkerPool::GlobalInstance()->AddWorkItem(platform::ComPtr<IWorkItem>(item), TPriority::Normal);
}

void TKivSelectionList::ResetSizeCalculation()
{
    fCancellationToken.Reset();
    FSize = 0;
    FFileCount = 0;
    FFolderCount = 0;
    if (!fDestroying)
        DoCompletedCalculateFiles();
}

} // namespace navora
