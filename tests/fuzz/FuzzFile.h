#pragma once

// Bytes a reader insists on taking from a file path, kept in memory: an anonymous file read
// through its /proc/self/fd path, so no input ever lands on disk or outlives the process.
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace zy::fuzz {

class MemoryFile {
public:
    explicit MemoryFile(std::string_view bytes) : m_fd(memfd_create("fuzz-input", MFD_CLOEXEC)) {
        for (size_t done = 0; m_fd >= 0 && done < bytes.size();) {
            ssize_t n = write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    }
    ~MemoryFile() {
        if (m_fd >= 0) close(m_fd);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    std::string path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

private:
    int m_fd;
};

// A file name of this process's own for readers and writers that need a real path; in memory
// (/dev/shm) where it can be. The caller removes the file.
inline std::string scratchPath(const std::string& name) {
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(folder) + "/zy-fuzz-" + std::to_string(getpid()) + "-" + name;
}

} // namespace zy::fuzz
