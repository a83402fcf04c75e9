#include "threading/Kiv.Threading.h"

#include "classlib/ExceptionHandler.h"
#include "classlib/MainThread.h"

#include <cstdlib>
#include <memory>
#include <string>

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

namespace navora {

std::wstring ClassNameOf(const std::type_info& pType)
{
    std::string name = pType.name();
#if defined(__GNUC__)
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                     std::free);
    if (status == 0 && demangled)
        name = demangled.get();
#else
    for (const char* prefix : {"class ", "struct "})
        if (name.rfind(prefix, 0) == 0)
            name.erase(0, std::string(prefix).size());
#endif
    // Drop namespaces before the class name (not inside template arguments).
    size_t templateStart = name.find('<');
    size_t scope = name.rfind("::", templateStart);
    if (scope != std::string::npos)
        name.erase(0, scope + 2);
    return std::wstring(name.begin(), name.end());
}

TBasicWorkItem::TBasicWorkItem(platform::ComPtr<ICancellationIndicator> pCancellationToken,
                               TWorkDoneEvent pOnWorkDone)
    : fOnWorkDone(std::move(pOnWorkDone)), fCancellationToken(std::move(pCancellationToken))
{
}

bool TBasicWorkItem::IsCancellationRequested()
{
    return fStatus.load() == TTaskStatus::Canceled ||
           (fCancellationToken && fCancellationToken->IsCancellationRequested());
}

TWorkDoneEvent TBasicWorkItem::GetOnWorkDone()
{
    return fOnWorkDone;
}

void TBasicWorkItem::SetOnWorkDone(TWorkDoneEvent pValue)
{
    fOnWorkDone = std::move(pValue);
}

std::intptr_t TBasicWorkItem::GetTag()
{
    return fTag;
}

TTaskStatus TBasicWorkItem::GetStatus()
{
    if (fCancellationToken && fCancellationToken->IsCancellationRequested())
        SetStatus(TTaskStatus::Canceled);
    return fStatus.load();
}

void TBasicWorkItem::SetStatus(TTaskStatus pValue)
{
    if (pValue == TTaskStatus::Canceled) {
        if (fStatus.load() != TTaskStatus::Canceled)
            Terminate();
        fStatus.store(TTaskStatus::Canceled);
        return;
    }
    // Canceled is final: a worker's or a pause's late write never revives a cancelled item.
    TTaskStatus current = fStatus.load();
    while (current != TTaskStatus::Canceled && !fStatus.compare_exchange_weak(current, pValue)) {
    }
}

void TBasicWorkItem::Terminate()
{
    fStatus.store(TTaskStatus::Canceled);
}

const std::type_info& TBasicWorkItem::ClassType()
{
    return typeid(*this);
}

void TBasicWorkItem::WaitFor()
{
    for (;;) {
        TTaskStatus status = GetStatus();
        if (status == TTaskStatus::Completed || status == TTaskStatus::Canceled)
            return;
        // On the main thread the queued calls keep running: DoWork may wait for them (Synchronize).
        classlib::SleepRunningQueuedCalls(1);
    }
}

bool TBasicWorkItem::CheckCanceled()
{
    while (GetStatus() == TTaskStatus::Paused)
        classlib::SleepRunningQueuedCalls(100);
    return GetStatus() == TTaskStatus::Canceled;
}

void TBasicWorkItem::Finished()
{
    if (GetStatus() == TTaskStatus::Canceled)
        return;
    if (fFireOnWorkDoneSynchronized && !classlib::IsMainThread()) {
        // Asynchronous: the main thread may itself be waiting for the pool. The status is checked again
        // when the call runs, so an item cancelled in between never notifies.
        // Completions travel in batches that keep their order among all queued calls; the reference
        // taken here is dropped by FinishOnMainThread.
        IWorkItem* self = static_cast<IWorkItem*>(this);
        self->AddRef();
        classlib::QueueBatched(&TBasicWorkItem::FinishOnMainThread, self);
        return;
    }
    DoFinished();
    if (TWorkDoneEvent onWorkDone = GetOnWorkDone())
        onWorkDone(platform::ComPtr<IWorkItem>(static_cast<IWorkItem*>(this)));
}

void TBasicWorkItem::FinishOnMainThread(void* pWorkItem)
{
    const auto item = platform::ComPtr<IWorkItem>::Adopt(static_cast<IWorkItem*>(pWorkItem));
    try {
        item->Finished();
    } catch (...) {
        classlib::HandleException(std::current_exception());
    }
}

void* TBasicWorkItem::QueryOther(REFIID riid)
{
    if (riid == __uuidof(ITerminatable))
        return static_cast<ITerminatable*>(static_cast<IWorkItem*>(this));
    return nullptr;
}

} // namespace navora
