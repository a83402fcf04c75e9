// The shared Desktop folder and the file-system bind data.
#include "shell/Shell_Win32.h"
#include "shell/Shell_Win32.Internal.h"

#include "shell/NavoraErrors.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace navora {

namespace {

// Holds one reference to the published Desktop folder; null until the first request.
std::atomic<IShellFolder*> gDesktopFolder{nullptr};

// The shell's Desktop folder as a COM-initialised thread of its own sees it, so that the requester's
// apartment (or its lack of one) does not matter.
platform::ComPtr<IShellFolder> MakeDesktopFolder()
{
    platform::ComPtr<IShellFolder> folder;
    std::thread maker([&folder] {
        HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        SHGetDesktopFolder(folder.Put());
        if (SUCCEEDED(init))
            CoUninitialize();
    });
    maker.join();
    return folder;
}

} // namespace

platform::ComPtr<IShellFolder> DesktopFolder()
{
    ShellWin32Startup();
    if (IShellFolder* existing = gDesktopFolder.load(std::memory_order_acquire))
        return platform::ComPtr<IShellFolder>(existing);

    platform::ComPtr<IShellFolder> made = MakeDesktopFolder();
    if (!made)
        RaiseMessage(L"Navora Components: Cannot open Shell!");
    IShellFolder* expected = nullptr;
    IShellFolder* candidate = made.Get();
    candidate->AddRef(); // the reference the published slot holds
    if (gDesktopFolder.compare_exchange_strong(expected, candidate, std::memory_order_acq_rel))
        return made;
    // Another thread published first: its object is the one everybody uses.
    platform::ComPtr<IShellFolder>::Adopt(candidate); // gives the slot's reference back
    return platform::ComPtr<IShellFolder>(expected);
}

void ReleaseDesktopFolder() noexcept
{
    if (IShellFolder* folder = gDesktopFolder.exchange(nullptr, std::memory_order_acq_rel))
        platform::ComPtr<IShellFolder>::Adopt(folder);
}

HRESULT STDMETHODCALLTYPE TFileSystemBindData::SetFindData(const WIN32_FIND_DATAW* pfd)
{
    if (!pfd)
        return E_POINTER;
    std::memcpy(&fFindData, pfd, sizeof(fFindData));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TFileSystemBindData::GetFindData(WIN32_FIND_DATAW* pfd)
{
    if (!pfd)
        return E_POINTER;
    std::memcpy(pfd, &fFindData, sizeof(fFindData));
    return S_OK;
}

platform::ComPtr<IBindCtx> CreateFileSystemBindContext(const WIN32_FIND_DATAW& pFindData)
{
    platform::ComPtr<IBindCtx> context;
    CheckHResult(CreateBindCtx(0, context.Put()));
    auto bindData = platform::MakeCom<TFileSystemBindData, IFileSystemBindData>(pFindData);
    CheckHResult(context->RegisterObjectParam(const_cast<LPOLESTR>(STR_FILE_SYS_BIND_DATA), bindData.Get()));
    return context;
}

} // namespace navora
