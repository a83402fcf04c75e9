/*
 * Tests the owners of Windows handles and the scoped lock. Raw handle values are kept beside the
 * owners, so the tests can ask the system whether a handle was closed at the right moment, after a
 * move, a reset, a detach or the end of a scope. Each kind of owner is also checked against the
 * value that counts as empty for it.
 */
#include "platform/UniqueAny.h"

#include <gtest/gtest.h>

#include <thread>

using namespace platform;

namespace {

// Whether a kernel handle is still open in this process.
bool IsOpen(HANDLE handle)
{
    // The call fails for a closed handle. Windows may give the same value to a new handle, so ask
    // before anything else is opened.
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

} // namespace

TEST(UniqueAny, ClosesOnceWhenItGoes)
{
    HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(raw, nullptr);
    {
        UniqueHandle owner(raw);
        EXPECT_TRUE(owner);
        EXPECT_EQ(owner.Get(), raw);
        // The new owner is declared in the inner scope, so the event closes at its end and not
        // when the test returns.
        UniqueHandle moved = std::move(owner);
        EXPECT_FALSE(owner);
        EXPECT_TRUE(IsOpen(raw));
    }
    EXPECT_FALSE(IsOpen(raw));
}

TEST(UniqueAny, ResetDetachAndPut)
{
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE second = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    UniqueHandle owner(first);
    owner.Reset(first); // the handle already held stays open
    EXPECT_TRUE(IsOpen(first));
    owner.Reset(second);
    EXPECT_FALSE(IsOpen(first));
    HANDLE given = owner.Detach();
    EXPECT_EQ(given, second);
    EXPECT_FALSE(owner);
    EXPECT_TRUE(IsOpen(second));
    // Takes the second event back, so that the move assignment below has something to hand over.
    owner.Reset(given);

    UniqueHandle assigned;
    assigned = std::move(owner);
    EXPECT_TRUE(IsOpen(second));
    // Put closes the handle held so far before it gives out the slot; otherwise the write below
    // would lose it.
    HANDLE* slot = assigned.Put();
    EXPECT_FALSE(IsOpen(second));
    *slot = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_TRUE(assigned);
}

TEST(UniqueAny, EmptyValuesOfEachKind)
{
    // Both values count as empty, since Windows functions report failure with one or the other:
    // CreateFileW with INVALID_HANDLE_VALUE, CreateEventW with null.
    EXPECT_FALSE(UniqueHandle(INVALID_HANDLE_VALUE));
    EXPECT_FALSE(UniqueHandle(nullptr));
    WIN32_FIND_DATAW data;
    UniqueFindHandle none(FindFirstFileW(L"C:\\no such folder\\*", &data));
    EXPECT_FALSE(none);
    UniqueFindHandle found(FindFirstFileW(L"C:\\windows\\*", &data));
    EXPECT_TRUE(found);
    EXPECT_FALSE(UniqueMenu());
    UniqueMenu menu(CreatePopupMenu());
    EXPECT_TRUE(menu);
    EXPECT_TRUE(IsMenu(menu.Get()));
    // Copied before the reset, because the owner forgets the value then.
    HMENU raw = menu.Get();
    menu.Reset();
    EXPECT_FALSE(IsMenu(raw));

    UniqueRegKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.Put()), ERROR_SUCCESS);
    EXPECT_TRUE(key);
    UniqueHGlobal block(GlobalAlloc(GMEM_MOVEABLE, 16));
    {
        // The view needs its own scope: its lock must be gone before the lock count is read below.
        // The size may be rounded up, so it is at least 16.
        GlobalLockView<char> view(block.Get());
        ASSERT_TRUE(view);
        EXPECT_GE(view.Size(), 16u);
    }
    EXPECT_EQ(GlobalFlags(block.Get()) & GMEM_LOCKCOUNT, 0u);
    UniqueBrush brush(CreateSolidBrush(RGB(1, 2, 3)));
    EXPECT_TRUE(brush);
    UniqueModule module(LoadLibraryW(L"shlwapi.dll"));
    EXPECT_TRUE(module);
}

TEST(ScopedLock, HoldsUntilTheScopeOrUnlockEnds)
{
    CriticalSection section;
    // Asks from a second thread because a critical section lets its owning thread enter again, so
    // a try from this thread would succeed even while locked. The join makes the result ready
    // before it is returned.
    auto otherThreadCanEnter = [&] {
        bool entered = false;
        std::thread([&] {
            if (section.TryEnter()) {
                entered = true;
                section.Leave();
            }
        }).join();
        return entered;
    };
    {
        ScopedLock lock = section.Lock();
        EXPECT_FALSE(otherThreadCanEnter());
        // Gives up the section early; the lock object still lives until the end of the scope.
        lock.Unlock();
        EXPECT_TRUE(otherThreadCanEnter());
    }
    {
        ScopedLock lock(section.Native());
        EXPECT_FALSE(otherThreadCanEnter());
    }
    EXPECT_TRUE(otherThreadCanEnter());
}
