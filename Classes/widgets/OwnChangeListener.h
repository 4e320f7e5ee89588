#pragma once

#include "Classes/runtime/ZyProxy.h"

#include <functional>
#include <string>

namespace zy {

// A model delegate that hands a proxy its own property changes. The proxy keeps it; it
// keeps nothing, so the two make no cycle.
class OwnChangeListener final : public Object, public ZyProxyDelegate {
public:
    using Handler = std::function<void(const std::string& key)>;
    static Ref<OwnChangeListener> create(Handler handler) {
        return adoptRef(new OwnChangeListener(std::move(handler)));
    }
    void propertyChanged(const std::string& key, const Value&, const Value&, ZyProxy&) override {
        m_handler(key);
    }

private:
    explicit OwnChangeListener(Handler handler) : m_handler(std::move(handler)) {}
    Handler m_handler;
};

} // namespace zy
