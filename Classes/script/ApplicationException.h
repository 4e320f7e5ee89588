#pragma once

#include <exception>
#include <utility>

namespace zy {

// Logs "[ERROR] application raised an exception. %@" with the exception's description
// ("unknown exception" for one that is no std::exception).
void logApplicationException(std::exception_ptr exception);

// Runs fn; whatever it throws stops here and is logged as above, so queued work, engine
// callbacks and hops between threads share one catch. False when fn threw.
template <class Fn> bool catchApplicationException(Fn&& fn) noexcept {
    try {
        std::forward<Fn>(fn)();
        return true;
    } catch (...) {
        logApplicationException(std::current_exception());
        return false;
    }
}

} // namespace zy
