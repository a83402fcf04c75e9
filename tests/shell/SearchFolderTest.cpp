// Search folders: the query and scope handed to the system's query parser and search-folder factory, the
// unresolved empty list for no query or no scope, and failures raised as OLE errors. The system's own classes
// are replaced for these tests by test doubles registered with COM for the process.
#include "shell/KivItemIdList.h"

#include "classlib/Exceptions.h"
#include "platform/SdkMissing.h"
#include "platform/ShellNamespace.h"
#include "shell/Shell_Win32.h"
#include "support/FakeShellEnumerator.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <vector>

using navora::IItemIdListPtr;
using navora::TItemIdListOwnership;
using navora::TKivItemIdList;
using navora::TKivSearchFolder;
using navora::TKivShellFolder;
using platform::ComPtr;
using platform::OwnedPidl;

namespace {

// What the doubles were told, and where they are to fail.
struct Recorded {
    std::wstring catalog;
    // Starts at a value the test does not expect, so a missed CreateLoadedParser call shows up as
    // a mismatch.
    LANGID language = 0xFFFF;
    // The -1 here and in the next field is neither TRUE nor FALSE. If InitializeOptions were never
    // called, neither expected setting would match by chance.
    int understandNqs = -1;
    int autoWildcard = -1;
    std::wstring parsedText;
    int resolveOptions = -1;
    SYSTEMTIME referenceTime{};
    std::wstring displayName;
    // The lists are owned here, so they can still be compared after the shell items they came from
    // have been released.
    std::vector<OwnedPidl> scope;
    // Both condition pointers are borrowed without AddRef and serve only for comparison by
    // address. They must not be dereferenced, because the conditions may be gone once the search
    // folder has been made.
    ICondition* conditionSet = nullptr;
    ICondition* resolvedCondition = nullptr;
    // The list that GetIDList clones for its caller. SetUp fills it with the ID list of the
    // temporary folder.
    OwnedPidl answer;
    // A failure code in one of these fields makes the matching method of a double return that code
    // before it does anything else. S_OK lets the method run normally.
    HRESULT failParse = S_OK;
    HRESULT failSetScope = S_OK;
    HRESULT failGetIdList = S_OK;
};
// COM creates the doubles through class factories that take no arguments from the test, so this
// global is the way settings reach them and records come back.
Recorded gRecorded;

// Only the identity of a condition matters to these tests, so it carries no query content and
// nearly all its methods answer E_NOTIMPL.
class FakeCondition : public platform::ComObject<ICondition> {
public:
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Load(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConditionType(CONDITION_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSubConditions(REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetComparisonInfo(LPWSTR*, CONDITION_OPERATION*, PROPVARIANT*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetValueType(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetValueNormalization(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInputTerms(IRichChunk**, IRichChunk**, IRichChunk**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(ICondition**) override { return E_NOTIMPL; }
};

// Hands out one parsed condition through GetQuery and turns exactly that one into a different,
// resolved condition. Because the two are separate objects, a test can tell whether the factory
// was given the resolved one.
class FakeSolution : public platform::ComObject<IQuerySolution> {
public:
    HRESULT STDMETHODCALLTYPE MakeNot(ICondition*, BOOL, ICondition**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MakeAndOr(CONDITION_TYPE, IEnumUnknown*, BOOL, ICondition**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE MakeLeaf(LPCWSTR, CONDITION_OPERATION, LPCWSTR, const PROPVARIANT*, IRichChunk*,
                                       IRichChunk*, IRichChunk*, BOOL, ICondition**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Resolve(ICondition* condition, STRUCTURED_QUERY_RESOLVE_OPTION options,
                                      const SYSTEMTIME* time, ICondition** result) override
    {
        // Compared by address: a condition that did not come from this solution's GetQuery is
        // refused, so the caller has to pass on what it was given.
        if (condition != fParsed.Get())
            return E_INVALIDARG;
        gRecorded.resolveOptions = options;
        gRecorded.referenceTime = *time;
        auto resolved = platform::MakeCom<FakeCondition, ICondition>();
        // The address has to be noted before Detach, which passes the reference to the caller and
        // leaves the local pointer empty.
        gRecorded.resolvedCondition = resolved.Get();
        *result = resolved.Detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetQuery(ICondition** condition, IEntity** mainType) override
    {
        // The caller may pass null for the main type; otherwise it is told that there is none.
        if (mainType)
            *mainType = nullptr;
        // The solution keeps its own pointer as well, since Resolve later compares its argument
        // with it.
        fParsed.CopyTo(condition);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetErrors(REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetLexicalData(LPWSTR*, ITokenCollection**, LCID*, IUnknown**) override
    {
        return E_NOTIMPL;
    }

private:
    // IQuerySolution derives from IConditionFactory, so the same object can answer for that base
    // interface. For any other interface asked for here the result is null.
    void* QueryOther(REFIID riid) override
    {
        return riid == __uuidof(IConditionFactory) ? static_cast<IConditionFactory*>(this) : nullptr;
    }
    // Created together with the solution, so each parse result has a condition of its own.
    ComPtr<ICondition> fParsed = platform::MakeCom<FakeCondition, ICondition>();
};

class FakeParser : public platform::ComObject<IQueryParser> {
public:
    // On the set failure neither the text nor the output pointer is touched. On success the new
    // solution's only reference passes to the caller.
    HRESULT STDMETHODCALLTYPE Parse(LPCWSTR text, IEnumUnknown*, IQuerySolution** solution) override
    {
        if (FAILED(gRecorded.failParse))
            return gRecorded.failParse;
        gRecorded.parsedText = text;
        *solution = platform::MakeCom<FakeSolution, IQuerySolution>().Detach();
        return S_OK;
    }
    // The parser's option setters succeed without recording anything, so a caller may set options
    // freely but these tests do not check which.
    HRESULT STDMETHODCALLTYPE SetOption(STRUCTURED_QUERY_SINGLE_OPTION, const PROPVARIANT*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetOption(STRUCTURED_QUERY_SINGLE_OPTION, PROPVARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMultiOption(STRUCTURED_QUERY_MULTIOPTION, LPCWSTR, const PROPVARIANT*) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSchemaProvider(ISchemaProvider**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RestateToString(ICondition*, BOOL, LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ParsePropertyValue(LPCWSTR, LPCWSTR, IQuerySolution**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RestatePropertyValueToString(ICondition*, BOOL, LPWSTR*, LPWSTR*) override
    {
        return E_NOTIMPL;
    }
};

class FakeParserManager : public platform::ComObject<IQueryParserManager> {
public:
    // The temporary pointer keeps the parser alive until QueryInterface has returned, by which
    // time the caller holds its own reference. If the interface is not supported, the parser goes
    // away with the temporary.
    HRESULT STDMETHODCALLTYPE CreateLoadedParser(LPCWSTR catalog, LANGID language, REFIID riid, void** parser) override
    {
        gRecorded.catalog = catalog;
        gRecorded.language = language;
        return platform::MakeCom<FakeParser, IQueryParser>()->QueryInterface(riid, parser);
    }
    HRESULT STDMETHODCALLTYPE InitializeOptions(BOOL understandNqs, BOOL autoWildcard, IQueryParser* parser) override
    {
        // The options belong to a particular parser, so a call made without one fails and leaves
        // the recorded -1 values in place.
        if (!parser)
            return E_POINTER;
        gRecorded.understandNqs = understandNqs;
        gRecorded.autoWildcard = autoWildcard;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetOption(QUERY_PARSER_MANAGER_OPTION, const PROPVARIANT*) override { return S_OK; }
};

// Records the name, scope and condition it is given and answers GetIDList with the prepared list.
// The view settings, such as icon size and sort columns, are accepted but not recorded.
class FakeSearchFactory : public platform::ComObject<ISearchFolderItemFactory> {
public:
    HRESULT STDMETHODCALLTYPE SetDisplayName(LPCWSTR name) override
    {
        gRecorded.displayName = name;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetFolderTypeID(FOLDERTYPEID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetFolderLogicalViewMode(FOLDERLOGICALVIEWMODE) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetIconSize(int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetVisibleColumns(UINT, PROPERTYKEY*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetSortColumns(UINT, SORTCOLUMN*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetGroupColumn(REFPROPERTYKEY) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetStacks(UINT, PROPERTYKEY*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetScope(IShellItemArray* items) override
    {
        // Returns before reading the items, so the recorded scope stays empty in the failure case.
        if (FAILED(gRecorded.failSetScope))
            return gRecorded.failSetScope;
        DWORD count = 0;
        items->GetCount(&count);
        // Each item is turned into an absolute ID list, because the tests compare scopes with
        // ILIsEqual and ILIsParent. The order of the array is kept.
        for (DWORD i = 0; i < count; ++i) {
            ComPtr<IShellItem> item;
            items->GetItemAt(i, item.Put());
            OwnedPidl pidl;
            platform::IdListFromObject(item.Get(), pidl);
            gRecorded.scope.push_back(std::move(pidl));
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCondition(ICondition* condition) override
    {
        // Stored for comparison by address; no reference is taken.
        gRecorded.conditionSet = condition;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetShellItem(REFIID, void**) override { return E_NOTIMPL; }
    // The caller receives a clone that it owns. The original stays in the record, so a test can
    // compare the result with it and later calls can be answered too.
    HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE* list) override
    {
        if (FAILED(gRecorded.failGetIdList))
            return gRecorded.failGetIdList;
        *list = OwnedPidl::Clone(gRecorded.answer.Absolute()).Detach();
        return S_OK;
    }
};

template <class T, class I>
class FakeClassFactory : public platform::ComObject<IClassFactory> {
public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        // These doubles cannot be part of an aggregate, and COM has a fixed error code for a class
        // that refuses an outer object.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return platform::MakeCom<T, I>()->QueryInterface(riid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// Registers the doubles for the process while a test runs.
class SearchFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset has to come before the answer is set, or it would wipe the answer again.
        gRecorded = Recorded{};
        // A list of a folder that really exists, so the search folder made from it can be resolved
        // and compared like any other item.
        gRecorded.answer = OwnedPidl::Adopt(ILCreateFromPathW(fFolder.Str().c_str()));
        ASSERT_TRUE(gRecorded.answer);
        Register(kClsidQueryParserManager,
                 platform::MakeCom<FakeClassFactory<FakeParserManager, IQueryParserManager>, IClassFactory>(),
                 fParserCookie);
        Register(CLSID_SearchFolderItemFactory,
                 platform::MakeCom<FakeClassFactory<FakeSearchFactory, ISearchFolderItemFactory>, IClassFactory>(),
                 fFactoryCookie);
    }
    // Revoking the registrations is what lets the test without this fixture reach the system's own
    // classes later in the same process.
    void TearDown() override
    {
        CoRevokeClassObject(fParserCookie);
        CoRevokeClassObject(fFactoryCookie);
        gRecorded = Recorded{};
    }
    // Returns void because the ASSERT macros can be used only in such functions; the cookie
    // therefore comes back through the reference. REGCLS_MULTIPLEUSE lets one registration serve
    // repeated creations, which the tests that make several search folders in a row depend on.
    static void Register(REFCLSID id, const ComPtr<IClassFactory>& factory, DWORD& cookie)
    {
        ASSERT_HRESULT_SUCCEEDED(
            CoRegisterClassObject(id, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));
    }
    IItemIdListPtr FolderItem() const { return TKivItemIdList::Create(fFolder.Str()); }

    testsupport::TempFolder fFolder;
    DWORD fParserCookie = 0;
    DWORD fFactoryCookie = 0;
};

TEST_F(SearchFolderTest, HandsQueryAndScopeToTheSystemAndTakesItsList)
{
    // Local time, taken before the call. Only year and day are compared below, since the clock
    // moves on between the two readings.
    SYSTEMTIME before;
    GetLocalTime(&before);
    IItemIdListPtr scope = FolderItem();
    IItemIdListPtr search = TKivItemIdList::CreateSearchFolder(L"report", scope.Get());

    EXPECT_EQ(gRecorded.catalog, L"SystemIndex");
    EXPECT_EQ(gRecorded.language, LANGIDFROMLCID(LOCALE_USER_DEFAULT));
    EXPECT_EQ(gRecorded.understandNqs, FALSE);
    EXPECT_EQ(gRecorded.autoWildcard, TRUE);
    // A bare word is put behind a property name before it is parsed: "report" becomes
    // "System.Generic.String:report". The display name checked below stays the plain query.
    EXPECT_EQ(gRecorded.parsedText, L"System.Generic.String:report");
    EXPECT_EQ(gRecorded.resolveOptions, SQRO_DONT_SPLIT_WORDS);
    EXPECT_EQ(gRecorded.referenceTime.wYear, before.wYear);
    EXPECT_EQ(gRecorded.referenceTime.wDay, before.wDay);
    EXPECT_EQ(gRecorded.displayName, L"report");
    ASSERT_NE(gRecorded.conditionSet, nullptr);
    // The factory must get the condition that Resolve returned, not the one from GetQuery.
    EXPECT_EQ(gRecorded.conditionSet, gRecorded.resolvedCondition);
    ASSERT_EQ(gRecorded.scope.size(), 1u);
    EXPECT_TRUE(ILIsEqual(gRecorded.scope[0].Absolute(), scope->WindowsPointer()));

    ASSERT_TRUE(search->IsResolved());
    EXPECT_TRUE(ILIsEqual(search->WindowsPointer(), gRecorded.answer.Absolute()));
    EXPECT_TRUE(search->IsSlow());
    EXPECT_TRUE(navora::IsSearchFolder(search.Get()));
    // The search folder keeps the scope object it was given, so the pointers are compared and not
    // just the ID lists.
    auto* folder = dynamic_cast<TKivSearchFolder*>(search.Get());
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->SearchScope().Get(), scope.Get());
}

TEST_F(SearchFolderTest, QueryWithAPropertyNameIsParsedAsItStands)
{
    // The returned list is dropped, as only the recorded text matters. Unlike "report" in the test
    // above, this query reaches the parser without a prefix.
    TKivItemIdList::CreateSearchFolder(L"kind:document", FolderItem().Get());
    EXPECT_EQ(gRecorded.parsedText, L"kind:document");
}

TEST_F(SearchFolderTest, ThisPcStandsForItsChildrenThatAreNotOnTheNetwork)
{
    IItemIdListPtr thisPc = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES);
    IItemIdListPtr search = TKivItemIdList::CreateSearchFolder(L"x", thisPc.Get());
    ASSERT_TRUE(search->IsResolved());

    // The first three characters of the path are the drive root: "C:\Temp\x" gives "C:\".
    OwnedPidl firstDrive = OwnedPidl::Adopt(ILCreateFromPathW(fFolder.Str().substr(0, 3).c_str()));
    bool sawTheTestDrive = false;
    ASSERT_FALSE(gRecorded.scope.empty());
    for (const OwnedPidl& child : gRecorded.scope) {
        // TRUE asks for a direct child, so a deeper descendant of This PC would fail here, and so
        // would This PC itself.
        EXPECT_TRUE(ILIsParent(thisPc->WindowsPointer(), child.Absolute(), TRUE));
        auto path = platform::PathFromIdList(child.Absolute());
        // Children without a file system path, or with a path that has no drive letter, skip the
        // drive check. For the others the root is rebuilt with its backslash, so "D:\" is what
        // GetDriveTypeW gets.
        if (path && path->size() >= 2 && (*path)[1] == L':') {
            EXPECT_NE(GetDriveTypeW(path->substr(0, 2).append(L"\\").c_str()), static_cast<UINT>(DRIVE_REMOTE));
        }
        sawTheTestDrive = sawTheTestDrive || ILIsEqual(child.Absolute(), firstDrive.Absolute());
    }
    // Shows that leaving out network drives did not also drop the drive that holds the temporary
    // folder.
    EXPECT_TRUE(sawTheTestDrive);
}

// The children of This PC are what the installed enumerator lists, in its order.
TEST_F(SearchFolderTest, ThisPcScopeIsWhatTheEnumeratorListsOfIt)
{
    IItemIdListPtr thisPc = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES);
    IItemIdListPtr second = TKivItemIdList::Create(fFolder.MakeFolder(L"second").wstring());
    testsupport::FakeShellFolders fake;
    fake.Add(thisPc, {FolderItem(), L"first", L"", L""});
    fake.Add(thisPc, {second, L"second", L"", L""});

    TKivItemIdList::CreateSearchFolder(L"x", thisPc.Get());
    ASSERT_EQ(gRecorded.scope.size(), 2u);
    EXPECT_TRUE(ILIsEqual(gRecorded.scope[0].Absolute(), FolderItem()->WindowsPointer()));
    EXPECT_TRUE(ILIsEqual(gRecorded.scope[1].Absolute(), second->WindowsPointer()));
    ASSERT_EQ(fake.showErrorMessages.size(), 1u);
    EXPECT_FALSE(fake.showErrorMessages[0]);
}

TEST_F(SearchFolderTest, NoQueryOrNoScopeGivesAnUnresolvedEmptyList)
{
    // A scope object that exists but names nothing on disk, in contrast to the null scope in the
    // case before it.
    IItemIdListPtr invalidScope = TKivItemIdList::Create(fFolder.Str() + L"\\missing\\deeper");
    struct Case {
        std::wstring query;
        IItemIdListPtr scope;
    } cases[] = {{L"", FolderItem()}, {L"  \t ", FolderItem()}, {L"report", nullptr}, {L"report", invalidScope}};
    for (const Case& c : cases) {
        IItemIdListPtr search = TKivItemIdList::CreateSearchFolder(c.query, c.scope.Get());
        EXPECT_FALSE(search->IsResolved());
        EXPECT_TRUE(search->IsInvalid());
        EXPECT_TRUE(search->IsSlow());
        // Even without a usable list the result still counts as a search folder, so callers can
        // recognize it by kind.
        EXPECT_TRUE(navora::IsSearchFolder(search.Get()));
    }
    // SetUp cleared the record and no failure is set, so text that is still empty after all the
    // cases shows that neither Parse nor SetDisplayName was reached.
    EXPECT_TRUE(gRecorded.parsedText.empty());
    EXPECT_TRUE(gRecorded.displayName.empty());
}

TEST_F(SearchFolderTest, AFailingCallRaisesTheOleErrorWithItsCode)
{
    struct Case {
        // A pointer to member selects which failure field a case sets, so one loop covers all
        // three places.
        HRESULT Recorded::*where;
        HRESULT code;
    } cases[] = {{&Recorded::failParse, E_INVALIDARG},
                 {&Recorded::failSetScope, E_ACCESSDENIED},
                 {&Recorded::failGetIdList, E_FAIL}};
    for (const Case& c : cases) {
        // Clears the previous case's failure first. Otherwise a parse failure left over from the
        // first case would hide the later ones.
        gRecorded.failParse = gRecorded.failSetScope = gRecorded.failGetIdList = S_OK;
        gRecorded.*c.where = c.code;
        try {
            TKivItemIdList::CreateSearchFolder(L"report", FolderItem().Get());
            // Unlike FAIL, this records the failure and lets the remaining cases run.
            ADD_FAILURE() << "no error for " << std::hex << c.code;
        } catch (const classlib::EOleSysError& error) {
            EXPECT_EQ(error.ResultCode(), c.code);
            EXPECT_FALSE(error.Message().empty());
        }
    }
}

// Without the doubles the system's own classes answer: a system with a query parser and a search-folder
// factory makes the search folder; one without raises the error it gives for the missing class.
TEST(SearchFolderPlatform, TheSystemMakesTheFolderOrItsErrorIsRaised)
{
    ComPtr<IQueryParserManager> manager;
    // Asks the system directly for the query parser class, and the result decides which outcome
    // the rest of the test expects.
    HRESULT available = CoCreateInstance(kClsidQueryParserManager, nullptr, CLSCTX_INPROC_SERVER,
                                         __uuidof(IQueryParserManager), manager.PutVoid());
    testsupport::TempFolder folder;
    if (SUCCEEDED(available)) {
        IItemIdListPtr search = TKivItemIdList::CreateSearchFolder(L"report", TKivItemIdList::Create(folder.Str()).Get());
        EXPECT_FALSE(search->IsInvalid());
        EXPECT_TRUE(navora::IsSearchFolder(search.Get()));
        return;
    }
    try {
        TKivItemIdList::CreateSearchFolder(L"report", TKivItemIdList::Create(folder.Str()).Get());
        ADD_FAILURE() << "no error";
    } catch (const classlib::EOleSysError& error) {
        ComPtr<ISearchFolderItemFactory> factory;
        HRESULT factoryAvailable = CoCreateInstance(CLSID_SearchFolderItemFactory, nullptr, CLSCTX_INPROC_SERVER,
                                                    IID_ISearchFolderItemFactory, factory.PutVoid());
        // When both classes are missing, the factory's error is the one expected; when only the
        // parser manager is missing, its own error is.
        EXPECT_EQ(error.ResultCode(), FAILED(factoryAvailable) ? factoryAvailable : available);
    }
}

} // namespace
