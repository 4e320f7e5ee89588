#pragma once

#include "platform/base/Object.h"

#include <memory>
#include <string>

namespace zy {

// UTF-8 text that reaches a script as a string without a copy of its own on the way: a reply's
// body runs to a hundred megabytes, and the text it holds is the string scripts read.
class SharedText final : public Object {
public:
    static Ref<SharedText> create(std::shared_ptr<const std::string> utf8) {
        return adoptRef(new SharedText(std::move(utf8)));
    }
    const std::string& utf8() const { return *m_utf8; }
    std::string description() const override { return *m_utf8; }

private:
    explicit SharedText(std::shared_ptr<const std::string> utf8) : m_utf8(std::move(utf8)) {}
    std::shared_ptr<const std::string> m_utf8;
};

} // namespace zy
