#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace zy::test {

// While this lives, this process (and a child it starts, which inherits both) may not grow a
// file past the limit: a write fails partway with EFBIG, as on a full disk, and SIGXFSZ is
// ignored rather than ending the process. The limit and the signal's handling come back after.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &m_previousAction);
        ::getrlimit(RLIMIT_FSIZE, &m_previousLimit);
        rlimit limit = m_previousLimit;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_previousLimit);
        ::sigaction(SIGXFSZ, &m_previousAction, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct sigaction m_previousAction {};
    rlimit m_previousLimit{};
};

} // namespace zy::test
