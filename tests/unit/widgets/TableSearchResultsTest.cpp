#include "Classes/widgets/ZyTableSearchResults.h"

#include <gtest/gtest.h>

namespace zy::test {
namespace {

using Sets = std::vector<std::vector<int>>;

TEST(TableSearchResults, MatchesBySubstringWithUnicodeCaseFolding) {
    std::vector<ZyTableSearchResults::Section> rows{
        {"Apple", "banana", "Cherry pie", std::nullopt, "12", "Été", "ete", "\u212A elvin", "Straße"}};
    struct Case {
        const char* needle;
        bool fold;
        std::vector<int> rows;
    } cases[] = {
        {"apple", true, {0}},         // other case
        {"BANANA", true, {1}},        // other case the other way
        {"rry p", true, {2}},         // the middle
        {"apple", false, {}},         // case counts when asked
        {"1", true, {4}},             // a row without the text is skipped
        {"été", true, {5}},           // "É" folds to "é"
        {"e", true, {0, 2, 6, 7, 8}}, // accents count: "é" is no "e"
        {"", true, {}},               // the empty text matches nothing
        // An ASCII text still finds what folds into ASCII: the Kelvin sign, "ß".
        {"k", true, {7}},
        {"K", false, {}},
        {"SS", true, {8}},
    };
    ZyTableSearchResults results;
    for (const Case& c : cases) {
        results.update(rows, c.needle, c.fold);
        EXPECT_EQ(results.sets(), Sets{c.rows}) << c.needle;
    }
}

TEST(TableSearchResults, MapsResultRowsToRealRowsAndNothingOutside) {
    std::vector<ZyTableSearchResults::Section> sections{{"a", "b", "x"}, {"c", "x", "d", "e", "x"}};
    ZyTableSearchResults results;
    results.update(sections, "x", true);
    EXPECT_EQ(results.sets(), (Sets{{2}, {1, 4}}));
    EXPECT_EQ(results.count(), 3);
    auto second = results.indexPathFromSearchIndex(2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->section, 1);
    EXPECT_EQ(second->row, 4);
    EXPECT_FALSE(results.indexPathFromSearchIndex(3));
    EXPECT_FALSE(results.indexPathFromSearchIndex(-1));

    // Down to one section: the second section's matches go with it.
    results.update({{"x"}}, "x", true);
    EXPECT_EQ(results.sets(), (Sets{{0}}));
    EXPECT_FALSE(results.indexPathFromSearchIndex(1));
}

} // namespace
} // namespace zy::test
