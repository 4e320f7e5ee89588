#pragma once

#include "Classes/runtime/ZyProxy.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace zy {

// A file named by its path: the base of the file objects. One made for a temporary file
// removes it when released.
class ZyFile : public ZyProxy {
    ZY_OBJECT(ZyFile, ZyProxy)
public:
    ZyFile() = default;

    void initWithPath(std::string path);
    void initWithTempFilePath(std::string path);

    // A new empty file "<counter in hex>.<extension>" in "tmp" of the data folder (made
    // private to this user), that goes when the object is released; null on error. The
    // counter starts at the time's low 16 bits and goes up past every name taken; a file or
    // link already at a name is never opened.
    static RefPtr<ZyFile> createTempFile(const std::string& extension);

    std::string path() const;
    // The file's size in bytes, 0 when it cannot be read.
    int64_t size() const;
    // A new file blob over the path.
    Value blob() const;
    Value toBlob(const Value&) const { return blob(); }
    bool deleteOnExit() const;

protected:
    ~ZyFile() override;

private:
    mutable std::mutex m_mutex;
    std::string m_path;
    bool m_deleteOnExit = false;
};

} // namespace zy
