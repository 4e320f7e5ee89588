/*
 * Backs file objects with a path held under a mutex, and makes temporary files that are removed
 * when their object goes. createTempFile opens the private tmp folder through
 * openPrivateTempFolder, claims a fresh name in it with an exclusive create relative to that
 * folder's descriptor, then hands the path to initWithTempFilePath. initWithTempFilePath sets the
 * flag the destructor checks before removing the file. The same maker is installed into ZyUtils
 * during static initialization, so temporary files asked of ZyUtils come from here. size and blob
 * read the path fresh, under the lock, at each call.
 */
#include "Classes/services/ZyFile.h"

#include "Classes/runtime/ZyUtils.h"
#include "Classes/services/ZyBlob.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/foundation/Bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace zy {

// Exposes path, size and blob to scripts; toBlob: is the method form of blob.
ZY_REGISTER_CLASS(ZyFile, [](ClassBuilder<ZyFile>& c) {
    c.property("path", &ZyFile::path)
        .property("size", &ZyFile::size)
        .property("blob", &ZyFile::blob)
        .method("toBlob:", &ZyFile::toBlob);
})

namespace {

// The data folder's "tmp", made 0700, opened without following a link and checked to be a
// folder of ours; new names are made relative to that open folder, so nothing swapped in on
// the way can redirect them. The folder's descriptor, or -1.
int openPrivateTempFolder(std::string& folder) {
    folder = (Bundle::main().dataPath() / "tmp").string();
    std::error_code ec;
    // The data folder is made first because mkdir makes only the last level; its error is ignored
    // here, since a missing parent then fails the mkdir below.
    std::filesystem::create_directories(Bundle::main().dataPath(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    // An existing folder with wider permission bits is narrowed to 0700, while one owned by
    // another user is refused outright.
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        ((st.st_mode & 0777) != 0700 && ::fchmod(fd, 0700) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// ZyUtils hands its temporary files to the one maker here.
const bool g_tempFileMakerInstalled = [] {
    // Runs once when this file's statics are initialized; the bool only gives the call a place to
    // run.
    ZyUtils::installTempFileMaker(
        [](const std::string& extension) -> RefPtr<ZyProxy> { return ZyFile::createTempFile(extension); });
    return true;
}();

} // namespace

ZyFile::~ZyFile() {
    // remove_all takes a single file or a whole folder, and its failures are swallowed through the
    // error code because a destructor cannot report them.
    if (m_deleteOnExit && !m_path.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
}

void ZyFile::initWithPath(std::string path) {
    std::lock_guard guard(m_mutex);
    m_path = std::move(path);
}

void ZyFile::initWithTempFilePath(std::string path) {
    std::lock_guard guard(m_mutex);
    m_path = std::move(path);
    m_deleteOnExit = true;
}

RefPtr<ZyFile> ZyFile::createTempFile(const std::string& extension) {
    // A slash would put the file outside the opened folder, and an embedded NUL would cut the name
    // short at c_str, so either is refused.
    if (extension.find('/') != std::string::npos || extension.find('\0') != std::string::npos) return nullptr;
    std::string folder;
    int dir = openPrivateTempFolder(folder);
    if (dir < 0) return nullptr;
    RefPtr<ZyFile> made;
    // E.g. a time whose low 16 bits are 0x1A2B gives "1A2B.txt" for extension "txt", and a taken
    // name moves on to "1A2C.txt". The counter is not wrapped, so it can reach 0x1FFFE. An empty
    // extension leaves a trailing dot.
    unsigned long counter = static_cast<unsigned long>(std::time(nullptr)) & 0xFFFF;
    for (int tries = 0; tries < 65536; ++tries, ++counter) {
        char name[32];
        std::snprintf(name, sizeof name, "%lX.", counter);
        std::string file = name + extension;
        // O_EXCL refuses any name taken, a link (even a dangling one) included.
        int fd = ::openat(dir, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Only a taken name moves on to the next; any other error is logged and ends the
            // search with null.
            if (errno == EEXIST) continue;
            log("[ERROR] Cannot create a temporary file: %@", std::string(std::strerror(errno)));
            break;
        }
        ::close(fd);
        // The file now exists, empty and closed, and this object owns its removal from here on.
        made = adoptRef(new ZyFile);
        made->initWithTempFilePath(folder + "/" + file);
        break;
    }
    ::close(dir);
    return made;
}

std::string ZyFile::path() const {
    std::lock_guard guard(m_mutex);
    return m_path;
}

bool ZyFile::deleteOnExit() const {
    std::lock_guard guard(m_mutex);
    return m_deleteOnExit;
}

int64_t ZyFile::size() const {
    std::error_code ec;
    // A missing file, a folder or any other failure gives 0 rather than an error.
    auto bytes = std::filesystem::file_size(path(), ec);
    return ec ? 0 : static_cast<int64_t>(bytes);
}

Value ZyFile::blob() const {
    return Value(RefPtr<Object>(ZyBlob::withFile(path())));
}

} // namespace zy
