#include "main/TerminationSignals.h"

#include "platform/base/ProcessExit.h"
#include "platform/foundation/RunLoop.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <thread>
#include <unistd.h>

namespace zy {

bool onTerminationSignal(std::function<void(int)> handler) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return false;
    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    // A thread of its own takes the signals, so that one arriving while the main thread is busy
    // in a long piece of work still marks the termination as requested; that work looks at the
    // flag and gives way. The signal itself reaches the handler through the main run loop.
    // The thread and the pipe live as long as the process.
    try {
        std::thread([signals, out = pipe[1]] {
            pthread_setname_np(pthread_self(), "signals");
            while (true) {
                int signal = 0;
                if (sigwait(&signals, &signal) != 0) continue;
                setTerminationRequested(true);
                unsigned char number = static_cast<unsigned char>(signal);
                (void)!write(out, &number, 1);
            }
        }).detach();
    } catch (const std::system_error&) {
        close(pipe[0]);
        close(pipe[1]);
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        return false;
    }
    int in = pipe[0];
    RunLoop::main().watchFd(in, POLLIN, [in, handler = std::move(handler)](short) {
        unsigned char number;
        while (read(in, &number, 1) == 1)
            handler(number);
    });
    return true;
}

} // namespace zy
