#pragma once

#include <string>
#include <string_view>

namespace zy {

// Replaces a file in one step. The content goes to a fresh temporary beside the target
// (made exclusively, so nothing planted there is ever opened), is flushed to disk, takes the
// target's mode (or the umask's for a new file) and is renamed over the target; then the folder
// is flushed. The target keeps its old content until the rename, and no temporary outlives a
// failure or an abandoned file.
class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    // Abandons the temporary unless committed.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Makes the temporary; false with the reason in *error.
    bool open(std::string* error = nullptr);
    bool write(std::string_view bytes, std::string* error = nullptr);
    // Streams everything left in fd (a file or a pipe) into the temporary.
    bool writeFrom(int fd, std::string* error = nullptr);
    bool commit(std::string* error = nullptr);
    void abandon();

    const std::string& path() const { return m_path; }
    // The temporary's descriptor while open, else -1.
    int fd() const { return m_fd; }

    static bool writeAll(const std::string& path, std::string_view bytes, std::string* error = nullptr);
    // Copies the file at source over path; the source is read as it is copied.
    static bool copyFile(const std::string& source, const std::string& path, std::string* error = nullptr);
    // Streams what is left in `in` to `out`, at most `limit` bytes when it is not negative (a
    // file appended to itself stops at its old end); false with the reason in *error.
    static bool copyStream(int in, int out, std::string* error = nullptr, long long limit = -1);

private:
    bool fail(std::string* error, const std::string& what);

    std::string m_path;
    std::string m_temporary;
    int m_fd = -1;
};

} // namespace zy
