// TKivSearchFolder: a search query below a scope made into the shell's search-folder item.
#include "shell/KivItemIdList.h"

#include "classlib/Exceptions.h"
#include "platform/SdkMissing.h"
#include "platform/ShellNamespace.h"
#include "shell/Kiv.Shell.Enumerator.h"
#include "shell/KivItemIdList.Internal.h"
#include "shell/Shell_Win32.h"

#include <shobjidl.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace navora {

using classlib::OleCheck;
using platform::ComPtr;
using platform::OwnedPidl;

namespace {

// The catalogue of the system's index, whose schema the parser loads.
constexpr wchar_t kSearchCatalog[] = L"SystemIndex";
// Text without a property name searches the generic text of the items.
constexpr wchar_t kGenericStringPrefix[] = L"System.Generic.String:";

// Empty, or blanks and control characters only.
bool IsBlank(const std::wstring& text)
{
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c <= L' '; });
}

// This PC's children that are not on the network: what "search This PC" covers.
std::vector<OwnedPidl> LocalChildrenOfThisPc(IItemIdList* thisPc)
{
    std::vector<OwnedPidl> children;
    std::unique_ptr<IKivShellEnumerator> enumerator = CreateShellEnumerator();
    enumerator->SetShowErrorMessages(false);
    enumerator->SetFolderIdList(IItemIdListPtr(thisPc));
    while (enumerator->Next()) {
        IItemIdListPtr child = enumerator->AbsoluteItemIdList();
        std::optional<std::wstring> path = platform::PathFromIdList(child->WindowsPointer());
        if (!path || !IsNetworkPath(*path))
            children.push_back(OwnedPidl::Clone(child->WindowsPointer()));
    }
    return children;
}

// This PC is replaced by its local children; any other scope is passed on as a single item.
ComPtr<IShellItemArray> ScopeItems(IItemIdList* scope)
{
    std::vector<OwnedPidl> lists;
    if (scope->IsSpecialFolder(TKivShellFolder::SF_DRIVES))
        lists = LocalChildrenOfThisPc(scope);
    else
        lists.push_back(OwnedPidl::Clone(scope->WindowsPointer()));
    // These pointers are borrowed from the lists above, which must stay alive and unchanged until
    // the array has been created.
    std::vector<PCIDLIST_ABSOLUTE> pointers;
    pointers.reserve(lists.size());
    for (const OwnedPidl& list : lists)
        pointers.push_back(list.Absolute());
    ComPtr<IShellItemArray> items;
    OleCheck(SHCreateShellItemArrayFromIDLists(static_cast<UINT>(pointers.size()), pointers.data(), items.Put()));
    return items;
}

// The query as a condition tree, parsed without natural-language syntax and with automatic wildcards, and
// resolved against the local time (relative dates such as "today").
ComPtr<ICondition> QueryCondition(const std::wstring& query)
{
    ComPtr<IQueryParserManager> manager;
    OleCheck(CoCreateInstance(kClsidQueryParserManager, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IQueryParserManager),
                              manager.PutVoid()));
    ComPtr<IQueryParser> parser;
    OleCheck(manager->CreateLoadedParser(kSearchCatalog, LANGIDFROMLCID(LOCALE_USER_DEFAULT), __uuidof(IQueryParser),
                                         parser.PutVoid()));
    OleCheck(manager->InitializeOptions(FALSE, TRUE, parser.Get()));

    // "report" becomes "System.Generic.String:report", while "size:>1MB" is passed on unchanged. A
    // colon anywhere in the text counts as a property name.
    const std::wstring text = query.find(L':') == std::wstring::npos ? kGenericStringPrefix + query : query;
    ComPtr<IQuerySolution> solution;
    OleCheck(parser->Parse(text.c_str(), nullptr, solution.Put()));
    ComPtr<ICondition> condition;
    OleCheck(solution->GetQuery(condition.Put(), nullptr));
    // Relative dates become fixed at this moment: a search for "today" made on a Monday goes on
    // meaning that Monday.
    SYSTEMTIME now;
    GetLocalTime(&now);
    ComPtr<ICondition> resolved;
    OleCheck(solution->Resolve(condition.Get(), SQRO_DONT_SPLIT_WORDS, &now, resolved.Put()));
    return resolved;
}

// The factory collects name, scope and condition, and GetIDList builds the list from them, so it
// has to come last. Each failing step throws through OleCheck, and no partly configured list is
// returned.
OwnedPidl SearchFolderList(const std::wstring& query, IItemIdList* scope)
{
    ComPtr<ISearchFolderItemFactory> factory;
    OleCheck(CoCreateInstance(CLSID_SearchFolderItemFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ISearchFolderItemFactory, factory.PutVoid()));
    // The name shown is the query as typed, without the property prefix that QueryCondition may
    // add.
    OleCheck(factory->SetDisplayName(query.c_str()));
    ComPtr<IShellItemArray> items = ScopeItems(scope);
    OleCheck(factory->SetScope(items.Get()));
    ComPtr<ICondition> condition = QueryCondition(query);
    OleCheck(factory->SetCondition(condition.Get()));
    OwnedPidl list;
    OleCheck(factory->GetIDList(list.Put()));
    return list;
}

} // namespace

// The base class starts with a null list, and the search list is set only when there is a real
// query and a valid scope. Otherwise the item keeps the null list and no COM object is created. If
// building the list fails, the exception leaves the constructor and no object comes into being.
TKivSearchFolder::TKivSearchFolder(const std::wstring& pQuery, IItemIdList* pSearchScope)
    : TKivItemIdList(nullptr, TItemIdListOwnership::iloOwnsMemory), fSearchScope(pSearchScope)
{
    // The null test must stand before IsInvalid, which is called through the pointer.
    if (IsBlank(pQuery) || !pSearchScope || pSearchScope->IsInvalid())
        return;
    SetResolved(SearchFolderList(pQuery, pSearchScope));
}

IItemIdListPtr TKivSearchFolder::Create(const std::wstring& pQuery, IItemIdList* pSearchScope)
{
    return platform::MakeCom<TKivSearchFolder, IItemIdList>(pQuery, pSearchScope);
}

// The answer is fixed and does not depend on the scope, since even a local search has to run its
// query to list the content.
bool STDMETHODCALLTYPE TKivSearchFolder::IsSlow()
{
    return true;
}

IItemIdListPtr TKivItemIdList::CreateSearchFolder(const std::wstring& pQuery, IItemIdList* pSearchScope)
{
    return TKivSearchFolder::Create(pQuery, pSearchScope);
}

} // namespace navora
