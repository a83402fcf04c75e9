#pragma once
// Background work: cancellation tokens, the work-item contract every background job fulfils, the status
// machine of a work item, small ready-made work items and the facade through which callers reach a pool.
// Results reach the user interface through Finished, which by default runs on the main thread.

#include <windows.h>

#include "classlib/MainThread.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <typeinfo>

namespace navora {

// Ordinals 0 to 5; Completed and Canceled are final.
enum class TTaskStatus : std::uint8_t { Created, WaitingToRun, Running, Paused, Completed, Canceled };

// Queue position of a new work item: Highest runs next, Normal after everything queued before it.
enum class TPriority : std::uint8_t { Highest, Normal };

// The platform's thread priorities.
enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

struct IWorkItem;

using TWorkDoneEvent = std::function<void(const platform::ComPtr<IWorkItem>& pWorkItem)>;
// Called with true when the pool was told to terminate its threads.
using TAllWorkItemsFinished = std::function<void(bool pTerminated)>;
using TProc = std::function<void()>;
using TThreadProcedure = classlib::TThreadProcedure;
template <class T>
using TFunc = std::function<T()>;

struct ICancellationIndicator : public IUnknown {
    virtual bool STDMETHODCALLTYPE IsCancellationRequested() = 0;
};

struct ICancellationToken : public ICancellationIndicator {
    virtual void STDMETHODCALLTYPE Cancel() = 0;
};

struct ITerminatable : public IUnknown {
    virtual void STDMETHODCALLTYPE Terminate() = 0;
};

struct IWorkItem : public ITerminatable {
    virtual TWorkDoneEvent STDMETHODCALLTYPE GetOnWorkDone() = 0;
    virtual void STDMETHODCALLTYPE SetOnWorkDone(TWorkDoneEvent pValue) = 0;
    virtual std::intptr_t STDMETHODCALLTYPE GetTag() = 0;
    virtual void STDMETHODCALLTYPE DoWork() = 0;
    virtual void STDMETHODCALLTYPE Finished() = 0;
    virtual void STDMETHODCALLTYPE SetStatus(TTaskStatus pValue) = 0;
    // The implementing class (ClassNameOf gives its plain name).
    virtual const std::type_info& STDMETHODCALLTYPE ClassType() = 0;
    virtual TTaskStatus STDMETHODCALLTYPE GetStatus() = 0;
    virtual void STDMETHODCALLTYPE WaitFor() = 0;
};

struct IPausable : public IUnknown {
    virtual bool STDMETHODCALLTYPE GetPaused() = 0;
    virtual void STDMETHODCALLTYPE SetPaused(bool pValue) = 0;
};

template <class T>
struct IFuture;

template <>
struct IFuture<bool> : public IUnknown {
    virtual bool STDMETHODCALLTYPE GetResult() = 0;
    // Waits up to pTimeoutMs; Running (and the result so far) when the time ran out first.
    virtual TTaskStatus STDMETHODCALLTYPE WaitForResult(std::uint64_t pTimeoutMs, bool& pResult) = 0;
    virtual TTaskStatus STDMETHODCALLTYPE GetStatus() = 0;
};

struct IWorkerThreadPool : public IUnknown {
    virtual void STDMETHODCALLTYPE AddWorkItem(const platform::ComPtr<IWorkItem>& pWorkItem, TPriority pPriority) = 0;
    virtual void STDMETHODCALLTYPE AddWorkItems(std::span<const platform::ComPtr<IWorkItem>> pWorkItems,
                                                TPriority pPriority) = 0;
    // Whether a queued or running item supports the interface.
    virtual bool STDMETHODCALLTYPE ContainsWorkItem(REFGUID pInterfaceID) = 0;
    // Asks every thread and item to stop without waiting.
    virtual void STDMETHODCALLTYPE Dispose() = 0;
};

} // namespace navora

__CRT_UUID_DECL(navora::ICancellationIndicator, 0x5D11F052, 0x46B1, 0x4DC6, 0xA9, 0xE5, 0x5E, 0x62, 0x5A, 0x68, 0x9C, 0xE3)
__CRT_UUID_DECL(navora::ICancellationToken, 0x1CFC2594, 0xFA88, 0x4F17, 0xB7, 0xE0, 0x57, 0x46, 0xB5, 0x30, 0x7A, 0xB9)
__CRT_UUID_DECL(navora::ITerminatable, 0xC2C95E17, 0x2E81, 0x467D, 0xB1, 0x6A, 0x61, 0xDA, 0xB5, 0xE3, 0xCB, 0xE9)
__CRT_UUID_DECL(navora::IWorkItem, 0x1308B4D9, 0xB2C9, 0x40A0, 0x9A, 0x61, 0x6A, 0x9A, 0x69, 0x9F, 0xC9, 0x8E)
__CRT_UUID_DECL(navora::IPausable, 0x1C3004E4, 0x1007, 0x4715, 0xB8, 0x4A, 0xA3, 0x9E, 0xCD, 0xC4, 0x4B, 0xA9)
__CRT_UUID_DECL(navora::IFuture<bool>, 0xD4F6E5CE, 0x5CB9, 0x4BED, 0x83, 0x08, 0x8F, 0x33, 0x3C, 0x5A, 0x63, 0xB1)
__CRT_UUID_DECL(navora::IWorkerThreadPool, 0x10A44FA0, 0x1A3E, 0x4CDB, 0xA1, 0xC2, 0x07, 0x72, 0x5C, 0x8D, 0x69, 0x19)

namespace navora {

// "TAsyncProcedure" for navora::TAsyncProcedure: the class name without namespaces or template arguments'
// decoration, as debug messages show it.
std::wstring ClassNameOf(const std::type_info& pType);

class TCustomCancellationToken : public platform::ComObject<ICancellationToken> {
public:
    TCustomCancellationToken() = default;
    static platform::ComPtr<ICancellationToken> Construct();

    bool STDMETHODCALLTYPE IsCancellationRequested() override;
    void STDMETHODCALLTYPE Cancel() override;

protected:
    void* QueryOther(REFIID riid) override;

private:
    // Written once, false to true.
    std::atomic<bool> fCancellationRequested{false};
};

class TCancellationToken : public TCustomCancellationToken {
public:
    TCancellationToken() = default;
};

// A value embedded as a field (one per component). The token is created on first conversion; Reset cancels
// it and lets the next conversion create a fresh one, so items made with the old token stay cancelled.
class CancellationToken {
public:
    CancellationToken() noexcept = default;
    ~CancellationToken();
    CancellationToken(const CancellationToken&) = delete;
    CancellationToken& operator=(const CancellationToken&) = delete;

    operator platform::ComPtr<ICancellationToken>();
    operator platform::ComPtr<ICancellationIndicator>();
    platform::ComPtr<ICancellationToken> Token();

    // Cancels the current token; nothing when none was created yet.
    void Cancel();
    // Cancels, then drops the token.
    void Reset();

private:
    std::atomic<ICancellationToken*> fCancellationToken{nullptr};
    // Readers take it shared between loading the field and adding their reference; Reset takes it
    // exclusively around the exchange, so it never releases a token a reader is still adding to.
    SRWLOCK fSwapLock = SRWLOCK_INIT;
};

class TBasicWorkItem : public platform::ComObject<ICancellationIndicator, IWorkItem> {
public:
    // Work items come and go by the hundred thousand; their memory is recycled by size (see
    // Kiv.Threading.ItemMemory.cpp) instead of going through the process heap each time.
    static void* operator new(std::size_t pSize);
    static void operator delete(void* pBlock, std::size_t pSize) noexcept;

    explicit TBasicWorkItem(platform::ComPtr<ICancellationIndicator> pCancellationToken = nullptr,
                            TWorkDoneEvent pOnWorkDone = nullptr);

    bool STDMETHODCALLTYPE IsCancellationRequested() override;

    TWorkDoneEvent STDMETHODCALLTYPE GetOnWorkDone() override;
    void STDMETHODCALLTYPE SetOnWorkDone(TWorkDoneEvent pValue) override;
    std::intptr_t STDMETHODCALLTYPE GetTag() override;
    void STDMETHODCALLTYPE DoWork() override = 0;
    void STDMETHODCALLTYPE Finished() override;
    void STDMETHODCALLTYPE SetStatus(TTaskStatus pValue) override;
    const std::type_info& STDMETHODCALLTYPE ClassType() override;
    TTaskStatus STDMETHODCALLTYPE GetStatus() override;
    void STDMETHODCALLTYPE WaitFor() override;
    // Cancels the item; subclasses extend it to drop what they hold for the user interface.
    void STDMETHODCALLTYPE Terminate() override;

protected:
    virtual void DoFinished() {}
    // The queued second half of Finished: runs it on the main thread and drops the queued reference.
    static void FinishOnMainThread(void* pWorkItem);
    // For DoWork bodies: waits while the item is paused, then tells whether it was cancelled.
    bool CheckCanceled();
    void* QueryOther(REFIID riid) override;

    TWorkDoneEvent fOnWorkDone;
    std::intptr_t fTag = 0;
    std::atomic<TTaskStatus> fStatus{TTaskStatus::Created};
    bool fFireOnWorkDoneSynchronized = true;
    platform::ComPtr<ICancellationIndicator> fCancellationToken;
};

// Runs a procedure on a pool thread; the optional work-done procedure runs when it has finished (on the
// main thread).
class TAsyncProcedure : public TBasicWorkItem {
public:
    TAsyncProcedure(TProc pMethod, platform::ComPtr<ICancellationIndicator> pCancellationToken,
                    TProc pOnWorkDone = nullptr);
    // The item with an OnWorkDone event and a tag, not queued.
    static platform::ComPtr<TAsyncProcedure> CreateNoAdd(TProc pMethod,
                                                         platform::ComPtr<ICancellationIndicator> pCancellationToken,
                                                         TWorkDoneEvent pOnWorkDone, std::intptr_t pTag);
    static platform::ComPtr<IWorkItem> CreateAndQueue(TProc pMethod,
                                                      platform::ComPtr<ICancellationIndicator> pCancellationToken = nullptr,
                                                      TProc pOnWorkDone = nullptr);

    void STDMETHODCALLTYPE DoWork() override;

protected:
    void DoFinished() override;

private:
    TProc fProcedure;
    TProc fWorkDone;
};

// A cancellable one-shot timer: after the delay the procedure runs on the pool thread (asynchronous) or is
// queued to the main thread.
class TDelayedProcedure : public TBasicWorkItem {
public:
    TDelayedProcedure(TThreadProcedure pMethod, int pDelay, bool pExecuteAsynchronous,
                      platform::ComPtr<ICancellationIndicator> pCancellationToken);
    static platform::ComPtr<IWorkItem> CreateAndQueue(TThreadProcedure pMethod, int pDelay,
                                                      bool pExecuteAsynchronous,
                                                      platform::ComPtr<ICancellationIndicator> pCancellationToken);
    // No delay, on the pool thread.
    static platform::ComPtr<IWorkItem> CreateAndQueue(TThreadProcedure pMethod,
                                                      platform::ComPtr<ICancellationIndicator> pCancellationToken);

    void STDMETHODCALLTYPE DoWork() override;

protected:
    // One slice of the delay.
    virtual void DelaySleep(DWORD pMilliseconds);

private:
    int fDelay;
    TThreadProcedure fMethod;
    bool fExecuteAsynchronous;
};

template <class T>
class TAnonymousFuture;

// A value computed on a pool thread.
template <class T>
class TFuture : public TBasicWorkItem, public IFuture<T> {
public:
    using TBasicWorkItem::TBasicWorkItem;

    static platform::ComPtr<IFuture<T>> Construct(TFunc<T> pFunction,
                                                  platform::ComPtr<ICancellationIndicator> pCancellationIndicator);
    static platform::ComPtr<IFuture<T>> CreateAndQueue(TFunc<T> pFunction,
                                                       platform::ComPtr<ICancellationIndicator> pCancellationIndicator);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        return TBasicWorkItem::QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return TBasicWorkItem::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return TBasicWorkItem::Release(); }
    TTaskStatus STDMETHODCALLTYPE GetStatus() override { return TBasicWorkItem::GetStatus(); }

    T STDMETHODCALLTYPE GetResult() override
    {
        for (;;) {
            TTaskStatus status = GetStatus();
            if (status == TTaskStatus::Completed || status == TTaskStatus::Canceled)
                return GetStoredResult();
            // On the main thread the queued calls keep running: the function may wait for them.
            classlib::SleepRunningQueuedCalls(1);
        }
    }

    TTaskStatus STDMETHODCALLTYPE WaitForResult(std::uint64_t pTimeoutMs, T& pResult) override
    {
        const std::uint64_t start = GetTickCount64();
        for (;;) {
            TTaskStatus status = GetStatus();
            if (status == TTaskStatus::Completed || status == TTaskStatus::Canceled) {
                pResult = GetStoredResult();
                return status;
            }
            if (GetTickCount64() - start >= pTimeoutMs) {
                pResult = GetStoredResult();
                return TTaskStatus::Running;
            }
            classlib::SleepRunningQueuedCalls(40);
        }
    }

protected:
    virtual T GetStoredResult() { return fResult; }
    void* QueryOther(REFIID riid) override
    {
        if (riid == __uuidof(IFuture<T>))
            return static_cast<IFuture<T>*>(this);
        return TBasicWorkItem::QueryOther(riid);
    }

    T fResult{};
};

template <class T>
class TAnonymousFuture : public TFuture<T> {
public:
    TAnonymousFuture(TFunc<T> pFunction, platform::ComPtr<ICancellationIndicator> pCancellationIndicator)
        : TFuture<T>(std::move(pCancellationIndicator)), fFunction(std::move(pFunction))
    {
    }

    void STDMETHODCALLTYPE DoWork() override { this->fResult = fFunction(); }

private:
    TFunc<T> fFunction;
};

// Processor count × 3 + 2 (TCustomThreadPool::DefaultMaxRunningThreads).
int DefaultWorkerPoolMaxRunningThreads();

struct TWorkerPoolConfig {
    int MaxCpuUsage = 80;
    int MaxRunningThreads = DefaultWorkerPoolMaxRunningThreads();
    int MinRunningThreads = 1;
    TThreadPriority ThreadPriority = TThreadPriority::tpNormal;
    TAllWorkItemsFinished OnAllWorkItemsFinished;

    // The defaults: 80 % CPU, DefaultMaxRunningThreads, at least one thread, normal priority.
    static TWorkerPoolConfig Create();
};

// Where callers obtain pools; never instantiated.
class TWorkerPool {
public:
    TWorkerPool() = delete;
    // The process-wide pool, created on first use.
    static platform::ComPtr<IWorkerThreadPool> GlobalInstance();
    // A new pool that lives as long as references to it exist.
    static platform::ComPtr<IWorkerThreadPool> CreateInstance(const TWorkerPoolConfig& pWorkerPoolConfig);
    static platform::ComPtr<IWorkerThreadPool> CreateInstance(TAllWorkItemsFinished pAllWorkItemsFinished);
};

template <class T>
platform::ComPtr<IFuture<T>> TFuture<T>::Construct(TFunc<T> pFunction,
                                                   platform::ComPtr<ICancellationIndicator> pCancellationIndicator)
{
    return platform::ComPtr<IFuture<T>>::Adopt(
        new TAnonymousFuture<T>(std::move(pFunction), std::move(pCancellationIndicator)));
}

template <class T>
platform::ComPtr<IFuture<T>> TFuture<T>::CreateAndQueue(TFunc<T> pFunction,
                                                        platform::ComPtr<ICancellationIndicator> pCancellationIndicator)
{
    auto* future = new TAnonymousFuture<T>(std::move(pFunction), std::move(pCancellationIndicator));
    auto result = platform::ComPtr<IFuture<T>>::Adopt(future);
    TWorkerPool::GlobalInstance()->AddWorkItem(platform::ComPtr<IWorkItem>(future), TPriority::Normal);
    return result;
}

} // namespace navora

