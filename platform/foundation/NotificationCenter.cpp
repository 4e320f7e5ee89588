/*
 * Keeps one locked list of shared observer entries, each given a token from a counter starting at
 * 1. post copies the matching entries under the lock, then calls them without it, so observers may
 * add or remove observers during delivery. Removal clears the entry from the list and flags it,
 * and delivery checks that flag before each call.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace zy {

NotificationCenter& NotificationCenter::defaultCenter() {
    // Allocated once and never deleted, so the center is never destroyed at exit.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Observer observer,
                                                          const Object* sender) {
    auto entry = std::make_shared<Entry>();
    entry->name = std::move(name);
    entry->sender = sender;
    entry->observer = std::move(observer);
    std::lock_guard guard(m_mutex);
    entry->token = m_nextToken++;
    m_entries.push_back(entry);
    return entry->token;
}

void NotificationCenter::removeObserver(Token token) {
    std::shared_ptr<Entry> removed;
    {
        std::lock_guard guard(m_mutex);
        auto it = std::find_if(m_entries.begin(), m_entries.end(),
                               [&](const auto& e) { return e->token == token; });
        if (it == m_entries.end()) return;
        removed = *it;
        m_entries.erase(it);
    }
    // Set outside the lock: a post whose copy already holds this entry skips it.
    removed->removed = true;
}

void NotificationCenter::post(const std::string& name, RefPtr<Object> object, Value userInfo) {
    std::vector<std::shared_ptr<Entry>> matching;
    {
        std::lock_guard guard(m_mutex);
        for (const auto& e : m_entries) {
            // An empty observed name matches any name; a null sender matches any object.
            if (!e->name.empty() && e->name != name) continue;
            if (e->sender && e->sender != object.get()) continue;
            matching.push_back(e);
        }
    }
    Notification notification{name, std::move(object), std::move(userInfo)};
    for (const auto& e : matching) {
        if (!e->removed) e->observer(notification);
    }
}

size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard guard(m_mutex);
    // Counts exact name matches only, so observers of every name count only when name is empty.
    return std::count_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e->name == name; });
}

} // namespace zy
