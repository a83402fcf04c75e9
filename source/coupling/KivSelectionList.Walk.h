#pragma once
// The walk over every selected file: first the file entries in list order, then each folder entry depth
// first (a folder's files, then its subfolders one after the other).

#include <windows.h>

#include "coupling/KivSelectionList.h"

#include <functional>
#include <string>
#include <vector>

namespace navora {

class TKivSelectedFilesWalk {
public:
    // The attributes of a folder's entry as the walk sees them (the list's EntryAttributes).
    using TAttributes = std::function<DWORD(const std::wstring& pFolder, const WIN32_FIND_DATAW& pData)>;

    // The next selected file of the entries, empty at the end (after which the walk starts again).
    // Reparse points below a folder entry are entered only with pFollowReparsePoints.
    std::wstring Next(const std::vector<std::wstring>& pEntries, bool pFollowReparsePoints,
                      const TAttributes& pAttributes);
    void Reset();

private:
    // The files of the folder on top of the stack.
    bool NextFileOfTop(std::wstring& pFile);

    std::size_t fi = 0;
    bool fFileEntriesDone = false;
    TKivStack fStackList;
    // Files of the top folder: its own find handle beside the stack's one for its subfolders.
    TKivFindHandle FFHandle;
    bool fFilesStarted = false;
    bool fFilesDone = false;
    int fSelectedFilesCounter = 0;
};

} // namespace navora
