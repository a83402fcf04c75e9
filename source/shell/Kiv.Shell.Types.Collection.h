#pragma once
// The interface of an ordered, reference-counted set of shell items (a multiple selection, dropped or dragged
// files, the sources of a file operation). Items are held absolute, or relative to a base folder.

#include "shell/Kiv.Shell.Types.h"

#include <string>

namespace classlib {
class TStrings;
}

namespace navora {

struct IItemIdListCollection;
using IItemIdListCollectionPtr = platform::ComPtr<IItemIdListCollection>;

struct IItemIdListCollection : public ICommandInvokable {
    virtual void STDMETHODCALLTYPE Add(IItemIdList* pItemIdList) = 0;
    virtual void STDMETHODCALLTYPE Add(const std::wstring& pPath) = 0;
    virtual void STDMETHODCALLTYPE Add(IItemIdListCollection* pItemIdListCollection) = 0;
    virtual void STDMETHODCALLTYPE AddStrings(const classlib::TStrings& pPaths) = 0;
    virtual int STDMETHODCALLTYPE Count() = 0;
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
