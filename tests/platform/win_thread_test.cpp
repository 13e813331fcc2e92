// Threads, events and the critical section.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "platform/testing.h"
#include "platform/win/thread.h"
#include "platform/win/time.h"

namespace plat {
namespace {

TEST(ThreadTest, ThreadIdsAreDistinctAndNeverTheNoneValues) {
    DWORD mine = GetCurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_NE(mine, 0xFFFFFFFFu);
    EXPECT_EQ(GetCurrentThreadId(), mine);
    DWORD reported = 0;
    // Static so the captureless lambda, which must convert to a plain function pointer for
    // CreateThread, can reach it; atomic because the new thread writes it and this thread reads
    // it.
    static std::atomic<DWORD> inside{0};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void*) -> DWORD {
            inside = GetCurrentThreadId();
            return 7;
        },
        nullptr, 0, &reported);
    ASSERT_NE(thread, nullptr);
    // The wait on the thread handle returns only after the thread has ended, so its write to
    // inside is done before the read below.
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(inside.load(), reported);
    EXPECT_NE(reported, mine);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    // The exit code is the lambda's return value, 7 here.
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(CloseHandle(thread));
    // A second close of the same handle fails, and a wait on a closed handle answers WAIT_FAILED
    // instead of blocking.
    EXPECT_FALSE(CloseHandle(thread));
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
}

TEST(ThreadTest, RunningThreadReportsStillActiveAndMayBeClosedWhileRunning) {
    HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* g) -> DWORD {
            WaitForSingleObject(g, INFINITE);
            return 0;
        },
        gate, 0, nullptr);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    // The thread is held on the unset manual-reset gate, so it is still running: its exit code
    // reads STILL_ACTIVE and a 10 ms wait times out.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 10), WAIT_TIMEOUT);
    // Closing the handle of a running thread succeeds and does not end the thread.
    EXPECT_TRUE(CloseHandle(thread));
    // Setting the gate lets the thread return; the sleep gives it time to leave its wait before
    // the gate is closed.
    SetEvent(gate);
    Sleep(20);
    CloseHandle(gate);
}

TEST(ThreadTest, ManualResetEventStaysSetUntilResetAndTimedWaitsTimeOut) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    // Unset, both a zero wait and a 5 ms wait answer WAIT_TIMEOUT.
    EXPECT_EQ(WaitForSingleObject(event, 5), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // A manual-reset event satisfies any number of waits without clearing itself; only ResetEvent
    // clears it.
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
    // Once closed, the handle is refused by both SetEvent and ResetEvent.
    EXPECT_FALSE(SetEvent(event));
    EXPECT_FALSE(ResetEvent(event));
}

TEST(ThreadTest, AutoResetEventWakesOneWaitAndResets) {
    HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // Auto-reset and created set: the first wait takes the signal and the second finds it clear.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(ThreadTest, EventWakesAWaitingThread) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* e) -> DWORD { return WaitForSingleObject(e, 60000) == WAIT_OBJECT_0 ? 1 : 2; },
        event, 0, nullptr);
    // The short sleep lets the thread reach its wait first; a manual-reset event would wake it
    // even if set earlier.
    Sleep(5);
    SetEvent(event);
    ASSERT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 1u);
    CloseHandle(thread);
    CloseHandle(event);
}

TEST(ThreadTest, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
    // Static for the same reason: the captureless thread lambda can reach only statics.
    static CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    // Entered twice by the same thread, so the section is held until both leaves below.
    EnterCriticalSection(&section);
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void*) -> DWORD {
            // While this thread owns the section, the try from another thread must fail, giving
            // exit code 0; 1 would mean it got in.
            if (TryEnterCriticalSection(&section)) {
                LeaveCriticalSection(&section);
                return 1;
            }
            return 0;
        },
        nullptr, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    // Starts at 9 so an exit code never written would not read as 0.
    DWORD code = 9;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(thread);
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    // A bitwise copy names the same lock, as the engine's saved state block relies on.
    CRITICAL_SECTION copy;
    std::memcpy(&copy, &section, sizeof copy);
    // Entering through the copy and leaving through the original balance only if both name one
    // lock.
    EXPECT_TRUE(TryEnterCriticalSection(&copy));
    LeaveCriticalSection(&section);
    DeleteCriticalSection(&section);
    // DeleteCriticalSection sets impl back to null.
    EXPECT_EQ(section.impl, nullptr);
}

TEST(ThreadTest, CountingUnderTheCriticalSectionLosesNothing) {
    static CRITICAL_SECTION section;
    static long counter;
    counter = 0;  // a static outlives a repeated run of this test
    InitializeCriticalSection(&section);
    // Two threads each add 10000 under the lock; any lost update leaves counter below 20000.
    auto work = [](void*) -> DWORD {
        for (int i = 0; i < 10000; ++i) {
            EnterCriticalSection(&section);
            ++counter;
            LeaveCriticalSection(&section);
        }
        return 0;
    };
    HANDLE a = CreateThread(nullptr, 0, work, nullptr, 0, nullptr);
    HANDLE b = CreateThread(nullptr, 0, work, nullptr, 0, nullptr);
    WaitForSingleObject(a, INFINITE);
    WaitForSingleObject(b, INFINITE);
    CloseHandle(a);
    CloseHandle(b);
    EXPECT_EQ(counter, 20000);
    DeleteCriticalSection(&section);
}

TEST(ThreadTest, CriticalSectionUsedBeforeInitialisationStopsWithAMessage) {
    CRITICAL_SECTION never{};
    // Entering a value-initialised section stops the process; EXPECT_DEATH matches the message by
    // substring.
    EXPECT_DEATH(EnterCriticalSection(&never), "before InitializeCriticalSection");
}

}  // namespace
}  // namespace plat
