// The component's logic against a file operation engine double: the flags it hands over, the progress
// sink's aborted rule, how engine failures become LastErrorCode and exceptions, what Execute clears, and
// where asynchronous operations run.
#include "fileops/Kiv.Shell.Dialogs.FileOperation.h"

#include "navora/Navora.ItemIdListCollection.h"
#include "platform/ComObject.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"
#include "support/Pump.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

using namespace navora;

namespace {

// What the double saw, and how it should behave; one per test.
struct EngineScript {
    // Counts calls of the engine factory, so a test can prove that an operation was turned down
    // before any engine existed.
    std::atomic<int> created{0};
    // All bits set marks that no flags were handed over yet; the default options would give 0x240.
    DWORD flags = 0xFFFFFFFF;
    // Log in call order. Advise, SetOperationFlags, SetOwnerWindow and the other plain setters
    // leave no entry, so expected lists name just the calls that queue, perform or detach.
    std::vector<std::wstring> calls;
    // Overwritten by each queued call, not summed: it holds the size of the latest item array.
    UINT itemCount = 0;
    // Progress reported at the end: total and done (done < total: the run stopped early).
    UINT progressDone = 1;
    // With the default of 1 done out of 1, a run counts as complete; a test has to set both
    // numbers to simulate an early stop.
    UINT progressTotal = 1;
    // Used twice in a run: passed to the sink's FinishOperations and returned from
    // PerformOperations, so both paths report the same outcome.
    HRESULT performResult = S_OK;
    HRESULT deleteResult = S_OK;    // handed to PostDeleteItem
    HRESULT sinkAnswer = S_OK;      // what the sink answered to PostDeleteItem
    // Zero means not performed yet, since Windows never gives a thread the id 0; the asynchronous
    // test polls for the change.
    DWORD performThread = 0;
};
// The factory is a plain function without a context argument, so the double reaches the running
// test's script through this pointer. It is null outside a fixture test, which means no engine may
// still be at work once TearDown has run.
EngineScript* gScript = nullptr;

// Records what it is told and touches no files. The single-item methods for applying properties,
// renaming, moving, copying and deleting answer E_NOTIMPL, so the component passes these tests
// only by handing over whole item arrays.
class EngineDouble : public platform::ComObject<IFileOperation> {
public:
    HRESULT STDMETHODCALLTYPE Advise(IFileOperationProgressSink* pfops, DWORD* pdwCookie) override
    {
        // Holds one sink at a time, with a fixed cookie of 7 that Unadvise compares.
        fSink = pfops;
        *pdwCookie = 7;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwCookie) override
    {
        // Logged before the cookie is compared, so the entry shows that detaching was tried; a
        // wrong cookie shows only in the returned E_INVALIDARG.
        gScript->calls.push_back(L"Unadvise");
        fSink = nullptr;
        return dwCookie == 7 ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE SetOperationFlags(DWORD dwOperationFlags) override
    {
        gScript->flags = dwOperationFlags;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProgressMessage(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetProgressDialog(IOperationsProgressDialog*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetProperties(IPropertyChangeArray* pproparray) override
    {
        UINT count = 0;
        pproparray->GetCount(&count);
        // Only the number of properties is kept: two entries give "SetProperties 2", and their
        // keys and values are not checked.
        gScript->calls.push_back(L"SetProperties " + std::to_wstring(count));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetOwnerWindow(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ApplyPropertiesToItem(IShellItem*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ApplyPropertiesToItems(IUnknown* items) override { return Queue(L"Apply", items); }
    HRESULT STDMETHODCALLTYPE RenameItem(IShellItem*, LPCWSTR, IFileOperationProgressSink*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RenameItems(IUnknown* items, LPCWSTR name) override
    {
        // The new name becomes part of the entry, so a test can see that the component's
        // destination text arrived as the name.
        return Queue(std::wstring(L"Rename ") + name, items);
    }
    HRESULT STDMETHODCALLTYPE MoveItem(IShellItem*, IShellItem*, LPCWSTR, IFileOperationProgressSink*) override
    {
        return E_NOTIMPL;
    }
    // The target folder is ignored here and in CopyItems, so the log cannot show where items would
    // have gone.
    HRESULT STDMETHODCALLTYPE MoveItems(IUnknown* items, IShellItem*) override { return Queue(L"Move", items); }
    HRESULT STDMETHODCALLTYPE CopyItem(IShellItem*, IShellItem*, LPCWSTR, IFileOperationProgressSink*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CopyItems(IUnknown* items, IShellItem*) override { return Queue(L"Copy", items); }
    HRESULT STDMETHODCALLTYPE DeleteItem(IShellItem*, IFileOperationProgressSink*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteItems(IUnknown* items) override { return Queue(L"Delete", items); }
    HRESULT STDMETHODCALLTYPE NewItem(IShellItem*, DWORD attributes, LPCWSTR name, LPCWSTR, IFileOperationProgressSink*) override
    {
        // Bypasses Queue, leaving itemCount and fDeleteItems as they were. The attributes are
        // written in decimal, so a folder (FILE_ATTRIBUTE_DIRECTORY, 0x10) ends in 16.
        gScript->calls.push_back(L"New " + std::wstring(name) + L" " + std::to_wstring(attributes));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PerformOperations() override
    {
        gScript->performThread = GetCurrentThreadId();
        gScript->calls.push_back(L"Perform");
        if (fSink) {
            fSink->StartOperations();
            // The total comes first and the work done second; this call announces the total with
            // nothing done.
            fSink->UpdateProgress(gScript->progressTotal, 0);
            // Reports one deletion per run however many items were queued, so a different answer
            // for one and for two items must come from what the component itself knows.
            if (fDeleteItems)
                gScript->sinkAnswer = fSink->PostDeleteItem(0, nullptr, gScript->deleteResult, nullptr);
            // Sent even if the sink answered the deletion with a failure: the double records that
            // answer but does not obey it.
            fSink->UpdateProgress(gScript->progressTotal, gScript->progressDone);
            fSink->FinishOperations(gScript->performResult);
        }
        return gScript->performResult;
    }
    // Always denies an abort, so when a test sees OperationAborted, the component must have
    // concluded it from the progress numbers or the result code.
    HRESULT STDMETHODCALLTYPE GetAnyOperationsAborted(WINBOOL* aborted) override
    {
        *aborted = FALSE;
        return S_OK;
    }

private:
    // Shared by the calls that take an item array: notes the size and the name of the call, and
    // always succeeds.
    HRESULT Queue(const std::wstring& pCall, IUnknown* pItems)
    {
        // Items that do not offer IShellItemArray leave the pointer empty and are recorded as a
        // count of 0 rather than as an error.
        platform::ComPtr<IShellItemArray> array = platform::ComPtr<IUnknown>(pItems).As<IShellItemArray>();
        DWORD count = 0;
        if (array)
            array->GetCount(&count);
        gScript->itemCount = count;
        gScript->calls.push_back(pCall);
        // The latest queued call decides whether PerformOperations reports a deletion; queuing
        // anything else turns it off again.
        fDeleteItems = pCall == L"Delete";
        return S_OK;
    }
    platform::ComPtr<IFileOperationProgressSink> fSink;
    bool fDeleteItems = false;
};

platform::ComPtr<IFileOperation> CreateDouble()
{
    ++gScript->created;
    return platform::MakeCom<EngineDouble, IFileOperation>();
}

// Puts the engine double in place for each test. GoogleTest builds a new fixture object per test,
// so the script and the temporary folder start fresh.
class FileOperationLogic : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the factory is installed, because the factory and each engine it makes write
        // to the script.
        gScript = &fScript;
        TKivFileOperation::SetEngineFactory(&CreateDouble);
        fFile = fTemp.MakeFile(L"a.txt", "a").wstring();
        fFolder = fTemp.MakeFolder(L"target").wstring();
    }
    void TearDown() override
    {
        // Takes the double out of use before the script pointer goes, so no later operation can
        // create an engine without a script.
        TKivFileOperation::SetEngineFactory(nullptr);
        gScript = nullptr;
    }
    void AddSource(TKivFileOperation& pOperation, const std::wstring& pPath)
    {
        // Adds to the list and replaces nothing; Execute keeps the sources, so tests run one
        // operation several times or extend its list between runs.
        pOperation.SourceFiles()->Add(TKivItemIdList::Create(pPath).Get());
    }

    EngineScript fScript;
    testsupport::TempFolder fTemp;
    std::wstring fFile;
    std::wstring fFolder;
};

TEST(FileOperationFlags, EachOptionMapsToItsEngineFlag)
{
    struct Case {
        TOperationOption option;
        DWORD flag;
    };
    const Case cases[] = {
        {TOperationOption::soAllowUndo, 0x40},          {TOperationOption::soFilesOnly, 0x80},
        {TOperationOption::soNoConfirmation, 0x10},     {TOperationOption::soNoConfirmMkDir, 0x200},
        {TOperationOption::soNoErrorUI, 0x400},         {TOperationOption::soRenameCollision, 0x8},
        {TOperationOption::soSilent, 0x4},              {TOperationOption::soSimpleProgress, 0x80000000},
        {TOperationOption::soAsync, 0},                 {TOperationOption::soKeepNewer, 0x400000},
    };
    DWORD all = 0;
    TOperationOptions options;
    for (const Case& c : cases) {
        // Each option is converted alone first, which catches two swapped flags that the combined
        // check below would miss. soAsync maps to 0: the engine is never told about it.
        EXPECT_EQ(OperationOptionsToFlags(TOperationOptions{c.option}), c.flag) << static_cast<int>(c.option);
        all |= c.flag;
        options.Include(c.option);
    }
    // All options together must give the union of the single flags, 0x804006DC, with nothing lost
    // or added.
    EXPECT_EQ(OperationOptionsToFlags(options), all);
}

TEST(FileOperationDefaults, ComponentStartsWithItsPublishedDefaults)
{
    TKivFileOperation operation;
    EXPECT_EQ(operation.Operation(), TKivOperationType::otCopy);
    EXPECT_EQ(OperationOptionsToFlags(operation.Options()), static_cast<DWORD>(FOF_ALLOWUNDO | FOF_NOCONFIRMMKDIR));
    EXPECT_FALSE(operation.Options().Contains(TOperationOption::soAsync));
    EXPECT_EQ(operation.SourceFiles()->Count(), 0);
    EXPECT_EQ(operation.LastErrorCode(), S_OK);
    EXPECT_FALSE(operation.OperationAborted());
    EXPECT_FALSE(operation.RaiseExceptions());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the version number open.
    EXPECT_EQ(operation.Version().rfind(L"TKivFileOperation V", 0), 0u);
}

TEST_F(FileOperationLogic, DeleteWithDefaultOptionsHandsOverUndoAndNoConfirmMkDirOnly)
{
    TKivFileOperation::Delete(fFile);
    EXPECT_EQ(fScript.flags, static_cast<DWORD>(FOF_ALLOWUNDO | FOF_NOCONFIRMMKDIR));
    EXPECT_EQ(fScript.calls, (std::vector<std::wstring>{L"Delete", L"Perform", L"Unadvise"}));
    EXPECT_EQ(fScript.itemCount, 1u);
}

TEST_F(FileOperationLogic, ProgressShortOfTheTotalCountsAsAborted)
{
    TKivFileOperation operation;
    AddSource(operation, fFile);
    operation.SetDestination(fFolder);
    fScript.progressTotal = 10;
    fScript.progressDone = 4;
    // 4 of 10 with a result of S_OK: the run returns true and keeps S_OK, and only
    // OperationAborted tells that it stopped early.
    EXPECT_TRUE(operation.Execute(nullptr)) << std::hex << operation.LastErrorCode(); // aborted, not failed
    EXPECT_TRUE(operation.OperationAborted());
    EXPECT_EQ(operation.LastErrorCode(), S_OK);

    // The same early stop, now with exceptions on, has to surface as ERROR_CANCELLED instead of a
    // quiet true.
    operation.SetRaiseExceptions(true);
    try {
        operation.Execute(nullptr);
        FAIL() << "no exception";
    } catch (const ENavoraError& e) {
        EXPECT_EQ(e.ErrorCode(), static_cast<int>(ERROR_CANCELLED));
    }

    // 10 of 10 on the same object shows that the aborted state is worked out anew for each run.
    fScript.progressDone = 10;
    operation.SetRaiseExceptions(false);
    EXPECT_TRUE(operation.Execute(nullptr));
    EXPECT_FALSE(operation.OperationAborted());
}

TEST_F(FileOperationLogic, EngineFailureBecomesLastErrorCodeOrException)
{
    fScript.performResult = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    TKivFileOperation operation;
    AddSource(operation, fFile);
    operation.SetOperation(TKivOperationType::otMove);
    operation.SetDestination(fFolder);
    EXPECT_FALSE(operation.Execute(nullptr));
    EXPECT_EQ(operation.LastErrorCode(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(fScript.calls.back(), L"Unadvise"); // the sink is detached after a failure too

    // A cancel reported by the engine itself counts as both failed and aborted, unlike short
    // progress, which still returns true.
    fScript.performResult = HRESULT_FROM_WIN32(ERROR_CANCELLED);
    EXPECT_FALSE(operation.Execute(nullptr));
    EXPECT_TRUE(operation.OperationAborted());

    // The static call throws although nothing switched exceptions on for it, while the object
    // above only returned false.
    fScript.performResult = E_FAIL;
    EXPECT_THROW(TKivFileOperation::Move(fFile, fFolder), ENavoraError);
}

TEST_F(FileOperationLogic, FailedDeletionStopsTheEngineOnlyForASingleItem)
{
    fScript.deleteResult = HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
    TKivFileOperation operation;
    operation.SetOperation(TKivOperationType::otDelete);
    AddSource(operation, fFile);
    operation.Execute(nullptr);
    // With one source, the sink passes the deletion's error back to the engine.
    EXPECT_EQ(fScript.sinkAnswer, HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));

    // The first source is still listed, so this run has two. The S_OK expected next is a real
    // change, because the script still holds the sharing violation from the first run.
    AddSource(operation, fTemp.MakeFile(L"b.txt", "b").wstring());
    operation.Execute(nullptr);
    EXPECT_EQ(fScript.sinkAnswer, S_OK);
    EXPECT_EQ(fScript.itemCount, 2u);
}

TEST_F(FileOperationLogic, ExecuteHandsOverTheTaskAndClearsPropertiesAndDestinationList)
{
    TKivFileOperation operation;
    AddSource(operation, fFile);
    operation.SetOperation(TKivOperationType::otSetProperties);
    operation.Properties().AddOrSetValue(TShellColumns::FileVersion(), TShellPropertyValue::CreateEmpty());
    operation.Properties().AddOrSetValue(TShellColumns::ProductVersion(), TShellPropertyValue::CreateEmpty());
    // Applying properties needs no destination; it is set only to show that Execute clears it.
    operation.SetDestinationIdList(TKivItemIdList::Create(fFolder));
    EXPECT_TRUE(operation.Execute(nullptr));
    EXPECT_EQ(fScript.calls, (std::vector<std::wstring>{L"SetProperties 2", L"Apply", L"Perform", L"Unadvise"}));
    EXPECT_EQ(operation.Properties().Count(), 0);
    EXPECT_FALSE(operation.DestinationIdList());

    // The log grows across runs, so it is emptied before the first entry is checked again.
    fScript.calls.clear();
    operation.SetOperation(TKivOperationType::otRename);
    operation.SetDestination(L"b.txt");
    EXPECT_TRUE(operation.Execute(nullptr));
    // Being first also proves that no SetProperties call was made for the now empty property list.
    EXPECT_EQ(fScript.calls.front(), L"Rename b.txt");

    fScript.calls.clear();
    TKivFileOperation::NewFolder(fFolder + L"\\New one");
    // The entry reads as the call "New", the name "New one" split off the path, and the attributes
    // 16.
    EXPECT_EQ(fScript.calls.front(), L"New New one 16");
}

TEST_F(FileOperationLogic, MissingDestinationIsReportedBeforeTheEngineIsAsked)
{
    TKivFileOperation operation;
    AddSource(operation, fFile);
    operation.SetDestination(fTemp.Str() + L"\\does not exist");
    EXPECT_FALSE(operation.Execute(nullptr));
    EXPECT_EQ(operation.LastErrorCode(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    // The path was rejected before the factory was called.
    EXPECT_EQ(fScript.created, 0);
    try {
        TKivFileOperation::Copy(fFile, fTemp.Str() + L"\\does not exist");
        FAIL() << "no exception";
    } catch (const ENavoraError& e) {
        // The exception carries the bare Win32 code, 3 for ERROR_PATH_NOT_FOUND, where
        // LastErrorCode holds the HRESULT form 0x80070003.
        EXPECT_EQ(e.ErrorCode(), 3);
        EXPECT_NE(e.Message().find(L"Destination is invalid: Parameter 'Destination' contains an invalid path"),
                  std::wstring::npos);
    }
    // No sources at all.
    TKivFileOperation empty;
    empty.SetDestination(fFolder);
    // The destination exists here, so the same error code comes from the empty source list alone.
    EXPECT_FALSE(empty.Execute(nullptr));
    EXPECT_EQ(empty.LastErrorCode(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(fScript.created, 0);
}

TEST_F(FileOperationLogic, AsyncOperationRunsOnAPoolThread)
{
    TKivFileOperation operation;
    AddSource(operation, fFile);
    operation.SetDestination(fFolder);
    TOperationOptions options = operation.Options();
    options.Include(TOperationOption::soAsync);
    operation.SetOptions(options);
    // True only says that the operation was started; its outcome is not known yet.
    EXPECT_TRUE(operation.Execute(nullptr));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return fScript.performThread != 0; }, 10000));
    EXPECT_NE(fScript.performThread, GetCurrentThreadId());
    // Let the work item finish its run before the script goes.
    testsupport::PumpUntil([&] { return !fScript.calls.empty() && fScript.calls.back() == L"Unadvise"; }, 10000);
}

TEST_F(FileOperationLogic, AsyncZipRunsAtOnce)
{
    TKivFileOperation operation;
    AddSource(operation, fFile);
    operation.SetOperation(TKivOperationType::otZip);
    const std::wstring archive = fTemp.Str() + L"\\new.zip";
    // The archive does not exist yet, and for zipping that is accepted, whereas a copy to a
    // missing folder is refused.
    operation.SetDestination(archive);
    TOperationOptions options = operation.Options();
    options.Include(TOperationOption::soAsync);
    operation.SetOptions(options);
    // A failure then shows as an exception with its reason instead of a bare false.
    operation.SetRaiseExceptions(true);
    EXPECT_TRUE(operation.Execute(nullptr));
    // Checked without pumping messages or waiting, so the archive must be there when Execute
    // returns despite soAsync.
    EXPECT_TRUE(std::filesystem::exists(archive));
    EXPECT_GT(std::filesystem::file_size(archive), 22u); // more than an empty archive
}

} // namespace
