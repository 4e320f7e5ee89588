#pragma once

#include "platform/base/Value.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zy {

struct Notification {
    std::string name;
    RefPtr<Object> object;
    Value userInfo;
};

// Synchronous notifications: post() calls every matching observer on the posting thread,
// from a copy of the list made under the lock and called without it. An observer removed
// during a delivery is not called after its removal.
class NotificationCenter {
public:
    using Token = uint64_t;
    using Observer = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // An empty name observes every notification; a sender, when given, filters by object.
    Token addObserver(std::string name, Observer observer, const Object* sender = nullptr);
    void removeObserver(Token token);
    void post(const std::string& name, RefPtr<Object> object = nullptr, Value userInfo = {});
    size_t observerCount(const std::string& name) const;

private:
    struct Entry {
        Token token;
        std::string name;
        const void* sender;
        Observer observer;
        std::atomic<bool> removed{false};
    };
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Entry>> m_entries;
    Token m_nextToken = 1;
};

} // namespace zy
