#pragma once

#include <compare>
#include <set>
#include <string>

namespace zy::ui {

// A row of a table: its section and its position in that section.
struct IndexPath {
    int section = 0;
    int row = 0;
    auto operator<=>(const IndexPath&) const = default;
    std::string description() const {
        return "[" + std::to_string(section) + ", " + std::to_string(row) + "]";
    }
};

// An ordered set of indexes (sections of a table).
class IndexSet {
public:
    IndexSet() = default;
    explicit IndexSet(int index) { add(index); }
    // The indexes from first to first + count - 1.
    static IndexSet range(int first, int count) {
        IndexSet set;
        for (int i = 0; i < count; ++i)
            set.add(first + i);
        return set;
    }

    void add(int index) { m_indexes.insert(index); }
    void remove(int index) { m_indexes.erase(index); }
    bool contains(int index) const { return m_indexes.count(index) != 0; }
    size_t count() const { return m_indexes.size(); }
    bool empty() const { return m_indexes.empty(); }
    auto begin() const { return m_indexes.begin(); }
    auto end() const { return m_indexes.end(); }
    bool operator==(const IndexSet&) const = default;

private:
    std::set<int> m_indexes;
};

} // namespace zy::ui
