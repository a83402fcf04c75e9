// FindNext's walk over the selected files and the stack of find handles it keeps.
#include "coupling/KivSelectionList.Walk.h"

#include "coupling/KivSelectionList.Entries.h"

namespace navora {

// ----- TKivStack

void TKivStack::Push(TKivFindHandle Handle, const WIN32_FIND_DATAW& pFirst, const std::wstring& Path)
{
    if (!Handle)
        return;
    const std::size_t before = fCurrentPath.size();
    fCurrentPath += Path;
    if (fCurrentPath.empty() || fCurrentPath.back() != L'\\')
        fCurrentPath += L'\\';
    fLevels.push_back(Level{std::move(Handle), pFirst, true, before});
}

void TKivStack::Pop()
{
    if (fLevels.empty())
        return;
    fCurrentPath.resize(fLevels.back().PathLength);
    fLevels.pop_back();
    if (fLevels.empty())
        fCurrentPath.clear();
}

bool TKivStack::NextOfTop(WIN32_FIND_DATAW& pData)
{
    if (fLevels.empty())
        return false;
    Level& top = fLevels.back();
    if (top.FirstPending) {
        top.FirstPending = false;
        pData = top.First;
        return true;
    }
    return top.Handle.FindNext(pData);
}

// ----- The walk

void TKivSelectedFilesWalk::Reset()
{
    fi = 0;
    fFileEntriesDone = false;
    while (!fStackList.Empty())
        fStackList.Pop();
    FFHandle.Close();
    fFilesStarted = false;
    fFilesDone = false;
    fSelectedFilesCounter = 0;
}

bool TKivSelectedFilesWalk::NextFileOfTop(std::wstring& pFile)
{
    WIN32_FIND_DATAW data;
    while (!fFilesDone) {
        bool found;
        if (!fFilesStarted) {
            fFilesStarted = true;
            FFHandle = TKivSelectionList::FindFirstFile(fStackList.CurrentPath() + L"*", data);
            found = static_cast<bool>(FFHandle);
        } else {
            found = FFHandle.FindNext(data);
        }
        if (!found) {
            fFilesDone = true;
            FFHandle.Close();
            break;
        }
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            pFile = fStackList.CurrentPath() + data.cFileName;
            return true;
        }
    }
    return false;
}

std::wstring TKivSelectedFilesWalk::Next(const std::vector<std::wstring>& pEntries, bool pFollowReparsePoints,
                                         const TAttributes& pAttributes)
{
    while (!fFileEntriesDone) {
        if (fi >= pEntries.size()) {
            fFileEntriesDone = true;
            fi = 0;
            break;
        }
        const std::wstring& entry = pEntries[fi++];
        if (!IsFolderEntry(entry)) {
            ++fSelectedFilesCounter;
            return entry;
        }
    }
    for (;;) {
        if (fStackList.Empty()) {
            while (fi < pEntries.size() && !IsFolderEntry(pEntries[fi]))
                ++fi;
            if (fi >= pEntries.size()) {
                Reset();
                return {};
            }
            std::wstring folder = pEntries[fi++];
            folder.pop_back(); // the "*": the folder with its delimiter stays
            WIN32_FIND_DATAW first;
            TKivFindHandle handle = TKivSelectionList::FindFirstFile(folder + L"*", first);
            // An entry that cannot be opened is skipped.
            fStackList.Push(std::move(handle), first, folder);
            fFilesStarted = false;
            fFilesDone = false;
            continue;
        }
        std::wstring file;
        if (NextFileOfTop(file)) {
            ++fSelectedFilesCounter;
            return file;
        }
        WIN32_FIND_DATAW data;
        if (!fStackList.NextOfTop(data)) {
            fStackList.Pop();
            // The parent's files were all given before its subfolders: go on with its next subfolder.
            fFilesStarted = true;
            fFilesDone = true;
            continue;
        }
        const std::wstring folder = fStackList.CurrentPath();
        const DWORD attributes = pAttributes ? pAttributes(folder, data) : data.dwFileAttributes;
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || TKivSelectionList::IsFolderToIgnore(data.cFileName))
            continue;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !pFollowReparsePoints)
            continue;
        WIN32_FIND_DATAW first;
        TKivFindHandle handle = TKivSelectionList::FindFirstFile(folder + data.cFileName + L"\\*", first);
        if (!handle)
            continue;
        fStackList.Push(std::move(handle), first, data.cFileName);
        fFilesStarted = false;
        fFilesDone = false;
    }
}

} // namespace navora
