#pragma once
// The base of the pack's non-visual components, the interfaces through which a shell link couples the
// controls it serves, and the link component itself: one control's folder change, file selection, filter,
// select-all, refresh and go-up reach every other linked control; the link keeps the shared back/forward
// history, lets the application veto navigation and owns the selection list behind the check boxes.

#include <windows.h>

#include "classlib/Classes.h"
#include "navora/Navora.PidlHistory.h"
#include "shell/Kiv.Shell.Types.Collection.h"
#include "shell/Kiv.Shell.Types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace navora {

class TKivShellLink;
class TKivSelectionList;

// How much of its content a linked control reloads.
enum class TRefreshLevel { rfFull, rfSmart, rfCheckboxes };

// A non-visual component of the pack: enabled at creation; Version (from TComponent) names its class and
// the pack's version.
class TKivBaseComponent : public classlib::TComponent {
public:
    explicit TKivBaseComponent(classlib::TComponent* AOwner) : TComponent(AOwner) {}

    // Read and written through these two so that a component can act when it is switched on or off.
    virtual bool Enabled() const { return fEnabled; }
    virtual void SetEnabled(bool pValue) { fEnabled = pValue; }

protected:
    bool fEnabled = true;
};

// Implemented by every control a shell link can couple; operations in the order of their slots.
struct IKivShellControl : public IUnknown {
    // Setting a link registers the control with it (and unregisters it from the link it had).
    virtual void STDMETHODCALLTYPE SetShellLink(TKivShellLink* pShellLink) = 0;
    virtual TKivShellLink* STDMETHODCALLTYPE ShellLink() = 0;
    // Another control moved to this folder: follow it.
    virtual void STDMETHODCALLTYPE LinkPathChanged(IItemIdList* pItemIdList) = 0;
    // Another control selected this file.
    virtual void STDMETHODCALLTYPE LinkFileChanged(IItemIdList* FolderPIDL, IItemIdList* FilePIDL) = 0;
    virtual void STDMETHODCALLTYPE SelectAll() = 0;
    // A null item refreshes everything.
    virtual void STDMETHODCALLTYPE Refresh(TRefreshLevel pRefreshLevel, IItemIdList* pItemIdList) = 0;
    // True when the control could go to the parent folder.
    virtual bool STDMETHODCALLTYPE GoUp() = 0;
};

// A linked control with a name filter (a list applies it to its Filter).
struct IKivSupportsFilter : public IUnknown {
    virtual void STDMETHODCALLTYPE LinkFilterChanged(const std::wstring& Filter) = 0;
};

// A linked control in which several items can be selected.
struct IKivMultiSelectShellControl : public IKivShellControl {
    virtual IItemIdListCollectionPtr STDMETHODCALLTYPE GetSelectedElements() = 0;
};

using TItemIdListEvent = std::function<void(classlib::TObject* Sender, IItemIdList* pItemIdList)>;
using TNavigationPendingEvent = std::function<void(classlib::TObject* Sender, IItemIdList* pFolder, bool& pCancel)>;

// Couples shell controls. The link is also the history of every linked control (IKivShellHistory, answered
// without reference counting: the component's owner decides its lifetime), so back and forward in any of
// them move all of them.
//
// Registered controls are not kept alive by the link: a control unregisters itself when its ShellLink
// changes or when it goes away, and the link clears the ShellLink of those still registered when it is
// destroyed.
class TKivShellLink : public TKivBaseComponent, public IKivShellHistory {
public:
    explicit TKivShellLink(classlib::TComponent* AOwner);
    ~TKivShellLink() override;

    // Appends the control unless it is registered already.
    void RegisterShellControl(IKivShellControl* ShellControl);
    void UnregisterShellControl(IKivShellControl* ShellControl);
    int ShellControlCount() const noexcept { return static_cast<int>(fKivShellControlList.size()); }

    // Whether the application lets the navigation to the folder happen (OnNavigating); the answer for the
    // folder asked about last is reused without asking again.
    bool CanNavigate(classlib::TObject* Sender, IItemIdList* pItemIdList);

    // Forwarded to every registered control but the Sender; a null Sender addresses them all.
    void PathChanged(IKivShellControl* Sender, IItemIdList* PIDL);
    void FileChanged(IKivShellControl* Sender, IItemIdList* FolderPIDL, IItemIdList* FilePIDL);
    void FilterChanged(IKivShellControl* Sender, const std::wstring& Filter);
    void SelectAll(IKivShellControl* Sender);
    void SelectAll() { SelectAll(nullptr); }
    void Refresh(IKivShellControl* Sender, TRefreshLevel pRefreshLevel, IItemIdList* pItemIdList);
    void Refresh(TRefreshLevel pRefreshLevel) { Refresh(nullptr, pRefreshLevel, nullptr); }
    // The first other control that can go up ends it; when none can, the Sender itself goes up.
    bool GoUp(IKivShellControl* Sender);
    bool GoUp() { return GoUp(nullptr); }

    // IKivShellHistory (the history shared by the linked controls).
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    IItemIdListPtr STDMETHODCALLTYPE GetCurrentItemIDList() override;
    int STDMETHODCALLTYPE GetCount() override;
    int STDMETHODCALLTYPE GetPosition() override;
    // A negative position is ignored.
    void STDMETHODCALLTYPE SetPosition(int pPosition) override;
    // Ignored while the link itself moves back or forward.
    void STDMETHODCALLTYPE Add(IItemIdList* pItemIdList) override;
    // The history keeps only the present folder.
    void STDMETHODCALLTYPE Clear() override;
    bool STDMETHODCALLTYPE IsMovePossible(int pDelta) override;
    void STDMETHODCALLTYPE MoveBack(std::uint8_t pSteps) override;
    void STDMETHODCALLTYPE MoveForward(std::uint8_t pSteps) override;

    int Count() { return GetCount(); }
    int Position() { return GetPosition(); }
    // The history's current item.
    IItemIdListPtr CurrentFolderItemIdList() { return GetCurrentItemIDList(); }
    // The absolute item of the last file selection.
    IItemIdList* CurrentFileItemIdList() const noexcept { return fCurrentFileItemIdList.Get(); }

    TKivSelectionList* SelectionList() const noexcept { return fSelectionList; }
    // Frees the list held so far and takes ownership of the new one (null leaves the link without one).
    void SetSelectionList(TKivSelectionList* pValue);
    bool ShowParentFolderItem() const noexcept { return fShowParentFolderItem; }
    void SetShowParentFolderItem(bool pValue) noexcept { fShowParentFolderItem = pValue; }

    TItemIdListEvent OnChange;
    TItemIdListEvent OnSelectionChanged;
    TNavigationPendingEvent OnNavigating;

protected:
    virtual void DoChange(IItemIdList* pItemIdList);
    virtual void DoSelectionChanged(IItemIdList* pItemIdList);
    virtual void DoNavigating(classlib::TObject* Sender, IItemIdList* pFolder, bool& pCancel);

private:
    // Every registered control but the Sender, in registration order (a copy: a control may unregister
    // while it is called).
    std::vector<IKivShellControl*> OthersThan(IKivShellControl* Sender) const;

    std::vector<IKivShellControl*> fKivShellControlList;
    TKivSelectionList* fSelectionList = nullptr;
    bool fShowParentFolderItem = true;
    IItemIdListPtr fCurrentFileItemIdList;
    IItemIdListPtr fCurrentFolderItemIdList;
    IItemIdListPtr fLastCheckedFolder;
    bool fLastAccessCheckResult = false;
    IKivShellHistoryPtr fHistory;
    bool fIsMoving = false;
};

} // namespace navora

__CRT_UUID_DECL(navora::IKivShellControl, 0xC211C2D9, 0x827E, 0x4D46, 0xB0, 0x7B, 0xFE, 0xB3, 0xF4, 0x73, 0xDD, 0x7F)
__CRT_UUID_DECL(navora::IKivSupportsFilter, 0x6F439778, 0x0135, 0x41B4, 0xB9, 0x93, 0x2B, 0xB0, 0x6B, 0x9B, 0x3F, 0x4E)
// {3D0B6F52-8C1E-4A7B-9E64-52C7A1D0F9B3}
__CRT_UUID_DECL(navora::IKivMultiSelectShellControl, 0x3D0B6F52, 0x8C1E, 0x4A7B, 0x9E, 0x64, 0x52, 0xC7, 0xA1, 0xD0,
                0xF9, 0xB3)
