#pragma once

#include "Classes/runtime/ZyModule.h"

#include <string>

namespace zy {

// The script module Filesystem: file objects by path, the application's folders (under the
// data folder: "Documents", "Library/Application Support", "Applications" and a private
// "tmp"; the bundle's resources) and temporary files and folders.
class FilesystemModule final : public ZyModule {
    ZY_OBJECT(FilesystemModule, ZyModule)
public:
    FilesystemModule() = default;

    void configure() override;

    // Pieces joined by "/", the first taken under the resources unless it begins with "/"; an
    // embedded script under the resources is a read-only blob file.
    Value getFile(const Value& args);
    std::string separator() const { return "/"; }
    std::string lineEnding() const { return "\n"; }
    std::string resourcesDirectory() const;
    std::string applicationDataDirectory() const;
    std::string applicationSupportDirectory() const;
    std::string applicationDirectory() const;
    std::string tempDirectory() const;
    bool isExternalStoragePresent(const Value&) const { return false; }
    Value createTempFile(const Value&);
    Value createTempDirectory(const Value&);
};

} // namespace zy
