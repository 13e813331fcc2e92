// Per-thread message queues, dispatching and the default window procedure.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/win/internal.h"
#include "platform/win/messages.h"
#include "platform/win/testing.h"
#include "platform/win/thread.h"
#include "platform/win/time.h"
#include "platform/win/window.h"

namespace plat {
namespace {

// A message another thread sent and waits on.
struct SentMessage {
    // The sender and the owning thread share this record; result and done are written only under
    // the owning queue's mutex, and done is what the sender's wait checks. When the queue is
    // removed first, done is set with result still 0.
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
};

// Each thread that has a queue owns one. posted holds messages that PeekMessageA reads in order.
// sent holds cross-thread SendMessageA calls that RunSentMessages drains. mutex guards both deques
// and every SentMessage reached through them, and sentDone wakes the senders.
struct Queue {
    std::mutex mutex;
    std::condition_variable sentDone;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
};

// As on the desktop, a queue holds at most this many posted messages.
constexpr size_t kQueueLimit = 10000;

// Maps a thread id to its queue. A caller that found a queue keeps its shared_ptr, so the queue
// can still be locked after RemoveQueue erases it from the map.
struct QueueTable {
    std::mutex mutex;
    std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
};
QueueTable& Queues() {
    // The table is never deleted, so it is not destroyed along with the other statics at exit.
    static QueueTable* table = new QueueTable;
    return *table;
}

// Returns a copy of the pointer, which keeps the queue alive after the table lock is let go.
// Returns null for a thread that has no queue.
std::shared_ptr<Queue> FindQueue(DWORD threadId) {
    QueueTable& table = Queues();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.queues.find(threadId);
    return it == table.queues.end() ? nullptr : it->second;
}

// A ThreadMessagesOnly() filter accepts only messages with no window, a null filter accepts any
// window, and any other filter accepts only that exact window. A 0,0 range accepts every message;
// otherwise the range is inclusive, so 0x100..0x109 takes 0x102 but not 0x200.
bool Matches(const MSG& msg, HWND filter, UINT filterMin, UINT filterMax) {
    if (filter == ThreadMessagesOnly()) {
        if (msg.hwnd != nullptr) return false;
    } else if (filter != nullptr && msg.hwnd != filter) {
        return false;
    }
    if (filterMin == 0 && filterMax == 0) return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

// One byte per virtual key: 0x80 means down, and 0x01 is the toggle state of the lock keys. The
// table is shared by all threads.
std::mutex g_keysMutex;
BYTE g_keys[256];

}  // namespace

namespace detail {

// Calling this again keeps the existing queue and its messages: operator[] inserts an empty slot,
// and only an empty slot gets a new queue.
void EnsureQueue(DWORD threadId) {
    QueueTable& table = Queues();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto& slot = table.queues[threadId];
    if (!slot) slot = std::make_shared<Queue>();
}

// The queue leaves the table before its own mutex is taken. From then on, FindQueue returns null,
// so new posts fail and new sends return 0.
void RemoveQueue(DWORD threadId) {
    std::shared_ptr<Queue> queue;
    {
        QueueTable& table = Queues();
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.queues.find(threadId);
        if (it == table.queues.end()) return;
        queue = std::move(it->second);
        table.queues.erase(it);
    }
    // Anyone still waiting on a message sent to the thread gets 0 instead of waiting for ever.
    std::lock_guard<std::mutex> lock(queue->mutex);
    for (auto& sent : queue->sent) sent->done = true;
    queue->sent.clear();
    queue->sentDone.notify_all();
}

// Returns false when the thread has no queue or its queue is full. The time and cursor position
// are stamped before the queue lock is taken.
bool PostToThread(DWORD threadId, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<Queue> queue = FindQueue(threadId);
    if (!queue) return false;
    MSG msg;
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = timeGetTime();
    GetCursorPos(&msg.pt);
    std::lock_guard<std::mutex> lock(queue->mutex);
    if (queue->posted.size() >= kQueueLimit) return false;
    queue->posted.push_back(msg);
    return true;
}

// Only posted messages go. Sent messages stay, and so does painting, which is never queued.
void DropWindowMessages(DWORD threadId, HWND window) {
    std::shared_ptr<Queue> queue = FindQueue(threadId);
    if (!queue) return;
    std::lock_guard<std::mutex> lock(queue->mutex);
    std::erase_if(queue->posted, [window](const MSG& m) { return m.hwnd == window; });
}

// Key state is cleared for every thread, but posted messages are cleared only in the calling
// thread's queue. Sent messages are left alone.
void ResetQueueState() {
    {
        std::lock_guard<std::mutex> lock(g_keysMutex);
        std::memset(g_keys, 0, sizeof g_keys);
    }
    std::shared_ptr<Queue> queue = FindQueue(GetCurrentThreadId());
    if (!queue) return;
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->posted.clear();
}

// Runs on the owning thread. It takes one message at a time and lets go of the lock while the
// procedure runs, so the procedure can post or send. It loops until the deque is empty, so
// messages sent meanwhile also run.
void RunSentMessages() {
    std::shared_ptr<Queue> queue = FindQueue(GetCurrentThreadId());
    if (!queue) return;
    for (;;) {
        std::shared_ptr<SentMessage> sent;
        {
            std::lock_guard<std::mutex> lock(queue->mutex);
            if (queue->sent.empty()) return;
            sent = queue->sent.front();
            queue->sent.pop_front();
        }
        WindowView view;
        LRESULT result = 0;
        // A window destroyed meanwhile still gets its message marked done, with result 0, so the
        // sender wakes.
        if (ViewWindow(sent->window, &view) && view.procedure != nullptr) {
            result = view.procedure(sent->window, sent->message, sent->wParam, sent->lParam);
        }
        {
            std::lock_guard<std::mutex> lock(queue->mutex);
            sent->result = result;
            sent->done = true;
        }
        // Several senders can wait on the one condition. Each one checks its own done flag.
        queue->sentDone.notify_all();
    }
}

// Codes of 256 and above are ignored. A lock key toggles only on an up-to-down change, so
// auto-repeat leaves it alone. Caps Lock: press 0x00→0x81, release →0x01, press →0x80.
void NoteKey(UINT vk, bool down) {
    if (vk >= 256) return;
    std::lock_guard<std::mutex> lock(g_keysMutex);
    if (down) {
        // Lock keys toggle bit 0 on each press.
        if ((g_keys[vk] & 0x80) == 0 && (vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL)) {
            g_keys[vk] ^= 0x01;
        }
        g_keys[vk] |= 0x80;
    } else {
        g_keys[vk] &= 0x7F;
    }
    // The generic keys are rebuilt from their left and right halves after every change. They carry
    // only bit 0x80, and any value noted for them directly is overwritten.
    auto either = [](UINT a, UINT b) { return ((g_keys[a] | g_keys[b]) & 0x80); };
    g_keys[VK_SHIFT] = static_cast<BYTE>(either(VK_LSHIFT, VK_RSHIFT));
    g_keys[VK_CONTROL] = static_cast<BYTE>(either(VK_LCONTROL, VK_RCONTROL));
    g_keys[VK_MENU] = static_cast<BYTE>(either(VK_LMENU, VK_RMENU));
}

}  // namespace detail

// The order is: SDL events (only on the video thread), then sent messages, then the first matching
// posted message, then a made-up WM_PAINT. Without PM_REMOVE the message stays queued.
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (msg == nullptr) return FALSE;
    DWORD self = GetCurrentThreadId();
    if (self == detail::VideoThreadId()) detail::PumpSdlEvents();
    detail::RunSentMessages();
    std::shared_ptr<Queue> queue = FindQueue(self);
    if (queue) {
        std::lock_guard<std::mutex> lock(queue->mutex);
        for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it) {
            if (!Matches(*it, window, filterMin, filterMax)) continue;
            *msg = *it;
            // Returning right after the erase keeps the invalidated iterator from being used.
            if (removeFlags & PM_REMOVE) queue->posted.erase(it);
            return TRUE;
        }
    }
    // Painting comes last, once nothing else waits.
    if (window != ThreadMessagesOnly() &&
        ((filterMin == 0 && filterMax == 0) || (filterMin <= WM_PAINT && WM_PAINT <= filterMax))) {
        HWND paint = detail::WindowNeedingPaint(self, window);
        if (paint != nullptr) {
            std::memset(msg, 0, sizeof *msg);
            msg->hwnd = paint;
            msg->message = WM_PAINT;
            msg->time = timeGetTime();
            GetCursorPos(&msg->pt);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A null window posts a thread message to the caller itself.
    if (window == nullptr) {
        return detail::PostToThread(GetCurrentThreadId(), nullptr, message, wParam, lParam);
    }
    detail::WindowView view;
    if (!detail::ViewWindow(window, &view)) return FALSE;
    // The message goes to the thread that owns the window, not to the caller. The result is FALSE
    // for an unknown window or a full queue.
    return detail::PostToThread(view.owner, window, message, wParam, lParam) ? TRUE : FALSE;
}

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    return detail::PostToThread(threadId, nullptr, message, wParam, lParam) ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode) {
    // Passing through intptr_t sign-extends negative codes, so -1 becomes an all-ones WPARAM. A
    // failed post is ignored.
    detail::PostToThread(GetCurrentThreadId(), nullptr, WM_QUIT,
                         static_cast<WPARAM>(static_cast<intptr_t>(exitCode)), 0);
}

LRESULT DispatchMessageA(const MSG* msg) {
    // Thread messages and unknown windows return 0 without calling anything.
    if (msg == nullptr || msg->hwnd == nullptr) return 0;
    detail::WindowView view;
    if (!detail::ViewWindow(msg->hwnd, &view) || view.procedure == nullptr) return 0;
    const detail::InputMethodHooks* ime = detail::GetInputMethodHooks();
    // The input-method hooks choose a view for the message, and that view is put back after the
    // procedure returns.
    const uint32_t imeView = ime != nullptr ? ime->selectView(msg->message, msg->wParam) : 0;
    LRESULT result = view.procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    if (ime != nullptr) ime->restoreView(imeView);
    // A procedure that did not paint would otherwise be asked again for ever.
    if (msg->message == WM_PAINT) detail::SetNeedsPaint(msg->hwnd, false);
    return result;
}

// Only Return, Backspace, Tab and Escape make characters here; other text comes from SDL text
// input. The character is posted, so it arrives after the current key message has been handled.
BOOL TranslateMessage(const MSG* msg) {
    if (msg == nullptr) return FALSE;
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
    WPARAM character = 0;
    switch (msg->wParam) {
        case VK_RETURN:
            character = '\r';
            break;
        case VK_BACK:
            character = '\b';
            break;
        case VK_TAB:
            character = '\t';
            break;
        case VK_ESCAPE:
            character = 0x1B;
            break;
        default:
            return FALSE;
    }
    UINT charMessage = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    return PostMessageA(msg->hwnd, charMessage, character, msg->lParam);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    detail::WindowView view;
    if (!detail::ViewWindow(window, &view) || view.procedure == nullptr) return 0;
    // On the owner's own thread the procedure is called directly, with no queueing.
    if (view.owner == GetCurrentThreadId()) {
        return view.procedure(window, message, wParam, lParam);
    }
    std::shared_ptr<Queue> queue = FindQueue(view.owner);
    if (!queue) return 0;
    auto sent = std::make_shared<SentMessage>();
    sent->window = window;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    std::unique_lock<std::mutex> lock(queue->mutex);
    // This check under the queue lock closes the gap with RemoveQueue, which erases the queue
    // before locking it. Either the check fails, or RemoveQueue later marks this message done.
    if (!FindQueue(view.owner)) return 0;  // the owner has ended
    queue->sent.push_back(sent);
    // Blocks until the owner runs the message in PeekMessageA, or until its queue is removed. The
    // predicate absorbs spurious wake-ups.
    queue->sentDone.wait(lock, [&] { return sent->done; });
    return sent->result;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        // Closing is a chain of steps, each one posted: Alt+F4 gives WM_SYSCOMMAND/SC_CLOSE, which
        // gives WM_CLOSE, which ends in DestroyWindow.
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of the command are masked off before comparing.
            if ((wParam & 0xFFF0) == SC_CLOSE) PostMessageA(window, WM_CLOSE, 0, 0);
            return 0;
        case WM_SYSKEYDOWN:
            if (wParam == VK_F4) PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            // An empty BeginPaint/EndPaint pair is what clears the window's need to paint.
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_SETCURSOR: {
            // Outside the client area it returns FALSE and leaves the cursor alone.
            if (LOWORD(static_cast<uintptr_t>(lParam)) != HTCLIENT) return FALSE;
            detail::WindowView view;
            if (detail::ViewWindow(window, &view)) SetCursor(view.classCursor);
            return TRUE;
        }
        case WM_IME_SETCONTEXT:
            if (const detail::InputMethodHooks* ime = detail::GetInputMethodHooks())
                ime->noteSetContext(lParam);
            return 0;
        default:
            return 0;
    }
}

// The caller's buffer must hold 256 bytes. The copy is taken under the lock, so it is one
// consistent snapshot.
BOOL GetKeyboardState(BYTE* keys256) {
    if (keys256 == nullptr) return FALSE;
    std::lock_guard<std::mutex> lock(g_keysMutex);
    std::memcpy(keys256, g_keys, sizeof g_keys);
    return TRUE;
}

}  // namespace plat
