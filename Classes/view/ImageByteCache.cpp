/*
 * Holds reply bytes by key in two ways: a strong reference counted against the bound and ordered
 * in m_recent, and a weak one that still finds the bytes while anyone else holds them. An entry's
 * recent iterator is valid exactly while kept is set, and m_size is the sum of the kept sizes.
 */
#include "Classes/view/ImageByteCache.h"

namespace zy {

void ImageByteCache::put(const std::string& key, Bytes bytes) {
    if (!bytes) return;
    Bytes dropped; // freed outside the lock
    std::lock_guard guard(m_mutex);
    auto [it, added] = m_entries.try_emplace(key);
    Entry& entry = it->second;
    // Bytes already kept under the key leave the count and the order first, so no key is counted
    // twice.
    if (!added && entry.kept) {
        dropped = entry.kept;
        dropKeptLocked(entry);
    }
    entry.held = bytes;
    // Bytes larger than the bound are only held weakly, since keeping them would push the size
    // over the bound.
    if (bytes->size() <= m_bound) {
        m_size += bytes->size();
        entry.kept = std::move(bytes);
        m_recent.push_front(key);
        entry.recent = m_recent.begin();
    }
    evictLocked();
}

ImageByteCache::Bytes ImageByteCache::get(const std::string& key) {
    std::lock_guard guard(m_mutex);
    auto it = m_entries.find(key);
    if (it == m_entries.end()) return nullptr;
    Entry& entry = it->second;
    if (entry.kept) {
        // A hit moves the key to the front, making it the last to be evicted.
        m_recent.splice(m_recent.begin(), m_recent, entry.recent);
        return entry.kept;
    }
    Bytes held = entry.held.lock();
    // An entry neither kept nor still held by anyone is dead and is removed on lookup.
    if (!held) m_entries.erase(it);
    return held;
}

void ImageByteCache::forget(const std::string& key, const Bytes& bytes) {
    Bytes dropped; // freed outside the lock
    std::lock_guard guard(m_mutex);
    auto it = m_entries.find(key);
    // Only the very bytes given are forgotten; newer bytes put under the key meanwhile stay.
    if (it == m_entries.end() || it->second.held.lock() != bytes) return;
    if (it->second.kept) {
        dropped = it->second.kept;
        dropKeptLocked(it->second);
    }
    m_entries.erase(it);
}

size_t ImageByteCache::size() const {
    std::lock_guard guard(m_mutex);
    return m_size;
}

void ImageByteCache::dropKeptLocked(Entry& entry) {
    m_size -= entry.kept->size();
    m_recent.erase(entry.recent);
    entry.kept = nullptr;
}

void ImageByteCache::evictLocked() {
    while (m_size > m_bound && !m_recent.empty()) {
        auto it = m_entries.find(m_recent.back());
        dropKeptLocked(it->second);
        if (it->second.held.expired()) m_entries.erase(it);
    }
    // Entries only held are forgotten once their holders went; sweep them now and then.
    if (m_entries.size() > 2 * (m_recent.size() + 64))
        std::erase_if(m_entries,
                      [](const auto& pair) { return !pair.second.kept && pair.second.held.expired(); });
}

} // namespace zy
