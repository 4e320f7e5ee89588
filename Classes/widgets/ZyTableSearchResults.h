#pragma once

#include "platform/ui/IndexPath.h"

#include <optional>
#include <string>
#include <vector>

namespace zy {

// The rows of a table that match a search: one sorted list of row positions per section.
// Matching is by substring, optionally ignoring case by Unicode case folding (no locale;
// accents count). Main thread only.
class ZyTableSearchResults {
public:
    // One section's rows: each row's searched text, or nothing when the row lacks it.
    using Section = std::vector<std::optional<std::string>>;

    // Recomputes the matches of needle; sets past the section count are dropped so no
    // result names a section that is gone.
    void update(const std::vector<Section>& sections, const std::string& needle, bool caseInsensitive);
    void clear() { m_sets.clear(); }

    const std::vector<std::vector<int>>& sets() const { return m_sets; }
    // The results table's row count: all matches.
    int count() const;
    // The real row the results row shows; nothing outside the matches.
    std::optional<ui::IndexPath> indexPathFromSearchIndex(int row) const;

private:
    std::vector<std::vector<int>> m_sets;
};

} // namespace zy
