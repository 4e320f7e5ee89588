/*
 * For each section of row texts, finds the row positions whose text contains the needle and keeps
 * them in m_sets. count sums the sets, and indexPathFromSearchIndex maps a flat results row back
 * to a section and row by walking the sets in order. When both the needle and the row are ASCII,
 * matching is a byte search with ASCII lowering. Otherwise it uses ICU case folding and a UTF-16
 * substring search.
 */
#include "Classes/widgets/ZyTableSearchResults.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace zy {

namespace {

icu::UnicodeString prepared(const std::string& text, bool fold) {
    icu::UnicodeString out = icu::UnicodeString::fromUTF8(text);
    if (fold) out.foldCase(U_FOLD_CASE_DEFAULT);
    return out;
}

bool isAscii(const std::string& text) {
    // Any byte at or above 0x80 belongs to a multibyte UTF-8 sequence, so all bytes below it means
    // plain ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lowered(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case folding of ASCII text is ASCII lowering, so ASCII rows skip the conversion. Other
// text may fold into ASCII (the Kelvin sign, "ß"), so it takes the full path.
bool asciiContains(const std::string& text, const std::string& wanted, bool fold) {
    if (!fold) return text.find(wanted) != std::string::npos;
    // The needle was already lowered in update, so only the text side is lowered here.
    return std::search(text.begin(), text.end(), wanted.begin(), wanted.end(),
                       [](char a, char b) { return lowered(a) == b; }) != text.end();
}

} // namespace

void ZyTableSearchResults::update(const std::vector<Section>& sections, const std::string& needle,
                                  bool caseInsensitive) {
    m_sets.resize(sections.size());
    icu::UnicodeString wanted = prepared(needle, caseInsensitive);
    bool asciiNeedle = isAscii(needle);
    std::string asciiWanted = needle;
    if (caseInsensitive) std::transform(asciiWanted.begin(), asciiWanted.end(), asciiWanted.begin(), lowered);
    for (size_t s = 0; s < sections.size(); ++s) {
        std::vector<int>& set = m_sets[s];
        // Each reused set is cleared, so matches of an earlier needle never linger.
        set.clear();
        const Section& rows = sections[s];
        for (size_t r = 0; r < rows.size(); ++r) {
            // An empty text is in every text, yet it names no search: it matches nothing.
            if (!rows[r] || needle.empty()) continue;
            const std::string& text = *rows[r];
            bool found = asciiNeedle && isAscii(text) ? asciiContains(text, asciiWanted, caseInsensitive)
                                                      : prepared(text, caseInsensitive).indexOf(wanted) >= 0;
            // Rows are visited in order, so each set comes out sorted.
            if (found) set.push_back(static_cast<int>(r));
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
        // Example: with sets of sizes 2 and 3, row 3 passes section 0 (leaving 1) and lands on
        // section 1's second match.
        if (row < size) return ui::IndexPath{static_cast<int>(s), m_sets[s][static_cast<size_t>(row)]};
        row -= size;
    }
    return std::nullopt;
}

} // namespace zy
