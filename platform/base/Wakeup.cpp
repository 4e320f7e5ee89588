#include "platform/base/Wakeup.h"

#include "platform/base/Sanitizers.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

#if ZY_THREAD_SANITIZER
#include <condition_variable>
#include <mutex>
#endif

namespace zy {

#if ZY_THREAD_SANITIZER
// ThreadSanitizer holds back signals sent to a thread in a raw futex wait (see Lock.h), so under
// it sleepers park on one condition variable it knows; the counting stays as it is.
// Never destroyed: a thread left running may still sleep on them while the program exits.
namespace {
std::mutex& parkingLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::condition_variable& parking() {
    static auto* condition = new std::condition_variable;
    return *condition;
}
} // namespace

void Wakeup::signal() {
    m_count.fetch_add(1);
    if (!m_sleeping.load()) return;
    { std::lock_guard<std::mutex> hold(parkingLock()); }
    parking().notify_all();
}

void Wakeup::sleep(uint32_t seen, std::chrono::nanoseconds timeout) {
    std::unique_lock<std::mutex> hold(parkingLock());
    auto moved = [&] { return m_count.load() != seen; };
    if (timeout < std::chrono::nanoseconds::zero())
        parking().wait(hold, moved);
    else
        parking().wait_for(hold, timeout, moved);
}
#else

// The count moves before the sleeping flag is read, and the sleeper reads the count before it
// looks at its condition: a signal that found no sleeper either came before that look, or
// changed the count the sleep compares against.
void Wakeup::signal() {
    m_count.fetch_add(1);
    if (m_sleeping.load()) ::syscall(SYS_futex, &m_count, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void Wakeup::sleep(uint32_t seen, std::chrono::nanoseconds timeout) {
    timespec relative{};
    timespec* limit = nullptr;
    if (timeout >= std::chrono::nanoseconds::zero()) {
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
        relative.tv_sec = static_cast<time_t>(seconds.count());
        relative.tv_nsec = static_cast<long>((timeout - seconds).count());
        limit = &relative;
    }
    // Returns at once when the count moved since `seen`.
    ::syscall(SYS_futex, &m_count, FUTEX_WAIT_PRIVATE, seen, limit, nullptr, 0);
}

#endif

} // namespace zy
