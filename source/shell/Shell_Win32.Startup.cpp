// The once-per-process start-up of the shell support and its shut-down: OLE, version flags, optional entry
// points, localised captions, the thread reference and the file icons.
#include "shell/Shell_Win32.h"
#include "shell/Shell_Win32.Internal.h"

#include "classlib/Exceptions.h"
#include "classlib/MainThread.h"
#include "platform/UniqueAny.h"
#include "platform/WineStubs.h"

#include <ole2.h>
#include <propsys.h>

#include <atomic>
#include <mutex>

namespace navora {

namespace {

// The first caller of ShellWin32Startup fills gState under gStartLock, and gStarted is set only
// afterwards, so ShellEntryPoints and ShellCaptions can read the state without the lock. Nothing
// that Start reaches may call those accessors: gStarted is still false and the mutex is not
// recursive, so the thread would block on itself. The version functions rest on their own cached
// values and can be used during the start-up. A missing required module throws and undoes the
// start-up, while a missing optional export just leaves its pointer null. ShellWin32Shutdown
// resets everything, and a later request starts again.
struct TShellWin32State {
    // Also true when OleInitialize answers S_FALSE because the thread had OLE already: that
    // success needs its own OleUninitialize too.
    bool oleInitialised = false;
    // OLE and the thread reference are tied to a thread, so the shut-down undoes them only when it
    // runs on this one.
    DWORD startThread = 0;
    TShellEntryPoints entryPoints;
    TShellCaptions captions;
    std::vector<platform::UniqueModule> loadedModules;
    platform::ComPtr<IUnknown> threadRef;
    // The thread reference object counts in this variable through its address, so it must stay in
    // place until threadRef is released.
    LONG threadRefCount = 0;
    bool threadRefSet = false;
};

std::mutex gStartLock;
std::atomic<bool> gStarted{false};
TShellWin32State gState;

HMODULE DefaultLoader(const wchar_t* pName)
{
    // Only the system directory is searched, so a DLL of the same name beside the program is not
    // picked up.
    return LoadLibraryExW(pName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

std::atomic<TModuleLoader> gLoader{&DefaultLoader};

// Loads a module for the process's lifetime of the start-up; freed again at shut-down.
HMODULE Load(const wchar_t* pName)
{
    HMODULE module = gLoader.load()(pName);
    if (module)
        gState.loadedModules.emplace_back(module);
    return module;
}

HMODULE LoadRequired(const wchar_t* pName, const wchar_t* pMessage)
{
    HMODULE module = Load(pName);
    if (!module) {
        // The code is read before another call can overwrite it. A replaced loader may answer null
        // without setting one, and 0 would make the exception report success, hence
        // ERROR_MOD_NOT_FOUND.
        DWORD code = GetLastError();
        throw classlib::EOSError(pMessage, code ? code : ERROR_MOD_NOT_FOUND);
    }
    return module;
}

template <class F>
void Bind(F& pTarget, HMODULE pModule, const char* pName)
{
    // An absent module or export gives null instead of an error, so users of the pointer test it
    // before calling.
    pTarget = pModule ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(pModule, pName))) : nullptr;
}

template <class F>
void BindOrdinal(F& pTarget, HMODULE pModule, WORD pOrdinal)
{
    pTarget = pModule ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(pModule, MAKEINTRESOURCEA(pOrdinal))))
                      : nullptr;
}

// Exports that some platforms ship as process-ending stubs are bound only when they may be called.
template <class F>
void BindCallable(F& pTarget, HMODULE pModule, const wchar_t* pModuleName, const char* pName)
{
    if (pModule && platform::IsCallableExport(pModuleName, pName))
        Bind(pTarget, pModule, pName);
    else
        pTarget = nullptr;
}

// Whether the code runs in a program rather than in a library loaded by one.
bool HostIsProgram()
{
    // The function's own address identifies the module this code is linked into, and the unchanged
    // count means there is nothing to free. In a DLL the handle differs from the program's, so the
    // answer is false.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&HostIsProgram), &self);
    return self == GetModuleHandleW(nullptr);
}

// Pieces count from 0. In "a|b|c" index 1 moves start to 2 and the next bar is at 3, giving "b";
// index 3 runs out of bars and gives an empty string.
std::wstring Part(const std::wstring& pText, wchar_t pDelimiter, int pIndex)
{
    std::size_t start = 0;
    for (int i = 0; i < pIndex; ++i) {
        start = pText.find(pDelimiter, start);
        if (start == std::wstring::npos)
            return {};
        ++start;
    }
    std::size_t end = pText.find(pDelimiter, start);
    return pText.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

std::wstring Without(std::wstring pText, wchar_t pCharacter)
{
    std::erase(pText, pCharacter);
    return pText;
}

// A string of a module that may be absent; a missing string is reported to the debugger output.
std::wstring ReportedString(HMODULE pModule, UINT pId, const wchar_t* pModuleName)
{
    std::wstring text = pModule ? LoadModuleString(pModule, pId) : std::wstring();
    if (text.empty())
        OutputDebugStringW(MissingResourceWarning(pId, pModuleName).c_str());
    return text;
}

// New Folder and Refresh end in a fixed English text when no resource is found; the other captions
// stay empty then.
void LoadCaptions(HMODULE pShell32)
{
    TShellCaptions& c = gState.captions;
    auto s = [pShell32](UINT id) { return LoadModuleString(pShell32, id); };
    c.NewFolder = s(30320);
    if (c.NewFolder.empty())
        c.NewFolder = s(30396);
    if (c.NewFolder.empty())
        c.NewFolder = L"New Folder";
    c.CannotCreateFolder = s(6437);
    c.HiddenDesktopItem1 = s(4161);
    c.HiddenDesktopItem2 = s(32012);
    c.ViewMenu = s(33585);
    c.ViewLargeIcons = s(33577);
    c.ViewList = Without(s(31138), L'|');
    c.ViewDetails = s(33579);
    c.ViewTiles = s(33580);
    c.SortMenu = s(50690);
    c.Paste = s(33562);
    c.PasteShortcut = s(30318);
    c.NewMenu = s(30315);
    c.NewFolderEntry = s(30317);
    c.Properties = s(33555);

    // ExplorerFrame holds the newer texts; it is read as data and let go again.
    constexpr const wchar_t* kExplorerFrame = L"ExplorerFrame.dll";
    // The loader is called directly, not through Load, so the module is not kept in loadedModules
    // and goes when this function returns. That is possible because LoadModuleString copies each
    // text.
    platform::UniqueModule explorerFrameOwner(gLoader.load()(kExplorerFrame));
    if (!explorerFrameOwner)
        explorerFrameOwner.Reset(LoadLibraryExW(kExplorerFrame, nullptr,
                                                LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE |
                                                    LOAD_LIBRARY_SEARCH_SYSTEM32));
    HMODULE explorerFrame = explorerFrameOwner.Get();
    if (IsWindows10OrLater()) {
        std::wstring refresh = ReportedString(explorerFrame, 12624, kExplorerFrame);
        // The caption is the fourth piece of the text; with fewer than three bars it comes out
        // empty and the fallbacks below apply.
        c.Refresh = Part(refresh, L'|', 3);
    }
    if (c.Refresh.empty())
        c.Refresh = s(5268);
    if (c.Refresh.empty())
        c.Refresh = L"Refresh";
    c.Searching = ReportedString(explorerFrame, 41480, kExplorerFrame);
    c.NothingFound = s(13333);
}

void BindEntryPoints(HMODULE pShell32, HMODULE pShlwapi)
{
    TShellEntryPoints& e = gState.entryPoints;
    HMODULE propsys = Load(L"propsys.dll");
    BindCallable(e.VariantCompare, propsys, L"propsys.dll", "VariantCompare");
    BindCallable(e.PSGetPropertyDescription, propsys, L"propsys.dll", "PSGetPropertyDescription");
    BindCallable(e.PSCreatePropertyChangeArray, propsys, L"propsys.dll", "PSCreatePropertyChangeArray");

    Bind(e.SHQueryRecycleBinA, pShell32, "SHQueryRecycleBinA");
    Bind(e.SHDoDragDrop, pShell32, "SHDoDragDrop");
    Bind(e.SHGetSetSettings, pShell32, "SHGetSetSettings");
    Bind(e.SHCreateItemFromIDList, pShell32, "SHCreateItemFromIDList");
    Bind(e.SHGetKnownFolderIDList, pShell32, "SHGetKnownFolderIDList");
    Bind(e.SHCreateShellItemArrayFromIDLists, pShell32, "SHCreateShellItemArrayFromIDLists");
    Bind(e.SHCreateShellItemArrayFromDataObject, pShell32, "SHCreateShellItemArrayFromDataObject");
    Bind(e.SHChangeNotification_Lock, pShell32, "SHChangeNotification_Lock");
    BindOrdinal(e.CIDLData_CreateFromIDArray, pShell32, 83);
    BindOrdinal(e.FileIconInit, pShell32, 660);
    BindOrdinal(e.CDefFolderMenu_Create2, pShell32, 701);
    BindOrdinal(e.SHGetImageList, pShell32, 727);

    Bind(e.StrRetToStrW, pShlwapi, "StrRetToStrW");
    Bind(e.StrFormatByteSizeW, pShlwapi, "StrFormatByteSizeW");
    Bind(e.StrFormatKBSizeW, pShlwapi, "StrFormatKBSizeW");
    Bind(e.SHCreateThreadRef, pShlwapi, "SHCreateThreadRef");
    Bind(e.SHSetThreadRef, pShlwapi, "SHSetThreadRef");
    Bind(e.SHReleaseThreadRef, pShlwapi, "SHReleaseThreadRef");
    Bind(e.IStream_Size, pShlwapi, "IStream_Size");

    // This module and user32 are only looked up, which adds no reference, so they must not be put
    // in loadedModules, where they would be freed.
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    Bind(e.Wow64DisableWow64FsRedirection, kernel32, "Wow64DisableWow64FsRedirection");
    Bind(e.Wow64RevertWow64FsRedirection, kernel32, "Wow64RevertWow64FsRedirection");
    Bind(e.IsWow64Process, kernel32, "IsWow64Process");

    if (DarkModeSupported()) {
        HMODULE uxtheme = Load(L"uxtheme.dll");
        Bind(e.AllowDarkModeForWindow, uxtheme, "AllowDarkModeForWindow");
        // The name is tried first and the ordinal serves only when the export has no such name.
        if (!e.AllowDarkModeForWindow)
            BindOrdinal(e.AllowDarkModeForWindow, uxtheme, 133);
        Bind(e.ShouldAppsUseDarkMode, uxtheme, "ShouldAppsUseDarkMode");
        if (!e.ShouldAppsUseDarkMode)
            BindOrdinal(e.ShouldAppsUseDarkMode, uxtheme, 132);
    }
    Bind(e.GetProcessDpiAwareness, Load(L"shcore.dll"), "GetProcessDpiAwareness");
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    Bind(e.GetThreadDpiAwarenessContext, user32, "GetThreadDpiAwarenessContext");
    Bind(e.GetAwarenessFromDpiAwarenessContext, user32, "GetAwarenessFromDpiAwarenessContext");
    Bind(e.AreDpiAwarenessContextsEqual, user32, "AreDpiAwarenessContextsEqual");
}

void InstallThreadRef()
{
    const TShellEntryPoints& e = gState.entryPoints;
    if (!e.SHCreateThreadRef || !e.SHSetThreadRef)
        return;
    gState.threadRefCount = 0;
    if (FAILED(e.SHCreateThreadRef(&gState.threadRefCount, gState.threadRef.Put())) || !gState.threadRef)
        return;
    // Only a success is recorded, so the shut-down never clears a reference that was not set here.
    // Failure is no error: the pack then runs without one.
    gState.threadRefSet = SUCCEEDED(e.SHSetThreadRef(gState.threadRef.Get()));
}

void FreeModules()
{
    // In the reverse order of loading.
    while (!gState.loadedModules.empty())
        gState.loadedModules.pop_back();
}

// Runs with gStartLock held. The order matters: entry points come after the modules they are found
// in, and the thread reference and FileIconInit use those entry points. On an exception the
// modules are freed, OLE is left and gState is reset; gStarted stays false, so the next request
// tries again.
void Start()
{
    gState = TShellWin32State{};
    gState.startThread = GetCurrentThreadId();
    bool program = HostIsProgram();
    try {
        // OLE belongs to the application's main thread; other threads enter their own apartments.
        if (program && classlib::IsMainThread())
            gState.oleInitialised = SUCCEEDED(OleInitialize(nullptr));

        // The version flags come from ntdll's RtlGetVersion (OsVersion).
        LoadRequired(L"ntdll.dll", L"Navora Components: Cannot open ntdll.dll");
        HMODULE shell32 = LoadRequired(L"shell32.dll", L"Navora Components: Cannot open SHELL32.DLL!");
        LoadCaptions(shell32);
        HMODULE shlwapi = LoadRequired(L"shlwapi.dll", L"Navora Components: Cannot open SHLWAPI.DLL!");
        BindEntryPoints(shell32, shlwapi);
        InstallThreadRef();
        if (program && gState.entryPoints.FileIconInit)
            gState.entryPoints.FileIconInit(TRUE);
    } catch (...) {
        FreeModules();
        if (gState.oleInitialised)
            OleUninitialize();
        gState = TShellWin32State{};
        throw;
    }
}

// Shuts down at the end of the process when the program did not do it itself.
struct TAutoShutdown {
    // Being defined after gStartLock and gState, this object is destroyed before them, so they
    // still exist here. After an explicit shut-down the call finds gStarted false and does
    // nothing.
    ~TAutoShutdown() { ShellWin32Shutdown(); }
} gAutoShutdown;

} // namespace

void ShellWin32Startup()
{
    if (gStarted.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(gStartLock);
    // A second thread may have waited for the lock while the first one ran Start; without this
    // check it would start up again and wipe the state in use.
    if (gStarted.load(std::memory_order_relaxed))
        return;
    Start();
    gStarted.store(true, std::memory_order_release);
}

void ShellWin32Shutdown()
{
    std::lock_guard lock(gStartLock);
    if (!gStarted.load(std::memory_order_relaxed))
        return;
    // From here on accessors no longer take the quick path. References they handed out earlier
    // point into gState, so callers must be done with them before the shut-down.
    gStarted.store(false, std::memory_order_release);
    bool onStartThread = GetCurrentThreadId() == gState.startThread;
    // The thread reference belongs to the thread that set it.
    if (gState.threadRefSet && onStartThread && gState.entryPoints.SHSetThreadRef)
        gState.entryPoints.SHSetThreadRef(nullptr);
    // COM references go before the modules, whose code their Release may need, and OLE is left
    // after both.
    gState.threadRef.Reset();
    ReleaseDesktopFolder();
    FreeModules();
    if (gState.oleInitialised && onStartThread)
        OleUninitialize();
    gState = TShellWin32State{};
}

bool ShellWin32Started() noexcept
{
    return gStarted.load(std::memory_order_acquire);
}

// The reference stays valid until the shut-down. The first call can throw, when a required module
// does not load.
const TShellEntryPoints& ShellEntryPoints()
{
    ShellWin32Startup();
    return gState.entryPoints;
}

const TShellCaptions& ShellCaptions()
{
    ShellWin32Startup();
    return gState.captions;
}

// Version 6.1 sets no flag and 6.2 only the first. 10.0 with build 17134 adds Windows 10 but not
// dark mode, which needs 17135 or more; build 22000 sets all four.
TWindowsVersionFlags VersionFlagsOf(DWORD pMajor, DWORD pMinor, DWORD pBuild) noexcept
{
    TWindowsVersionFlags f;
    f.Windows8OrLater = pMajor > 6 || (pMajor == 6 && pMinor >= 2);
    f.Windows10OrLater = pMajor >= 10;
    f.Windows11OrLater = f.Windows10OrLater && pBuild >= 22000;
    f.DarkModeSupported = f.Windows10OrLater && pBuild > 17134;
    return f;
}

namespace {

const TWindowsVersionFlags& VersionFlags()
{
    static const TWindowsVersionFlags flags = [] {
        const RTL_OSVERSIONINFOW& v = OsVersion();
        return VersionFlagsOf(v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber);
    }();
    return flags;
}

} // namespace

bool IsWindows8OrLater()
{
    return VersionFlags().Windows8OrLater;
}

bool IsWindows10OrLater()
{
    return VersionFlags().Windows10OrLater;
}

bool IsWindows11OrLater()
{
    return VersionFlags().Windows11OrLater;
}

DWORD WindowsBuildNumber()
{
    return OsVersion().dwBuildNumber;
}

bool DarkModeSupported()
{
    return VersionFlags().DarkModeSupported;
}

std::wstring LoadModuleString(HMODULE pModule, UINT pId)
{
    if (!pModule)
        return {};
    const wchar_t* text = nullptr;
    // With a buffer size of 0 LoadStringW stores a pointer to the resource itself. That text need
    // not end in a null, so the returned length bounds the copy.
    int length = LoadStringW(pModule, pId, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || !text)
        return {};
    return std::wstring(text, static_cast<std::size_t>(length));
}

std::wstring MissingResourceWarning(UINT pId, std::wstring_view pModuleName)
{
    return L"[Warning] Resource string with ID " + std::to_wstring(pId) + L" does not exist in " +
           std::wstring(pModuleName);
}

const RTL_OSVERSIONINFOW& OsVersion()
{
    static const RTL_OSVERSIONINFOW version = [] {
        RTL_OSVERSIONINFOW v{};
        v.dwOSVersionInfoSize = sizeof(v);
        using RtlGetVersionFn = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);
        RtlGetVersionFn rtlGetVersion = nullptr;
        // ntdll is present in every Windows process, so this works before the start-up has loaded
        // anything. If the export were missing, the version would stay 0.0 and every flag false.
        Bind(rtlGetVersion, GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
        if (rtlGetVersion)
            rtlGetVersion(&v);
        return v;
    }();
    return version;
}

TModuleLoader SetModuleLoader(TModuleLoader pLoader)
{
    // The answer is never null, as the default loader fills the slot from the beginning, so it can
    // be passed back to restore it. Modules already loaded are not affected.
    return gLoader.exchange(pLoader ? pLoader : &DefaultLoader);
}

} // namespace navora
