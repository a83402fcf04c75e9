#pragma once
// The interface of an ordered, reference-counted set of shell items (a multiple selection, dropped or dragged
// files, the sources of a file operation). Items are held absolute, or relative to a base folder.

#include "shell/Kiv.Shell.Types.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace classlib {
class TStrings;
}

namespace navora {

struct IItemIdListCollection;
using IItemIdListCollectionPtr = platform::ComPtr<IItemIdListCollection>;

// Walks the items a collection held when the enumerator was made, in index order: MoveNext then Current,
// or a range-for over the enumerator itself. Changes to the collection afterwards do not disturb it.
class TItemIdListEnumerator {
public:
    explicit TItemIdListEnumerator(std::vector<IItemIdListPtr> pItems) : fItems(std::move(pItems)) {}
    // Steps to the next item; false after the last one.
    bool MoveNext() noexcept { return ++fIndex < fItems.size(); }
    // The item MoveNext stepped to; nil before the first and after the last step.
    IItemIdListPtr Current() const { return fIndex < fItems.size() ? fItems[fIndex] : IItemIdListPtr(); }
    std::vector<IItemIdListPtr>::const_iterator begin() const noexcept { return fItems.begin(); }
    std::vector<IItemIdListPtr>::const_iterator end() const noexcept { return fItems.end(); }

private:
    std::vector<IItemIdListPtr> fItems;
    std::size_t fIndex = static_cast<std::size_t>(-1);
};

struct IItemIdListCollection : public ICommandInvokable {
    virtual void STDMETHODCALLTYPE Add(IItemIdList* pItemIdList) = 0;
    virtual void STDMETHODCALLTYPE Add(const std::wstring& pPath) = 0;
    virtual void STDMETHODCALLTYPE Add(IItemIdListCollection* pItemIdListCollection) = 0;
    virtual void STDMETHODCALLTYPE AddStrings(const classlib::TStrings& pPaths) = 0;
    virtual int STDMETHODCALLTYPE Count() = 0;
    // The items in index order, as they are now.
    virtual TItemIdListEnumerator STDMETHODCALLTYPE GetEnumerator() = 0;
    // One shell user-interface object for all items (data object, context menu, drop target, ...).
    virtual platform::ComPtr<IUnknown> STDMETHODCALLTYPE GetUIObject(REFIID pInterfaceID) = 0;
    virtual void STDMETHODCALLTYPE Clear() = 0;
    virtual IItemIdListPtr STDMETHODCALLTYPE GetItem(int pIndex) = 0;
    virtual void STDMETHODCALLTYPE InvokeCommand(const std::wstring& pVerb) = 0;
    // All display paths, one per line.
    virtual std::wstring STDMETHODCALLTYPE ToString() = 0;
    using ICommandInvokable::InvokeCommand;
};

} // namespace navora

__CRT_UUID_DECL(navora::IItemIdListCollection, 0xA326E410, 0x66A9, 0x4670, 0xB4, 0x8C, 0x5A, 0x4A, 0x9D, 0x86, 0xA2, 0xA3)
