#pragma once
// An ordered, reference-counted set of shell items (a multiple selection, dropped files, the sources of a
// file operation), held absolute or relative to a base folder, with their common parent.

#include "navora/Navora.Notifier.h"
#include "navora/Navora.Startup.h"
#include "platform/ComObject.h"
#include "shell/Kiv.Shell.Types.Collection.h"

#include <shobjidl.h>

#include <concepts>
#include <mutex>
#include <string>
#include <memory>
#include <vector>

namespace navora {

// Besides its own interface the collection is a one-entry context menu (IContextMenu) and, on request, a new
// IShellItemArray over a copy of its items.
class TItemIdListCollection : public platform::ComObject<IItemIdListCollection, IContextMenu> {
public:
    TItemIdListCollection() = default;
    // Items of depth 1 are taken relative to `pBaseFolder`.
    explicit TItemIdListCollection(IShellFolder* pBaseFolder);
    // One item per element of the shell array that can be fetched, in its order.
    explicit TItemIdListCollection(IShellItemArray* pShellItemArray);
    // The items of the data object's "Shell IDList Array", in its order; none when it has no such block.
    explicit TItemIdListCollection(IDataObject* pDataObject);
    static IItemIdListCollectionPtr Create(IShellFolder* pBaseFolder = nullptr);

    // IItemIdListCollection. A nil item raises classlib::EArgumentNilException; invalid items are kept.
    void STDMETHODCALLTYPE Add(IItemIdList* pItemIdList) override;
    // A trailing "\*" means the folder itself. Drive, UNC and UNC-server paths are items of their own; any
    // other path is taken relative to the base folder.
    void STDMETHODCALLTYPE Add(const std::wstring& pPath) override;
    void STDMETHODCALLTYPE Add(IItemIdListCollection* pItemIdListCollection) override;
    void STDMETHODCALLTYPE AddStrings(const classlib::TStrings& pPaths) override;
    int STDMETHODCALLTYPE Count() override;
    TItemIdListEnumerator STDMETHODCALLTYPE GetEnumerator() override;
    // One shell object for all valid items (invalid ones are left out): from the base folder for items
    // relative to it, else from their longest common ancestor; a context menu over items of different
    // drives or roots is the desktop's own. Nil when an item is not directly in the common folder where
    // the shell needs that. An empty collection raises classlib::EInvalidOpException; one whose items are all
    // invalid, and shell failures, raise ENavoraError.
    platform::ComPtr<IUnknown> STDMETHODCALLTYPE GetUIObject(REFIID pInterfaceID) override;
    void STDMETHODCALLTYPE Clear() override;
    // An index outside 0..Count-1 raises classlib::EArgumentOutOfRangeException.
    IItemIdListPtr STDMETHODCALLTYPE GetItem(int pIndex) override;
    // Runs one command on the items: each item on its own for one item (but saProperties) and for saDefault,
    // saExplore, saPinToHome and saOpenCommandPrompt, otherwise once for all items together. Empty: nothing.
    void STDMETHODCALLTYPE InvokeCommand(const std::wstring& pVerb) override;
    void STDMETHODCALLTYPE InvokeCommand(const TShellCommand& pCommand) override;
    void InvokeCommand(TShellAction pAction);
    // Each item's display path followed by CR LF; empty for no items.
    std::wstring STDMETHODCALLTYPE ToString() override;

    void Assign(const classlib::TStrings& pPaths);
    void Assign(const std::vector<IItemIdListPtr>& pIdLists);
    // Appends each item's display path.
    void CopyTo(classlib::TStrings& pStringList);
    // Registers every item, in order and absolute, with the change notifier (its AddItemIdList with an empty
    // event filter, so with the notifier's own filter and Recursive setting). A template so that this layer
    // needs only the notifier's interface, not its component.
    template <std::derived_from<IKivShellChangeNotifier> TChangeNotifier>
    void CopyTo(TChangeNotifier& pChangeNotifier)
    {
        for (const IItemIdListPtr& item : AbsoluteItems())
            pChangeNotifier.AddItemIdList(item.Get(), TNotificationEvents{});
    }
    // The deepest folder that contains every item; nil for an empty collection.
    IItemIdListPtr GetLongestCommonAncestor();
    // As above; `pAllFileSystem` tells whether every item that needed the walk is a file-system item.
    IItemIdListPtr GetLongestCommonAncestor(bool& pAllFileSystem);
    // Whether all items lie directly in one folder (true for fewer than two).
    bool HaveSameParent();
    // The folder that items of depth 1 are relative to; null for a collection of absolute items.
    platform::ComPtr<IShellFolder> BaseFolder() const { return fBaseFolder; }

    // IContextMenu: one entry, the caption of saDelete; verbs of the actions run on the collection.
    HRESULT STDMETHODCALLTYPE QueryContextMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast,
                                               UINT uFlags) override;
    HRESULT STDMETHODCALLTYPE InvokeCommand(CMINVOKECOMMANDINFO* pici) override;
    HRESULT STDMETHODCALLTYPE GetCommandString(UINT_PTR idCmd, UINT uType, UINT* pReserved, CHAR* pszName,
                                               UINT cchMax) override;

    // IShellItemArray is answered by a new TShellItemArray per request (classlib::EArgumentException
    // "Missing source files: No file was added!" for an empty collection).
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;

protected:
    ~TItemIdListCollection() override = default;
    void* QueryOther(REFIID riid) override;

private:
    std::vector<IItemIdListPtr> Snapshot();
    // The items as one shared copy, made again only after the collection changed: asking for a menu or a
    // data object of a large selection again copies (and counts references to) none of its items.
    std::shared_ptr<const std::vector<IItemIdListPtr>> SharedSnapshot();
    // The items with those of depth 1 combined with the base folder into absolute items.
    std::vector<IItemIdListPtr> AbsoluteItems();
    void InvokeCommandOnEach(const TShellCommand& pCommand);
    void InvokeCommandOnAll(const TShellCommand& pCommand);

    // The offset of the own menu's entry while the menu is in use; none before QueryContextMenu.
    static constexpr UINT_PTR kNoMenuCommand = static_cast<UINT_PTR>(-1);
    UINT_PTR fDeleteCommandId = kNoMenuCommand;
    // Whether every item that needed the walk is a file-system item goes to `pAllFileSystem` when given.
    static IItemIdListPtr LongestCommonAncestorOf(const std::vector<IItemIdListPtr>& pItems, bool* pAllFileSystem);

    platform::ComPtr<IShellFolder> fBaseFolder;
    std::recursive_mutex fLock;
    std::vector<IItemIdListPtr> fItemIdLists;
    // SharedSnapshot's copy; every change drops it.
    std::shared_ptr<const std::vector<IItemIdListPtr>> fShared;
};

} // namespace navora
