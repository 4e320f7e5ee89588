#include "main/TerminationSignals.h"

#include "platform/base/ProcessExit.h"
#include "platform/foundation/RunLoop.h"

#include <pthread.h>
#include <signal.h>
#include <thread>

namespace zy {

bool onTerminationSignal(std::function<void(int)> handler) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return false;
    // A thread of its own takes the signals, not the run loop: the main thread may be busy in
    // a long piece of work, which looks at the flag and gives way so the request is served.
    // The thread lives as long as the process.
    try {
        std::thread([signals, handler = std::move(handler)] {
            pthread_setname_np(pthread_self(), "signals");
            while (true) {
                int signal = 0;
                if (sigwait(&signals, &signal) != 0) continue;
                setTerminationRequested(true);
                RunLoop::main().post([handler, signal] { handler(signal); });
            }
        }).detach();
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        return false;
    }
    return true;
}

} // namespace zy
