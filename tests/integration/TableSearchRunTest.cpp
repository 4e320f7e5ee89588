#include "TempBundle.h"
#include "ZyraxProcess.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A searchable table of 10,000 rows in the real program: a tap in its search bar, four typed
// keys, and a tap on the one result by its title click that row in search mode.
TEST(TableSearchRun, TypedTextFiltersTheRowsAndATapOnAResultClicksItsRow) {
    zy::test::TempFolder temp("zyrax-table-search-run");
    ZyraxProcess zyrax(drivenRun(temp.path(), "timeout 20000\n"
                                              "wait-log search: open\n"
                                              "wait-text Row 3\n"
                                              "tap 100 42\n"
                                              "type 1234\n"
                                              "wait-text Row 1234\n"
                                              "tap-text Row 1234\n"
                                              "wait-log search: click\n"
                                              "quit\n"),
                       {"ZY_STARTPAGE=" + kScripts + "table_search.js"});
    ASSERT_EQ(zyrax.wait(), 0) << zyrax.output();
    for (const std::string& line : zyrax.lines())
        EXPECT_FALSE(line.starts_with("error")) << line;
    std::vector<std::string> unexpected;
    EXPECT_EQ(zyrax.announced("search", &unexpected),
              (std::vector<std::string>{"open", "click 1234 Row 1234 searchMode true"}))
        << zyrax.output();
    EXPECT_TRUE(unexpected.empty()) << zyrax.output();
}

} // namespace
