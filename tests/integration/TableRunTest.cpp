#include "TempBundle.h"
#include "ZyraxProcess.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A sectioned table of 1,000 rows in the real program: a drag scrolls it, a row tapped by its
// title, once the glide has ended, clicks with its index and is deleted with a fade, and nothing else is
// logged as an error.
TEST(TableRun, ADragScrollsTheTableAndATapByTitleClicksTheRow) {
    zy::test::TempFolder temp("zyrax-table-run");
    ZyraxProcess zyrax(drivenRun(temp.path(), "timeout 20000\n"
                                              "wait-log table: open\n"
                                              "wait-text Row 3\n"
                                              "drag 160 400 160 150 40\n"
                                              "wait-log table: scrollEnd\n"
                                              "wait 3000\n"
                                              "tap-text Row 12\n"
                                              "wait-log table: deleted\n"
                                              "quit\n"),
                       {"ZY_STARTPAGE=" + kScripts + "table.js"});
    ASSERT_EQ(zyrax.wait(), 0) << zyrax.output();
    for (const std::string& line : zyrax.lines())
        EXPECT_FALSE(line.starts_with("error")) << line;
    std::vector<std::string> unexpected;
    std::vector<std::string> announced = zyrax.announced("table", &unexpected);
    EXPECT_TRUE(unexpected.empty()) << zyrax.output();
    auto count = [&](const std::string& text) {
        return std::count(announced.begin(), announced.end(), text);
    };
    EXPECT_EQ(count("open"), 1) << zyrax.output();
    EXPECT_EQ(count("scroll"), 1) << zyrax.output();
    EXPECT_GE(count("scrollEnd"), 1) << zyrax.output();
    EXPECT_EQ(count("click 12 Row 12 Hundred 0"), 1) << zyrax.output();
    EXPECT_EQ(count("deleted 99 Row 13"), 1) << zyrax.output();
}

} // namespace
