#include "main/TerminationSignals.h"

#include "platform/foundation/RunLoop.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace zy {

bool onTerminationSignal(std::function<void(int)> handler) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return false;
    int fd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0) return false;
    // The watch lives as long as the run loop; the process ends with it.
    RunLoop::main().watchFd(fd, POLLIN, [fd, handler = std::move(handler)](short) {
        signalfd_siginfo info;
        while (read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            handler(static_cast<int>(info.ssi_signo));
        }
    });
    return true;
}

} // namespace zy
