// The change notifier against the real shell and real folders: registrations, the event mapping, duplicate
// suppression, changes made by a second process (this program started again with a helper command), folders
// that disappear, a flood of changes and registrations from many threads.
#include <windows.h>

#include "classlib/MainThread.h"
#include "support/Pump.h"
#include "coupling/KivShellChangeNotifier.h"
#include "navora/Navora.ItemIdListCollection.h"
#include "platform/ComPtr.h"
#include "platform/UniqueAny.h"
#include "shell/KivItemIdList.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using navora::IItemIdListPtr;
using navora::TKivItemIdList;
using navora::TKivShellChangeNotifier;
using navora::TNotificationDetails;
using navora::TNotificationEvent;
using navora::TNotificationEvents;
using E = TNotificationEvent;

namespace {

// ---------------------------------------------------------------------------------------------------------
// The second process: this program, started with NAVORA_NOTIFIER_HELPER set, runs the commands it names
// before any test and ends. Commands are separated by "*", their fields by "|":
//   file|path   mkdir|path   delete|path   rmdir|path   rename|from|to   append|path
//   flood|folder|count (creates count files, then deletes them, each as fast as it can)

std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator)
{
    // There is always at least one part, even for an empty text, so callers may read element 0.
    // Empty fields are kept: "a||b" gives three parts.
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        // At the last part end is npos, so the length is far beyond the text and substr cuts it at
        // the end. For "a|b" the first round takes one character from 0, the second the rest from
        // 2.
        parts.push_back(text.substr(start, end - start));
        if (end == std::wstring::npos)
            return parts;
        start = end + 1;
    }
}

// The helper and the flood test both build the names here, so they agree on what to look for. The
// number has five digits with leading zeros: 7 gives \f00007.txt.
std::wstring FloodName(const std::wstring& folder, int index)
{
    wchar_t name[32];
    swprintf(name, 32, L"\\f%05d.txt", index);
    return folder + name;
}

// An existing file is emptied, a missing one created; the handle closes on return. A failure is
// not reported and shows in a test as an event that does not come.
void TouchFile(const std::wstring& path)
{
    platform::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
}

// Runs the commands in the order given, which matters where one needs the result of another, such
// as a folder before the file in it. The result is 0 whether or not the commands worked, so the
// tests judge by the events and by what is on the disk.
int RunHelperCommands(const std::wstring& commands)
{
    for (const std::wstring& command : Split(commands, L'*')) {
        std::vector<std::wstring> f = Split(command, L'|');
        if (f[0] == L"file")
            TouchFile(f[1]);
        else if (f[0] == L"mkdir")
            CreateDirectoryW(f[1].c_str(), nullptr);
        else if (f[0] == L"delete")
            DeleteFileW(f[1].c_str());
        else if (f[0] == L"rmdir")
            RemoveDirectoryW(f[1].c_str());
        else if (f[0] == L"rename")
            MoveFileW(f[1].c_str(), f[2].c_str());
        else if (f[0] == L"append") {
            // Opened for appending, so the byte goes behind what the file holds already; a missing
            // file is created.
            platform::UniqueHandle file(CreateFileW(f[1].c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, 0, nullptr));
            DWORD written = 0;
            WriteFile(file.Get(), "x", 1, &written, nullptr);
        } else if (f[0] == L"flood") {
            // The tick counts at which each phase began go to the file f[3].
            int count = std::stoi(f[2]);
            // The tick count runs from the start of the system and is the same for all processes,
            // so the test can compare these times with the ticks of its own recorded events.
            const ULONGLONG createStart = GetTickCount64();
            for (int i = 0; i < count; ++i)
                TouchFile(FloodName(f[1], i));
            const ULONGLONG deleteStart = GetTickCount64();
            for (int i = 0; i < count; ++i)
                DeleteFileW(FloodName(f[1], i).c_str());
            // The fourth field is optional: the test with eight threads floods without it and gets
            // no tick file.
            if (f.size() > 3)
                if (FILE* ticks = _wfopen(f[3].c_str(), L"w")) {
                    std::fprintf(ticks, "%llu %llu\n", createStart, deleteStart);
                    std::fclose(ticks);
                }
        }
    }
    return 0;
}

// Initialised while the program starts, before main and so before a test can run. In the second
// process it does not finish, because ExitProcess ends the program with the commands' result; in
// the ordinary one it becomes false and has no other effect.
const bool kHelperRan = [] {
    wchar_t buffer[32768];
    DWORD length = GetEnvironmentVariableW(L"NAVORA_NOTIFIER_HELPER", buffer, 32768);
    // A length of 0 means that the variable is not set. A length equal to the buffer size or above
    // means that the text did not fit, and then nothing is run rather than half a command list.
    if (length == 0 || length >= 32768)
        return false;
    ExitProcess(static_cast<UINT>(RunHelperCommands(std::wstring(buffer, length))));
}();

// Starts the second process; its handle, to wait for it.
platform::UniqueHandle StartHelper(const std::wstring& commands)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The child gets a copy of this process's environment, so the variable is set just around the
    // start and removed again whether or not it worked. Left in place, it would reach later
    // children too. Two threads must not start helpers at the same time, as they would share the
    // variable.
    SetEnvironmentVariableW(L"NAVORA_NOTIFIER_HELPER", commands.c_str());
    // Quoted, because the program's path may contain spaces.
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    BOOL started = CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                  &process);
    SetEnvironmentVariableW(L"NAVORA_NOTIFIER_HELPER", nullptr);
    if (!started)
        return {};
    // The thread's handle is not needed and closes on return; the caller owns the process handle.
    // An empty handle means that the start failed.
    platform::UniqueHandle thread(process.hThread);
    return platform::UniqueHandle(process.hProcess);
}

using testsupport::PumpUntil;

// Handles messages for a fixed time. The condition itself ends the wait; the extra second in the
// limit keeps the limit from coming first. Tests use it to let a watch get going and to show that
// nothing more arrives.
void PumpFor(DWORD ms)
{
    const ULONGLONG end = GetTickCount64() + ms;
    PumpUntil([&] { return GetTickCount64() >= end; }, ms + 1000);
}

// Messages are handled while the helper runs, so events reach the notifier meanwhile. True means
// that the process ended within a minute, not that its commands succeeded.
bool RunHelper(const std::wstring& commands)
{
    platform::UniqueHandle process = StartHelper(commands);
    if (!process)
        return false;
    bool ended = PumpUntil([&] { return WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0; }, 60000);
    return ended;
}

// One delivery as a test sees it. Equality compares the event and both paths exactly, including
// upper and lower case, whereas Recorder::CountOf ignores case.
struct Event {
    E event;
    std::wstring path1;
    std::wstring path2;
    ULONGLONG tick = 0; // when it was delivered; not compared
    bool operator==(const Event& other) const
    {
        return event == other.event && path1 == other.path1 && path2 == other.path2;
    }
};

// Takes a copy and changes that, so the caller's text stays as it was. Used on both sides of a
// comparison to ignore case in paths.
std::wstring Upper(std::wstring text)
{
    CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// Records what the notifier delivers through OnChangePIDL (paths taken from the items).
struct Recorder {
    // Takes over the notifier's OnChangePIDL, so a test that needs that handler for itself goes
    // without a recorder. Both items are used without a null check: an event about one item has to
    // bring a second item whose path is empty.
    explicit Recorder(TKivShellChangeNotifier& notifier)
    {
        notifier.OnChangePIDL = [this](classlib::TObject*, E event, const IItemIdListPtr& p1, const IItemIdListPtr& p2) {
            events.push_back({event, p1->Path(), p2->Path(), GetTickCount64()});
        };
    }
    // Looks at the first path alone; for a rename that is the old name.
    size_t CountOf(E event, const std::wstring& path) const
    {
        return std::count_if(events.begin(), events.end(), [&](const Event& e) {
            return e.event == event && Upper(e.path1) == Upper(path);
        });
    }
    std::vector<Event> events;
};

// Builds an item from a path that exists. For missing folders the tests use CreateSimpleIdList
// instead.
IItemIdListPtr Item(const std::wstring& path)
{
    return TKivItemIdList::Create(path);
}

// Each test gets a new fixture object and with it a temporary folder of its own, so names such as
// "a" can be used again in every test.
class NotifierTest : public testing::Test {
protected:
    testsupport::TempFolder temp;
    std::wstring Folder(const std::wstring& name) const { return temp.MakeFolder(name).wstring(); }
};

// Exposes the step after the shell's notification lock, to feed raw notifications.
class RawNotifier : public TKivShellChangeNotifier {
public:
    // The using-declaration below makes a member of the base callable from the tests, which can
    // then pass memory they have laid out themselves instead of a real notification.
    RawNotifier() : TKivShellChangeNotifier(nullptr) {}
    using TKivShellChangeNotifier::DispatchShellNotification;
};

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Vocabulary

TEST(NotifierMapping, ShellCodesMapBackToTheirMembers)
{
    // neNetShare stands here twice, since sharing and unsharing are two shell codes but one event.
    // The loop checks both directions: the code gives the event, and the event's mask contains the
    // code.
    const std::pair<E, LONG> table[] = {
        {E::neAssociationChange, SHCNE_ASSOCCHANGED}, {E::neAttributesChange, SHCNE_ATTRIBUTES},
        {E::neFileChange, SHCNE_UPDATEITEM},          {E::neFileCreate, SHCNE_CREATE},
        {E::neFileDelete, SHCNE_DELETE},              {E::neFileRename, SHCNE_RENAMEITEM},
        {E::neDriveAdd, SHCNE_DRIVEADD},              {E::neDriveRemove, SHCNE_DRIVEREMOVED},
        {E::neShellDriveAdd, SHCNE_DRIVEADDGUI},      {E::neDriveSpaceChange, SHCNE_FREESPACE},
        {E::neMediaInsert, SHCNE_MEDIAINSERTED},      {E::neMediaRemove, SHCNE_MEDIAREMOVED},
        {E::neFolderCreate, SHCNE_MKDIR},             {E::neFolderDelete, SHCNE_RMDIR},
        {E::neFolderRename, SHCNE_RENAMEFOLDER},      {E::neFolderUpdate, SHCNE_UPDATEDIR},
        {E::neNetShare, SHCNE_NETSHARE},              {E::neNetShare, SHCNE_NETUNSHARE},
        {E::neServerDisconnect, SHCNE_SERVERDISCONNECT}, {E::neImageListChange, SHCNE_UPDATEIMAGE},
    };
    for (const auto& [event, code] : table) {
        EXPECT_EQ(navora::EventFromShellCode(code), event) << code;
        EXPECT_TRUE(navora::ShellEventMask({event}) & code) << code;
    }
    // A code must be a single known one: two codes joined, or none at all, give neUnknown.
    EXPECT_EQ(navora::EventFromShellCode(SHCNE_CREATE | SHCNE_DELETE), E::neUnknown);
    EXPECT_EQ(navora::EventFromShellCode(0), E::neUnknown);
    EXPECT_EQ(navora::ShellEventMask({E::neNetShare}), SHCNE_NETSHARE | SHCNE_NETUNSHARE);
    // neUnknown asks the shell for every event, while the two members below do not come from the
    // shell and add nothing to the mask.
    EXPECT_EQ(navora::ShellEventMask({E::neUnknown}), 0x7FFFFFFF);
    EXPECT_EQ(navora::ShellEventMask({E::neAsyncResult, E::nePopulated}), 0);
    // 524287 is 2 to the power of 19, less 1, so the set holds the nineteen lowest members and
    // none above. With the check below it pins the numbering: moving a member in the enumeration
    // would break one of them.
    EXPECT_EQ(navora::kDefaultNotificationEvents.Bits(), 524287u);
    EXPECT_EQ(static_cast<int>(E::nePopulated), 21);
}

TEST(NotifierMapping, FreeSpaceListCarriesTheLowestDrive)
{
    struct Raw {
        USHORT cb;
        DWORD mask;
        USHORT terminator;
    };
#pragma pack(push, 1)
    // Packed, so that the mask follows directly behind the two bytes of the size. With normal
    // alignment the compiler would put it at offset 4, and the reader would take padding for drive
    // bits.
    struct PackedRaw {
        USHORT cb;
        DWORD mask;
        DWORD extra;
        USHORT terminator;
    };
#pragma pack(pop)
    // Bit 0 stands for A, bit 2 for C, bit 25 for Z. With bits 3 and 25 set the lower one wins and
    // gives D:\. An empty mask and bit 26, which has no letter, give an empty text.
    const std::pair<DWORD, std::wstring> cases[] = {
        {1u << 2, L"C:\\"}, {(1u << 3) | (1u << 25), L"D:\\"}, {1u << 25, L"Z:\\"}, {1u, L"A:\\"}, {0u, L""}, {1u << 26, L""}};
    for (const auto& [mask, root] : cases) {
        // The size is 2 + 2 * 4 = 10 bytes; it counts itself and the two values but not the
        // terminator behind them.
        PackedRaw raw{sizeof(USHORT) + 2 * sizeof(DWORD), mask, 0, 0};
        EXPECT_EQ(navora::DriveRootFromFreeSpaceList(reinterpret_cast<PCUIDLIST_RELATIVE>(&raw)), root) << mask;
    }
    // A size of 3 leaves one byte behind the size field, too few for the four bytes of the mask,
    // so the answer has to be empty without reading further.
    USHORT tooShort[2] = {3, 0};
    EXPECT_EQ(navora::DriveRootFromFreeSpaceList(reinterpret_cast<PCUIDLIST_RELATIVE>(tooShort)), L"");
    EXPECT_EQ(navora::DriveRootFromFreeSpaceList(nullptr), L"");
    (void)sizeof(Raw);
}

// ---------------------------------------------------------------------------------------------------------
// Registrations

TEST_F(NotifierTest, DefaultsAndVersion)
{
    // A new notifier is enabled and has its window at once, but holds no registration until a path
    // is added or a load without paths ends.
    TKivShellChangeNotifier notifier(nullptr);
    EXPECT_TRUE(notifier.Enabled());
    EXPECT_TRUE(notifier.Recursive());
    EXPECT_FALSE(notifier.NotifyAsynchronously());
    EXPECT_EQ(notifier.EventFilter(), navora::kDefaultNotificationEvents);
    EXPECT_NE(notifier.Handle(), nullptr);
    EXPECT_EQ(notifier.Count(), 0);
    EXPECT_EQ(notifier.Version(), notifier.ClassName() + L" V1.0.0.0");
    EXPECT_NE(notifier.ClassName().find(L"TKivShellChangeNotifier"), std::wstring::npos);
    EXPECT_FALSE(notifier.CancellationIndicator()->IsCancellationRequested());
}

TEST_F(NotifierTest, BadInputIsRefusedOrIgnored)
{
    TKivShellChangeNotifier notifier(nullptr);
    // Caught by hand and not with EXPECT_THROW, because the text of the message is checked as
    // well.
    try {
        notifier.AddItemIdList(nullptr, TNotificationEvents{});
        ADD_FAILURE() << "no exception";
    } catch (const classlib::EInvalidArgument& e) {
        EXPECT_EQ(e.Message(), L"TKivShellChangeNotifier.AddItemIdList(): Parameter pItemIdList must not be nil.");
    }
    // Unlike a null list, a path that does not exist and the empty item raise nothing: they are
    // left out, and the count stays 0. Removing something unknown, or null, is quietly ignored
    // too.
    notifier.AddPath(temp.Str() + L"\\does-not-exist");
    notifier.AddItemIdList(TKivItemIdList::EmptyItem().Get(), TNotificationEvents{});
    EXPECT_EQ(notifier.Count(), 0);
    notifier.RemovePath(temp.Str() + L"\\does-not-exist");
    notifier.RemoveItemIdList(nullptr);
    EXPECT_EQ(notifier.Count(), 0);
}

TEST_F(NotifierTest, SameFolderTwiceIsOneRegistration)
{
    const std::wstring folder = Folder(L"a");
    // The flag decides what happens on a second addition: with the check the first registration
    // stays as it is, without it the folder is registered anew. Either way there is one entry for
    // the folder.
    for (bool checkForDuplicates : {true, false}) {
        TKivShellChangeNotifier notifier(checkForDuplicates);
        notifier.AddPath(folder);
        TNotificationDetails first;
        // Asks with a newly made item, so the lookup has to work by what the item stands for and
        // not by its address.
        ASSERT_TRUE(notifier.GetDetails(Item(folder).Get(), first));
        EXPECT_NE(first.NotificationHandle, 0u);
        EXPECT_TRUE(first.Recursive);
        EXPECT_EQ(first.EventFilter, navora::kDefaultNotificationEvents);
        // Another list for the same folder, and the path with a trailing delimiter, are the same key.
        notifier.AddItemIdList(TKivItemIdList::CreateSimpleIdList(folder).Get(), false, {E::neFileCreate});
        // The third addition of the same folder. The key must ignore the trailing delimiter, or
        // the count below would be 2.
        notifier.AddPath(folder + L"\\");
        EXPECT_EQ(notifier.Count(), 1);
        TNotificationDetails second;
        ASSERT_TRUE(notifier.GetDetails(Item(folder).Get(), second));
        if (checkForDuplicates)
            EXPECT_EQ(second.NotificationHandle, first.NotificationHandle);
        else
            EXPECT_NE(second.NotificationHandle, first.NotificationHandle) << "registered anew";
    }
}

TEST_F(NotifierTest, LoadedWithoutPathsWatchesComputerUntilAFolderIsAdded)
{
    TKivShellChangeNotifier notifier(nullptr);
    // Loading that ends without a path gives the notifier a default registration, the Computer
    // folder, so the count goes from 0 to 1 without a call to add.
    notifier.BeginLoading();
    notifier.EndLoading();
    ASSERT_EQ(notifier.Count(), 1);
    IItemIdListPtr computer = TKivItemIdList::CreateForSpecialFolder(navora::TKivShellFolder::SF_DRIVES);
    TNotificationDetails details;
    ASSERT_TRUE(notifier.GetDetails(computer.Get(), details));
    EXPECT_NE(details.NotificationHandle, 0u);

    const std::wstring folder = Folder(L"a");
    notifier.AddPath(folder);
    // Still 1: the added folder takes the place of the default, as the two lookups below show.
    EXPECT_EQ(notifier.Count(), 1);
    EXPECT_TRUE(notifier.GetDetails(Item(folder).Get(), details));
    EXPECT_FALSE(notifier.GetDetails(computer.Get(), details));
    // The default is gone for good: a second folder is simply added.
    notifier.AddPath(Folder(L"b"));
    EXPECT_EQ(notifier.Count(), 2);
}

TEST_F(NotifierTest, ShortcutRegistersItsTargetToo)
{
    const std::wstring target = Folder(L"target");
    const std::wstring linkFile = temp.Str() + L"\\link.lnk";
    {
        // The block releases the link objects before the file is used as an item below.
        platform::ComPtr<IShellLinkW> link;
        ASSERT_HRESULT_SUCCEEDED(
            CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(link.Put())));
        ASSERT_HRESULT_SUCCEEDED(link->SetPath(target.c_str()));
        platform::ComPtr<IPersistFile> file;
        ASSERT_HRESULT_SUCCEEDED(link.As(file));
        ASSERT_HRESULT_SUCCEEDED(file->Save(linkFile.c_str(), TRUE));
    }
    TKivShellChangeNotifier notifier(nullptr);
    notifier.AddItemIdList(Item(linkFile).Get(), false, {E::neFileCreate});
    // The shortcut file itself and the folder it points to. The target takes over the settings
    // given for the shortcut, here not recursive and file creation alone.
    EXPECT_EQ(notifier.Count(), 2);
    TNotificationDetails details;
    ASSERT_TRUE(notifier.GetDetails(Item(target).Get(), details));
    EXPECT_NE(details.NotificationHandle, 0u);
    EXPECT_FALSE(details.Recursive);
    EXPECT_EQ(details.EventFilter, TNotificationEvents{E::neFileCreate});
}

TEST_F(NotifierTest, DirectoriesFollowTheRegistrationsBothWays)
{
    TKivShellChangeNotifier notifier(nullptr);
    const std::wstring a = Folder(L"a"), b = Folder(L"b"), c = Folder(L"c");
    notifier.AddPath(a);
    notifier.AddPath(b);
    // The list shows the registrations as paths, and a change on either side has to reach the
    // other: first the notifier is changed and the list read, then the list is changed and the
    // notifier read.
    auto* directories = notifier.Directories();
    ASSERT_EQ(directories->Count(), 2);
    EXPECT_TRUE(directories->ContainsPath(a));
    EXPECT_TRUE(directories->ContainsPath(b));

    notifier.Directories()->Add(c);
    EXPECT_EQ(notifier.Count(), 3);
    // The details are not of interest here, so they go into a temporary object that lasts until
    // the end of the statement.
    EXPECT_TRUE(notifier.GetDetails(Item(c).Get(), *std::make_unique<TNotificationDetails>()));
    notifier.Directories()->Remove(a);
    EXPECT_EQ(notifier.Count(), 2);
    EXPECT_EQ(notifier.Directories()->Count(), 2);

    navora::TKivPathList other;
    other.Add(a);
    // b and c are registered at this point. Assigning a list that holds just a gives three, so the
    // existing entries are not replaced.
    notifier.Directories()->Assign(other);
    EXPECT_EQ(notifier.Count(), 3) << "Assign adds the paths of the other list";
    notifier.Clear();
    EXPECT_EQ(notifier.Count(), 0);
    EXPECT_EQ(notifier.Directories()->Count(), 0);
}

TEST_F(NotifierTest, CollectionRegistersEachValidItemWithTheComponentFilter)
{
    TKivShellChangeNotifier notifier(nullptr);
    notifier.SetEventFilter(TNotificationEvents{E::neFileCreate});
    const std::wstring a = Folder(L"a"), b = Folder(L"b");
    // Four entries make two registrations: the missing folder is left out and the second a meets
    // the first. The items carry no settings of their own, so the component's filter, set before,
    // is used.
    auto items = platform::MakeCom<navora::TItemIdListCollection>();
    items->Add(a);
    items->Add(temp.Str() + L"\\does-not-exist");
    items->Add(b);
    items->Add(a);
    notifier.Add(items.Get());
    EXPECT_EQ(notifier.Count(), 2) << "the missing folder is skipped, the second a is the same registration";
    EXPECT_TRUE(notifier.Directories()->ContainsPath(a));
    EXPECT_TRUE(notifier.Directories()->ContainsPath(b));
    TNotificationDetails details;
    ASSERT_TRUE(notifier.GetDetails(Item(b).Get(), details));
    EXPECT_EQ(details.EventFilter, TNotificationEvents{E::neFileCreate});
    EXPECT_THROW(notifier.Add(nullptr), classlib::EInvalidArgument);
}

TEST_F(NotifierTest, DisablingDeregistersButKeepsCount)
{
    const std::wstring a = Folder(L"a"), b = Folder(L"b");
    TKivShellChangeNotifier notifier(nullptr);
    Recorder recorder(notifier);
    notifier.AddItemIdList(Item(a).Get(), false, {E::neFileCreate, E::neFolderCreate});
    notifier.AddPath(b);
    // Disabling gives up the shell registrations, seen by the handle of 0, but keeps the entries
    // with their settings, so that enabling can register them again.
    notifier.SetEnabled(false);
    EXPECT_EQ(notifier.Count(), 2);
    TNotificationDetails details;
    ASSERT_TRUE(notifier.GetDetails(Item(a).Get(), details));
    EXPECT_EQ(details.NotificationHandle, 0u);

    // Nothing arrives while disabled, neither from the shell nor from the folder itself.
    temp.MakeFile(L"a\\while-off.txt");
    SHChangeNotify(SHCNE_CREATE, SHCNF_PATHW | SHCNF_FLUSH, (temp.Str() + L"\\a\\while-off.txt").c_str(), nullptr);
    // That nothing comes can only be shown by waiting; the time has to be enough for a late
    // notification to have arrived.
    PumpFor(700);
    EXPECT_TRUE(recorder.events.empty());

    notifier.SetEnabled(true);
    // The entry is read again, because enabling makes a new registration with a handle of its own.
    ASSERT_TRUE(notifier.GetDetails(Item(a).Get(), details));
    EXPECT_NE(details.NotificationHandle, 0u);
    EXPECT_FALSE(details.Recursive) << "stored settings are used again";
    EXPECT_EQ(details.EventFilter, (TNotificationEvents{E::neFileCreate, E::neFolderCreate}));
    // Made at once after enabling: the non-recursive registration relies on the folder's watch, which must
    // already be reading (the shell under Wine misses the children of such registrations).
    const std::wstring file = temp.MakeFile(L"a\\while-on.txt").wstring();
    SHChangeNotify(SHCNE_CREATE, SHCNF_PATHW | SHCNF_FLUSH, file.c_str(), nullptr);
    // One arrival is enough here, whether it came through the shell or through the folder's watch;
    // that it does not come twice is the subject of the next test.
    EXPECT_TRUE(PumpUntil([&] { return recorder.CountOf(E::neFileCreate, file) > 0; }, 5000));
}

// ---------------------------------------------------------------------------------------------------------
// Delivery rules

TEST_F(NotifierTest, ChangeAnnouncedToTheShellAndSeenInTheFolderArrivesOnce)
{
    const std::wstring folder = Folder(L"a");
    TKivShellChangeNotifier notifier(nullptr);
    Recorder recorder(notifier);
    std::vector<Event> paths;
    // Both handlers are set, one with paths and one with items, and each must get the event once.
    notifier.OnChange = [&](classlib::TObject* sender, E event, const std::wstring& p1, const std::wstring& p2) {
        EXPECT_EQ(sender, &notifier);
        paths.push_back({event, p1, p2});
    };
    notifier.AddPath(folder);
    // Lets the registration and the folder's watch get going before the file is made.
    PumpFor(300);
    const std::wstring file = temp.MakeFile(L"a\\new.txt").wstring();
    // The file's creation is seen by the folder's watch, and this call announces the same change
    // through the shell. The notifier hears of it from two sources and has to pass on one.
    // SHCNF_FLUSH makes the call return after the notification has been delivered.
    SHChangeNotify(SHCNE_CREATE, SHCNF_PATHW | SHCNF_FLUSH, file.c_str(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return recorder.CountOf(E::neFileCreate, file) > 0; }, 5000));
    // A second copy may come later than the first, so the count is taken after a further pause and
    // not at the first arrival.
    PumpFor(1500);
    EXPECT_EQ(recorder.CountOf(E::neFileCreate, file), 1u);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), Event{E::neFileCreate, file, L""}), 1);
    // The folder's watch must have noticed something too. Without this the test would also pass if
    // one of the two sources were dead.
    EXPECT_GE(notifier.FolderWatchStatistics().Echoes + notifier.FolderWatchStatistics().Seen, 1u);
}

TEST_F(NotifierTest, FileChangeOnAFolderBecomesFolderUpdateOrIsDropped)
{
    const std::wstring sub = Folder(L"a\\sub");
    const std::wstring file = temp.MakeFile(L"a\\file.txt").wstring();
    // One round with folder updates in the filter, one without. With them a file change on "sub"
    // becomes a folder update; without them it vanishes and is not passed on as a file change. The
    // change on the real file arrives in both rounds.
    for (bool withFolderUpdate : {true, false}) {
        TKivShellChangeNotifier notifier(nullptr);
        Recorder recorder(notifier);
        if (!withFolderUpdate)
            notifier.SetEventFilter(navora::kDefaultNotificationEvents - TNotificationEvents{E::neFolderUpdate});
        notifier.HandleChange(E::neFileChange, Item(sub).Get(), nullptr, true);
        notifier.HandleChange(E::neFileChange, Item(file).Get(), nullptr, true);
        std::vector<Event> expected;
        if (withFolderUpdate)
            expected.push_back({E::neFolderUpdate, sub, L""});
        expected.push_back({E::neFileChange, file, L""});
        EXPECT_EQ(recorder.events, expected) << withFolderUpdate;
    }
}

TEST_F(NotifierTest, RepeatedRemovalWithinThreeSecondsFiresOnce)
{
    const std::wstring a = Folder(L"a"), b = Folder(L"b");
    TKivShellChangeNotifier notifier(nullptr);
    Recorder recorder(notifier);
    // Calls the notifier directly, without the shell or the disk, so the order and the time
    // between events are exact. The folders still exist; just the event says that they are gone.
    auto removal = [&](const std::wstring& path) { notifier.HandleChange(E::neDriveRemove, Item(path).Get(), nullptr, true); };
    removal(a);
    removal(a);
    EXPECT_EQ(recorder.CountOf(E::neDriveRemove, a), 1u);
    // An unrelated event in between lets the second one through.
    notifier.HandleChange(E::neFileCreate, Item(b).Get(), nullptr, true);
    // The creation between ends the memory of the last removal, so a is reported a second time
    // although far less than three seconds have passed.
    removal(a);
    EXPECT_EQ(recorder.CountOf(E::neDriveRemove, a), 2u);
    // Another item is no duplicate; deletions follow the same rule (the item counts, not the event).
    removal(b);
    EXPECT_EQ(recorder.CountOf(E::neDriveRemove, b), 1u);
    notifier.HandleChange(E::neFileDelete, Item(b).Get(), nullptr, true);
    // The removal of b has just been reported as a drive, so its deletion as a file counts as a
    // repeat and is dropped.
    EXPECT_EQ(recorder.CountOf(E::neFileDelete, b), 0u);
    notifier.HandleChange(E::neFileCreate, Item(a).Get(), nullptr, true);
    notifier.HandleChange(E::neFileDelete, Item(b).Get(), nullptr, true);
    notifier.HandleChange(E::neFileDelete, Item(b).Get(), nullptr, true);
    // After the creation of a, the first deletion of b goes through and the second is dropped,
    // which makes one.
    EXPECT_EQ(recorder.CountOf(E::neFileDelete, b), 1u);
    // After three seconds the same removal is news again.
    Sleep(3100);
    // The pause of 3100 ms goes just beyond the three seconds, so the same deletion is passed on
    // again without another event between.
    notifier.HandleChange(E::neFileDelete, Item(b).Get(), nullptr, true);
    EXPECT_EQ(recorder.CountOf(E::neFileDelete, b), 2u);
}

TEST_F(NotifierTest, FreeSpaceEventOnlyForARegisteredDriveRoot)
{
    RawNotifier notifier;
    Recorder recorder(notifier);
    std::vector<Event> paths;
    notifier.OnChange = [&](classlib::TObject*, E event, const std::wstring& p1, const std::wstring& p2) {
        paths.push_back({event, p1, p2});
    };
    // The drive root of the temporary folder, such as C:\, taken as its first three characters.
    // The check below stops the test for a path without a drive letter, where the arithmetic on
    // the letter would make no sense.
    const std::wstring root = temp.Str().substr(0, 3);
    ASSERT_EQ(root[1], L':');
    // The same numbering as in the shell's list: for C the bit is 1 << 2 = 4.
    const DWORD ownDrive = 1u << (towupper(root[0]) - L'A');
    const DWORD otherDrive = ownDrive == (1u << 25) ? 1u << 24 : 1u << 25;
#pragma pack(push, 1)
    // Laid out like the shell's free-space list: size 10 for itself and two values of four bytes,
    // then the terminator. Packed so that the mask starts directly behind the size.
    struct {
        USHORT cb;
        DWORD mask;
        DWORD extra;
        USHORT terminator;
    } raw{10, 0, 0, 0};
#pragma pack(pop)
    // Sets the mask and feeds the list in place of an item, as the shell does for this one event.
    auto freeSpace = [&](DWORD mask) {
        raw.mask = mask;
        notifier.DispatchShellNotification(SHCNE_FREESPACE, reinterpret_cast<PCIDLIST_ABSOLUTE>(&raw), nullptr);
    };
    // A folder on the drive is not its root.
    notifier.AddItemIdList(Item(Folder(L"a")).Get(), false, TNotificationEvents{});
    freeSpace(ownDrive);
    // The folder is registered for its own path, and a message about free space names a drive, so
    // it does not concern this registration.
    EXPECT_TRUE(recorder.events.empty());

    notifier.AddItemIdList(Item(root).Get(), false, {E::neDriveSpaceChange});
    freeSpace(otherDrive);
    freeSpace(0);
    EXPECT_TRUE(recorder.events.empty());
    // Two drives in one message still make one event. With the temporary folder on C the bits are
    // 2 and 25, and the lower one, C, is the root reported.
    freeSpace(ownDrive | otherDrive);
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].event, E::neDriveSpaceChange);
    EXPECT_EQ(Upper(recorder.events[0].path1), Upper(root));
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].path2, L"");
    // Filtered out: dropped.
    notifier.SetEventFilter({E::neFileCreate});
    // The root's own filter still asks for this event, but the component's filter no longer does,
    // and that is enough to drop it.
    freeSpace(ownDrive);
    EXPECT_EQ(recorder.events.size(), 1u);
}

TEST_F(NotifierTest, AdditionFromAWorkerThreadArrivesLaterAndNotAfterDestruction)
{
    const std::wstring folder = Folder(L"a");
    {
        TKivShellChangeNotifier notifier(nullptr);
        // The thread is joined at once, so its call has returned before the count is read. The
        // addition itself is handed to the main thread, which has not handled messages since,
        // hence the 0 below.
        std::thread([&] {
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); // as on a pool thread
            notifier.AddPath(folder);
            CoUninitialize();
        }).join();
        EXPECT_EQ(notifier.Count(), 0) << "not before the main thread runs it";
        EXPECT_TRUE(PumpUntil([&] { return notifier.Count() == 1; }, 5000));
        TNotificationDetails details;
        ASSERT_TRUE(notifier.GetDetails(Item(folder).Get(), details));
        EXPECT_NE(details.NotificationHandle, 0u);
    }
    auto* notifier = new TKivShellChangeNotifier(nullptr);
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        notifier->AddPath(folder);
        CoUninitialize();
    }).join();
    // Makes sure that an addition is really waiting when the notifier is deleted; otherwise the
    // rest would prove nothing.
    ASSERT_GT(classlib::PendingCount(), 0u);
    delete notifier;
    // Lets the main thread come to the waiting call. It has to be taken off the queue without
    // touching the deleted notifier.
    PumpFor(200);
    EXPECT_EQ(classlib::PendingCount(), 0u);
}

TEST_F(NotifierTest, AsynchronousDeliveryFiresOnAPoolThread)
{
    const std::wstring file = temp.MakeFile(L"a.txt").wstring();
    TKivShellChangeNotifier notifier(nullptr);
    notifier.SetNotifyAsynchronously(true);
    // Written on the pool's thread and read by the waiting main thread, hence atomic. 0 is no
    // valid thread id and serves as "not yet".
    std::atomic<DWORD> thread{0};
    notifier.OnChangePIDL = [&](classlib::TObject*, E, const IItemIdListPtr&, const IItemIdListPtr&) {
        thread = GetCurrentThreadId();
    };
    notifier.AddItemIdList(Item(temp.Str()).Get(), true, TNotificationEvents{});
    SHChangeNotify(SHCNE_ATTRIBUTES, SHCNF_PATHW | SHCNF_FLUSH, file.c_str(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return thread != 0; }, 5000));
    EXPECT_NE(thread.load(), GetCurrentThreadId());
}

TEST_F(NotifierTest, DestroyedWithAsynchronousDeliveriesPendingNeverCrashes)
{
    // Each round leaves a delivery queued to the pool, or running in a slow handler, when the notifier goes;
    // none may run afterwards, and one under way is waited for without deadlock. NAVORA_NOTIFIER_DESTROY_ROUNDS raises the count for a run under load.
    int rounds = 200;
    // At least one round is run, also when the variable holds no number, which atoi reads as 0.
    if (const char* value = std::getenv("NAVORA_NOTIFIER_DESTROY_ROUNDS"))
        rounds = std::max(1, std::atoi(value));
    const std::wstring file = temp.MakeFile(L"a.txt").wstring();
    const IItemIdListPtr folder = Item(temp.Str());
    // Set right after the delete returns. A delivery that finds it set has outlived its notifier
    // and is counted as late. Handler and main thread both use these, so they are atomic.
    std::atomic<bool> destroyed{false};
    std::atomic<long> delivered{0}, late{0};
    for (int i = 0; i < rounds; ++i) {
        destroyed = false;
        auto* notifier = new TKivShellChangeNotifier(nullptr);
        notifier->SetNotifyAsynchronously(true);
        // The round's number is captured by value, because the handler may run on another thread
        // while the loop goes on. The pauses depend on i by 3, 5 and 4, so their combinations
        // repeat after 60 rounds, and 200 rounds go through them three times. In round 45 all
        // three apply: a slow handler, one that waits on the main thread, and a delay before the
        // delete.
        notifier->OnChangePIDL = [&, i](classlib::TObject*, E, const IItemIdListPtr& p1, const IItemIdListPtr&) {
            if (i % 3 == 0)
                Sleep(2);
            // A handler that waits on the main thread while the notifier is being destroyed there.
            if (i % 5 == 0)
                classlib::Synchronize([] {});
            // Reads the item while the notifier may be on its way out, so the item has to stay
            // valid for as long as the handler runs.
            static_cast<void>(p1->Path());
            if (destroyed)
                ++late;
            ++delivered;
        };
        notifier->AddItemIdList(folder.Get(), true, TNotificationEvents{});
        SHChangeNotify(SHCNE_ATTRIBUTES, SHCNF_PATHW | SHCNF_FLUSH, file.c_str(), nullptr);
        if (i % 4 == 1)
            Sleep(1);
        // Has to wait for a handler under way, and that handler may itself be waiting in
        // Synchronize for this very thread. The destructor must therefore keep serving such calls
        // while it waits, or both would stand still.
        delete notifier;
        destroyed = true;
    }
    // Gives stray deliveries and queued calls time to show up before the late ones are counted.
    PumpFor(300);
    EXPECT_EQ(late.load(), 0);
    std::printf("%d notifiers destroyed, %ld deliveries ran before their destruction\n", rounds, delivered.load());
}

TEST_F(NotifierTest, RegisteredDriveRootIsNotReportedRemoved)
{
    wchar_t windows[MAX_PATH];
    // The drive that holds Windows is there for as long as the test runs. More than two characters
    // means that at least the letter, the colon and the delimiter are present.
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 2u);
    const std::wstring root{windows[0], L':', L'\\'};
    for (bool recursive : {false, true}) {
        TKivShellChangeNotifier notifier(nullptr);
        Recorder recorder(notifier);
        notifier.AddItemIdList(Item(root).Get(), recursive, TNotificationEvents{});
        ASSERT_EQ(notifier.Count(), 1);
        // Long enough for the notifier to look after its registrations. A root has no parent
        // folder to be watched in, so a wrong conclusion that it had gone would show as a removal
        // and a count of 0.
        PumpFor(2500);
        EXPECT_EQ(notifier.Count(), 1) << "recursive " << recursive;
        EXPECT_EQ(recorder.CountOf(E::neDriveRemove, root), 0u) << "recursive " << recursive;
    }
}

TEST_F(NotifierTest, WatchedFolderDeletedByTheProgramLetsItsParentGoAtOnce)
{
    const std::wstring parent = Folder(L"p"), watched = Folder(L"p\\w");
    TKivShellChangeNotifier notifier(nullptr);
    Recorder recorder(notifier);
    notifier.AddPath(watched);
    PumpFor(300);
    // A folder that is deleted while a handle to it is open can stay in its parent until the
    // handle closes, and the parent then cannot be removed. The announcement below has to make the
    // notifier let go of its watch at once.
    ASSERT_TRUE(RemoveDirectoryW(watched.c_str()));
    SHChangeNotify(SHCNE_RMDIR, SHCNF_PATHW | SHCNF_FLUSH, watched.c_str(), nullptr);
    // Another program removes the parent right away.
    platform::UniqueHandle helper = StartHelper(L"rmdir|" + parent);
    ASSERT_TRUE(helper);
    // Messages must be handled while the helper runs, because the notifier works on this thread.
    ASSERT_TRUE(PumpUntil([&] { return WaitForSingleObject(helper.Get(), 0) == WAIT_OBJECT_0; }, 30000));
    EXPECT_FALSE(std::filesystem::exists(parent)) << "the watch still held the deleted folder";
    PumpFor(700);
    // The deletion was seen by the watch and announced to the shell, and still has to arrive once.
    EXPECT_EQ(recorder.CountOf(E::neFolderDelete, watched), 1u);
}

// ---------------------------------------------------------------------------------------------------------
// Changes made by another process

TEST_F(NotifierTest, ChangesOfAnotherProcessArriveAsEvents)
{
    const std::wstring folder = Folder(L"w");
    const std::wstring file = folder + L"\\one.txt", renamed = folder + L"\\two.txt", sub = folder + L"\\sub";
    const std::wstring inner = sub + L"\\inner", deep = inner + L"\\deep.txt";
    TKivShellChangeNotifier notifier(nullptr);
    Recorder recorder(notifier);
    notifier.AddPath(folder);
    PumpFor(300);
    // A new subfolder tree, filled at once: some file systems watch a new subfolder only a moment after it
    // appears, so what is written into it before then may arrive as a folder update of the folder it is in.
    ASSERT_TRUE(RunHelper(L"file|" + file + L"*mkdir|" + sub + L"*mkdir|" + inner + L"*file|" + deep + L"*append|" +
                          file));
    // Accepts either the exact event or a folder update of the folder it happened in, for the
    // paths deeper down. The new subfolder "sub" itself lies directly in the watched folder and
    // must be reported exactly.
    auto reported = [&](E event, const std::wstring& path, const std::wstring& parent) {
        return recorder.CountOf(event, path) > 0 || recorder.CountOf(E::neFolderUpdate, parent) > 0;
    };
    ASSERT_TRUE(PumpUntil([&] {
        return recorder.CountOf(E::neFolderCreate, sub) > 0 && reported(E::neFolderCreate, inner, sub) &&
               reported(E::neFileCreate, deep, inner);
    }, 5000));
    // A quiet while (longer than the watch's time for letting go of its folder and taking it again): the
    // subfolders are still watched afterwards.
    PumpFor(7000);
    // The contents go before their folders, as RemoveDirectoryW takes empty ones alone: deep.txt,
    // then inner, then sub.
    ASSERT_TRUE(RunHelper(L"rename|" + file + L"|" + renamed + L"*delete|" + renamed + L"*delete|" + deep +
                          L"*rmdir|" + inner + L"*rmdir|" + sub));
    // The deletion of "sub" is the helper's last change, so the others should be in or close
    // behind; the pause after it catches late and double ones.
    ASSERT_TRUE(PumpUntil([&] { return recorder.CountOf(E::neFolderDelete, sub) > 0; }, 5000));
    PumpFor(700);

    EXPECT_EQ(recorder.CountOf(E::neFileCreate, file), 1u);
    EXPECT_EQ(recorder.CountOf(E::neFolderCreate, sub), 1u);
    // None or one: a folder update may have stood in for these two, but a double is still wrong.
    EXPECT_LE(recorder.CountOf(E::neFolderCreate, inner), 1u);
    EXPECT_LE(recorder.CountOf(E::neFileCreate, deep), 1u);
    EXPECT_EQ(recorder.CountOf(E::neFileRename, file), 1u);
    EXPECT_EQ(recorder.CountOf(E::neFileDelete, renamed), 1u);
    EXPECT_EQ(recorder.CountOf(E::neFileDelete, deep), 1u) << "recursive registration";
    // Removed folders are reported as folders, however deep.
    EXPECT_EQ(recorder.CountOf(E::neFolderDelete, inner), 1u);
    EXPECT_EQ(recorder.CountOf(E::neFolderDelete, sub), 1u);
    // Once a folder is gone, the disk can no longer say whether the name was a file or a folder,
    // so the notifier has to have known it before. Any of these reported as a file would be a
    // wrong guess.
    EXPECT_EQ(recorder.CountOf(E::neFileDelete, inner) + recorder.CountOf(E::neFileDelete, sub), 0u);
    auto rename = std::find_if(recorder.events.begin(), recorder.events.end(),
                               [](const Event& e) { return e.event == E::neFileRename; });
    ASSERT_NE(rename, recorder.events.end());
    // A rename carries the old name first and the new one second.
    EXPECT_EQ(Upper(rename->path2), Upper(renamed));
    EXPECT_EQ(notifier.Count(), 1);
}

TEST_F(NotifierTest, NonRecursiveRegistrationSeesOnlyItsOwnChildren)
{
    const std::wstring folder = Folder(L"w"), sub = Folder(L"w\\sub");
    TKivShellChangeNotifier notifier(nullptr);
    Recorder recorder(notifier);
    notifier.SetRecursive(false);
    notifier.AddPath(folder);
    PumpFor(300);
    // The deep file is written before the one at the top. When the top one has arrived, the event
    // of the deep one would have been on its way already; the pause after it gives it the rest of
    // its chance.
    ASSERT_TRUE(RunHelper(L"file|" + sub + L"\\deep.txt*file|" + folder + L"\\top.txt"));
    ASSERT_TRUE(PumpUntil([&] { return recorder.CountOf(E::neFileCreate, folder + L"\\top.txt") > 0; }, 5000));
    PumpFor(500);
    EXPECT_EQ(recorder.CountOf(E::neFileCreate, sub + L"\\deep.txt"), 0u);
}

TEST_F(NotifierTest, WatchedFolderThatDisappearsIsReportedOnceAndUnregistered)
{
    const std::wstring keep = Folder(L"keep"), gone = Folder(L"gone");
    const std::wstring missing = temp.Str() + L"\\missing";
    TKivShellChangeNotifier notifier(nullptr);
    Recorder recorder(notifier);
    notifier.AddPath(keep);
    notifier.AddPath(gone);
    // A list for a folder that does not exist (a simple list is valid): reported gone at once.
    notifier.AddItemIdList(TKivItemIdList::CreateSimpleIdList(missing).Get(), TNotificationEvents{});
    // The missing folder is counted at first: a simple list is accepted without asking the disk,
    // unlike a path given to AddPath.
    EXPECT_EQ(notifier.Count(), 3);
    PumpFor(300);
    ASSERT_TRUE(RunHelper(L"rmdir|" + gone));
    // From three to one: the missing folder goes by itself, the other after the helper has removed
    // it. The texts behind the check tell which one stayed if the time runs out.
    ASSERT_TRUE(PumpUntil([&] { return notifier.Count() == 1; }, 8000))
        << classlib::ToUtf8(notifier.Directories()->Text()) << " events " << recorder.events.size()
        << " gone exists " << std::filesystem::exists(gone);
    // The disappearance may be noticed in more than one way, so the test waits on for a second
    // report before it counts.
    PumpFor(1200);
    EXPECT_EQ(recorder.CountOf(E::neFolderDelete, gone), 1u);
    EXPECT_EQ(recorder.CountOf(E::neFolderDelete, missing), 1u);
    EXPECT_EQ(notifier.Count(), 1);
    TNotificationDetails details;
    EXPECT_TRUE(notifier.GetDetails(Item(keep).Get(), details));
    EXPECT_EQ(notifier.Directories()->Count(), 1);
}

TEST_F(NotifierTest, DriveThatGoesAwayIsReportedOnceAndUnregistered)
{
    const std::wstring target = Folder(L"drive");
    wchar_t letter = 0;
    // Takes the first letter from P to Y that has no drive and can be mapped to the folder; the
    // loop ends as soon as letter is set. The mapping is outside the notifier and has to be taken
    // away again by the test.
    for (wchar_t l = L'P'; l <= L'Y' && !letter; ++l) {
        const wchar_t drive[] = {l, L':', 0};
        if (GetDriveTypeW((std::wstring(drive) + L"\\").c_str()) == DRIVE_NO_ROOT_DIR &&
            DefineDosDeviceW(0, drive, target.c_str()))
            letter = l;
    }
    if (!letter)
        GTEST_SKIP() << "no drive letter could be defined";
    const std::wstring drive{letter, L':'};
    const std::wstring root = drive + L"\\";
    // A definition that leads nowhere is removed before the test is skipped, so that the letter is
    // free again.
    if (GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES) {
        DefineDosDeviceW(DDD_REMOVE_DEFINITION, drive.c_str(), nullptr);
        GTEST_SKIP() << "the defined drive cannot be reached (Wine 8 does not map drives defined at run time)";
    }
    TKivShellChangeNotifier notifier(nullptr);
    Recorder recorder(notifier);
    notifier.AddItemIdList(TKivItemIdList::CreateSimpleIdList(root).Get(), false, TNotificationEvents{});
    ASSERT_EQ(notifier.Count(), 1);
    PumpFor(300);
    // Removing the mapping makes the whole drive vanish while its target folder stays on the disk.
    // For a root this has to arrive as a drive removal and not as a deleted folder.
    DefineDosDeviceW(DDD_REMOVE_DEFINITION, drive.c_str(), nullptr);
    EXPECT_TRUE(PumpUntil([&] { return notifier.Count() == 0; }, 8000));
    PumpFor(1000);
    EXPECT_EQ(recorder.CountOf(E::neDriveRemove, root), 1u);
}

// ---------------------------------------------------------------------------------------------------------
// Load

namespace {

// Answers test messages on the main thread; a thread sends them one after another and the longest time
// between two answers is the longest stall of the main thread.
class StallMeter {
public:
    // The order counts: the window first, then the pointer to this object that Proc reads, and the
    // sending thread last, so that no test message can arrive before the pointer is set.
    StallMeter()
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &StallMeter::Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"NavoraStallMeter";
        RegisterClassW(&wc);
        // A message-only window: it is never shown and exists just to be sent messages. It belongs
        // to the thread that makes the meter, so that is the thread measured.
        fWindow = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        SetWindowLongPtrW(fWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        fSender = std::thread([this] {
            while (!fStop) {
                DWORD_PTR result = 0;
                // Blocks until the window's thread handles messages, so the sender is held up for
                // as long as that thread is busy. The pause of a millisecond keeps it from taking
                // up a processor.
                SendMessageTimeoutW(fWindow, WM_APP + 7, 0, 0, SMTO_NORMAL, 60000, &result);
                Sleep(1);
            }
            fDone = true;
        });
    }
    ~StallMeter()
    {
        // The order matters: ask the sender to stop, answer until it says it is done, and join
        // only then. Joining at once would leave the sender waiting for an answer that this
        // thread, itself waiting in join, could not give.
        fStop = true;
        // The sender may wait for an answer: keep answering until it has ended.
        PumpUntil([this] { return fDone.load(); }, 60000);
        fSender.join();
        DestroyWindow(fWindow);
    }
    double LongestMs() const { return fLongest; }
    long Answered() const { return fAnswered; }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
    {
        if (msg == WM_APP + 7) {
            auto* self = reinterpret_cast<StallMeter*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
            auto now = std::chrono::steady_clock::now();
            // The first answer has none before it to measure from. With answers at 0, 2 and 40 ms
            // the longest gap is 38 ms.
            if (self->fAnswered > 0)
                self->fLongest = std::max(self->fLongest,
                                          std::chrono::duration<double, std::milli>(now - self->fLast).count());
            self->fLast = now;
            ++self->fAnswered;
            return 1;
        }
        // Also used for the messages that arrive while the window is being created, before the
        // pointer is stored; they must not reach the branch above.
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    HWND fWindow;
    std::thread fSender;
    // The two flags are what both threads touch, hence atomic. The times and the count are written
    // in Proc and read by the owner, both on the window's thread, and need no protection.
    std::atomic<bool> fStop{false};
    std::atomic<bool> fDone{false};
    std::chrono::steady_clock::time_point fLast;
    double fLongest = 0;
    long fAnswered = 0;
};

} // namespace

TEST_F(NotifierTest, FloodFromAnotherProcessLosesNothingAndKeepsTheThreadAnswering)
{
    constexpr int kFiles = 10000;
    const std::wstring folder = Folder(L"flood");
    TKivShellChangeNotifier notifier(nullptr);
    Recorder recorder(notifier);
    notifier.AddPath(folder);
    PumpFor(300);
    // Started after the registration has settled, so the measured stalls belong to the flood.
    StallMeter meter;
    const std::wstring tickFile = temp.Str() + L"\\ticks.txt";
    platform::UniqueHandle helper = StartHelper(L"flood|" + folder + L"|" + std::to_wstring(kFiles) + L"|" + tickFile);
    ASSERT_TRUE(helper);
    ASSERT_TRUE(PumpUntil([&] { return WaitForSingleObject(helper.Get(), 0) == WAIT_OBJECT_0; }, 240000));
    // The helper has ended and its handle is no longer needed.
    helper.Reset();
    // Until nothing more arrives.
    size_t seen = 0;
    // Ends when 1.5 seconds pass without a new event. The time the flood takes is not known
    // beforehand, so a fixed wait would be either too short or wasteful.
    for (;;) {
        seen = recorder.events.size();
        PumpFor(1500);
        if (recorder.events.size() == seen)
            break;
    }
    const double stall = meter.LongestMs();
    const long answered = meter.Answered();

    // Per file: position of its create and delete events; a file's event may be missing only when a folder
    // update came after the last event delivered before it.
    std::map<std::wstring, int> created, deleted;
    // Positions in the order of delivery, from the same numbering as the two maps, so that an
    // update can be placed before or after a file's event.
    std::vector<int> updates;
    for (int i = 0; i < static_cast<int>(recorder.events.size()); ++i) {
        const Event& e = recorder.events[i];
        if (e.event == E::neFolderUpdate && Upper(e.path1) == Upper(folder)) {
            updates.push_back(i);
        } else if (e.event == E::neFileCreate) {
            // emplace leaves the first position in place and returns false when the file is there
            // already, which is how a double report is found.
            EXPECT_TRUE(created.emplace(Upper(e.path1), i).second) << "duplicate create";
        } else if (e.event == E::neFileDelete) {
            EXPECT_TRUE(deleted.emplace(Upper(e.path1), i).second) << "duplicate delete";
        }
    }
    unsigned long long createStart = 0, deleteStart = 0;
    if (FILE* ticks = _wfopen(tickFile.c_str(), L"r")) {
        EXPECT_EQ(std::fscanf(ticks, "%llu %llu", &createStart, &deleteStart), 2);
        std::fclose(ticks);
    }
    // A 0 would mean that the helper's times are missing, and then the check below would accept
    // updates from before the phase.
    ASSERT_GT(deleteStart, 0u);
    // A file whose event is missing needs a folder update delivered after the change happened (not before
    // its phase began) and after the event of the file before it.
    auto uncovered = [&](const std::map<std::wstring, int>& seenEvents, int phaseStart, ULONGLONG startTick) {
        // Counts the files that have neither an event nor an update to stand in for it. If files 0
        // and 1 were delivered at positions 0 and 1 and file 2 is missing, an update at position 2
        // or later covers it, provided its tick is not before the phase began; one at position 1
        // or earlier does not.
        int lastDelivered = phaseStart, missing = 0;
        for (int i = 0; i < kFiles; ++i) {
            auto it = seenEvents.find(Upper(FloodName(folder, i)));
            if (it != seenEvents.end()) {
                // The highest position so far and not the last one found, as events need not come
                // in the order of the file numbers.
                lastDelivered = std::max(lastDelivered, it->second);
                continue;
            }
            if (std::none_of(updates.begin(), updates.end(), [&](int u) {
                    return u > lastDelivered && recorder.events[u].tick >= startTick;
                }))
                ++missing;
        }
        return missing;
    };
    // Starting at -1 lets an update at position 0 count, for the case that the very first
    // creations were lost.
    EXPECT_EQ(uncovered(created, -1, createStart), 0) << "creates lost without a folder update";
    // Every create was queued before the first delete: a lost delete needs an update after the last create.
    int lastCreate = -1;
    for (const auto& [path, position] : created)
        lastCreate = std::max(lastCreate, position);
    EXPECT_EQ(uncovered(deleted, lastCreate, deleteStart), 0) << "deletes lost without a folder update";
    const auto statistics = notifier.FolderWatchStatistics();
    std::printf("flood: %d files created and deleted; watch saw %llu changes, coalesced %llu; delivered %zu creates, "
                "%zu deletes, %zu folder updates, %zu events in all; longest stall of the main thread %.1f ms "
                "(%ld test messages answered)\n",
                kFiles, static_cast<unsigned long long>(statistics.Seen),
                static_cast<unsigned long long>(statistics.Coalesced), created.size(), deleted.size(), updates.size(),
                recorder.events.size(), stall, answered);
    // Puts the figure into the test report. It is recorded and not checked, since it depends on
    // the machine; the check below asks just that messages were answered.
    RecordProperty("longest_stall_ms", static_cast<int>(stall));
    EXPECT_GT(answered, 10) << "the main thread answered throughout";
}

TEST_F(NotifierTest, RegistrationFromEightThreadsWhileEventsArrive)
{
    constexpr int kThreads = 8, kFoldersPerThread = 6;
    const std::wstring shared = Folder(L"shared");
    // One list for each thread, filled before the threads start, so that they read without sharing
    // anything they change.
    std::vector<std::vector<std::wstring>> folders(kThreads);
    for (int t = 0; t < kThreads; ++t)
        for (int f = 0; f < kFoldersPerThread; ++f)
            folders[t].push_back(Folder(L"t" + std::to_wstring(t) + L"\\f" + std::to_wstring(f)));
    TKivShellChangeNotifier notifier(nullptr);
    Recorder recorder(notifier);
    notifier.AddPath(shared);
    // No tick file is named here, so the helper just creates and deletes its 500 files while the
    // threads register.
    platform::UniqueHandle helper = StartHelper(L"flood|" + shared + L"|500");
    ASSERT_TRUE(helper);
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            // In the first two rounds a thread adds its six folders and removes numbers 0, 2 and 4
            // again; the last round adds all six and removes none. So six remain for each thread,
            // whatever the order among the threads. The shared folder is added again in each round
            // and must stay a single entry.
            for (int round = 0; round < 3; ++round) {
                for (const auto& folder : folders[t])
                    notifier.AddPath(folder);
                notifier.AddPath(shared);
                // Every other folder goes again, except in the last round.
                if (round < 2)
                    for (int f = 0; f < kFoldersPerThread; f += 2)
                        notifier.RemovePath(folders[t][f]);
            }
            CoUninitialize();
            ++finished;
        });
    // Messages are handled until the threads are through, since their calls are carried out on
    // this thread. Joining first would leave it unable to do that work.
    ASSERT_TRUE(PumpUntil([&] { return finished == kThreads; }, 60000));
    for (auto& thread : threads)
        thread.join();
    PumpUntil([&] { return WaitForSingleObject(helper.Get(), 0) == WAIT_OBJECT_0; }, 60000);
    // A thread that has ended may still have additions and removals waiting here; the count is
    // final when that queue is empty.
    PumpUntil([] { return classlib::PendingCount() == 0; }, 10000);
    PumpFor(500);

    // 1 + 8 * 6 = 49: the shared folder and six for each thread. Fewer would mean a lost addition
    // or a removal run out of order, more a folder registered twice.
    EXPECT_EQ(notifier.Count(), 1 + kThreads * kFoldersPerThread);
    for (const auto& own : folders)
        for (const auto& folder : own) {
            TNotificationDetails details;
            ASSERT_TRUE(notifier.GetDetails(Item(folder).Get(), details)) << classlib::ToUtf8(folder);
            EXPECT_NE(details.NotificationHandle, 0u);
        }
    // The list of paths has to keep in step with the registrations also when they come from many
    // threads.
    EXPECT_EQ(notifier.Directories()->Count(), notifier.Count());
    EXPECT_FALSE(recorder.events.empty());
}
