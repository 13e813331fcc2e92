// Clocks: the millisecond clock and its wrap, the counter, sleeping and the local time.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/testing.h"
#include "platform/win/thread.h"
#include "platform/win/time.h"
#include "tests/wait_until.h"

namespace plat {
namespace {

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override { testing::Reset(); }
    void TearDown() override { testing::Reset(); }
};

TEST_F(ClockTest, RealClockIsNotZeroAndMovesForward) {
    DWORD a = timeGetTime();
    EXPECT_NE(a, 0u);
    Sleep(2);
    DWORD b = timeGetTime();
    EXPECT_GE(static_cast<DWORD>(b - a), 2u);
    // The tick count is the same clock: read between two readings of it, it lies between them.
    const DWORD ticks = GetTickCount();
    const DWORD c = timeGetTime();
    EXPECT_LE(static_cast<DWORD>(ticks - b), static_cast<DWORD>(c - b));
}

TEST_F(ClockTest, CounterFrequencyIsNeverZeroAndTheCounterAdvances) {
    LARGE_INTEGER f;
    LARGE_INTEGER a;
    LARGE_INTEGER b;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    EXPECT_GT(f.QuadPart, 0);
    QueryPerformanceCounter(&a);
    Sleep(1);
    QueryPerformanceCounter(&b);
    EXPECT_GT(b.QuadPart, a.QuadPart);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

TEST_F(ClockTest, FakeClockMovesOnlyWhenAdvancedOrSlept) {
    testing::SetFakeClock(1000);
    EXPECT_EQ(timeGetTime(), 1000u);
    EXPECT_EQ(timeGetTime(), 1000u);
    testing::AdvanceFakeClock(16);
    EXPECT_EQ(timeGetTime(), 1016u);
    Sleep(17);
    EXPECT_EQ(timeGetTime(), 1033u);
    LARGE_INTEGER f;
    LARGE_INTEGER c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    EXPECT_EQ(c.QuadPart * 1000 / f.QuadPart, 1033);
    testing::SetSleepAdvancesFakeClock(false);
    Sleep(1);
    EXPECT_EQ(timeGetTime(), 1033u);
}

TEST_F(ClockTest, ClockWrapsWithoutBreakingAWaitThatComparesByDifference) {
    testing::SetFakeClock(0xFFFFFFF0u);
    DWORD start = timeGetTime();
    int sleeps = 0;
    // The wait every pacing loop makes: until n ms have passed, by unsigned difference.
    while (static_cast<DWORD>(timeGetTime() - start) < 40u && sleeps < 1000) {
        Sleep(1);
        ++sleeps;
    }
    EXPECT_EQ(sleeps, 40);
    EXPECT_EQ(timeGetTime(), 0x18u);  // wrapped past 0
}

// Where one thread's sleeps move the fake clock, that thread goes on at once and another
// thread's sleep lasts until the clock has moved on by its time: however long that takes in real
// time, it wakes at the fake moment its sleep ends.
TEST_F(ClockTest, OtherThreadsSleepOnTheFakeClockThatOneThreadMoves) {
    testing::SetFakeClock(1000);
    testing::SetFakeClockSleeperThread(true);
    // Shared with the thread, which a failure may leave asleep and behind.
    auto woke = std::make_shared<std::atomic<DWORD>>(0);
    std::thread other([woke] {
        Sleep(17);
        *woke = timeGetTime();
    });
    EXPECT_TRUE(tessra_test::WaitUntil([] { return testing::FakeClockSleepers() == 1; }));
    Sleep(16);
    EXPECT_EQ(timeGetTime(), 1016u);
    EXPECT_EQ(testing::FakeClockSleepers(), 1);  // a millisecond short: still asleep
    EXPECT_EQ(woke->load(), 0u);
    Sleep(1);
    if (!tessra_test::WaitUntil([woke] { return woke->load() != 0; })) {
        ADD_FAILURE() << "the clock moved past the sleep's end and the thread slept on";
        other.detach();
        return;
    }
    other.join();
    EXPECT_EQ(woke->load(), 1017u);
    EXPECT_EQ(testing::FakeClockSleepers(), 0);
}

// A change of the clocks or of who moves the fake one ends the other threads' sleeps on it: the
// clock they waited on no longer runs as it did.
TEST_F(ClockTest, AChangeOfTheClocksEndsTheSleepsOnTheFakeOne) {
    const std::function<void()> changes[] = {
        [] { testing::UseRealClock(); },
        [] { testing::SetFakeClock(1000); },
        [] { testing::SetFakeClockSleeperThread(false); },
        [] { testing::SetSleepAdvancesFakeClock(false); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        testing::Reset();
        testing::SetFakeClock(1000);
        testing::SetFakeClockSleeperThread(true);
        // Shared with the thread, which a failure leaves asleep and behind.
        auto woke = std::make_shared<std::atomic<bool>>(false);
        std::thread other([woke] {
            Sleep(60000);
            *woke = true;
        });
        ASSERT_TRUE(tessra_test::WaitUntil([] { return testing::FakeClockSleepers() == 1; }));
        changes[i]();
        const bool ended = tessra_test::WaitUntil([woke] { return woke->load(); });
        EXPECT_TRUE(ended) << "change " << i;
        if (ended) {
            other.join();
        } else {
            other.detach();
            return;
        }
    }
}

// The thread that moves the fake clock moves nothing while it waits for another thread, and the
// thread it waits for may be asleep on that clock: that sleep ends there, the clock where it was.
// Held (as a thread the machine has not run yet), the sleeper stays asleep until let go.
TEST_F(ClockTest, AWaitOfTheClockMoverEndsTheSleepOfTheThreadItWaitsFor) {
    testing::SetFakeClock(1000);
    testing::SetFakeClockSleeperThread(true);
    const HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto wokeAt = std::make_shared<std::atomic<DWORD>>(0);
    std::thread other([done, wokeAt] {
        Sleep(60000);
        *wokeAt = timeGetTime();
        SetEvent(done);
    });
    ASSERT_TRUE(tessra_test::WaitUntil([] { return testing::FakeClockSleepers() == 1; }));
    testing::HoldFakeClockSleepers(true);
    EXPECT_EQ(WaitForSingleObject(done, 20), WAIT_TIMEOUT);  // held: it cannot set the event
    testing::HoldFakeClockSleepers(false);
    const DWORD waited = WaitForSingleObject(done, 60000);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the sleeper slept on while the clock's mover waited";
    if (waited != WAIT_OBJECT_0) testing::UseRealClock();  // ends the sleep, so the join returns
    other.join();
    EXPECT_EQ(wokeAt->load(), 1000u);
    EXPECT_EQ(timeGetTime(), 1000u);
    CloseHandle(done);
}

TEST_F(ClockTest, TimerCapsAndPeriods) {
    TIMECAPS caps;
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_EQ(timeBeginPeriod(caps.wPeriodMin), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(caps.wPeriodMin), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    EXPECT_EQ(timeGetDevCaps(nullptr, sizeof caps), TIMERR_NOCANDO);
}

TEST_F(ClockTest, FakeLocalTimeIsGivenBackAndMovesOnWithTheClock) {
    testing::SetFakeClock(5000);
    testing::SetFakeLocalTime(2008, 12, 31, 23, 59, 59);
    SYSTEMTIME t;
    GetLocalTime(&t);
    EXPECT_EQ(t.wYear, 2008);
    EXPECT_EQ(t.wMonth, 12);
    EXPECT_EQ(t.wDay, 31);
    EXPECT_EQ(t.wHour, 23);
    EXPECT_EQ(t.wMinute, 59);
    EXPECT_EQ(t.wSecond, 59);
    EXPECT_EQ(t.wDayOfWeek, 3);  // a Wednesday
    testing::AdvanceFakeClock(1000);
    GetLocalTime(&t);
    EXPECT_EQ(t.wYear, 2009);
    EXPECT_EQ(t.wMonth, 1);
    EXPECT_EQ(t.wDay, 1);
    EXPECT_EQ(t.wSecond, 0);
}

TEST_F(ClockTest, FakeLocalTimeHoldsItsDateWhenTheClockUnderItIsSwitched) {
    // Set on the real clock, then the fake one (even set backwards), then the real one again:
    // the date goes on from where it was, never from a reading of the other clock.
    testing::SetFakeLocalTime(2008, 12, 31, 23, 59, 30);
    testing::SetFakeClock(5000);
    SYSTEMTIME t;
    GetLocalTime(&t);
    EXPECT_EQ(t.wYear, 2008);
    EXPECT_EQ(t.wMonth, 12);
    EXPECT_EQ(t.wDay, 31);
    testing::AdvanceFakeClock(31000);
    SYSTEMTIME before;
    GetLocalTime(&before);
    EXPECT_EQ(before.wYear, 2009);
    EXPECT_EQ(before.wMonth, 1);
    EXPECT_EQ(before.wDay, 1);
    testing::SetFakeClock(0);
    GetLocalTime(&t);
    EXPECT_EQ(t.wDay, before.wDay);
    EXPECT_EQ(t.wSecond, before.wSecond);
    EXPECT_EQ(t.wMilliseconds, before.wMilliseconds);
    testing::UseRealClock();
    GetLocalTime(&t);
    EXPECT_EQ(t.wYear, 2009);
    EXPECT_EQ(t.wMonth, 1);
    EXPECT_EQ(t.wDay, 1);
}

TEST_F(ClockTest, RealLocalTimeHasPlausibleFields) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    EXPECT_GE(t.wYear, 2020);
    EXPECT_GE(t.wMonth, 1);
    EXPECT_LE(t.wMonth, 12);
    EXPECT_GE(t.wDay, 1);
    EXPECT_LE(t.wDay, 31);
    EXPECT_LE(t.wHour, 23);
}

}  // namespace
}  // namespace plat
