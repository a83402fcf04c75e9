// TKivDropFiles: the control's window as an OLE drop target for files.
#include "dragdrop/KivControls.h"

#include "classlib/ExceptionHandler.h"
#include "classlib/Forms.h"
#include "coupling/KivSelectionList.h"
#include "dragdrop/KivControls.VirtualFiles.h"
#include "navora/Navora.h"
#include "platform/ComObject.h"
#include "platform/PathText.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"
#include "shell/Shell_Win32.h"

#include <shlobj.h>

#include <atomic>
#include <cstdint>

namespace navora {

namespace {

// Milliseconds between the timer's registration checks; a re-created window can stay without a
// drop target for about this long.
constexpr UINT kRegistrationCheckInterval = 5000;

// Strips backslashes from the end but stops at three characters, so that a drive root keeps its
// own: "C:\Temp\\" becomes "C:\Temp", while "C:\" stays as it is.
std::wstring WithoutTrailingDelimiter(std::wstring pPath)
{
    while (pPath.size() > 3 && pPath.back() == L'\\')
        pPath.pop_back();
    return pPath;
}

// Deletes the folder with everything below it; links inside are removed, never followed.
void DeleteTree(const std::wstring& pFolder)
{
    WIN32_FIND_DATAW data;
    if (platform::FindHandle find = platform::FindFirst(pFolder + L"\\*", data)) {
        do {
            std::wstring name = data.cFileName;
            // These entries name the folder itself and its parent; descending into them would
            // leave the tree or never end.
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = TKivSelectionList::GetUnicodeAPICallPath(pFolder + L"\\" + name);
            // A junction or directory link carries both attributes. It fails this test and goes to
            // RemoveDirectoryW, which removes the link and leaves the content of its target alone.
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                DeleteTree(pFolder + L"\\" + name);
            } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveDirectoryW(path.c_str());
            } else {
                // DeleteFileW refuses a read-only file, so the attributes are reset first.
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (find.FindNext(data));
    }
    // RemoveDirectoryW works only on an empty folder, so it has to come after the loop. Results
    // are not checked: a file that could not be deleted stays, and with it the folders above it.
    RemoveDirectoryW(TKivSelectionList::GetUnicodeAPICallPath(pFolder).c_str());
}

// The names of the folder's objects in the shell's enumeration order.
std::vector<std::wstring> EnumeratedNames(const std::wstring& pFolder)
{
    std::vector<std::wstring> names;
    TNavora navora;
    navora.SetShowErrorMessages(false);
    navora.SetFolder(pFolder);
    while (navora.Next())
        names.push_back(navora.ObjectName());
    return names;
}

} // namespace

// What OLE holds: passes each call to the component while it lives, and turns an exception into the answer
// "unexpected, no effect" after handing it to the application.
class TKivDropFiles::Target : public platform::ComObject<IDropTarget> {
public:
    explicit Target(TKivDropFiles* pOwner) : fOwner(pOwner) {}
    void Detach() noexcept { fOwner = nullptr; }

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override
    {
        return Call(pdwEffect, [&](DWORD& effect) { return fOwner->DragEnter(pDataObj, grfKeyState, pt, effect); });
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override
    {
        return Call(pdwEffect, [&](DWORD& effect) { return fOwner->DragOver(grfKeyState, pt, effect); });
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override
    {
        // DragLeave has no effect parameter; this local gives Call the pointer it insists on.
        DWORD none = DROPEFFECT_NONE;
        return Call(&none, [&](DWORD&) { return fOwner->DragLeave(); });
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override
    {
        return Call(pdwEffect, [&](DWORD& effect) { return fOwner->Drop(pDataObj, grfKeyState, pt, effect); });
    }

private:
    // The four IDropTarget methods go through here. It is noexcept because a C++ exception must
    // not travel through OLE's drag loop. The effect pointer is tested first, since the later
    // answers write through it.
    template <class Operation>
    HRESULT Call(DWORD* pdwEffect, Operation pOperation) noexcept
    {
        if (!pdwEffect)
            return E_INVALIDARG;
        if (!fOwner) {
            *pdwEffect = DROPEFFECT_NONE;
            return E_UNEXPECTED;
        }
        try {
            return pOperation(*pdwEffect);
        } catch (...) {
            *pdwEffect = DROPEFFECT_NONE;
            // Called inside the catch block, because std::current_exception yields the exception
            // only while it is being handled.
            classlib::HandleException(std::current_exception());
            return E_UNEXPECTED;
        }
    }

    // Not owned. Detach sets it to null when the component is destroyed, as OLE may still hold a
    // reference to this object.
    TKivDropFiles* fOwner;
};

classlib::TShiftState DragKeyStateToShiftState(DWORD pKeyState)
{
    classlib::TShiftState shift;
    // GetKeyState sets the top bit of its signed result while the key is down, hence the test for
    // a negative value. The MK_SHIFT and MK_CONTROL bits of pKeyState are not read.
    if (GetKeyState(VK_SHIFT) < 0)
        shift.Include(classlib::ssShift);
    if (GetKeyState(VK_CONTROL) < 0)
        shift.Include(classlib::ssCtrl);
    if (GetKeyState(VK_MENU) < 0)
        shift.Include(classlib::ssAlt);
    if (pKeyState & MK_LBUTTON)
        shift.Include(classlib::ssLeft);
    if (pKeyState & MK_RBUTTON)
        shift.Include(classlib::ssRight);
    if (pKeyState & MK_MBUTTON)
        shift.Include(classlib::ssMiddle);
    return shift;
}

TKivDropFiles::TKivDropFiles(classlib::TComponent* AOwner)
    : classlib::TComponent(AOwner), fDroppedFiles(std::make_unique<classlib::TStringList>()),
      fTempFiles(std::make_unique<classlib::TStringList>())
{
    // The process id and a counter: unique among the components of every process, so that no component
    // ever deletes another one's folder.
    static std::atomic<std::uint32_t> instances{0};
    // The process id fills the upper 32 bits and the counter the lower ones: the first component
    // of process 4 gets 4 * 4294967296 + 1 = 17179869185. The atomic counter keeps the numbers
    // distinct when components are built on several threads.
    const std::uint64_t identity = (std::uint64_t{GetCurrentProcessId()} << 32) | ++instances;
    fTempRoot = GetTempDir();
    if (fTempRoot.empty() || fTempRoot.back() != L'\\')
        fTempRoot += L'\\';
    fTempRoot += std::to_wstring(identity);
    fDropTargetObject = platform::MakeCom<Target, IDropTarget>(this);
    fTimer = new classlib::TTimer(this);
    fTimer->SetInterval(kRegistrationCheckInterval);
    // The timer stays off until UpdateRegistration or SetEnabled turns it on. fEnabled already
    // starts as true, so SetControl alone is enough to register a window.
    fTimer->SetEnabled(false);
    fTimer->OnTimer = [this](classlib::TObject*) { UpdateDragDropRegistration(); };
}

TKivDropFiles::~TKivDropFiles()
{
    // The window is revoked first so that no new drag arrives, then the target is detached: a
    // caller that still holds it gets E_UNEXPECTED instead of reaching a destroyed component.
    Revoke();
    static_cast<Target*>(fDropTargetObject.Get())->Detach();
    // The root is absent when no drag needed a temporary folder, since DragEnter creates it
    // together with the drag's folder.
    if (GetFileAttributesW(fTempRoot.c_str()) != INVALID_FILE_ATTRIBUTES)
        DeleteTree(fTempRoot);
    if (fControl)
        fControl->RemoveFreeNotification(this);
}

void TKivDropFiles::SetControl(classlib::TWinControl* Value)
{
    if (Value == fControl)
        return;
    // Must happen while fRegisteredHandle still names the old control's window.
    if (fEnabled && fControl)
        Revoke();
    if (fControl)
        fControl->RemoveFreeNotification(this);
    fControl = Value;
    // Lets Notification clear fControl when the control is destroyed before this component.
    if (fControl)
        fControl->FreeNotification(this);
    // With a null control this returns at once, and the timer's checks do nothing either.
    if (fEnabled)
        UpdateRegistration();
}

void TKivDropFiles::SetEnabled(bool Value)
{
    if (Value == fEnabled)
        return;
    fEnabled = Value;
    // At design time only the flag is stored; neither the timer nor the registration is touched.
    if (ComponentState().Contains(classlib::csDesigning))
        return;
    fTimer->SetEnabled(Value);
    UpdateRegistration();
}

void TKivDropFiles::UpdateRegistration()
{
    if (!fControl || ComponentState().Contains(classlib::csDesigning))
        return;
    if (!fEnabled) {
        Revoke();
        return;
    }
    HWND handle = fControl->Handle();
    // RegisterDragDrop needs OleInitialize to have run on this thread, and it holds a reference to
    // the target until RevokeDragDrop.
    HRESULT result = RegisterDragDrop(handle, fDropTargetObject.Get());
    // A window that already has another drop target is reported only under a debugger. Otherwise
    // the failure is silent, and the timer tries again because the handles still differ.
    if (result == DRAGDROP_E_ALREADYREGISTERED && IsDebuggerPresent() && handle != fRegisteredHandle)
        RaiseMessage(L"Registering control " + std::to_wstring(reinterpret_cast<std::intptr_t>(handle)) +
                     L" for OleDragDrop failed, because control " +
                     std::to_wstring(reinterpret_cast<std::intptr_t>(fRegisteredHandle)) + L" has already been registered");
    // Stored only on success, so that Revoke does not remove a registration that belongs to
    // someone else.
    if (SUCCEEDED(result))
        fRegisteredHandle = handle;
    fTimer->SetEnabled(true);
}

void TKivDropFiles::Revoke()
{
    // Repeated calls are harmless because the handle is cleared below. The result is ignored: the
    // window may already be gone when its control has created a new one.
    if (fRegisteredHandle)
        RevokeDragDrop(fRegisteredHandle);
    fRegisteredHandle = nullptr;
}

void TKivDropFiles::UpdateDragDropRegistration()
{
    if (!fEnabled || ComponentState().Contains(classlib::csDesigning) || classlib::Application().Terminated() ||
        !fControl || !fControl->HandleAllocated())
        return;
    // A registration belongs to a window handle, not to the control, so an unchanged handle means
    // that there is nothing to do.
    if (fControl->HandleValue() == fRegisteredHandle)
        return;
    // The old handle is given up before UpdateRegistration overwrites fRegisteredHandle with the
    // new one.
    Revoke();
    UpdateRegistration();
}

void TKivDropFiles::Notification(classlib::TComponent* AComponent, classlib::TOperation Operation)
{
    classlib::TComponent::Notification(AComponent, Operation);
    // The cast brings both sides to the same base type. Without this branch fControl would dangle,
    // and the timer would use it.
    if (Operation == classlib::opRemove && AComponent == static_cast<classlib::TComponent*>(fControl)) {
        // The window goes with the control; its registration ends with it.
        fControl = nullptr;
        fRegisteredHandle = nullptr;
    }
}

std::wstring TKivDropFiles::NewDragFolder() const
{
    // The last part is the milliseconds since system start: with the root "C:\Temp\17179869185"
    // and a tick count of 360000 the result is "C:\Temp\17179869185\360000". Nothing is created on
    // disk here.
    return fTempRoot + L"\\" + std::to_wstring(GetTickCount64());
}

platform::ComPtr<IDropTarget> TKivDropFiles::FolderDropTarget(const std::wstring& pFolder) const
{
    try {
        TNavora navora(TKivItemIdList::Create(pFolder).Get());
        navora.SetShowErrorMessages(false);
        platform::ComPtr<IUnknown> unknown = navora.GetUIObject(IID_IDropTarget);
        platform::ComPtr<IDropTarget> target;
        // GetUIObject hands out a plain IUnknown. If the query fails, target stays null and the
        // caller goes on without a folder target.
        if (unknown)
            unknown->QueryInterface(IID_PPV_ARGS(target.Put()));
        return target;
    } catch (const ENavoraError&) {
        return {};
    }
}

HRESULT TKivDropFiles::DragEnter(IDataObject* pDataObject, DWORD pKeyState, POINTL pPoint, DWORD& pEffect)
{
    pEffect = DROPEFFECT_NONE;
    // Always deNone: what the source allows is not consulted.
    TKivDropEffect proposed = WindowsToKivDropEffect(pEffect);
    // DragLeave and Drop release the helper, so it is usually created anew for each drag. A
    // failure here returns before any state of the previous drag is changed.
    if (!fDropTargetHelper &&
        FAILED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(fDropTargetHelper.Put()))))
        return E_UNEXPECTED;
    // Kept for the later phases: Drop reads this object and ignores its own parameter.
    fDataObject = pDataObject;
    // A drop target that got DragEnter from an earlier drag without DragLeave is let go first.
    if (fDropTarget) {
        fDropTarget->DragLeave();
        fDropTarget.Reset();
    }
    std::vector<std::wstring> names = GetFileNamesFromDataObject(pDataObject);
    fDroppedFiles->Clear();
    bool needsFolder = false;
    if (!names.empty()) {
        // The path is fixed for the whole drag here; Drop and CollectDroppedVirtualFiles use the
        // same one.
        if (fUseTemporaryFiles)
            fTempDropTargetFolder = NewDragFolder();
        for (const std::wstring& name : names) {
            // A name with a drive or server is an existing file and is listed unchanged, such as
            // "C:\a.txt". A bare "mail\b.txt" counts as virtual and is listed below the drag's
            // folder.
            if (platform::StartsWithDriveLetter(name) || platform::IsUncPath(name) || platform::IsUncServer(name)) {
                fDroppedFiles->Add(name);
            } else if (fUseTemporaryFiles) {
                // The name comes from the dragging program: it is listed as it will be written, inside
                // the drag's folder.
                fDroppedFiles->Add(fTempDropTargetFolder + L"\\" + SafeRelativeName(name));
                needsFolder = true;
            } else {
                // A virtual name is left out of the list when temporary files are off. Without the
                // helper, the later phases skip the drag image as well.
                fDropTargetHelper.Reset();
            }
        }
    }
    // The folder is created before FolderDropTarget asks the shell for its drop target.
    if (needsFolder) {
        if (!TKivSelectionList::ForceDirectories(fTempDropTargetFolder))
            RaiseMessage(ClassName() + L": Could not create temp directory \"" + fTempDropTargetFolder + L"\"");
        fDropTarget = FolderDropTarget(fTempDropTargetFolder);
    }
    const classlib::TPoint point(pPoint.x, pPoint.y);
    // The event comes after fDroppedFiles is filled, so that the handler can decide by the file
    // names.
    DoDragEnter(DragKeyStateToShiftState(pKeyState), point, proposed);
    pEffect = KivDropEffectToWindows(proposed);
    try {
        if (fDropTarget) {
            // The folder's target receives the handler's effect and may replace it through the
            // pointer.
            fDropTarget->DragEnter(pDataObject, pKeyState, pPoint, &pEffect);
        } else if (fDropTargetHelper && fControl) {
            POINT at{pPoint.x, pPoint.y};
            // A helper that refuses the drag is released, so that DragOver and the later phases do
            // not call it.
            if (FAILED(fDropTargetHelper->DragEnter(fControl->Handle(), pDataObject, &at, pEffect)))
                fDropTargetHelper.Reset();
        }
    } catch (...) {
        fDroppedFiles->Clear();
        pEffect = DROPEFFECT_NONE;
        return E_UNEXPECTED;
    }
    return S_OK;
}

HRESULT TKivDropFiles::DragOver(DWORD pKeyState, POINTL pPoint, DWORD& pEffect)
{
    // Each move starts again from copy, whatever DragEnter answered; a handler that refuses the
    // drop has to say so every time.
    pEffect = DROPEFFECT_COPY;
    TKivDropEffect proposed = WindowsToKivDropEffect(pEffect);
    // Captures proposed by reference and therefore passes on what the handler made of it.
    auto tellHelper = [&] {
        pEffect = KivDropEffectToWindows(proposed);
        if (fDropTargetHelper) {
            POINT at{pPoint.x, pPoint.y};
            fDropTargetHelper->DragOver(&at, pEffect);
        }
    };
    try {
        DoDragOver(DragKeyStateToShiftState(pKeyState), classlib::TPoint(pPoint.x, pPoint.y), proposed);
    } catch (...) {
        // The drag image has to follow the mouse even when the handler throws. The exception then
        // goes on to Target::Call, which resets the effect to none.
        tellHelper();
        throw;
    }
    tellHelper();
    return S_OK;
}

HRESULT TKivDropFiles::DragLeave()
{
    if (fDropTargetHelper) {
        fDropTargetHelper->DragLeave();
        fDropTargetHelper.Reset();
    }
    // The folder's target got DragEnter: it is told the drag left, also while an image helper was held.
    if (fDropTarget) {
        fDropTarget->DragLeave();
        fDropTarget.Reset();
    }
    // Released before the event, so DataObject() is already null in OnDragLeave. fDroppedFiles
    // keeps its content.
    fDataObject.Reset();
    DoDragLeave();
    return S_OK;
}

HRESULT TKivDropFiles::Drop(IDataObject*, DWORD pKeyState, POINTL pPoint, DWORD& pEffect)
{
    pEffect = DROPEFFECT_NONE;
    if (fDropTargetHelper) {
        // The helper is told that the drag left, which takes the drag image off the screen before
        // the handler runs.
        fDropTargetHelper->DragLeave();
        fDropTargetHelper.Reset();
    } else if (fUseTemporaryFiles && fDropTarget) {
        pEffect = DROPEFFECT_COPY;
    }
    // Taken before the folder's target changes pEffect. The answer to OLE therefore comes from
    // this proposal and the handler, not from the shell's copy: with a helper held it starts as
    // none, without one but with a folder target as copy.
    TKivDropEffect proposed = WindowsToKivDropEffect(pEffect);
    if (fUseTemporaryFiles && fDropTarget) {
        pEffect = DROPEFFECT_COPY;
        fDropTarget->Drop(fDataObject.Get(), pKeyState, pPoint, &pEffect);
        // Has to run before DoDrop, so that the handler finds the files that were really written.
        CollectDroppedVirtualFiles();
        fDropTarget->DragLeave();
        fDropTarget.Reset();
    }
    DoDrop(DragKeyStateToShiftState(pKeyState), classlib::TPoint(pPoint.x, pPoint.y), proposed);
    pEffect = KivDropEffectToWindows(proposed);
    return S_OK;
}

void TKivDropFiles::CollectDroppedVirtualFiles()
{
    std::vector<std::wstring> names = EnumeratedNames(fTempDropTargetFolder);
    // Where the shell's folder target wrote nothing for a drag that carries virtual files, they are written
    // from the data object's "FileContents" (the shell writes them itself where it can).
    if (names.empty() && !GetFileDescriptorsFromDataObject(fDataObject.Get()).empty()) {
        WriteVirtualFiles(fDataObject.Get(), fTempDropTargetFolder);
        names = EnumeratedNames(fTempDropTargetFolder);
    }
    // DragEnter listed the paths it expected; they give way to what the folder holds now, since
    // names may have been numbered or files not written.
    fDroppedFiles->Clear();
    for (const std::wstring& name : names) {
        const std::wstring path = WithoutTrailingDelimiter(fTempDropTargetFolder) + L"\\" + name;
        fTempFiles->Add(path);
        fDroppedFiles->Add(path);
    }
}

// Without a handler the effect stays as the caller proposed it: none from DragEnter, copy from
// DragOver.
void TKivDropFiles::DoDragEnter(classlib::TShiftState pShift, const classlib::TPoint& pPoint, TKivDropEffect& pEffect)
{
    if (OnDragEnter)
        OnDragEnter(this, pShift, pPoint, pEffect);
}

void TKivDropFiles::DoDragOver(classlib::TShiftState pShift, const classlib::TPoint& pPoint, TKivDropEffect& pEffect)
{
    if (OnDragOver)
        OnDragOver(this, pShift, pPoint, pEffect);
}

void TKivDropFiles::DoDragLeave()
{
    if (OnDragLeave)
        OnDragLeave(this);
}

void TKivDropFiles::DoDrop(classlib::TShiftState pShift, const classlib::TPoint& pPoint, TKivDropEffect& pEffect)
{
    if (OnDrop)
        OnDrop(this, pShift, pPoint, pEffect);
}

} // namespace navora
