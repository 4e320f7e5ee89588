/*
 * Serves a script file embedded in the application as a read-only file object. Its path comes from
 * the URL and its bytes are held in memory, so reads never touch the disk. The registration
 * exposes the same names as a writable file, but each changing method answers false and the state
 * flags are fixed.
 */
#include "Classes/services/ZyFilesystemBlobProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/services/Mimetypes.h"
#include "Classes/services/ZyBlob.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"

namespace zy {

ZY_REGISTER_CLASS(ZyFilesystemBlobProxy, [](ClassBuilder<ZyFilesystemBlobProxy>& c) {
    using B = ZyFilesystemBlobProxy;
    c.kind(KindProxy)
        .defaultFactory()
        .property("nativePath", &B::nativePath)
        .property("name", &B::name)
        .property("readonly", &B::readonly)
        .property("hidden", &B::falseProperty)
        .property("executable", &B::falseProperty)
        .property("writeable", &B::falseProperty)
        .property("symbolicLink", &B::falseProperty)
        .property("writable", &B::writable)
        .method("resolve:", &B::resolve)
        .method("extension:", &B::extension)
        .method("getParent:", &B::getParent)
        .method("read:", &B::read)
        .method("exists:", &B::yes)
        .method("getDirectoryListing:", &B::getDirectoryListing);
    // Each of these names is bound to no, so a script calling write:, move: or any other change
    // gets false rather than a missing method.
    for (const char* refused :
         {"write:", "append:", "move:", "rename:", "deleteFile:", "deleteDirectory:", "createFile:",
          "createDirectory:", "spaceAvailable:", "modificationTimestamp:", "createTimestamp:", "setHidden:",
          "setExecutable:", "setReadonly:"})
        c.method(refused, &B::no);
})

Ref<ZyFilesystemBlobProxy> ZyFilesystemBlobProxy::withURL(Ref<URL> url, std::string bytes) {
    Ref<ZyFilesystemBlobProxy> file = adoptRef(new ZyFilesystemBlobProxy);
    file->initWithPath(url->path());
    file->m_url = url.ptr();
    // The bytes are moved in, and read: serves them for the whole life of the object.
    file->m_data = std::move(bytes);
    return file;
}

Value ZyFilesystemBlobProxy::name() const {
    return Value(URL::lastPathComponentOf(path()));
}

Value ZyFilesystemBlobProxy::extension(const Value&) const {
    std::string name = URL::lastPathComponentOf(path());
    size_t dot = name.rfind('.');
    // A leading dot belongs to the name, not to an extension: ".profile" gives "", "a.tar.gz"
    // gives "gz", and a name without a dot gives "".
    return Value(dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1));
}

Value ZyFilesystemBlobProxy::read(const Value&) const {
    // The type is looked up from the whole path. The blob is built from the held bytes, so each
    // read gives a new blob with the same content.
    std::string type = Mimetypes::mimeTypeForExtension(path());
    return Value(RefPtr<Object>(ZyBlob::withData(m_data, type)));
}

bool ZyFilesystemBlobProxy::writable() const {
    // Kept for the old spelling: it logs on every read and, like writeable, answers false.
    log("[WARN] The File.writable method is deprecated and should no longer be used. Use writeable instead.");
    return false;
}

} // namespace zy
