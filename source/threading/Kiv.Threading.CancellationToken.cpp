#include "threading/Kiv.Threading.h"

#include <utility>

namespace navora {

namespace {

struct SharedLock {
    explicit SharedLock(SRWLOCK& lock) : fLock(lock) { AcquireSRWLockShared(&fLock); }
    ~SharedLock() { ReleaseSRWLockShared(&fLock); }
    SRWLOCK& fLock;
};

} // namespace

platform::ComPtr<ICancellationToken> TCustomCancellationToken::Construct()
{
    return platform::MakeCom<TCustomCancellationToken, ICancellationToken>();
}

bool TCustomCancellationToken::IsCancellationRequested()
{
    return fCancellationRequested.load();
}

void TCustomCancellationToken::Cancel()
{
    fCancellationRequested.store(true);
}

void* TCustomCancellationToken::QueryOther(REFIID riid)
{
    if (riid == __uuidof(ICancellationIndicator))
        return static_cast<ICancellationIndicator*>(this);
    return nullptr;
}

CancellationToken::~CancellationToken()
{
    platform::ComPtr<ICancellationToken>::Adopt(fCancellationToken.exchange(nullptr));
}

platform::ComPtr<ICancellationToken> CancellationToken::Token()
{
    SharedLock lock(fSwapLock);
    ICancellationToken* current = fCancellationToken.load();
    while (!current) {
        // Lazy creation without a lock between converters: the winner of the exchange installs its token
        // (the field owns that reference), the loser drops its own and takes the winner's.
        ICancellationToken* created = new TCancellationToken();
        ICancellationToken* expected = nullptr;
        if (fCancellationToken.compare_exchange_strong(expected, created))
            current = created;
        else {
            platform::ComPtr<ICancellationToken>::Adopt(created); // dropped: the winner's token stays
            current = expected;
        }
    }
    return platform::ComPtr<ICancellationToken>(current);
}

CancellationToken::operator platform::ComPtr<ICancellationToken>()
{
    return Token();
}

CancellationToken::operator platform::ComPtr<ICancellationIndicator>()
{
    return platform::ComPtr<ICancellationIndicator>(Token());
}

void CancellationToken::Cancel()
{
    SharedLock lock(fSwapLock);
    if (ICancellationToken* current = fCancellationToken.load())
        current->Cancel();
}

void CancellationToken::Reset()
{
    Cancel();
    AcquireSRWLockExclusive(&fSwapLock);
    ICancellationToken* old = fCancellationToken.exchange(nullptr);
    ReleaseSRWLockExclusive(&fSwapLock);
    try {
        platform::ComPtr<ICancellationToken>::Adopt(old);
    } catch (...) {
        // A failure while dropping the old generation must not stop the new one.
    }
}

} // namespace navora
