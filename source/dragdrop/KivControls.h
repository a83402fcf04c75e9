#pragma once
// Components that let an ordinary windowed control take part in the shell's drag and drop without knowing
// the shell: TKivDropFiles makes the control a drop target for files (virtual files, such as attachments,
// are written into a temporary folder of the drag) and reports every phase of the drag through events;
// TKivDragFiles starts a shell drag of the files the application names when the user drags on the control.

#include "classlib/Classes.h"
#include "classlib/Controls.h"
#include "classlib/ExtCtrls.h"
#include "classlib/Graphics.h"
#include "classlib/Themes.h"
#include "navora/KivControls.ImageFromChar.h"
#include "navora/Navora.DropEffects.h"
#include "platform/ComPtr.h"
#include "shell/Kiv.Shell.Types.Collection.h"

#include <oleidl.h>
#include <shobjidl.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace navora {

// MousePos is in screen coordinates; the handler may change the effect.
using TKivDragDropEvent = std::function<void(classlib::TObject* Sender, classlib::TShiftState KeyState,
                                             const classlib::TPoint& MousePos, TKivDropEffect& KivDropEffect)>;

class TKivDropFiles : public classlib::TComponent {
public:
    explicit TKivDropFiles(classlib::TComponent* AOwner);
    // Revokes the registration and deletes the component's temporary folder with everything below it.
    ~TKivDropFiles() override;

    classlib::TWinControl* Control() const noexcept { return fControl; }
    // Revokes the old control's window and registers the new one's (when enabled).
    void SetControl(classlib::TWinControl* Value);
    bool Enabled() const noexcept { return fEnabled; }
    void SetEnabled(bool Value);
    // Virtual files are written into the drag's temporary folder (default true).
    bool UseTemporaryFiles() const noexcept { return fUseTemporaryFiles; }
    void SetUseTemporaryFiles(bool Value) noexcept { fUseTemporaryFiles = Value; }

    // The full paths of the current (or last) drag's files.
    classlib::TStrings& DroppedFiles() noexcept { return *fDroppedFiles; }
    IDataObject* DataObject() const noexcept { return fDataObject.Get(); }
    // Every file written into temporary folders during the component's life.
    const classlib::TStrings& TempFiles() const noexcept { return *fTempFiles; }
    // The folder below which each drag gets its own temporary folder: the system's temporary folder and a
    // number unique to this component among all processes.
    const std::wstring& TempRoot() const noexcept { return fTempRoot; }
    // What RegisterDragDrop was given; calls reach the operations below.
    IDropTarget* DropTarget() const noexcept { return fDropTargetObject.Get(); }
    HWND RegisteredHandle() const noexcept { return fRegisteredHandle; }

    // Registers again when the control's window was re-created (the timer runs it every 5 s).
    void UpdateDragDropRegistration();

    // The drop-target operations. An exception leaves them to the caller (the OLE side answers
    // E_UNEXPECTED with no effect and hands the exception to the application).
    HRESULT DragEnter(IDataObject* pDataObject, DWORD pKeyState, POINTL pPoint, DWORD& pEffect);
    HRESULT DragOver(DWORD pKeyState, POINTL pPoint, DWORD& pEffect);
    HRESULT DragLeave();
    HRESULT Drop(IDataObject* pDataObject, DWORD pKeyState, POINTL pPoint, DWORD& pEffect);

    TKivDragDropEvent OnDrop;
    TKivDragDropEvent OnDragOver;
    TKivDragDropEvent OnDragEnter;
    classlib::TNotifyEvent OnDragLeave;

protected:
    void Notification(classlib::TComponent* AComponent, classlib::TOperation Operation) override;
    virtual void DoDragEnter(classlib::TShiftState pShift, const classlib::TPoint& pPoint, TKivDropEffect& pEffect);
    virtual void DoDragOver(classlib::TShiftState pShift, const classlib::TPoint& pPoint, TKivDropEffect& pEffect);
    virtual void DoDragLeave();
    virtual void DoDrop(classlib::TShiftState pShift, const classlib::TPoint& pPoint, TKivDropEffect& pEffect);

private:
    class Target;
    // Registers the control's window (enabled) or revokes the registered one (disabled).
    void UpdateRegistration();
    void Revoke();
    // A new folder for this drag below the root; created when a name needs it.
    std::wstring NewDragFolder() const;
    // The shell's drop target of the drag's temporary folder; null when the folder gives none.
    platform::ComPtr<IDropTarget> FolderDropTarget(const std::wstring& pFolder) const;
    // The names the drag's temporary folder holds after the drop, written by the shell's drop target or,
    // where it wrote nothing, from the data object's "FileContents".
    void CollectDroppedVirtualFiles();

    classlib::TWinControl* fControl = nullptr;
    bool fEnabled = true;
    std::unique_ptr<classlib::TStringList> fDroppedFiles;
    std::unique_ptr<classlib::TStringList> fTempFiles;
    bool fUseTemporaryFiles = true;
    platform::ComPtr<IDataObject> fDataObject;
    platform::ComPtr<IDropTargetHelper> fDropTargetHelper;
    platform::ComPtr<IDropTarget> fDropTarget;
    std::wstring fTempDropTargetFolder;
    HWND fRegisteredHandle = nullptr;
    classlib::TTimer* fTimer = nullptr;
    std::wstring fTempRoot;
    platform::ComPtr<IDropTarget> fDropTargetObject;
};

// The handler fills pFiles (paths or items) and may change the effect.
using TKivBeginOleDragEvent = std::function<void(classlib::TObject* Sender, classlib::TMouseButton pMouseButton,
                                                 const IItemIdListCollectionPtr& pFiles, TKivDropEffect& pKivDragEffect)>;

class TKivDragFiles : public classlib::TComponent {
public:
    explicit TKivDragFiles(classlib::TComponent* pOwner);
    // Gives the drag control its window procedure back.
    ~TKivDragFiles() override;

    classlib::TWinControl* DragControl() const noexcept { return fDragControl; }
    // The previous control gets its window procedure back; the new one's presses are watched.
    void SetDragControl(classlib::TWinControl* Value);
    bool Enabled() const noexcept { return fEnabled; }
    void SetEnabled(bool Value) noexcept { fEnabled = Value; }
    // The files of the drag being started (empty between drags).
    const IItemIdListCollectionPtr& Files() const noexcept { return fFiles; }
    // The mouse-key bit of the button that started the running drag; 0 when none runs.
    DWORD DragButton() const noexcept { return fDragButton; }
    // What the drag source operations answer to OLE.
    IDropSource* DropSource() const noexcept { return fDropSourceObject.Get(); }

    // Asks OnBeginOleDrag for the files and runs the shell's drag loop with their data object.
    void BeginOleDrag(classlib::TMouseButton pButton, TKivDropEffect pKivDragEffect);

    // IDropSource.
    HRESULT QueryContinueDrag(BOOL pEscapePressed, DWORD pKeyState) const noexcept;
    HRESULT GiveFeedback(DWORD pEffect) const noexcept;

    TKivBeginOleDragEvent OnBeginOleDrag;

protected:
    void Notification(classlib::TComponent* AComponent, classlib::TOperation Operation) override;
    virtual void DoBeginOleDrag(classlib::TMouseButton pButton, TKivDropEffect& pEffect);

private:
    class Source;
    void Hook(classlib::TMessage& Message);
    // Whether the user drags after a press at `pScreenPoint`: the mouse leaves the system's drag rectangle
    // at least 200 ms after the press, with the button still held.
    bool DragTest(const POINT& pScreenPoint);

    IItemIdListCollectionPtr fFiles;
    classlib::TWinControl* fDragControl = nullptr;
    DWORD fDragButton = 0;
    bool fEnabled = true;
    classlib::TWndMethod fDefaultWndProc;
    platform::ComPtr<IDataObject> fDraggedDataObject;
    platform::ComPtr<IDropSource> fDropSourceObject;
};

// Shift, Ctrl and Alt as pressed now, and the mouse buttons that an OLE key state names.
classlib::TShiftState DragKeyStateToShiftState(DWORD pKeyState);

} // namespace navora
