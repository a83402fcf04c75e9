#pragma once
// The base of the pack's non-visual components, and the interface through which a shell link couples the
// controls it serves. The link component itself builds on these declarations.

#include <windows.h>

#include "classlib/Classes.h"
#include "shell/Kiv.Shell.Types.h"

namespace navora {

class TKivShellLink;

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

} // namespace navora

__CRT_UUID_DECL(navora::IKivShellControl, 0xC211C2D9, 0x827E, 0x4D46, 0xB0, 0x7B, 0xFE, 0xB3, 0xF4, 0x73, 0xDD, 0x7F)
