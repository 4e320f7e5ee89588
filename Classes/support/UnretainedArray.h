#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zy {

// A mutable list that holds its members without owning them. A member must leave the list
// before it goes away.
template <class T> class UnretainedArray {
public:
    void add(T* item) { m_items.push_back(item); }
    // Removes the first occurrence; false when the item is not there.
    bool remove(const T* item) {
        auto it = std::find(m_items.begin(), m_items.end(), item);
        if (it == m_items.end()) return false;
        m_items.erase(it);
        return true;
    }
    bool contains(const T* item) const {
        return std::find(m_items.begin(), m_items.end(), item) != m_items.end();
    }
    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    T* at(size_t i) const { return m_items.at(i); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<T*> m_items;
};

template <class T> UnretainedArray<T> MakeUnretainedMutableArray() {
    return {};
}

} // namespace zy
