#pragma once

#include "platform/base/Value.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace zy {

// The listeners of one event, in the order they were added. A firing walks a snapshot: the
// entries are shared with it, and a change made while a snapshot is out works on a copy (the
// snapshot never changes). Without one, adding and removing cost about the same at any
// length: removing leaves a hole, found by the listener's identity (through an index once the
// list is longer than a few entries; most lists hold one), and the holes are swept out once
// they outnumber the listeners.
class ListenerList {
public:
    using Entries = std::vector<Value>; // a nil entry is a hole

    void add(const Value& listener);
    // Removes every entry equal to listener; how many went.
    size_t remove(const Value& listener);
    size_t size() const { return m_live; }
    bool empty() const { return m_live == 0; }
    // The entries now, holes included; never changed afterwards.
    std::shared_ptr<const Entries> snapshot() const { return m_entries; }
    // The listeners now, without holes.
    std::vector<Value> values() const;

private:
    // Listeners equal to each other share it.
    static const void* identity(const Value& listener);
    // Makes the entries this list's own before a change.
    Entries& own();
    void sweep();
    void buildIndex();

    // Up to this many entries, a removal looks through them instead of an index.
    static constexpr size_t kIndexedFrom = 8;

    std::shared_ptr<Entries> m_entries = std::make_shared<Entries>();
    // The entries' places by identity; none while the list is short, which most lists stay, so
    // a short list carries one pointer for it, not an empty hash table.
    using Positions = std::unordered_map<const void*, std::vector<size_t>>;
    std::unique_ptr<Positions> m_positions;
    size_t m_live = 0;
};

} // namespace zy
