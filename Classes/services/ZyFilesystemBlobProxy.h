#pragma once

#include "Classes/services/ZyFile.h"
#include "platform/foundation/URL.h"

#include <string>

namespace zy {

// A read-only file whose bytes are compiled into the application (an embedded script under
// the resources): it can be read, never changed.
class ZyFilesystemBlobProxy : public ZyFile {
    ZY_OBJECT(ZyFilesystemBlobProxy, ZyFile)
public:
    ZyFilesystemBlobProxy() = default;
    static Ref<ZyFilesystemBlobProxy> withURL(Ref<URL> url, std::string bytes);

    Value nativePath() const { return Value(path()); }
    Value resolve(const Value&) const { return nativePath(); }
    Value name() const;
    Value extension(const Value&) const;
    Value getParent(const Value&) const { return Value::null(); }
    Value read(const Value&) const;
    bool yes(const Value&) const { return true; }
    bool no(const Value&) const { return false; }
    bool readonly() const { return true; }
    bool falseProperty() const { return false; }
    bool writable() const;
    Value getDirectoryListing(const Value&) const { return Value(Array::create()); }
    std::string description() const override { return path(); }
    std::string toString(const Value&) override { return path(); }

private:
    RefPtr<URL> m_url;
    std::string m_data;
};

} // namespace zy
