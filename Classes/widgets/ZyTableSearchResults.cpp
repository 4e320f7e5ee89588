#include "Classes/widgets/ZyTableSearchResults.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace zy {

namespace {

icu::UnicodeString prepared(const std::string& text, bool fold) {
    icu::UnicodeString out = icu::UnicodeString::fromUTF8(text);
    if (fold) out.foldCase(U_FOLD_CASE_DEFAULT);
    return out;
}

} // namespace

void ZyTableSearchResults::update(const std::vector<Section>& sections, const std::string& needle,
                                  bool caseInsensitive) {
    m_sets.resize(sections.size());
    icu::UnicodeString wanted = prepared(needle, caseInsensitive);
    for (size_t s = 0; s < sections.size(); ++s) {
        std::vector<int>& set = m_sets[s];
        set.clear();
        const Section& rows = sections[s];
        for (size_t r = 0; r < rows.size(); ++r) {
            if (!rows[r]) continue;
            if (prepared(*rows[r], caseInsensitive).indexOf(wanted) >= 0) set.push_back(static_cast<int>(r));
        }
    }
}

int ZyTableSearchResults::count() const {
    int total = 0;
    for (const auto& set : m_sets)
        total += static_cast<int>(set.size());
    return total;
}

std::optional<ui::IndexPath> ZyTableSearchResults::indexPathFromSearchIndex(int row) const {
    if (row < 0) return std::nullopt;
    for (size_t s = 0; s < m_sets.size(); ++s) {
        int size = static_cast<int>(m_sets[s].size());
        if (row < size) return ui::IndexPath{static_cast<int>(s), m_sets[s][static_cast<size_t>(row)]};
        row -= size;
    }
    return std::nullopt;
}

} // namespace zy
