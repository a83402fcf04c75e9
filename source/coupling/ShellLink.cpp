// TKivShellLink: forwarding between the linked controls, the navigation veto and the shared history.
#include "coupling/ShellLink.h"

#include "coupling/KivSelectionList.h"

#include <algorithm>

namespace navora {

namespace {

// Switches the link off while it forwards, so that a control reacting to the forwarded call and calling
// back into the link is ignored; the previous value comes back also when a control raises.
class DisabledWhileForwarding {
public:
    explicit DisabledWhileForwarding(TKivBaseComponent& pLink) : fLink(pLink), fWasEnabled(pLink.Enabled())
    {
        fLink.SetEnabled(false);
    }
    ~DisabledWhileForwarding() { fLink.SetEnabled(fWasEnabled); }
    DisabledWhileForwarding(const DisabledWhileForwarding&) = delete;
    DisabledWhileForwarding& operator=(const DisabledWhileForwarding&) = delete;

private:
    TKivBaseComponent& fLink;
    bool fWasEnabled;
};

class MovingFlag {
public:
    explicit MovingFlag(bool& pFlag) : fFlag(pFlag) { fFlag = true; }
    ~MovingFlag() { fFlag = false; }
    MovingFlag(const MovingFlag&) = delete;
    MovingFlag& operator=(const MovingFlag&) = delete;

private:
    bool& fFlag;
};

} // namespace

TKivShellLink::TKivShellLink(classlib::TComponent* AOwner)
    : TKivBaseComponent(AOwner), fSelectionList(new TKivSelectionList(this)), fHistory(TPidlHistory::Create())
{
}

TKivShellLink::~TKivShellLink()
{
    // Last registered first; each control unregisters itself when its link is cleared.
    const std::vector<IKivShellControl*> controls = fKivShellControlList;
    for (auto it = controls.rbegin(); it != controls.rend(); ++it)
        if (std::find(fKivShellControlList.begin(), fKivShellControlList.end(), *it) != fKivShellControlList.end()) {
            (*it)->SetShellLink(nullptr);
            UnregisterShellControl(*it);
        }
    fKivShellControlList.clear();
    TKivSelectionList* list = fSelectionList;
    fSelectionList = nullptr;
    classlib::Free(list);
}

void TKivShellLink::RegisterShellControl(IKivShellControl* ShellControl)
{
    if (ShellControl &&
        std::find(fKivShellControlList.begin(), fKivShellControlList.end(), ShellControl) == fKivShellControlList.end())
        fKivShellControlList.push_back(ShellControl);
}

void TKivShellLink::UnregisterShellControl(IKivShellControl* ShellControl)
{
    std::erase(fKivShellControlList, ShellControl);
}

std::vector<IKivShellControl*> TKivShellLink::OthersThan(IKivShellControl* Sender) const
{
    std::vector<IKivShellControl*> others;
    others.reserve(fKivShellControlList.size());
    for (IKivShellControl* control : fKivShellControlList)
        if (control != Sender)
            others.push_back(control);
    return others;
}

bool TKivShellLink::CanNavigate(classlib::TObject* Sender, IItemIdList* pItemIdList)
{
    if (!OnNavigating)
        return true;
    if (fLastCheckedFolder && pItemIdList && fLastCheckedFolder->Equals(pItemIdList, TItemIdListComparison::ilcDisplay))
        return fLastAccessCheckResult;
    bool cancel = false;
    DoNavigating(Sender, pItemIdList, cancel);
    fLastCheckedFolder = IItemIdListPtr(pItemIdList);
    fLastAccessCheckResult = !cancel;
    return fLastAccessCheckResult;
}

void TKivShellLink::PathChanged(IKivShellControl* Sender, IItemIdList* PIDL)
{
    if (!Enabled() || !CanNavigate(dynamic_cast<classlib::TObject*>(Sender), PIDL))
        return;
    {
        DisabledWhileForwarding disabled(*this);
        const bool differs = PIDL && (!fCurrentFolderItemIdList ||
                                      !fCurrentFolderItemIdList->Equals(PIDL, TItemIdListComparison::ilcExact));
        if (differs) {
            fCurrentFolderItemIdList = IItemIdListPtr(PIDL);
            if (!fIsMoving)
                Add(PIDL);
            for (IKivShellControl* control : OthersThan(Sender))
                control->LinkPathChanged(PIDL);
        }
    }
    DoChange(fCurrentFolderItemIdList.Get());
}

void TKivShellLink::FileChanged(IKivShellControl* Sender, IItemIdList* FolderPIDL, IItemIdList* FilePIDL)
{
    if (!Enabled())
        return;
    IItemIdListPtr absolute = FolderPIDL && FilePIDL ? FolderPIDL->Concat(FilePIDL) : IItemIdListPtr();
    DisabledWhileForwarding disabled(*this);
    const bool same = absolute ? fCurrentFileItemIdList &&
                                     fCurrentFileItemIdList->Equals(absolute.Get(), TItemIdListComparison::ilcDisplay)
                               : !fCurrentFileItemIdList;
    if (same)
        return;
    fCurrentFileItemIdList = absolute;
    for (IKivShellControl* control : OthersThan(Sender))
        control->LinkFileChanged(FolderPIDL, FilePIDL);
    DoSelectionChanged(fCurrentFileItemIdList.Get());
}

void TKivShellLink::FilterChanged(IKivShellControl* Sender, const std::wstring& Filter)
{
    DisabledWhileForwarding disabled(*this);
    for (IKivShellControl* control : OthersThan(Sender)) {
        platform::ComPtr<IKivSupportsFilter> filtered;
        if (SUCCEEDED(
                control->QueryInterface(__uuidof(IKivSupportsFilter), reinterpret_cast<void**>(filtered.Put()))) &&
            filtered)
            filtered->LinkFilterChanged(Filter);
    }
}

void TKivShellLink::SelectAll(IKivShellControl* Sender)
{
    if (!Enabled())
        return;
    for (IKivShellControl* control : OthersThan(Sender))
        control->SelectAll();
}

void TKivShellLink::Refresh(IKivShellControl* Sender, TRefreshLevel pRefreshLevel, IItemIdList* pItemIdList)
{
    if (!Enabled())
        return;
    for (IKivShellControl* control : OthersThan(Sender))
        control->Refresh(pRefreshLevel, pItemIdList);
}

bool TKivShellLink::GoUp(IKivShellControl* Sender)
{
    if (!Enabled())
        return false;
    for (IKivShellControl* control : OthersThan(Sender))
        if (control->GoUp())
            return true;
    return Sender && Sender->GoUp();
}

HRESULT STDMETHODCALLTYPE TKivShellLink::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IKivShellHistory)) {
        *ppv = static_cast<IKivShellHistory*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

IItemIdListPtr STDMETHODCALLTYPE TKivShellLink::GetCurrentItemIDList()
{
    return fHistory->GetCurrentItemIDList();
}

int STDMETHODCALLTYPE TKivShellLink::GetCount()
{
    return fHistory->GetCount();
}

int STDMETHODCALLTYPE TKivShellLink::GetPosition()
{
    return fHistory->GetPosition();
}

void STDMETHODCALLTYPE TKivShellLink::SetPosition(int pPosition)
{
    if (pPosition >= 0)
        fHistory->SetPosition(pPosition);
}

void STDMETHODCALLTYPE TKivShellLink::Add(IItemIdList* pItemIdList)
{
    if (!fIsMoving)
        fHistory->Add(pItemIdList);
}

void STDMETHODCALLTYPE TKivShellLink::Clear()
{
    IItemIdListPtr current = fHistory->GetCurrentItemIDList();
    fHistory->Clear();
    if (current)
        fHistory->Add(current.Get());
}

bool STDMETHODCALLTYPE TKivShellLink::IsMovePossible(int pDelta)
{
    if (pDelta < 0 && fHistory->GetPosition() <= 0)
        return false;
    return fHistory->IsMovePossible(pDelta);
}

void STDMETHODCALLTYPE TKivShellLink::MoveBack(std::uint8_t pSteps)
{
    if (!IsMovePossible(-1))
        return;
    MovingFlag moving(fIsMoving);
    fHistory->MoveBack(pSteps);
    PathChanged(nullptr, fHistory->GetCurrentItemIDList().Get());
}

void STDMETHODCALLTYPE TKivShellLink::MoveForward(std::uint8_t pSteps)
{
    if (!IsMovePossible(+1))
        return;
    MovingFlag moving(fIsMoving);
    fHistory->MoveForward(pSteps);
    PathChanged(nullptr, fHistory->GetCurrentItemIDList().Get());
}

void TKivShellLink::SetSelectionList(TKivSelectionList* pValue)
{
    if (pValue == fSelectionList)
        return;
    TKivSelectionList* old = fSelectionList;
    fSelectionList = pValue;
    classlib::Free(old);
    if (fSelectionList) {
        // The link frees it: no other owner may free it as well.
        if (classlib::TComponent* owner = fSelectionList->Owner(); owner && owner != this)
            owner->RemoveComponent(fSelectionList);
        if (!fSelectionList->Owner())
            InsertComponent(fSelectionList);
        fSelectionList->TakeOwnership(this);
    }
}

void TKivShellLink::DoChange(IItemIdList* pItemIdList)
{
    if (OnChange)
        OnChange(this, pItemIdList);
}

void TKivShellLink::DoSelectionChanged(IItemIdList* pItemIdList)
{
    if (OnSelectionChanged)
        OnSelectionChanged(this, pItemIdList);
}

void TKivShellLink::DoNavigating(classlib::TObject* Sender, IItemIdList* pFolder, bool& pCancel)
{
    if (OnNavigating)
        OnNavigating(Sender, pFolder, pCancel);
}

} // namespace navora
