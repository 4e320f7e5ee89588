#pragma once

#include "Classes/services/FilesystemPlaces.h"
#include "Classes/services/ZyFile.h"

#include <optional>
#include <string>

namespace zy {

// A file or folder on disk, named by its path: every operation looks at the disk anew, and
// acts only inside the application's folders (FilesystemPlaces). Results are false or null on
// failure; only a wrong argument list and unreadable attributes raise.
class ZyFilesystemFileProxy : public ZyFile {
    ZY_OBJECT(ZyFilesystemFileProxy, ZyFile)
public:
    ZyFilesystemFileProxy() = default;
    static Ref<ZyFilesystemFileProxy> withPath(std::string path);

    // A new file (or folder) "%X" in the temporary folder, its name the time's low 16 bits
    // counted up past every name taken; made exclusively, so nothing already there is touched.
    // It stays when the object goes. Null on failure.
    static RefPtr<ZyFilesystemFileProxy> makeTemp(bool directory);

    Value nativePath() const { return Value(path()); }
    Value resolve(const Value&) const { return nativePath(); }
    Value name() const;
    Value getParent(const Value&) const;
    Value extension(const Value&) const;
    Value exists(const Value&) const;
    Value read(const Value&) const;
    Value write(const Value& args);
    Value append(const Value& args);
    Value move(const Value& args);
    Value rename(const Value& args);
    Value deleteFile(const Value&);
    Value deleteDirectory(const Value& args);
    Value createFile(const Value& args);
    Value createDirectory(const Value& args);
    Value getDirectoryListing(const Value&) const;
    Value spaceAvailable(const Value&) const;
    Value readonly() const;
    bool writeable() const;
    bool writable() const;
    Value symbolicLink() const;
    // Read as the properties modificationTimestamp and createTimestamp, and called as methods.
    Value modificationDate() const;
    Value creationDate() const;
    Value modificationTimestamp(const Value&) const { return modificationDate(); }
    Value createTimestamp(const Value&) const { return creationDate(); }
    bool hidden() const { return false; }
    bool executable() const { return false; }
    bool setHidden(const Value&) { return false; }
    bool setExecutable(const Value&) { return false; }
    bool setReadonly(const Value&) { return false; }
    // As ZyFile's, but nothing outside the folders is read.
    int64_t fileSize() const;
    Value fileBlob() const;
    Value toFileBlob(const Value&) const { return fileBlob(); }
    std::string description() const override { return path(); }
    std::string toString(const Value&) override { return path(); }

private:
    // The place to read, or none after the warning.
    std::optional<FilePlace> readPlace(bool followFinalLink) const;
    // The place to change, or none: outside (after the warning), read-only, a root or guarded.
    std::optional<std::string> changePlace(bool followFinalLink) const;
    void reportUnreadable(int error) const;
    // The argument list, or none after the type report.
    const Array* argumentList(const Value& args);
    // The destination of move and rename as the platform standardises a path.
    std::string destinationText(const Value& value) const;
    bool moveTo(const std::string& destination);
};

} // namespace zy
