#pragma once
// A shell enumerator that answers from a table instead of the shell: the children of each folder with the
// names they carry, and folders that cannot be read. Installed for the lifetime of a FakeShellFolders.
#include "shell/Kiv.Shell.Enumerator.h"
#include "shell/NavoraErrors.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct FakeShellObject {
    navora::IItemIdListPtr item;
    std::wstring objectName;
    std::wstring inFolderName;
    std::wstring normalName;
};

class FakeShellFolders {
public:
    FakeShellFolders()
    {
        fPrevious = navora::SetShellEnumeratorFactory([this] { return std::make_unique<Enumerator>(*this); });
    }
    ~FakeShellFolders() { navora::SetShellEnumeratorFactory(std::move(fPrevious)); }
    FakeShellFolders(const FakeShellFolders&) = delete;
    FakeShellFolders& operator=(const FakeShellFolders&) = delete;

    void Add(const navora::IItemIdListPtr& pFolder, FakeShellObject pChild)
    {
        Entry(pFolder).children.push_back(std::move(pChild));
    }
    // Reading the folder raises the error the navigator raises for a folder it cannot enumerate.
    void FailOn(const navora::IItemIdListPtr& pFolder) { Entry(pFolder).fails = true; }

    // What the enumerators were told: the error-message setting of each, the folders they stood on.
    std::vector<bool> showErrorMessages;
    std::vector<navora::IItemIdListPtr> foldersRead;

private:
    struct Folder {
        navora::IItemIdListPtr folder;
        std::vector<FakeShellObject> children;
        bool fails = false;
    };

    Folder& Entry(const navora::IItemIdListPtr& pFolder)
    {
        if (Folder* known = Find(pFolder.Get()))
            return *known;
        fFolders.push_back({pFolder, {}, false});
        return fFolders.back();
    }
    Folder* Find(navora::IItemIdList* pFolder)
    {
        for (Folder& entry : fFolders)
            if (pFolder && entry.folder->Equals(pFolder, navora::TItemIdListComparison::ilcExact))
                return &entry;
        return nullptr;
    }

    class Enumerator final : public navora::IKivShellEnumerator {
    public:
        explicit Enumerator(FakeShellFolders& pOwner) : fOwner(pOwner) {}
        void SetShowErrorMessages(bool pShow) override { fOwner.showErrorMessages.push_back(pShow); }
        void SetFolderIdList(navora::IItemIdListPtr pFolder) override
        {
            fOwner.foldersRead.push_back(pFolder);
            fFolder = fOwner.Find(pFolder.Get());
            fNext = 0;
        }
        bool Next() override
        {
            if (fFolder && fFolder->fails)
                navora::RaiseHResult(E_ACCESSDENIED, L"fake folder");
            if (!fFolder || fNext >= fFolder->children.size())
                return false;
            fCurrent = &fFolder->children[fNext++];
            return true;
        }
        navora::IItemIdListPtr AbsoluteItemIdList() override { return fCurrent->item; }
        std::wstring ObjectName() override { return fCurrent->objectName; }
        std::wstring GetShellObjectName(bool pInFolderName) override
        {
            return pInFolderName ? fCurrent->inFolderName : fCurrent->normalName;
        }

    private:
        FakeShellFolders& fOwner;
        Folder* fFolder = nullptr;
        std::size_t fNext = 0;
        const FakeShellObject* fCurrent = nullptr;
    };

    std::deque<Folder> fFolders; // stable addresses for the enumerators
    navora::TKivShellEnumeratorFactory fPrevious;
};

} // namespace testsupport
