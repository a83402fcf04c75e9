#pragma once
// The back/forward history of visited items: the items in visiting order and the position of the current one.

#include "platform/ComObject.h"
#include "shell/Kiv.Shell.Types.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace navora {

// A navigation history as controls and shell links share it.
struct IKivShellHistory : public IUnknown {
    // The current entry; null while the position is negative (an empty or cleared history) or out of range.
    virtual IItemIdListPtr STDMETHODCALLTYPE GetCurrentItemIDList() = 0;
    virtual int STDMETHODCALLTYPE GetCount() = 0;
    // The index of the current entry; -1 for an empty history.
    virtual int STDMETHODCALLTYPE GetPosition() = 0;
    // Stores the value as it is (unchecked).
    virtual void STDMETHODCALLTYPE SetPosition(int pPosition) = 0;
    virtual void STDMETHODCALLTYPE Add(IItemIdList* pItemIdList) = 0;
    virtual void STDMETHODCALLTYPE Clear() = 0;
    virtual bool STDMETHODCALLTYPE IsMovePossible(int pDelta) = 0;
    virtual void STDMETHODCALLTYPE MoveBack(std::uint8_t pSteps) = 0;
    virtual void STDMETHODCALLTYPE MoveForward(std::uint8_t pSteps) = 0;
};
using IKivShellHistoryPtr = platform::ComPtr<IKivShellHistory>;

class TPidlHistory : public platform::ComObject<IKivShellHistory> {
public:
    TPidlHistory() = default;
    static IKivShellHistoryPtr Create();

    // IKivShellHistory
    IItemIdListPtr STDMETHODCALLTYPE GetCurrentItemIDList() override;
    int STDMETHODCALLTYPE GetCount() override;
    int STDMETHODCALLTYPE GetPosition() override;
    void STDMETHODCALLTYPE SetPosition(int pPosition) override;
    // Nil and invalid items are ignored. An item equal (as displayed) to the current entry replaces it; a
    // different one drops the current entry when that can no longer be reloaded. Entries after the position
    // are dropped, and the item is appended and becomes current.
    void STDMETHODCALLTYPE Add(IItemIdList* pItemIdList) override;
    void STDMETHODCALLTYPE Clear() override;
    // Positive: at least pDelta entries follow the current one; zero or negative: at least |pDelta| precede
    // it. Asserts that a non-negative stored position goes with a non-empty history.
    bool STDMETHODCALLTYPE IsMovePossible(int pDelta) override;
    // One step at a time, stopping at the first or last entry.
    void STDMETHODCALLTYPE MoveBack(std::uint8_t pSteps) override;
    void STDMETHODCALLTYPE MoveForward(std::uint8_t pSteps) override;

    int Count() { return GetCount(); }
    int Position() { return GetPosition(); }
    // The entry at `Index`; an index out of range raises classlib::EArgumentOutOfRangeException.
    IItemIdListPtr Items(int Index);
    // The entry's display name in the form dnfPreferPhysical.
    std::wstring GetPaths(int Index);

protected:
    ~TPidlHistory() override = default;

private:
    IItemIdListPtr ItemAt(int Index);
    // Drops the current entry; the one before it becomes current.
    void DeleteCurrent();

    std::recursive_mutex fLock;
    std::vector<IItemIdListPtr> fItems;
    int fPosition = -1;
};

} // namespace navora

// {6B1F3C5E-2A47-4D8B-9C21-7E3D5A9F0B14}
__CRT_UUID_DECL(navora::IKivShellHistory, 0x6B1F3C5E, 0x2A47, 0x4D8B, 0x9C, 0x21, 0x7E, 0x3D, 0x5A, 0x9F, 0x0B, 0x14)
