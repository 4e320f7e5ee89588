/*
 * Registers the script Filesystem module and forwards most of its properties to FilesystemPlaces.
 * Every directory getter except the resources one makes the data folders first, so a script gets a
 * path that was just created where that succeeded. getFile joins its pieces into one path and
 * returns a file proxy. When that path names an .html, .js or .css resource the app can load, it
 * returns a blob proxy holding the bytes instead.
 */
#include "Classes/services/FilesystemModule.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/services/FilesystemPlaces.h"
#include "Classes/services/ZyFilesystemBlobProxy.h"
#include "Classes/services/ZyFilesystemFileProxy.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/URL.h"

namespace zy {

ZY_REGISTER_CLASS(FilesystemModule, [](ClassBuilder<FilesystemModule>& c) {
    c.kind(KindModule)
        .defaultFactory()
        .method("getFile:", &FilesystemModule::getFile)
        .property("separator", &FilesystemModule::separator)
        .property("lineEnding", &FilesystemModule::lineEnding)
        .property("resourcesDirectory", &FilesystemModule::resourcesDirectory)
        .property("applicationDataDirectory", &FilesystemModule::applicationDataDirectory)
        .property("applicationSupportDirectory", &FilesystemModule::applicationSupportDirectory)
        .property("applicationDirectory", &FilesystemModule::applicationDirectory)
        .property("tempDirectory", &FilesystemModule::tempDirectory)
        .method("isExternalStoragePresent:", &FilesystemModule::isExternalStoragePresent)
        .method("createTempFile:", &FilesystemModule::createTempFile)
        .method("createTempDirectory:", &FilesystemModule::createTempDirectory);
})

namespace {

// A piece that is a file object gives its own path, and anything else gives its string value. A
// piece with no string value becomes an empty string, which still adds a "/" when joined.
std::string resolveFile(const Value& piece) {
    if (auto* file = piece.objectAs<ZyFilesystemFileProxy>()) return file->path();
    return ZyUtils::stringValue(piece).value_or(std::string());
}

// A null object becomes script null instead of an object value wrapping nothing.
Value objectValue(RefPtr<Object> object) {
    return object ? Value(std::move(object)) : Value::null();
}

} // namespace

void FilesystemModule::configure() {
    ZyModule::configure();
    // Made again whenever a script asks where they are, in case the data folder moved.
    FilesystemPlaces::makeFolders();
    // Publishes the three mode constants as module values.
    for (const auto& [name, value] : {std::pair{"MODE_READ", 82}, {"MODE_WRITE", 87}, {"MODE_APPEND", 65}})
        replaceValue(Value(value), name, false);
}

std::string FilesystemModule::resourcesDirectory() const {
    return FilesystemPlaces::resourcesDirectory();
}

std::string FilesystemModule::applicationDataDirectory() const {
    FilesystemPlaces::makeFolders();
    return FilesystemPlaces::documentsDirectory();
}

std::string FilesystemModule::applicationSupportDirectory() const {
    FilesystemPlaces::makeFolders();
    return FilesystemPlaces::supportDirectory();
}

std::string FilesystemModule::applicationDirectory() const {
    FilesystemPlaces::makeFolders();
    return FilesystemPlaces::applicationsDirectory();
}

std::string FilesystemModule::tempDirectory() const {
    FilesystemPlaces::makeFolders();
    return FilesystemPlaces::tempDirectory();
}

Value FilesystemModule::getFile(const Value& args) {
    std::vector<Value> pieces;
    // An array gives one piece per item, any other non-nil value is the single piece, and nil
    // gives none, so getFile() with no argument returns null.
    if (args.isArray())
        pieces = args.array().items();
    else if (!args.isNil())
        pieces.push_back(args);
    if (pieces.empty()) return Value::null();
    std::string resources = resourcesDirectory();
    std::string first = resolveFile(pieces[0]);
    // Example: pieces "img" and "a.png" give RESOURCES/img/a.png, while "/tmp" and "x" give
    // /tmp/x. Every later piece is appended after a "/".
    std::string path = first.starts_with('/') ? first : resources + "/" + first;
    for (size_t i = 1; i < pieces.size(); ++i)
        path += "/" + resolveFile(pieces[i]);
    // The test is a plain text prefix on the joined path, and only these three suffixes are served
    // from the loaded app resource. When loading gives no bytes, the ordinary file proxy below is
    // returned instead.
    if (path.starts_with(resources) &&
        (path.ends_with(".html") || path.ends_with(".js") || path.ends_with(".css"))) {
        Ref<URL> url = URL::fileURL(path);
        if (RefPtr<Data> bytes = ZyUtils::loadAppResource(*url))
            return Value(RefPtr<Object>(ZyFilesystemBlobProxy::withURL(url, std::string(bytes->view()))));
    }
    // No existence or place check happens here; the proxy gets the joined path as written.
    return Value(RefPtr<Object>(ZyFilesystemFileProxy::withPath(path)));
}

Value FilesystemModule::createTempFile(const Value&) {
    return objectValue(ZyFilesystemFileProxy::makeTemp(false));
}

Value FilesystemModule::createTempDirectory(const Value&) {
    return objectValue(ZyFilesystemFileProxy::makeTemp(true));
}

} // namespace zy
