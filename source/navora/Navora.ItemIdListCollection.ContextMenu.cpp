// The collection as the shell sees it: a one-entry context menu whose verbs run on all items, a shell item
// array of its items, and the enumerator over them.
#include "navora/Navora.ItemIdListCollection.h"

#include "classlib/Exceptions.h"
#include "navora/Navora.ShellItemArray.h"
#include "platform/PathText.h"
#include "shell/NavoraErrors.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace navora {

namespace {

constexpr TShellAction kMenuAction = TShellAction::saDelete;

// The action whose verb is `pVerb` (any case), from saDefault on; false when none has it (saUnknown has no
// verb).
bool ActionOfVerb(std::wstring_view pVerb, TShellAction& pAction)
{
    for (int index = static_cast<int>(TShellAction::saDefault); index < static_cast<int>(TShellAction::saUnknown);
         ++index) {
        auto action = static_cast<TShellAction>(index);
        if (platform::EqualsOrdinalNoCase(ShellActionVerb(action), pVerb)) {
            pAction = action;
            return true;
        }
    }
    return false;
}

std::wstring FromAnsi(const char* pText)
{
    int size = MultiByteToWideChar(CP_ACP, 0, pText, -1, nullptr, 0);
    if (size <= 1)
        return {};
    std::wstring result(static_cast<std::size_t>(size - 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, pText, -1, result.data(), size);
    return result;
}

} // namespace

TItemIdListEnumerator STDMETHODCALLTYPE TItemIdListCollection::GetEnumerator()
{
    return TItemIdListEnumerator(Snapshot());
}

HRESULT STDMETHODCALLTYPE TItemIdListCollection::QueryInterface(REFIID riid, void** ppv)
{
    if (riid != IID_IShellItemArray)
        return ComObject::QueryInterface(riid, ppv);
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    return ComBoundary([&] {
        std::vector<IItemIdListPtr> items = AbsoluteItems();
        if (items.empty())
            throw classlib::EArgumentException(L"Missing source files: No file was added!");
        *ppv = TShellItemArray::Create(std::move(items)).Detach();
    });
}

HRESULT STDMETHODCALLTYPE TItemIdListCollection::QueryContextMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst,
                                                                  UINT idCmdLast, UINT)
{
    return ComBoundary([&] {
        if (idCmdFirst > idCmdLast)
            return MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, 0);
        std::wstring caption = ShellActionCaption(kMenuAction, true);
        if (!InsertMenuW(hmenu, indexMenu, MF_BYPOSITION | MF_STRING, idCmdFirst, caption.c_str()))
            return HRESULT_FROM_WIN32(GetLastError());
        // Numeric verbs come back as offsets from the first identifier: the one entry is offset 0. It takes
        // one identifier, which the caller must not give to another entry.
        fDeleteCommandId = 0;
        return MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, 1);
    });
}

HRESULT STDMETHODCALLTYPE TItemIdListCollection::InvokeCommand(CMINVOKECOMMANDINFO* pici)
{
    if (!pici)
        return E_INVALIDARG;
    // Failures reach the shell as a result, never as an exception.
    return ComBoundary([&] {
        TShellAction action = kMenuAction;
        if (IS_INTRESOURCE(pici->lpVerb)) {
            if (fDeleteCommandId == kNoMenuCommand || reinterpret_cast<UINT_PTR>(pici->lpVerb) != fDeleteCommandId)
                return E_FAIL;
        } else {
            bool found = false;
            auto* extended = reinterpret_cast<CMINVOKECOMMANDINFOEX*>(pici);
            if (pici->cbSize >= sizeof(CMINVOKECOMMANDINFOEX) && (pici->fMask & CMIC_MASK_UNICODE) &&
                extended->lpVerbW && !IS_INTRESOURCE(extended->lpVerbW))
                found = ActionOfVerb(extended->lpVerbW, action);
            if (!found)
                found = ActionOfVerb(FromAnsi(pici->lpVerb), action);
            if (!found)
                return E_FAIL;
        }
        InvokeCommand(action);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE TItemIdListCollection::GetCommandString(UINT_PTR idCmd, UINT uType, UINT*, CHAR* pszName,
                                                                  UINT cchMax)
{
    if (fDeleteCommandId == kNoMenuCommand || idCmd != fDeleteCommandId || uType != GCS_VERBW || !pszName ||
        cchMax == 0)
        return E_FAIL;
    return ComBoundary([&] {
        std::wstring verb = ShellActionVerb(kMenuAction);
        auto* buffer = reinterpret_cast<wchar_t*>(pszName);
        std::size_t length = std::min<std::size_t>(verb.size(), cchMax - 1);
        verb.copy(buffer, length);
        buffer[length] = L'\0';
    });
}

} // namespace navora
