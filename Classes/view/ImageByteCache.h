#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zy {

// The encoded bytes of recent image replies, so that a picture read again at another size is
// decoded again rather than downloaded again. Least recently used bytes go first once the bound
// is passed; bytes that someone still holds (a view showing their picture) stay findable while
// held, outside the bound, since dropping them would free nothing. Any thread.
class ImageByteCache {
public:
    using Bytes = std::shared_ptr<const std::string>;
    static constexpr size_t kDefaultBound = 32 * 1024 * 1024;

    explicit ImageByteCache(size_t bound = kDefaultBound) : m_bound(bound) {}

    // Replaces what the key held.
    void put(const std::string& key, Bytes bytes);
    // Null when neither kept nor held by anyone.
    Bytes get(const std::string& key);
    // Lets go of the key's bytes when they are these (they turned out to be no picture).
    void forget(const std::string& key, const Bytes& bytes);
    // The bytes counted against the bound.
    size_t size() const;

private:
    struct Entry {
        std::weak_ptr<const std::string> held;
        Bytes kept; // null once evicted
        std::list<std::string>::iterator recent;
    };
    void evictLocked();
    void dropKeptLocked(Entry& entry);

    const size_t m_bound;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
    std::list<std::string> m_recent; // kept keys, most recent first
    size_t m_size = 0;
};

} // namespace zy
