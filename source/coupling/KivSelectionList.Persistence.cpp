// The selection list's walk over the selected files, its INI sections and its copies.
#include <windows.h>

#include "coupling/KivSelectionList.Entries.h"
#include "coupling/KivSelectionList.Walk.h"
#include "coupling/KivSelectionList.h"

#include "classlib/IniFiles.h"

namespace navora {

TKivSelectionList* TKivSelectionList::CreateCopy(const TKivSelectionList& aSelectionList)
{
    auto* copy = new TKivSelectionList(aSelectionList.Owner());
    copy->fParent = aSelectionList.fParent;
    copy->fFollowReparsePoint = aSelectionList.fFollowReparsePoint;
    copy->fHandleShellLinks = aSelectionList.fHandleShellLinks;
    copy->fCalculateSelectedFiles = aSelectionList.fCalculateSelectedFiles;
    ReadLocked lock(aSelectionList.fLockObj);
    for (const std::wstring& entry : aSelectionList.fList->Items())
        copy->fList->Add(entry);
    return copy;
}

void TKivSelectionList::Assign(const classlib::TPersistent& Source)
{
    if (const auto* other = dynamic_cast<const TKivBaseSelectionList*>(&Source)) {
        SetPaths(*other->Paths());
        return;
    }
    TKivBaseSelectionList::Assign(Source);
}

std::wstring TKivSelectionList::FindNext()
{
    ReadLocked lock(fLockObj);
    if (!fWalk)
        fWalk = std::make_unique<TKivSelectedFilesWalk>();
    return fWalk->Next(
        fList->Items(), fFollowReparsePoint,
        [this](const std::wstring& pFolder, const WIN32_FIND_DATAW& pData) { return EntryAttributes(pFolder, pData); });
}

void TKivSelectionList::ResetFindNext()
{
    if (fWalk)
        fWalk->Reset();
}

std::unique_ptr<TKivPathList> TKivSelectionList::GetListOfAllFiles()
{
    // A walk of its own: FindNext's place is left as it was.
    auto files = std::make_unique<TKivPathList>();
    TKivSelectedFilesWalk walk;
    const auto attributes = [this](const std::wstring& pFolder, const WIN32_FIND_DATAW& pData) {
        return EntryAttributes(pFolder, pData);
    };
    ReadLocked lock(fLockObj);
    files->BeginUpdate();
    for (std::wstring file = walk.Next(fList->Items(), fFollowReparsePoint, attributes); !file.empty();
         file = walk.Next(fList->Items(), fFollowReparsePoint, attributes))
        files->Add(file);
    files->EndUpdate();
    return files;
}

void TKivSelectionList::SaveToIniFile(const std::wstring& sFileName, const std::wstring& pSection)
{
    classlib::TMemIniFile ini(sFileName);
    try {
        ini.EraseSection(pSection);
    } catch (const classlib::Exception&) {
        // A section that cannot be erased is written over.
    }
    {
        ReadLocked lock(fLockObj);
        for (const std::wstring& entry : fList->Items()) {
            try {
                ini.WriteString(pSection, entry, std::wstring());
            } catch (const classlib::EIniFileException&) {
                // A key that would read back as something else ("=" in a name) is left out.
            }
        }
    }
    ini.UpdateFile();
}

void TKivSelectionList::LoadFromIniFile(const std::wstring& sFileName, const std::wstring& pSection)
{
    Clear();
    classlib::TMemIniFile ini(sFileName);
    classlib::TStringList keys;
    ini.ReadSection(pSection, keys);
    SetPaths(keys);
}

} // namespace navora
