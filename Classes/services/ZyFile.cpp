#include "Classes/services/ZyFile.h"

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

ZY_REGISTER_CLASS(ZyFile, [](ClassBuilder<ZyFile>& c) {
    c.property("path", &ZyFile::path)
        .property("size", &ZyFile::size)
        .property("blob", &ZyFile::blob)
        .method("toBlob:", &ZyFile::toBlob);
})

namespace {

// The data folder's "tmp", made 0700 and checked to be a real folder of ours.
std::optional<std::string> privateTempFolder() {
    std::string folder = (Bundle::main().dataPath() / "tmp").string();
    std::error_code ec;
    std::filesystem::create_directories(Bundle::main().dataPath(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return std::nullopt;
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return std::nullopt;
    return folder;
}

} // namespace

ZyFile::~ZyFile() {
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
    if (extension.find('/') != std::string::npos) return nullptr;
    std::optional<std::string> folder = privateTempFolder();
    if (!folder) return nullptr;
    unsigned long counter = static_cast<unsigned long>(std::time(nullptr)) & 0xFFFF;
    for (int tries = 0; tries < 65536; ++tries, ++counter) {
        char name[64];
        std::snprintf(name, sizeof name, "%lX.", counter);
        std::string path = *folder + "/" + name + extension;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            log("[ERROR] Cannot create a temporary file: %@", std::string(std::strerror(errno)));
            return nullptr;
        }
        ::close(fd);
        Ref<ZyFile> file = adoptRef(new ZyFile);
        file->initWithTempFilePath(path);
        return file;
    }
    return nullptr;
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
    auto bytes = std::filesystem::file_size(path(), ec);
    return ec ? 0 : static_cast<int64_t>(bytes);
}

Value ZyFile::blob() const {
    return Value(RefPtr<Object>(ZyBlob::withFile(path())));
}

} // namespace zy
