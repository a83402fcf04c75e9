// File operations on real files through the platform's engine (under Wine: the stand-in engine): each
// operation's effect on disk, collisions, and the cases that must fail without changing anything else.
#include "fileops/Kiv.Shell.Dialogs.FileOperation.h"

#include "navora/Navora.ItemIdListCollection.h"
#include "platform/ComObject.h"
#include "platform/FileOperationStandIn.h"
#include "platform/OwnedHandle.h"
#include "platform/Pidl.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace navora;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, just like an empty file. Where that
// difference matters, a test has to check for existence as well.
std::string Content(const fs::path& pPath)
{
    std::ifstream in(pPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// No dialogs, no recycle bin: what a test can run unattended.
TOperationOptions Quiet()
{
    // Tests that need another option include it in their own copy of this set, as the collision
    // test does.
    return {TOperationOption::soNoConfirmation, TOperationOption::soNoConfirmMkDir, TOperationOption::soNoErrorUI,
            TOperationOption::soSilent};
}

// Callers pass `.Get()` of the returned temporary, which lives until the end of the full
// expression. That covers a static call which finishes its work before it returns; keeping the raw
// pointer for a later statement would need a named collection.
IItemIdListCollectionPtr Collection(const std::vector<fs::path>& pPaths)
{
    IItemIdListCollectionPtr collection = TItemIdListCollection::Create();
    for (const fs::path& path : pPaths)
        collection->Add(TKivItemIdList::Create(path.wstring()).Get());
    return collection;
}

// Every file below the folder with its content, to show that a failed operation changed nothing.
std::vector<std::pair<std::wstring, std::string>> Snapshot(const fs::path& pFolder)
{
    std::vector<std::pair<std::wstring, std::string>> files;
    // Folders are listed too, marked "<dir>", so a stray empty folder also shows up as a
    // difference. Only paths and contents are compared, not times or attributes.
    for (const auto& entry : fs::recursive_directory_iterator(pFolder))
        files.emplace_back(entry.path().wstring(), entry.is_regular_file() ? Content(entry.path()) : "<dir>");
    // The directory iterator gives its entries in no specified order; without sorting, two
    // snapshots of the same tree could compare unequal.
    std::sort(files.begin(), files.end());
    return files;
}

// The test framework builds a new fixture object for each test, so no test sees the files of
// another and the same names can be used again.
class FileOperationFiles : public ::testing::Test {
protected:
    testsupport::TempFolder fTemp;
};

// Runs the basic operations in one chain, where later steps work on the results of earlier ones:
// the moved file is the one renamed, and the deleted items come from the copy and from NewFile.
// Reordering the steps means checking which paths still exist at that point.
TEST_F(FileOperationFiles, CopyMoveRenameDeleteAndNewItems)
{
    fs::path a = fTemp.MakeFile(L"src\\a.txt", "alpha");
    // This holds the folder src\sub, not the file: MakeFile returns the path of b.txt and
    // parent_path takes its folder. The copy below thus gets one file and one folder, and the
    // folder must arrive under its own name with its content.
    fs::path sub = fTemp.MakeFile(L"src\\sub\\b.txt", "beta").parent_path();
    fs::path target = fTemp.MakeFolder(L"target");

    TKivFileOperation::Copy(Collection({a, sub}).Get(), target.wstring(), Quiet());
    EXPECT_EQ(Content(target / L"a.txt"), "alpha");
    EXPECT_EQ(Content(target / L"sub" / L"b.txt"), "beta");
    EXPECT_TRUE(fs::exists(a));

    fs::path moved = fTemp.MakeFolder(L"moved");
    TKivFileOperation::Move(a.wstring(), moved.wstring(), Quiet());
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(Content(moved / L"a.txt"), "alpha");

    TKivFileOperation::Rename((moved / L"a.txt").wstring(), L"renamed.txt", Quiet());
    EXPECT_EQ(Content(moved / L"renamed.txt"), "alpha");
    EXPECT_FALSE(fs::exists(moved / L"a.txt"));

    TKivFileOperation::NewFolder((target / L"Made here").wstring(), Quiet());
    EXPECT_TRUE(fs::is_directory(target / L"Made here"));
    TKivFileOperation::NewFile(target.wstring(), L"empty.txt", Quiet());
    EXPECT_TRUE(fs::is_regular_file(target / L"empty.txt"));
    // The size is asked for directly because Content would return the same empty string for a
    // missing file.
    EXPECT_EQ(fs::file_size(target / L"empty.txt"), 0u);

    TKivFileOperation::Delete(Collection({target / L"sub", target / L"empty.txt"}).Get(), Quiet());
    EXPECT_FALSE(fs::exists(target / L"sub"));
    EXPECT_FALSE(fs::exists(target / L"empty.txt"));
    EXPECT_TRUE(fs::exists(target / L"a.txt"));
}

// The number chosen is the first free one, counting from 2: with a.txt and a (2).txt present in
// the target, the copy becomes a (3).txt. Both existing files must keep their content, which is
// why all three have different texts.
TEST_F(FileOperationFiles, RenameOnCollisionNumbersTheNewItems)
{
    fs::path a = fTemp.MakeFile(L"src\\a.txt", "new");
    fs::path target = fTemp.MakeFolder(L"target");
    fTemp.MakeFile(L"target\\a.txt", "old");
    fTemp.MakeFile(L"target\\a (2).txt", "older");
    TOperationOptions options = Quiet();
    options.Include(TOperationOption::soRenameCollision);
    TKivFileOperation::Copy(a.wstring(), target.wstring(), options);
    EXPECT_EQ(Content(target / L"a.txt"), "old");
    EXPECT_EQ(Content(target / L"a (2).txt"), "older");
    EXPECT_EQ(Content(target / L"a (3).txt"), "new");

    // The wanted folder name is already taken by the file a.txt, so files and folders share one
    // set of names. The number goes after the whole name here, not before ".txt" as it does for a
    // file.
    TKivFileOperation::NewFolder(target.wstring(), L"a.txt", options);
    EXPECT_TRUE(fs::is_directory(target / L"a.txt (2)")) << "a folder name has no extension";

    // Without the option a taken name for a new item is an error.
    EXPECT_THROW(TKivFileOperation::NewFile(target.wstring(), L"a.txt", Quiet()), ENavoraError);
    EXPECT_EQ(Content(target / L"a.txt"), "old");
}

// Each case must both throw and leave the whole temporary tree as it was. The sources, the
// sub-folder and the occupied target are prepared once and shared by the cases, which works only
// because none of them changes anything.
TEST_F(FileOperationFiles, FailuresChangeNothingElse)
{
    fs::path src = fTemp.MakeFolder(L"src");
    fs::path a = fTemp.MakeFile(L"src\\a.txt", "alpha");
    fs::path inner = fTemp.MakeFolder(L"src\\inner");
    fs::path target = fTemp.MakeFolder(L"target");
    fs::path readOnly = fTemp.MakeFile(L"target\\a.txt", "keep me");
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
    // The two parts alone make 150 + 150 characters, past the classic limit of 260 whatever the
    // temporary folder's own length. Neither folder is created.
    const std::wstring longFolder = fTemp.Str() + L"\\" + std::wstring(150, L'x') + L"\\" + std::wstring(150, L'y');

    struct Case {
        const char* what;
        std::function<void()> run;
    };
    // The lambdas capture the paths by reference and run only in the loop below, so those
    // variables have to stay unchanged and in scope until then.
    const Case cases[] = {
        {"copy onto itself", [&] { TKivFileOperation::Copy(a.wstring(), src.wstring(), Quiet()); }},
        {"move into its own sub-folder", [&] { TKivFileOperation::Move(src.wstring(), inner.wstring(), Quiet()); }},
        {"copy into its own sub-folder", [&] { TKivFileOperation::Copy(src.wstring(), inner.wstring(), Quiet()); }},
        {"destination is a file", [&] { TKivFileOperation::Copy(inner.wstring(), a.wstring(), Quiet()); }},
        {"read-only file at the destination", [&] { TKivFileOperation::Copy(a.wstring(), target.wstring(), Quiet()); }},
        {"no sources", [&] { TKivFileOperation::Copy(Collection({}).Get(), target.wstring(), Quiet()); }},
        {"missing destination beyond the classic path length",
         [&] { TKivFileOperation::Copy(a.wstring(), longFolder, Quiet()); }},
        {"source that does not exist",
         [&] { TKivFileOperation::Delete((src / L"missing.txt").wstring(), Quiet()); }},
    };
    // Taken once, after the setup, and used for every case. A leftover from one case therefore
    // fails that case and also the ones after it; the first failure reported is the one to look
    // at.
    const auto before = Snapshot(fTemp.Path());
    for (const Case& c : cases) {
        EXPECT_THROW(c.run(), ENavoraError) << c.what;
        EXPECT_EQ(Snapshot(fTemp.Path()), before) << c.what;
    }
    // Windows refuses to delete a file that has the read-only attribute, so it is taken off before
    // the temporary folder goes out of scope.
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(FileOperationFiles, PathsBeyondTheClassicLengthAreCopiedWhole)
{
    // Made through the long-path form, which the file API takes beyond 260 characters.
    std::wstring folder = L"\\\\?\\" + fTemp.Str() + L"\\" + std::wstring(200, L'd');
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring name = std::wstring(100, L'f') + L".txt";
    const std::wstring file = folder + L"\\" + name;
    // Opened with share mode 0, so nobody else can open the file while this handle lives. The
    // Reset after the write is needed before the copy can read it.
    platform::OwnedHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(handle);
    DWORD written = 0;
    WriteFile(handle.Get(), "long", 4, &written, nullptr);
    handle.Reset();
    fs::path target = fTemp.MakeFolder(L"target");
    TKivFileOperation::Copy(file.substr(4), target.wstring(), Quiet());
    EXPECT_EQ(Content(target / name), "long");
    EXPECT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
    // And into a folder beyond the classic length.
    const std::wstring deepTarget = folder + L"\\" + std::wstring(80, L't');
    ASSERT_TRUE(CreateDirectoryW(deepTarget.c_str(), nullptr));
    TKivFileOperation::Copy((target / name).wstring(), deepTarget.substr(4), Quiet());
    EXPECT_NE(GetFileAttributesW((deepTarget + L"\\" + name).c_str()), INVALID_FILE_ATTRIBUTES);
    // Removed through the prefixed paths, from the inside out: RemoveDirectoryW takes only empty
    // folders, and deepTarget lies inside folder.
    DeleteFileW((deepTarget + L"\\" + name).c_str());
    RemoveDirectoryW(deepTarget.c_str());
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
}

// Uses an operation object instead of the static calls. Here a failure is not thrown: Execute
// returns false and the reason is read from LastErrorCode as an HRESULT, which is negative for
// failures. The folder "nowhere" is never made, hence the path-not-found code.
TEST_F(FileOperationFiles, InvalidDestinationCodes)
{
    fs::path a = fTemp.MakeFile(L"a.txt", "alpha");
    TKivFileOperation operation;
    operation.SourceFiles()->Add(TKivItemIdList::Create(a.wstring()).Get());
    operation.SetDestination(fTemp.Str() + L"\\nowhere");
    EXPECT_FALSE(operation.Execute(nullptr));
    EXPECT_LT(operation.LastErrorCode(), 0);
    EXPECT_EQ(operation.LastErrorCode(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
}

TEST_F(FileOperationFiles, MoveThatFailsHalfWayLeavesTheUnmovedSourcesInPlace)
{
    fs::path a = fTemp.MakeFile(L"src\\a.txt", "alpha");
    fs::path b = fTemp.MakeFile(L"src\\b.txt", "beta");
    fs::path c = fTemp.MakeFile(L"src\\c.txt", "gamma");
    fs::path target = fTemp.MakeFolder(L"target");
    // Held open without sharing, as another program would hold it.
    platform::OwnedHandle held(CreateFileW(b.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    EXPECT_THROW(TKivFileOperation::Move(Collection({a, b, c}).Get(), target.wstring(), Quiet()), ENavoraError);
    // The handle must be closed before Content reads the file; with share mode 0 the open would
    // fail and the text would come back empty.
    held.Reset();
    EXPECT_EQ(Content(b), "beta");
    EXPECT_FALSE(fs::exists(target / L"b.txt"));
    // Nothing is lost: each file is in exactly one place, whole.
    for (const auto& [path, text] : {std::pair{a, "alpha"}, std::pair{c, "gamma"}}) {
        // The test does not fix whether the engine stops at b or goes on to c. If it stops, a is
        // in the target and c still in the source; both outcomes pass, but a file in both places
        // or in neither does not.
        const bool there = fs::exists(target / path.filename());
        EXPECT_NE(fs::exists(path), there) << path;
        EXPECT_EQ(Content(there ? target / path.filename() : path), text);
    }
}

// The stand-in tells the sinks what the platform's engine tells them.
class RecordingSink : public platform::ComObject<IFileOperationProgressSink> {
public:
    // Holds the calls in the order they came, as short texts, so that a test can compare the whole
    // sequence in one step.
    std::vector<std::wstring> events;
    HRESULT STDMETHODCALLTYPE StartOperations() override { return Add(L"Start"); }
    HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT hr) override
    {
        // The comparison becomes "1" or "0". Only S_OK itself counts as 1; another success code
        // such as S_FALSE is recorded as 0.
        return Add(L"Finish " + std::to_wstring(hr == S_OK));
    }
    HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return Add(L"PreRename"); }
    HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override
    {
        return Add(L"PostRename");
    }
    HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return Add(L"PreMove"); }
    HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override
    {
        return Add(L"PostMove");
    }
    HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return Add(L"PreCopy"); }
    HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR name, HRESULT hr,
                                           IShellItem* created) override
    {
        // The name recorded is the one the item finally got, so a renamed copy shows as "b
        // (2).txt". The 1 requires both S_OK and a created item.
        return Add(L"PostCopy " + std::wstring(name) + L" " + std::to_wstring(hr == S_OK && created != nullptr));
    }
    HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD, IShellItem*) override { return Add(L"PreDelete"); }
    HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem*, HRESULT hr, IShellItem*) override
    {
        return Add(L"PostDelete " + std::to_wstring(hr == S_OK));
    }
    HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return Add(L"PreNew"); }
    HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT, IShellItem*) override
    {
        return Add(L"PostNew");
    }
    HRESULT STDMETHODCALLTYPE UpdateProgress(UINT total, UINT done) override
    {
        // Written as done/total, the reverse of the parameter order: a call with total 3 and done
        // 1 gives "Progress 1/3".
        return Add(L"Progress " + std::to_wstring(done) + L"/" + std::to_wstring(total));
    }
    HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }

private:
    // Each recorded callback returns this S_OK, so the sink watches the operations without ever
    // refusing an item.
    HRESULT Add(std::wstring pEvent)
    {
        events.push_back(std::move(pEvent));
        return S_OK;
    }
};

// The HRESULT is not handed on: a path that cannot be parsed, such as one that does not exist,
// gives an empty pointer. Create the file or folder first.
platform::ComPtr<IShellItem> ItemFor(const fs::path& pPath)
{
    platform::ComPtr<IShellItem> item;
    SHCreateItemFromParsingName(pPath.c_str(), nullptr, IID_IShellItem, item.PutVoid());
    return item;
}

TEST_F(FileOperationFiles, StandInReportsEachItemAndTheProgressToItsSinks)
{
    fs::path a = fTemp.MakeFile(L"a.txt", "alpha");
    fs::path b = fTemp.MakeFile(L"b.txt", "beta");
    fs::path target = fTemp.MakeFolder(L"target");
    fTemp.MakeFile(L"target\\b.txt", "taken");
    platform::ComPtr<IFileOperation> engine = platform::CreateFileOperationStandIn();
    auto* sink = new RecordingSink;
    // `owned` keeps the object alive to the end of the test, while the raw `sink` stays in use
    // because the events cannot be reached through the interface.
    platform::ComPtr<IFileOperationProgressSink> owned = platform::ComPtr<IFileOperationProgressSink>::Adopt(sink);
    DWORD cookie = 0;
    ASSERT_EQ(engine->Advise(owned.Get(), &cookie), S_OK);
    ASSERT_EQ(engine->SetOperationFlags(FOF_NOCONFIRMATION | FOF_RENAMEONCOLLISION | FOF_SILENT), S_OK);
    // The shell items are temporaries that are released at the end of each statement, yet the work
    // happens only in PerformOperations. The engine therefore has to keep what it needs from them
    // when it queues the item.
    ASSERT_EQ(engine->CopyItem(ItemFor(a).Get(), ItemFor(target).Get(), nullptr, nullptr), S_OK);
    ASSERT_EQ(engine->CopyItem(ItemFor(b).Get(), ItemFor(target).Get(), nullptr, nullptr), S_OK);
    // Queued after the copy of the same file; the operations run in the order they were added, so
    // the copy still finds its source.
    ASSERT_EQ(engine->DeleteItem(ItemFor(a).Get(), nullptr), S_OK);
    EXPECT_EQ(engine->PerformOperations(), S_OK);
    // Three queued operations give a total of 3: progress is reported once before the first item
    // and once after each. The target already has a b.txt, so with the rename flag the second copy
    // ends as "b (2).txt".
    const std::vector<std::wstring> expected = {
        L"Start", L"Progress 0/3", L"PreCopy", L"PostCopy a.txt 1", L"Progress 1/3", L"PreCopy",
        L"PostCopy b (2).txt 1", L"Progress 2/3", L"PreDelete", L"PostDelete 1", L"Progress 3/3", L"Finish 1"};
    EXPECT_EQ(sink->events, expected);
    EXPECT_EQ(Content(target / L"b (2).txt"), "beta");
    EXPECT_FALSE(fs::exists(a));
    // Starts as TRUE so that the check below passes only if the engine really wrote FALSE.
    WINBOOL aborted = TRUE;
    EXPECT_EQ(engine->GetAnyOperationsAborted(&aborted), S_OK);
    EXPECT_FALSE(aborted);
    EXPECT_EQ(engine->Unadvise(cookie), S_OK);
}

} // namespace

// A new file from a template is a copy of the file of that name in the template folders; a template named by
// anything but a single file name is refused before anything is queued.
TEST_F(FileOperationFiles, StandInNewItemFromATemplateCopiesItAndRefusesPaths)
{
    platform::TaskMem<wchar_t> templates;
    // The user's real templates folder is used, and created if it is missing. That is why the
    // template's name carries the process id, which keeps simultaneous runs apart.
    ASSERT_HRESULT_SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Templates, KF_FLAG_CREATE, nullptr, templates.Put()));
    const std::wstring templateName = L"navora-test-template-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    const fs::path templatePath = fs::path(templates.Get()) / templateName;
    // The unnamed stream is closed at the end of this statement, so the template is complete on
    // disk before the engine reads it.
    std::ofstream(templatePath, std::ios::binary) << "template body";
    struct Remove {
        fs::path path;
        // Runs also when an ASSERT leaves the test early, so the template does not stay in the
        // user's folder. The error_code form of remove reports failure without throwing, as a
        // destructor must not throw.
        ~Remove() { std::error_code ignored; fs::remove(path, ignored); }
    } removeTemplate{templatePath};

    platform::ComPtr<IFileOperation> engine = platform::CreateFileOperationStandIn();
    platform::ComPtr<IShellItem> folder = ItemFor(fTemp.Path());
    ASSERT_TRUE(folder);
    EXPECT_EQ(engine->NewItem(folder.Get(), FILE_ATTRIBUTE_NORMAL, L"made.txt", L"..\\outside.txt", nullptr),
              E_INVALIDARG);
    EXPECT_EQ(engine->NewItem(folder.Get(), FILE_ATTRIBUTE_NORMAL, L"made.txt", L"C:\\windows\\win.ini", nullptr),
              E_INVALIDARG);
    ASSERT_HRESULT_SUCCEEDED(engine->NewItem(folder.Get(), FILE_ATTRIBUTE_NORMAL, L"made.txt",
                                             templateName.c_str(), nullptr));
    // A plain file name is accepted here even though no such template exists. The lack of it shows
    // only when the operations run, unlike the two paths above, which are refused at once.
    ASSERT_HRESULT_SUCCEEDED(engine->NewItem(folder.Get(), FILE_ATTRIBUTE_NORMAL, L"missing.txt",
                                             L"no-such-template.txt", nullptr));
    engine->PerformOperations();
    std::ifstream made(fTemp.Path() / L"made.txt", std::ios::binary);
    std::stringstream body;
    body << made.rdbuf();
    EXPECT_EQ(body.str(), "template body");
    EXPECT_FALSE(fs::exists(fTemp.Path() / L"missing.txt")) << "no template, no file";
}
