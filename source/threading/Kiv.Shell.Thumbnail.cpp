// Thumbnails through the shell's image factory, the application's provider hook and the thumbnail pool.
#include "threading/Kiv.Shell.Thumbnail.h"

#include "classlib/Exceptions.h"
#include "classlib/MainThread.h"
#include "platform/UniqueAny.h"
#include "shell/NavoraErrors.h"
#include "threading/ThreadPool.h"

#include <thumbcache.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace navora {

namespace {

constexpr SIIGBF kThumbnailOnly = SIIGBF_THUMBNAILONLY; // 0x8
constexpr SIIGBF kCachedThumbnail = static_cast<SIIGBF>(SIIGBF_THUMBNAILONLY | SIIGBF_INCACHEONLY); // 0x18
constexpr SIIGBF kIconOnly = SIIGBF_ICONONLY; // 0x4
constexpr int kPendingRetries = 5;
constexpr DWORD kPendingRetryMs = 500;
constexpr double kSizeTolerance = 1.01;

std::mutex gProviderLock;
TOnThumbnailUnavailable gProvider;

bool IsCancelled(ICancellationIndicator* pToken)
{
    return pToken && pToken->IsCancellationRequested();
}

std::unique_ptr<classlib::TBitmap> Ask(IShellItemImageFactory* pFactory, SIZE pSize, SIIGBF pFlags, HRESULT& pResult)
{
    HBITMAP bitmap = nullptr;
    pResult = pFactory->GetImage(pSize, pFlags, &bitmap);
    if (FAILED(pResult)) {
        platform::UniqueBitmap discarded(bitmap); // a failing factory may still have made one
        return nullptr;
    }
    return BitmapFromFactoryAnswer(bitmap);
}

std::unique_ptr<classlib::TBitmap> Ask(IShellItemImageFactory* pFactory, SIZE pSize, SIIGBF pFlags)
{
    HRESULT ignored = S_OK;
    return Ask(pFactory, pSize, pFlags, ignored);
}

} // namespace

std::unique_ptr<classlib::TBitmap> BitmapFromFactoryAnswer(HBITMAP pBitmap)
{
    if (!pBitmap)
        return nullptr;
    auto bitmap = std::make_unique<classlib::TBitmap>();
    try {
        bitmap->SetHandle(pBitmap);
    } catch (...) {
        DeleteObject(pBitmap);
        return nullptr;
    }
    // The factory's 32-bit answers carry premultiplied alpha.
    if (bitmap->PixelFormat() == classlib::pf32bit)
        bitmap->SetAlphaFormat(classlib::afPremultiplied);
    return bitmap;
}

std::unique_ptr<classlib::TBitmap> TKivThumbnailExtractor::GetThumbnailFromImageFactory(
    IShellItemImageFactory* pFactory, const std::wstring& pPath, const TThumbnailOptions& pOptions,
    ICancellationIndicator* pCancellationToken)
{
    if (!pFactory)
        return nullptr;
    const SIZE size = pOptions.Size;
    std::unique_ptr<classlib::TBitmap> bitmap;
    SIIGBF flags = kThumbnailOnly;
    if (pOptions.CachedOnly) {
        bitmap = Ask(pFactory, size, kCachedThumbnail);
        // A cached copy much smaller than asked for would show as a stamp in the middle of its cell.
        if (bitmap && size.cx > bitmap->Width() * kSizeTolerance && size.cy > bitmap->Height() * kSizeTolerance)
            bitmap.reset();
        flags = kCachedThumbnail;
    } else {
        HRESULT result = S_OK;
        bitmap = Ask(pFactory, size, kThumbnailOnly, result);
        for (int retry = 0; result == WTS_E_EXTRACTIONPENDING && retry < kPendingRetries; ++retry) {
            if (IsCancelled(pCancellationToken))
                break;
            Sleep(kPendingRetryMs);
            if (IsCancelled(pCancellationToken))
                break;
            bitmap = Ask(pFactory, size, kThumbnailOnly, result);
        }
        if (IsCancelled(pCancellationToken))
            return nullptr;
        if (FAILED(result)) {
            if (result == E_OUTOFMEMORY)
                RaiseHResultCode(result);
            flags = kThumbnailOnly;
        } else {
            // The cached copy is the one the shell keeps up to date.
            if (auto cached = Ask(pFactory, size, kCachedThumbnail))
                bitmap = std::move(cached);
            flags = kCachedThumbnail;
        }
    }
    if (!bitmap) {
        bitmap = AskProvider(pPath, size);
        if (!bitmap && (pOptions.IconInstead || pOptions.CachedOnly)) {
            const LONG side = std::min(size.cx, size.cy);
            bitmap = Ask(pFactory, SIZE{side, side}, kIconOnly);
            if (!bitmap)
                return nullptr;
            flags = kIconOnly;
        }
    }
    if (bitmap && (bitmap->Height() > size.cy * kSizeTolerance || bitmap->Width() > size.cx * kSizeTolerance)) {
        const float factor = std::min(static_cast<float>(size.cy) / static_cast<float>(bitmap->Height()),
                                      static_cast<float>(size.cx) / static_cast<float>(bitmap->Width()));
        const SIZE fitting{std::lround(bitmap->Width() * factor), std::lround(bitmap->Height() * factor)};
        if (auto again = Ask(pFactory, fitting, flags))
            bitmap = std::move(again);
    }
    return bitmap;
}

std::unique_ptr<classlib::TBitmap> TKivThumbnailExtractor::AskProvider(const std::wstring& pPath, SIZE pSize)
{
    TOnThumbnailUnavailable provider;
    {
        std::lock_guard lock(gProviderLock);
        provider = gProvider;
    }
    if (!provider)
        return nullptr;
    classlib::TBitmap* bitmap = nullptr;
    provider(pPath, pSize.cx, pSize.cy, bitmap);
    return std::unique_ptr<classlib::TBitmap>(bitmap);
}

void TKivThumbnailExtractor::SetThumbnailProvider(TOnThumbnailUnavailable pProvider)
{
    std::lock_guard lock(gProviderLock);
    gProvider = std::move(pProvider);
}

// ----- The thumbnail pool

namespace {

std::mutex gThumbnailPoolLock;
platform::ComPtr<IWorkerThreadPool> gThumbnailPool;
TWorkerThreadPoolRefCounted* gThumbnailPoolObject = nullptr;
bool gThumbnailPoolFinalized = false;

void FinalizeThumbnailPool()
{
    platform::ComPtr<IWorkerThreadPool> pool;
    TWorkerThreadPoolRefCounted* object = nullptr;
    {
        std::lock_guard lock(gThumbnailPoolLock);
        gThumbnailPoolFinalized = true;
        pool = std::move(gThumbnailPool);
        object = std::exchange(gThumbnailPoolObject, nullptr);
    }
    if (!pool)
        return;
    if (IsInsideLibrary()) {
        object->SetMaxTimeUntilHardTerminate(40);
        classlib::SleepRunningQueuedCalls(200);
    }
}

} // namespace

platform::ComPtr<IWorkerThreadPool> TThumbnailThreadPool::Instance()
{
    std::lock_guard lock(gThumbnailPoolLock);
    if (!gThumbnailPool) {
        if (gThumbnailPoolFinalized)
            throw classlib::EInvalidOpException(L"New workitems cannot be added to a threadpool that is destroying.");
        // The global pool first, so that its finaliser (registered on its creation) runs after this one.
        TWorkerThreadPool::Instance();
        TWorkerPoolConfig config = TWorkerPoolConfig::Create();
        config.MaxRunningThreads = 2;
        gThumbnailPoolObject = new TWorkerThreadPoolRefCounted(config);
        gThumbnailPool = platform::ComPtr<IWorkerThreadPool>(static_cast<IWorkerThreadPool*>(gThumbnailPoolObject));
        std::atexit(&FinalizeThumbnailPool);
    }
    return gThumbnailPool;
}

} // namespace navora
