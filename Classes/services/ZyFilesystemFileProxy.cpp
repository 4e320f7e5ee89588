/*
 * Gives scripts a file object over a path on disk, whose reads and changes each pass the
 * platform's placement rules before anything is touched. Reads call readPlace, which resolves the
 * path through FilesystemPlaces and warns on a refusal. Changes call changePlace, which asks for a
 * writable place and yields nothing when refused. Whether the final link is followed is chosen per
 * call: moving, deleting and the symbolicLink check act on a link itself, while most reads and
 * writes follow it. A refused or missing place makes most methods answer false or null, while the
 * link and date attributes raise a platform error through reportUnreadable.
 */
#include "Classes/services/ZyFilesystemFileProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/services/ZyBlob.h"
#include "Classes/support/ArgumentErrors.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Bundle.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace zy {

// Each script name maps to one member. modificationTimestamp and createTimestamp exist both as
// properties and as methods, and both writeable and the older writable are exposed.
ZY_REGISTER_CLASS(ZyFilesystemFileProxy, [](ClassBuilder<ZyFilesystemFileProxy>& c) {
    c.kind(KindProxy)
        .defaultFactory()
        .property("nativePath", &ZyFilesystemFileProxy::nativePath)
        .property("name", &ZyFilesystemFileProxy::name)
        .property("readonly", &ZyFilesystemFileProxy::readonly)
        .property("writeable", &ZyFilesystemFileProxy::writeable)
        .property("writable", &ZyFilesystemFileProxy::writable)
        .property("symbolicLink", &ZyFilesystemFileProxy::symbolicLink)
        .property("modificationTimestamp", &ZyFilesystemFileProxy::modificationDate)
        .property("createTimestamp", &ZyFilesystemFileProxy::creationDate)
        .property("hidden", &ZyFilesystemFileProxy::hidden)
        .property("executable", &ZyFilesystemFileProxy::executable)
        .property("size", &ZyFilesystemFileProxy::fileSize)
        .property("blob", &ZyFilesystemFileProxy::fileBlob)
        .method("toBlob:", &ZyFilesystemFileProxy::toFileBlob)
        .method("resolve:", &ZyFilesystemFileProxy::resolve)
        .method("getParent:", &ZyFilesystemFileProxy::getParent)
        .method("extension:", &ZyFilesystemFileProxy::extension)
        .method("exists:", &ZyFilesystemFileProxy::exists)
        .method("read:", &ZyFilesystemFileProxy::read)
        .method("write:", &ZyFilesystemFileProxy::write)
        .method("append:", &ZyFilesystemFileProxy::append)
        .method("move:", &ZyFilesystemFileProxy::move)
        .method("rename:", &ZyFilesystemFileProxy::rename)
        .method("deleteFile:", &ZyFilesystemFileProxy::deleteFile)
        .method("deleteDirectory:", &ZyFilesystemFileProxy::deleteDirectory)
        .method("createFile:", &ZyFilesystemFileProxy::createFile)
        .method("createDirectory:", &ZyFilesystemFileProxy::createDirectory)
        .method("getDirectoryListing:", &ZyFilesystemFileProxy::getDirectoryListing)
        .method("spaceAvailable:", &ZyFilesystemFileProxy::spaceAvailable)
        .method("modificationTimestamp:", &ZyFilesystemFileProxy::modificationTimestamp)
        .method("createTimestamp:", &ZyFilesystemFileProxy::createTimestamp)
        .method("setHidden:", &ZyFilesystemFileProxy::setHidden)
        .method("setExecutable:", &ZyFilesystemFileProxy::setExecutable)
        .method("setReadonly:", &ZyFilesystemFileProxy::setReadonly);
})

namespace fs = std::filesystem;

namespace {

// Null for a missing or empty list, so callers treat either one as no argument.
const Value* firstOf(const Array* list) {
    return list && !list->empty() ? &list->at(0) : nullptr;
}

// The first argument's truth, or false when there is none; used for the recursive and make-parents
// flags.
bool flagArgument(const Value& args) {
    if (!args.isArray() || args.array().empty()) return false;
    return ZyUtils::boolValue(args.array().at(0));
}

// Trailing slashes are dropped first: "/a/b/" gives "b", "file" gives itself, and "/" gives ""
// because the root has no name after its slash.
std::string lastComponent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// The folder part: "/a/b/" gives "/a", "/a" gives "/", and a bare "b" gives "". move and rename
// build their targets from this.
std::string withoutLastComponent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

// A path as the platform standardises it: "~" is the data folder, "." and doubled separators
// go, ".." climbs where it can.
std::string standardized(const std::string& text) {
    std::string expanded = text;
    // Only a "~" standing alone or a leading "~/" is expanded; "~user" and a "~" later in the path
    // are kept as text.
    if (expanded == "~" || expanded.starts_with("~/"))
        expanded = Bundle::main().dataPath().string() + expanded.substr(1);
    // E.g. "~/x/./y//z/../w/" becomes the data folder plus "/x/y/w". An empty text stays empty and
    // "a/.." becomes "", both of which move refuses.
    std::string normal = fs::path(expanded).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

Value dateOf(const struct timespec& ts) {
    // Seconds plus nanoseconds as a fraction: 5 s and 500000000 ns give 5.5.
    return Value(Date{static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9});
}

} // namespace

Ref<ZyFilesystemFileProxy> ZyFilesystemFileProxy::withPath(std::string path) {
    Ref<ZyFilesystemFileProxy> file = adoptRef(new ZyFilesystemFileProxy);
    file->initWithPath(std::move(path));
    return file;
}

// Unlike ZyFile::createTempFile, the name has no extension and the result is made through
// withPath, so the file or folder stays on disk when the object is released. Names follow the same
// hex counter started from the time's low 16 bits. Any failure other than a taken name returns
// null at once, without a log.
RefPtr<ZyFilesystemFileProxy> ZyFilesystemFileProxy::makeTemp(bool directory) {
    if (!FilesystemPlaces::makeTempDirectory()) return nullptr;
    std::string folder = FilesystemPlaces::tempDirectory();
    unsigned long counter = static_cast<unsigned long>(std::time(nullptr)) & 0xFFFF;
    for (int tries = 0; tries < 65536; ++tries, ++counter) {
        char name[32];
        std::snprintf(name, sizeof name, "%lX", counter);
        std::string path = folder + "/" + name;
        // mkdir fails with EEXIST on any existing entry, and the exclusive open refuses any taken
        // name, so each success claims a name nothing else holds.
        int made = directory
                       ? ::mkdir(path.c_str(), 0700)
                       : ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made < 0) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        if (!directory) ::close(made);
        return withPath(path).ptr();
    }
    return nullptr;
}

std::optional<FilePlace> ZyFilesystemFileProxy::readPlace(bool followFinalLink) const {
    std::string p = path();
    // The refusal starts as Outside, and that is what gets reported if resolve leaves it unset.
    PlaceRefusal refusal = PlaceRefusal::Outside;
    std::optional<FilePlace> place = FilesystemPlaces::resolve(p, followFinalLink, &refusal);
    if (!place) FilesystemPlaces::warnRefused(p, refusal);
    return place;
}

std::optional<std::string> ZyFilesystemFileProxy::changePlace(bool followFinalLink) const {
    // Unlike readPlace, this method itself warns of no refusal.
    return FilesystemPlaces::writablePlace(path(), followFinalLink);
}

// An array gives its list and nil gives null, so the caller answers false. Any other type raises
// an invalid-type exception and also yields null.
const Array* ZyFilesystemFileProxy::argumentList(const Value& args) {
    if (args.isArray()) return &args.array();
    if (args.isNil()) return nullptr;
    throwException(kInvalidTypeReason, typeDetail("Array", args.typeName()), ZY_ERROR_LOCATION);
    return nullptr;
}

Value ZyFilesystemFileProxy::name() const {
    return Value(lastComponent(path()));
}

Value ZyFilesystemFileProxy::getParent(const Value&) const {
    return Value(withoutLastComponent(path()));
}

Value ZyFilesystemFileProxy::extension(const Value&) const {
    std::string name = lastComponent(path());
    size_t dot = name.rfind('.');
    return Value(dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1));
}

Value ZyFilesystemFileProxy::exists(const Value&) const {
    std::optional<FilePlace> place = readPlace(true);
    struct stat st {};
    // Links are followed, so a link whose target is gone reports false.
    return Value(place && ::stat(place->path.c_str(), &st) == 0);
}

Value ZyFilesystemFileProxy::read(const Value&) const {
    std::optional<FilePlace> place = readPlace(true);
    struct stat st {};
    // Unlike fileBlob, a missing item gives null rather than a blob over nothing.
    if (!place || ::stat(place->path.c_str(), &st) != 0) return Value::null();
    return Value(RefPtr<Object>(ZyBlob::withFile(place->path)));
}

int64_t ZyFilesystemFileProxy::fileSize() const {
    std::optional<FilePlace> place = readPlace(true);
    struct stat st {};
    // Folders and other non-regular items count as 0 bytes, as do missing or refused paths.
    if (!place || ::stat(place->path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<int64_t>(st.st_size);
}

Value ZyFilesystemFileProxy::fileBlob() const {
    std::optional<FilePlace> place = readPlace(true);
    // Only the place is checked, so the blob is made even when nothing is at that path.
    if (!place) return Value::null();
    return Value(RefPtr<Object>(ZyBlob::withFile(place->path)));
}

// The checks run in order: a missing argument list or a refused target gives false, and then the
// first argument picks the source. A blob backed by a file is copied from that file, a blob of
// bytes writes itself, and a file object is copied from its path. Anything else goes through text.
Value ZyFilesystemFileProxy::write(const Value& args) {
    const Array* list = argumentList(args);
    const Value* data = firstOf(list);
    if (!list) return Value(false);
    std::optional<std::string> target = changePlace(true);
    if (!target) return Value(false);
    if (data) {
        if (auto* blob = data->objectAs<ZyBlob>()) {
            // The blob's file is resolved like any read, so a blob over a refused path writes
            // nothing and answers false.
            if (std::optional<std::string> from = blob->filePath()) {
                PlaceRefusal refusal = PlaceRefusal::Outside;
                std::optional<FilePlace> source = FilesystemPlaces::resolve(*from, true, &refusal);
                if (!source) {
                    FilesystemPlaces::warnRefused(*from, refusal);
                    return Value(false);
                }
                return Value(AtomicFile::copyFile(source->path, *target));
            }
            return Value(blob->writeTo(*target));
        }
        if (auto* file = data->objectAs<ZyFile>()) {
            std::string from = file->path();
            PlaceRefusal refusal = PlaceRefusal::Outside;
            std::optional<FilePlace> source = FilesystemPlaces::resolve(from, true, &refusal);
            if (!source) {
                FilesystemPlaces::warnRefused(from, refusal);
                return Value(false);
            }
            // Copied beside the target and renamed over it: a failed copy leaves the target
            // as it was, and a file written onto itself stays whole.
            std::string error;
            if (!AtomicFile::copyFile(source->path, *target, &error)) {
                log("[ERROR] error writing file: %@ to: %@. Error: %@", from, path(), error);
                return Value(false);
            }
            return Value(true);
        }
    }
    // Text is written as it is held, without a copy.
    if (data && data->isString()) return Value(AtomicFile::writeAll(*target, data->string()));
    // A value with no text form, or no first argument at all, makes the write fail without
    // touching the target.
    std::optional<std::string> text = data ? ZyUtils::stringValue(*data) : std::nullopt;
    if (!text) return Value(false);
    return Value(AtomicFile::writeAll(*target, *text));
}

// Only blobs are accepted, and the target must already exist: it is opened without O_CREAT, so a
// missing file fails with a log.
Value ZyFilesystemFileProxy::append(const Value& args) {
    const Array* list = argumentList(args);
    const Value* data = firstOf(list);
    if (!list) return Value(false);
    auto* blob = data ? data->objectAs<ZyBlob>() : nullptr;
    if (!blob) {
        log("[ERROR] Can only append blobs");
        return Value(false);
    }
    std::optional<std::string> target = changePlace(true);
    if (!target) return Value(false);
    int out = ::open(target->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (out < 0) {
        log("[ERROR] Can't open file for appending");
        return Value(false);
    }
    // A failed append is undone: the file is cut back to its length before it.
    struct stat before {};
    if (::fstat(out, &before) != 0) {
        ::close(out);
        return Value(false);
    }
    bool appended = false;
    if (std::optional<std::string> from = blob->filePath()) {
        // A file blob is streamed, whatever its size.
        PlaceRefusal refusal = PlaceRefusal::Outside;
        std::optional<FilePlace> source = FilesystemPlaces::resolve(*from, true, &refusal);
        int in = source ? ::open(source->path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        if (!source) FilesystemPlaces::warnRefused(*from, refusal);
        struct stat st {};
        // The source's size at this moment bounds the copy, so a 4096-byte file streams 4096
        // bytes. A refused or unopenable source leaves appended false, which triggers the cut back
        // below.
        if (in >= 0 && ::fstat(in, &st) == 0) {
            appended = AtomicFile::copyStream(in, out, nullptr, static_cast<long long>(st.st_size));
            ::close(in);
        }
    } else if (std::optional<std::string> bytes = blob->data()) {
        appended = true;
        // A short write continues from where it stopped and EINTR retries. A zero-byte write
        // counts as a failure, so the loop cannot spin.
        for (size_t done = 0; done < bytes->size();) {
            ssize_t n = ::write(out, bytes->data() + done, bytes->size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                appended = false;
                break;
            }
            done += static_cast<size_t>(n);
        }
    }
    // A blob with neither a file nor bytes also ends here with appended false; cutting back to the
    // earlier length then changes nothing.
    if (!appended && ::ftruncate(out, before.st_size) != 0)
        log("[ERROR] a failed append left part of its bytes in %@: %@", *target,
            std::string(std::strerror(errno)));
    // A failing close counts as a failed append, though the bytes are not cut back at that point.
    if (::close(out) != 0) appended = false;
    return Value(appended);
}

std::string ZyFilesystemFileProxy::destinationText(const Value& value) const {
    // A file object gives its own path and anything else gives its text. Both are standardized, so
    // a value that cannot be converted becomes "" and is refused by the callers.
    if (auto* file = value.objectAs<ZyFilesystemFileProxy>()) return standardized(file->path());
    return standardized(ZyUtils::stringValue(value).value_or(std::string()));
}

bool ZyFilesystemFileProxy::moveTo(const std::string& destination) {
    // The final link is not followed, so a link is moved as itself; the destination's final link
    // is followed.
    std::optional<std::string> from = changePlace(false);
    if (!from) return false;
    std::optional<std::string> to = FilesystemPlaces::writablePlace(destination, true);
    if (!to) return false;
    // Never over an item that is there already.
    return ::renameat2(AT_FDCWD, from->c_str(), AT_FDCWD, to->c_str(), RENAME_NOREPLACE) == 0;
}

Value ZyFilesystemFileProxy::move(const Value& args) {
    const Array* list = argumentList(args);
    const Value* first = firstOf(list);
    if (!first) return Value(false);
    std::string destination = destinationText(*first);
    if (destination.empty() || destination == ".") return Value(false);
    // A relative destination lands beside this file: for "/d/a.txt", "../b.txt" gives "/b.txt" and
    // "c.txt" gives "/d/c.txt".
    if (!destination.starts_with('/'))
        destination = standardized(withoutLastComponent(path()) + "/" + destination);
    return Value(moveTo(destination));
}

// Only the name may change. "b.txt" becomes the folder plus "/b.txt", an absolute path is accepted
// only when it is in the same folder, and a relative path containing a slash is refused.
Value ZyFilesystemFileProxy::rename(const Value& args) {
    const Array* list = argumentList(args);
    const Value* first = firstOf(list);
    if (!first) return Value(false);
    std::string destination = destinationText(*first);
    std::string ownFolder = standardized(withoutLastComponent(path()));
    std::string name = destination;
    if (destination.find('/') != std::string::npos) {
        // A whole path is taken only when it stays in this file's folder.
        if (!destination.starts_with('/') || standardized(withoutLastComponent(destination)) != ownFolder)
            return Value(false);
        name = lastComponent(destination);
    }
    // After standardizing, "./b.txt" is just "b.txt", while an empty name, "." and ".." are
    // refused.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return Value(false);
    return Value(moveTo(ownFolder + "/" + name));
}

// The link itself is examined and removed, so a link to a folder is deleted here, while real
// folders are refused.
Value ZyFilesystemFileProxy::deleteFile(const Value&) {
    std::optional<std::string> place = changePlace(false);
    struct stat st {};
    if (!place || ::lstat(place->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return Value(false);
    return Value(::unlink(place->c_str()) == 0);
}

Value ZyFilesystemFileProxy::deleteDirectory(const Value& args) {
    // Without the flag only an empty folder goes, through rmdir. With it the whole tree is
    // removed.
    bool recursive = flagArgument(args);
    std::optional<std::string> place = changePlace(false);
    struct stat st {};
    if (!place || ::lstat(place->c_str(), &st) != 0) return Value(false);
    if (S_ISLNK(st.st_mode)) {
        // A link to a folder goes by itself; what it leads to is never touched.
        struct stat target {};
        if (!recursive || ::stat(place->c_str(), &target) != 0 || !S_ISDIR(target.st_mode))
            return Value(false);
        return Value(::unlink(place->c_str()) == 0);
    }
    if (!S_ISDIR(st.st_mode)) return Value(false);
    if (!recursive) return Value(::rmdir(place->c_str()) == 0);
    std::error_code ec;
    // remove_all removes links inside the tree as links, not what they lead to.
    fs::remove_all(*place, ec);
    return Value(!ec);
}

Value ZyFilesystemFileProxy::createFile(const Value& args) {
    // Any existing entry makes this fail, a dangling link included since lstat is used. With the
    // flag, missing parent folders are made first; their errors are ignored, since a missing
    // parent then fails the open.
    bool makeParents = flagArgument(args);
    std::optional<std::string> place = changePlace(true);
    struct stat st {};
    if (!place || ::lstat(place->c_str(), &st) == 0) return Value(false);
    if (makeParents) {
        std::error_code ec;
        fs::create_directories(fs::path(*place).parent_path(), ec);
    }
    // 0666 is narrowed by the process umask. O_EXCL makes a race with another creator fail rather
    // than open that creator's file.
    int fd = ::open(place->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return Value(false);
    return Value(::close(fd) == 0);
}

Value ZyFilesystemFileProxy::createDirectory(const Value& args) {
    bool recursive = flagArgument(args);
    std::optional<std::string> place = changePlace(true);
    struct stat st {};
    if (!place || ::lstat(place->c_str(), &st) == 0) return Value(false);
    // Without the flag, a missing parent makes mkdir fail. With it, each missing level is made,
    // and create_directories answers true because the lstat above found nothing there.
    if (!recursive) return Value(::mkdir(place->c_str(), 0777) == 0);
    std::error_code ec;
    return Value(fs::create_directories(*place, ec) && !ec);
}

// Names only, in the order readdir gives them, with "." and ".." left out. An empty folder gives
// an empty array, and a refused path or a non-folder gives null.
Value ZyFilesystemFileProxy::getDirectoryListing(const Value&) const {
    std::optional<FilePlace> place = readPlace(true);
    if (!place) return Value::null();
    DIR* dir = ::opendir(place->path.c_str());
    if (!dir) return Value::null();
    Ref<Array> names = Array::create();
    while (struct dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names->append(Value(name));
    }
    ::closedir(dir);
    return Value(names);
}

Value ZyFilesystemFileProxy::spaceAvailable(const Value&) const {
    std::optional<FilePlace> place = readPlace(true);
    struct statvfs vfs {};
    if (!place || ::statvfs(place->path.c_str(), &vfs) != 0) return Value(false);
    // Blocks free to an unprivileged user times the fragment size, held as a double: 1000 blocks
    // of 4096 bytes give 4096000. Failure answers false, not 0.
    return Value(static_cast<double>(vfs.f_bavail) * static_cast<double>(vfs.f_frsize));
}

// Null when nothing is there and true when the place is marked read-only; otherwise the file's
// immutable attribute decides.
Value ZyFilesystemFileProxy::readonly() const {
    std::optional<FilePlace> place = readPlace(true);
    struct stat st {};
    if (!place || ::stat(place->path.c_str(), &st) != 0) return Value::null();
    if (place->readonly) return Value(true);
    int flags = 0;
    // O_NONBLOCK keeps the open from waiting on a FIFO. An open or ioctl failure leaves the flags
    // at 0, so the answer is false.
    int fd = ::open(place->path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = 0;
        ::close(fd);
    }
    return Value((flags & FS_IMMUTABLE_FL) != 0);
}

bool ZyFilesystemFileProxy::writeable() const {
    // Only a number that is true counts as read-only, so a null answer for a missing item reads as
    // writeable.
    Value value = readonly();
    return !(value.isNumber() && value.toBool());
}

bool ZyFilesystemFileProxy::writable() const {
    // Logs on every read, then answers as writeable does.
    log("[WARN] The File.writable method is deprecated and should no longer be used. Use writeable instead.");
    return writeable();
}

// The platform's report for an item whose attributes cannot be read.
void ZyFilesystemFileProxy::reportUnreadable(int error) const {
    // throwException is not const, hence the cast; the message is the system text for the error
    // number.
    const_cast<ZyFilesystemFileProxy*>(this)->throwException(kPlatformErrorReason, std::strerror(error),
                                                             ZY_ERROR_LOCATION);
}

Value ZyFilesystemFileProxy::symbolicLink() const {
    // Read without following the final link, so the link itself is examined. A refused path is
    // reported as ENOENT.
    std::optional<FilePlace> place = readPlace(false);
    struct stat st {};
    if (!place) errno = ENOENT;
    if (!place || ::lstat(place->path.c_str(), &st) != 0) {
        reportUnreadable(errno);
        return Value::null();
    }
    return Value(S_ISLNK(st.st_mode));
}

Value ZyFilesystemFileProxy::modificationDate() const {
    // Links are followed, so the target's modification time is given. A refused or missing item
    // raises a platform error and answers null.
    std::optional<FilePlace> place = readPlace(true);
    struct stat st {};
    if (!place) errno = ENOENT;
    if (!place || ::stat(place->path.c_str(), &st) != 0) {
        reportUnreadable(errno);
        return Value::null();
    }
    return dateOf(st.st_mtim);
}

Value ZyFilesystemFileProxy::creationDate() const {
    std::optional<FilePlace> place = readPlace(true);
    struct statx sx {};
    if (!place) errno = ENOENT;
    if (!place || ::statx(AT_FDCWD, place->path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) {
        reportUnreadable(errno);
        return Value::null();
    }
    // Where the filesystem reports no birth time, the modification time is returned instead.
    const struct statx_timestamp& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    return Value(Date{static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9});
}

} // namespace zy
