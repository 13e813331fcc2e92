// Threads, events and critical sections on the C++ standard library and POSIX.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/win/internal.h"
#include "platform/win/thread.h"

namespace plat {
namespace {

// Thread ids skip 0 and 0xFFFFFFFF, which the callers use as "none".
std::atomic<DWORD> g_nextThreadId{0x100};
// 0 until the thread gets an id: RunThread gives it to threads this layer starts,
// GetCurrentThreadId lazily to any other, such as the main thread.
thread_local DWORD t_threadId = 0;

// Drops the thread's queue when the thread ends.
struct QueueRelease {
    // The id whose queue the destructor drops at thread exit; 0 means nothing to drop, which
    // RunThread sets after removing the queue itself so it is not removed twice.
    DWORD id = 0;
    ~QueueRelease() {
        if (id != 0) detail::RemoveQueue(id);
    }
};
thread_local QueueRelease t_queueRelease;

// Draws from the shared counter; once it wraps, a draw landing on 0 or 0xFFFFFFFF is thrown away
// and the next one taken.
DWORD NewThreadId() {
    for (;;) {
        DWORD id = g_nextThreadId.fetch_add(1);
        if (id != 0 && id != 0xFFFFFFFFu) return id;
    }
}

// A kernel object: an event or a thread's end, both waited on the same way.
struct Object {
    // Both kinds share one wait path: a thread's object becomes signalled when its routine returns
    // and stays so, since threads are manual-reset.
    enum class Kind { Event, Thread } kind;
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
    bool manualReset = true;
    // Threads only.
    DWORD exitCode = STILL_ACTIVE;
    DWORD threadId = 0;
    std::thread thread;
};

// Never destroyed: threads may still be running while the process exits.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
    // Handles step by 4 from 0x1000 (0x1000, 0x1004, ...), so none is null, and the counter only
    // moves forward.
    uintptr_t next = 0x1000;
};
HandleTable& Handles() {
    static HandleTable* table = new HandleTable;
    return *table;
}

HANDLE AddHandle(std::shared_ptr<Object> object) {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    uintptr_t value = table.next;
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

// Returns a shared owner, so the object outlives a wait or signal even if CloseHandle removes it
// from the table meanwhile.
std::shared_ptr<Object> FindHandle(HANDLE handle) {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == table.objects.end() ? nullptr : it->second;
}

struct ThreadStart {
    std::shared_ptr<Object> object;
    LPTHREAD_START_ROUTINE start;
    void* parameter;
};

// Runs on the new thread: takes its id and queue, runs the routine, then stores the exit code and
// wakes every waiter.
void RunThread(ThreadStart start) {
    t_threadId = start.object->threadId;
    t_queueRelease.id = t_threadId;
    DWORD code = start.start(start.parameter);
    // The queue goes before the thread counts as ended, so a waiter sees both at once.
    detail::RemoveQueue(t_threadId);
    t_queueRelease.id = 0;
    // Moving the object out drops this thread's reference when the function returns, so the
    // Object, which holds this std::thread, lives only as long as handles and waiters keep it.
    std::shared_ptr<Object> object = std::move(start.object);
    {
        std::lock_guard<std::mutex> lock(object->mutex);
        object->exitCode = code;
        object->signalled = true;
    }
    // Notified after the lock is released; every waiter is woken because a thread's end concerns
    // them all.
    object->changed.notify_all();
}

}  // namespace

DWORD GetCurrentThreadId() {
    if (t_threadId == 0) {
        t_threadId = NewThreadId();
        detail::EnsureQueue(t_threadId);
        t_queueRelease.id = t_threadId;
    }
    return t_threadId;
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

HANDLE CreateThread(void*, SIZE_T, LPTHREAD_START_ROUTINE start, void* parameter, DWORD,
                    DWORD* threadId) {
    if (start == nullptr) return nullptr;
    auto object = std::make_shared<Object>();
    object->kind = Object::Kind::Thread;
    object->manualReset = true;
    object->threadId = NewThreadId();
    // The queue exists before the thread runs, so others may post to it at once.
    detail::EnsureQueue(object->threadId);
    try {
        object->thread = std::thread(RunThread, ThreadStart{object, start, parameter});
    } catch (const std::system_error&) {
        return nullptr;
    }
    if (threadId != nullptr) *threadId = object->threadId;
    return AddHandle(object);
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
    std::shared_ptr<Object> object = FindHandle(thread);
    if (!object || object->kind != Object::Kind::Thread || exitCode == nullptr) return FALSE;
    std::lock_guard<std::mutex> lock(object->mutex);
    *exitCode = object->exitCode;
    return TRUE;
}

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, const char*) {
    auto object = std::make_shared<Object>();
    object->kind = Object::Kind::Event;
    object->manualReset = manualReset != FALSE;
    // The name is ignored, so two calls with one name make two separate events.
    object->signalled = initialState != FALSE;
    return AddHandle(object);
}

BOOL SetEvent(HANDLE event) {
    std::shared_ptr<Object> object = FindHandle(event);
    if (!object || object->kind != Object::Kind::Event) return FALSE;
    {
        std::lock_guard<std::mutex> lock(object->mutex);
        object->signalled = true;
    }
    // An auto-reset event wakes one waiter, which clears the state again at the end of
    // WaitForSingleObject.
    if (object->manualReset) {
        object->changed.notify_all();
    } else {
        object->changed.notify_one();
    }
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    std::shared_ptr<Object> object = FindHandle(event);
    if (!object || object->kind != Object::Kind::Event) return FALSE;
    std::lock_guard<std::mutex> lock(object->mutex);
    object->signalled = false;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    std::shared_ptr<Object> object = FindHandle(handle);
    if (!object) return WAIT_FAILED;
    std::unique_lock<std::mutex> lock(object->mutex);
    auto ready = [&] { return object->signalled; };
    if (milliseconds == 0) {
        // A test of the state, as the platform does it: no wait, so no trip through the kernel
        // that could hand the core to another process.
        if (!ready()) return WAIT_TIMEOUT;
    } else {
        // Bracketing the blocking wait lets the fake clock count waits of the thread that moves it
        // (FakeClockMoverWaitsBegun); the zero time-out test above does not count.
        BeginWaitForOtherThread();
        const bool ended =
            milliseconds == INFINITE
                ? (object->changed.wait(lock, ready), true)
                : object->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
        EndWaitForOtherThread();
        if (!ended) return WAIT_TIMEOUT;
    }
    // Done under the object's lock, so of several waiters on an auto-reset event only the first to
    // retake the lock passes and the rest wait on; threads and manual-reset events stay signalled.
    if (object->kind == Object::Kind::Event && !object->manualReset) object->signalled = false;
    return WAIT_OBJECT_0;
}

BOOL CloseHandle(HANDLE handle) {
    std::shared_ptr<Object> object;
    {
        HandleTable& table = Handles();
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it == table.objects.end()) return FALSE;
        // Taken out of the table under its lock but joined outside it, so a join does not stall
        // other handle calls.
        object = std::move(it->second);
        table.objects.erase(it);
    }
    if (object->kind == Object::Kind::Thread && object->thread.joinable()) {
        bool ended;
        {
            std::lock_guard<std::mutex> lock(object->mutex);
            ended = object->signalled;
        }
        // A thread that has ended is joined; a running one goes on by itself.
        if (ended && object->thread.get_id() != std::this_thread::get_id()) {
            object->thread.join();
        } else {
            object->thread.detach();
        }
    }
    return TRUE;
}

namespace {

pthread_mutex_t* MutexOf(CRITICAL_SECTION* section) {
    if (section == nullptr || section->impl == nullptr) {
        std::fprintf(stderr, "platform: critical section used before InitializeCriticalSection\n");
        // A section never initialised, or already deleted, stops the process with a message
        // instead of locking an invalid mutex.
        std::abort();
    }
    return static_cast<pthread_mutex_t*>(section->impl);
}

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* section) {
    if (section == nullptr) return;
    auto* mutex = new pthread_mutex_t;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Recursive, so the owning thread may enter again; each Enter needs its own Leave, and
    // TryEnter succeeds for the thread that already holds it.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    section->impl = mutex;
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
    pthread_mutex_lock(MutexOf(section));
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) {
    return pthread_mutex_trylock(MutexOf(section)) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
    pthread_mutex_unlock(MutexOf(section));
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
    if (section == nullptr || section->impl == nullptr) return;
    auto* mutex = static_cast<pthread_mutex_t*>(section->impl);
    pthread_mutex_destroy(mutex);
    delete mutex;
    // Cleared so a second delete does nothing and later use reaches the abort in MutexOf.
    section->impl = nullptr;
}

}  // namespace plat
