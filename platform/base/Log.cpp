/*
 * Each line is tagged, then written under the sink mutex, either into the innermost LogCapture or
 * to stderr, and handed to observers only after that mutex is released. Captures form a stack
 * linked through m_previous, and every change to it happens under the sink mutex. Observers sit in
 * a list that is never freed. A notification copies that list's shared pointers and calls each
 * observer under its own callMutex, so adding or removing an observer never waits on the list
 * while a callback runs. removeLogObserver then takes that callMutex, which makes it wait out a
 * call already in progress.
 */
#include "platform/base/Log.h"

#include "platform/base/Guarded.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

namespace zy {

namespace {
// A function-local static is built on first use, so the mutex exists even when other statics log
// during their own construction.
std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}
// The innermost capture, or null when lines go to stderr; it is read and changed only under
// sinkMutex().
LogCapture* g_capture = nullptr;

// Each observer is called under its own lock (never the sink's nor the list's), so removal
// waits for a call in progress and no call starts after it.
struct LogObserver {
    LogObserverToken token;
    std::function<void(const std::string&)> fn;
    std::mutex callMutex;
    bool removed = false;                // under callMutex
    std::atomic<std::thread::id> caller; // the thread inside fn, if any
};
struct ObserverList {
    std::vector<std::shared_ptr<LogObserver>> observers;
    LogObserverToken next = 1;
};
Guarded<ObserverList>& observerList() {
    static auto* list = new Guarded<ObserverList>; // outlives statics that log as they go
    return *list;
}
std::atomic<bool> g_hasObservers{false};

void notifyObservers(const std::string& line) {
    // With no observers, no list lock is taken; the acquire load pairs with the release stores in
    // add and remove.
    if (!g_hasObservers.load(std::memory_order_acquire)) return;
    // The copy holds shared pointers, so an entry removed during this loop stays alive until the
    // loop ends.
    auto observers = observerList().withLocked([](ObserverList& list) { return list.observers; });
    const std::thread::id self = std::this_thread::get_id();
    for (const auto& observer : observers) {
        // A line an observer logs itself does not reach it again.
        if (observer->caller.load() == self) continue;
        std::lock_guard guard(observer->callMutex);
        // removeLogObserver sets this flag while holding callMutex, so once it returns this check
        // skips the entry.
        if (observer->removed) continue;
        observer->caller = self;
        observer->fn(line);
        observer->caller = std::thread::id();
    }
}
} // namespace

LogObserverToken addLogObserver(std::function<void(const std::string& line)> observer) {
    auto entry = std::make_shared<LogObserver>();
    entry->fn = std::move(observer);
    return observerList().withLocked([&](ObserverList& list) {
        // Tokens count up from 1 and are never handed out twice.
        entry->token = list.next++;
        list.observers.push_back(entry);
        g_hasObservers.store(true, std::memory_order_release);
        return entry->token;
    });
}

void removeLogObserver(LogObserverToken token) {
    std::shared_ptr<LogObserver> removed;
    observerList().withLocked([&](ObserverList& list) {
        std::erase_if(list.observers, [&](const auto& o) {
            if (o->token != token) return false;
            removed = o;
            return true;
        });
        g_hasObservers.store(!list.observers.empty(), std::memory_order_release);
    });
    // An unknown token, or one already removed, leaves nothing to wait for.
    if (!removed) return;
    // Removed from inside its own call: that call is this thread, and none follows it.
    if (removed->caller.load() == std::this_thread::get_id()) {
        // This thread already holds callMutex inside notifyObservers, so taking it here would
        // deadlock; the flag is still written under that lock.
        removed->removed = true;
        return;
    }
    std::lock_guard guard(removed->callMutex); // waits for a call in progress
    removed->removed = true;
}

void logMessage(std::string_view message) {
    std::string line;
    // The nine extra bytes cover the eight-byte "[DEBUG] " tag and the newline added for stderr.
    line.reserve(message.size() + 9);
    // An empty message also gets the tag and becomes "[DEBUG] ".
    if (message.empty() || message.front() != '[') line = "[DEBUG] ";
    line.append(message);
    {
        std::lock_guard guard(sinkMutex());
        if (g_capture) {
            std::lock_guard captureGuard(g_capture->m_mutex);
            g_capture->m_lines.push_back(line);
        } else {
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
            // The newline is dropped again, so observers get the same line a capture would store.
            line.pop_back();
        }
    }
    notifyObservers(line);
}

LogCapture::LogCapture() {
    std::lock_guard guard(sinkMutex());
    m_previous = g_capture;
    g_capture = this;
}

LogCapture::~LogCapture() {
    std::lock_guard guard(sinkMutex());
    // The usual case: the innermost capture ends and the one before it takes over.
    if (g_capture == this) {
        g_capture = m_previous;
    } else {
        // When captures end out of order, the newer one is relinked past this one. For example, A
        // then B is made and A ends first: B's m_previous becomes A's previous.
        for (LogCapture* c = g_capture; c; c = c->m_previous) {
            if (c->m_previous == this) {
                c->m_previous = m_previous;
                break;
            }
        }
    }
}

// A copy is returned so that text() and count() iterate without holding m_mutex.
std::vector<std::string> LogCapture::lines() const {
    std::lock_guard guard(m_mutex);
    return m_lines;
}

std::string LogCapture::text() const {
    std::string out;
    for (const auto& line : lines())
        out += line + "\n";
    return out;
}

bool LogCapture::contains(std::string_view fragment) const {
    return count(fragment) > 0;
}

size_t LogCapture::count(std::string_view fragment) const {
    size_t n = 0;
    // Lines are counted, not occurrences: a line "ab ab" adds one for "ab".
    for (const auto& line : lines())
        n += line.find(fragment) != std::string::npos;
    return n;
}

void LogCapture::clear() {
    std::lock_guard guard(m_mutex);
    m_lines.clear();
}

} // namespace zy
