#pragma once
// An ordered, reference-counted set of shell items (a multiple selection, dropped files, the sources of a
// file operation), held absolute or relative to a base folder, with their common parent.

#include "platform/ComObject.h"
#include "shell/Kiv.Shell.Types.Collection.h"

#include <shobjidl.h>

#include <mutex>
#include <string>
#include <vector>

namespace navora {

class TItemIdListCollection : public platform::ComObject<IItemIdListCollection> {
public:
    TItemIdListCollection() = default;
    // Items of depth 1 are taken relative to `pBaseFolder`.
    explicit TItemIdListCollection(IShellFolder* pBaseFolder);
    static IItemIdListCollectionPtr Create(IShellFolder* pBaseFolder = nullptr);

    // IItemIdListCollection. A nil item raises classlib::EArgumentNilException; invalid items are kept.
    void STDMETHODCALLTYPE Add(IItemIdList* pItemIdList) override;
    // A trailing "\*" means the folder itself. Drive, UNC and UNC-server paths are items of their own; any
    // other path is taken relative to the base folder.
    void STDMETHODCALLTYPE Add(const std::wstring& pPath) override;
    void STDMETHODCALLTYPE Add(IItemIdListCollection* pItemIdListCollection) override;
    void STDMETHODCALLTYPE AddStrings(const classlib::TStrings& pPaths) override;
    int STDMETHODCALLTYPE Count() override;
    // Not available yet: raises classlib::ENotSupportedException.
    platform::ComPtr<IUnknown> STDMETHODCALLTYPE GetUIObject(REFIID pInterfaceID) override;
    void STDMETHODCALLTYPE Clear() override;
    // An index outside 0..Count-1 raises classlib::EArgumentOutOfRangeException.
    IItemIdListPtr STDMETHODCALLTYPE GetItem(int pIndex) override;
    // Not available yet: raise classlib::ENotSupportedException.
    void STDMETHODCALLTYPE InvokeCommand(const std::wstring& pVerb) override;
    void STDMETHODCALLTYPE InvokeCommand(const TShellCommand& pCommand) override;
    std::wstring STDMETHODCALLTYPE ToString() override;

    void Assign(const classlib::TStrings& pPaths);
    void Assign(const std::vector<IItemIdListPtr>& pIdLists);
    // Appends each item's display path.
    void CopyTo(classlib::TStrings& pStringList);
    // The deepest folder that contains every item; nil for an empty collection.
    IItemIdListPtr GetLongestCommonAncestor();
    // As above; `pAllFileSystem` tells whether every item that needed the walk is a file-system item.
    IItemIdListPtr GetLongestCommonAncestor(bool& pAllFileSystem);
    // Whether all items lie directly in one folder (true for fewer than two).
    bool HaveSameParent();

protected:
    ~TItemIdListCollection() override = default;
    void* QueryOther(REFIID riid) override;

private:
    std::vector<IItemIdListPtr> Snapshot();

    platform::ComPtr<IShellFolder> fBaseFolder;
    std::recursive_mutex fLock;
    std::vector<IItemIdListPtr> fItemIdLists;
};

} // namespace navora
