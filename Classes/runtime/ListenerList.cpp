/*
 * Keeps a listener list copy-on-write: the entries sit in a shared vector that snapshots also
 * hold, and own() copies it before any change while a snapshot is out. Removal turns entries into
 * nil holes, found by identity either by a scan or, past eight entries, through a map from
 * identity to positions. sweep compacts the vector and rebuilds that map.
 */
#include "Classes/runtime/ListenerList.h"

#include "Classes/script/QuorlCallback.h"

namespace zy {

const void* ListenerList::identity(const Value& listener) {
    // Callbacks are equal when they call the same script function.
    if (auto* callback = listener.objectAs<QuorlCallback>()) {
        if (JSObjectRef function = callback->function()) return function;
    }
    return listener.object();
}

ListenerList::Entries& ListenerList::own() {
    // Only this list takes snapshots' references under its owner's lock, so a count of one
    // means no snapshot is out.
    if (m_entries.use_count() > 1) m_entries = std::make_shared<Entries>(*m_entries);
    return *m_entries;
}

void ListenerList::add(const Value& listener) {
    Entries& entries = own();
    // The position is recorded before the push, while size() is still the new entry's index.
    if (m_positions) (*m_positions)[identity(listener)].push_back(entries.size());
    entries.push_back(listener);
    if (!m_positions && entries.size() > kIndexedFrom) buildIndex();
    ++m_live;
}

size_t ListenerList::remove(const Value& listener) {
    if (!m_positions) {
        const void* wanted = identity(listener);
        size_t count = 0;
        for (const Value& entry : *m_entries)
            count += !entry.isNothing() && identity(entry) == wanted && entry.equals(listener);
        if (count == 0) return 0;
        Entries& entries = own();
        for (Value& entry : entries) {
            if (!entry.isNothing() && identity(entry) == wanted && entry.equals(listener)) entry = Value();
        }
        m_live -= count;
        // With 40 entries and 15 live, the 25 holes outnumber the listeners and the vector is
        // compacted; lists of 32 entries or fewer are never swept here.
        if (entries.size() > 32 && entries.size() - m_live > m_live) sweep();
        return count;
    }
    auto found = m_positions->find(identity(listener));
    if (found == m_positions->end()) return 0;
    Entries& entries = own();
    size_t removed = 0;
    std::vector<size_t>& positions = found->second;
    std::erase_if(positions, [&](size_t at) {
        if (!entries[at].equals(listener)) return false;
        entries[at] = Value();
        ++removed;
        return true;
    });
    if (positions.empty()) m_positions->erase(found);
    // Without the index, later removals scan the entries until an add or a sweep rebuilds it.
    if (m_positions->empty()) m_positions.reset();
    m_live -= removed;
    if (entries.size() > 32 && entries.size() - m_live > m_live) sweep();
    return removed;
}

void ListenerList::sweep() {
    Entries& entries = own();
    std::erase_if(entries, [](const Value& entry) { return entry.isNothing(); });
    // Compaction moves entries, so the old positions are dropped before the index is rebuilt.
    m_positions.reset();
    if (entries.size() > kIndexedFrom) buildIndex();
}

void ListenerList::buildIndex() {
    const Entries& entries = *m_entries;
    m_positions = std::make_unique<Positions>();
    for (size_t at = 0; at < entries.size(); ++at) {
        if (!entries[at].isNothing()) (*m_positions)[identity(entries[at])].push_back(at);
    }
}

std::vector<Value> ListenerList::values() const {
    std::vector<Value> out;
    out.reserve(m_live);
    for (const Value& entry : *m_entries) {
        if (!entry.isNothing()) out.push_back(entry);
    }
    return out;
}

} // namespace zy
