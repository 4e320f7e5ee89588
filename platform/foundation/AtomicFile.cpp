/*
 * Replaces a file's content in one step by way of a temporary file beside it. open() creates the
 * temporary exclusively, and write() or writeFrom() fill it. commit() sets the mode, flushes,
 * closes, renames the temporary over the target, then flushes the folder. abandon() runs on every
 * failure path through fail(), on reopening and in the destructor, so a temporary left behind is
 * closed and unlinked. copyStream() also works on its own, between any two descriptors.
 */
#include "platform/foundation/AtomicFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace zy {

namespace {

// The process's umask, read without changing it (umask() itself would race other threads).
mode_t currentUmask() {
    // Reads the "Umask:" field as octal, and gives 022 when the file or the field is missing.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 022;
}

// For example, "a/b" gives "a", "b" gives "." and "/b" gives "/".
std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The target's name as the temporary's begins with it: cut where "." + it + ".XXXXXX" would
// pass the longest name a folder takes, at a character's start, so a name of any legal length
// gets a temporary.
std::string temporaryStem(const std::string& name) {
    // The leading "." and the ".XXXXXX" take 8 bytes. The loop steps back over UTF-8 continuation
    // bytes (10xxxxxx), so a multibyte character is never split; if the byte at kMost continues a
    // character that began one byte earlier, keep drops to kMost - 1.
    constexpr size_t kMost = NAME_MAX - 8;
    if (name.size() <= kMost) return name;
    size_t keep = kMost;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return name.substr(0, keep);
}

std::string reason(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

} // namespace

AtomicFile::AtomicFile(std::string path) : m_path(std::move(path)) {}

AtomicFile::~AtomicFile() {
    abandon();
}

// reason() reads errno before abandon() closes and unlinks, so the message reports the failing
// call and not the cleanup.
bool AtomicFile::fail(std::string* error, const std::string& what) {
    if (error) *error = reason(what);
    abandon();
    return false;
}

bool AtomicFile::open(std::string* error) {
    // Any earlier temporary is discarded first, so calling open() again starts over.
    abandon();
    if (m_path.empty() || m_path.back() == '/') {
        if (error) *error = "Not a file path: " + m_path;
        return false;
    }
    // For example, "/data/x.plist" gives "/data/.x.plist.XXXXXX". It sits in the same folder, so
    // the later rename stays on one file system.
    std::string pattern =
        folderOf(m_path) + "/." + temporaryStem(m_path.substr(m_path.rfind('/') + 1)) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemp fills in the X's and creates the file exclusively; O_CLOEXEC keeps the descriptor
    // out of child processes.
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = reason("Cannot write beside " + m_path);
        return false;
    }
    m_fd = fd;
    m_temporary = name.data();
    return true;
}

bool AtomicFile::write(std::string_view bytes, std::string* error) {
    if (m_fd < 0) return fail(error, "Not open: " + m_path);
    // Short writes continue from where they stopped; EINTR retries, and a return of 0 counts as
    // failure so the loop cannot spin.
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(error, "Cannot write " + m_path);
        done += static_cast<size_t>(n);
    }
    return true;
}

bool AtomicFile::writeFrom(int fd, std::string* error) {
    if (m_fd < 0) return fail(error, "Not open: " + m_path);
    std::string why;
    if (!copyStream(fd, m_fd, &why)) {
        // copyStream's text already carries the system reason, so only the path is added.
        if (error) *error = why + " (" + m_path + ")";
        abandon();
        return false;
    }
    return true;
}

bool AtomicFile::commit(std::string* error) {
    if (m_fd < 0) return fail(error, "Not open: " + m_path);
    struct stat st {};
    // An existing target keeps its permission bits; a new file gets 0666 less the umask, so umask
    // 022 gives 0644.
    mode_t mode = ::stat(m_path.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~currentUmask());
    if (::fchmod(m_fd, mode) != 0) return fail(error, "Cannot set the mode of " + m_path);
    // Flushing before the rename keeps the new name from pointing at content still unwritten.
    if (::fsync(m_fd) != 0) return fail(error, "Cannot write " + m_path);
    int fd = m_fd;
    // Cleared before close(), so a failing close is not closed a second time by abandon().
    m_fd = -1;
    if (::close(fd) != 0) return fail(error, "Cannot write " + m_path);
    if (::rename(m_temporary.c_str(), m_path.c_str()) != 0) return fail(error, "Cannot replace " + m_path);
    // The temporary's name now belongs to the target, so abandon() must not unlink it.
    m_temporary.clear();
    // The rename itself reaches the disk with the folder.
    int folder = ::open(folderOf(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or flushed does not fail the commit.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

void AtomicFile::abandon() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

bool AtomicFile::writeAll(const std::string& path, std::string_view bytes, std::string* error) {
    AtomicFile file(path);
    // Each step runs only after the one before succeeds.
    return file.open(error) && file.write(bytes, error) && file.commit(error);
}

bool AtomicFile::copyFile(const std::string& source, const std::string& path, std::string* error) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        if (error) *error = reason("Cannot read " + source);
        return false;
    }
    struct stat st {};
    // A failing fstat takes this path too.
    if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        if (error) *error = "Cannot copy a folder: " + source;
        ::close(in);
        return false;
    }
    AtomicFile file(path);
    bool copied = file.open(error) && file.writeFrom(in, error) && file.commit(error);
    ::close(in);
    return copied;
}

bool AtomicFile::copyStream(int in, int out, std::string* error, long long limit) {
    // At most 1 GiB per copy_file_range call; next() lowers a request to the bytes left under a
    // limit.
    constexpr size_t kStep = 1 << 30;
    auto next = [&](size_t most) {
        return limit < 0 ? most
                         : static_cast<size_t>(std::min<long long>(limit, static_cast<long long>(most)));
    };
    // In the kernel where the two file systems allow it; otherwise through a small buffer, so
    // that a copy of any size costs the same memory.
    while (true) {
        if (limit == 0) return true;
        // Null offsets advance both descriptors' positions, so the buffered loop below resumes
        // where this one stopped.
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, next(kStep), 0);
        if (n == 0) return true;
        if (n > 0) {
            if (limit > 0) limit -= n;
            continue;
        }
        if (errno == EINTR) continue;
        // These errors mean the kernel copy is unavailable for these descriptors, so the copy
        // falls back to reading and writing.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)
            break;
        if (error) *error = reason("Cannot copy");
        return false;
    }
    std::vector<char> buffer(256 * 1024);
    while (true) {
        if (limit == 0) return true;
        ssize_t n = ::read(in, buffer.data(), next(buffer.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error) *error = reason("Cannot read");
            return false;
        }
        if (n == 0) return true;
        // Writes the whole chunk before the next read, resuming after short writes.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                if (error) *error = reason("Cannot write");
                return false;
            }
            done += w;
        }
        if (limit > 0) limit -= n;
    }
}

} // namespace zy
