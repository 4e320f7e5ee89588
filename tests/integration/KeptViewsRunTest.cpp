#include "DumpedTree.h"
#include "TempBundle.h"
#include "ZyraxProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Buttons and tabbed bars taken out, retitled and put back on many timer passes while the main
// thread lays them out: the program runs to the end.
TEST(KeptViewsRun, RetitlingWidgetsWhileTheyAreTakenOutAndPutBackRunsToTheEnd) {
    zy::test::TempFolder temp("zyrax-kept-storm");
    ZyraxProcess zyrax(drivenRun(temp.path(), "timeout 20000\n"
                                              "wait-log storm: done\n"
                                              "quit\n"),
                       {"ZY_STARTPAGE=" + kScripts + "kept_storm.js"});
    ASSERT_EQ(zyrax.wait(), 0) << zyrax.output();
    std::vector<std::string> announced = zyrax.announced("storm");
    EXPECT_EQ(std::count(announced.begin(), announced.end(), "done"), 1) << zyrax.output();
}

// The nearest plain view above the node that shows the text, depth first; null when none does.
const json* plainViewAbove(const json& node, const std::string& text, const json* plain = nullptr) {
    if (node.value("text", "") == text) return plain;
    if (node["class"] == "ZyUIView") plain = &node;
    for (const json& child : node["subviews"])
        if (const json* found = plainViewAbove(child, text, plain)) return found;
    return nullptr;
}

// Taking views out and putting them back, taking out their box, moving them to another open
// view or bringing them to the front only changes where they sit: a table keeps its rows, its
// scroll position (the row tapped is below the first screen) and its rows' data; a view keeps
// what its finished animation set (opacity 0.3, scale 0.5 of a 100-wide view).
TEST(KeptViewsRun, ViewsTakenOutMovedOrBroughtToTheFrontKeepWhatTheyShow) {
    const char* cases[] = {"remove", "parent", "move", "front"};
    std::string commands = "timeout 4000\n";
    for (const char* c : cases) {
        commands += std::string("wait-log kept: ready ") + c + "\\b\n";
        commands += std::string("dump\ntap-text Row 23\nwait-log kept: click ") + c + "\\b\n";
    }
    commands += "wait-log kept: end\nquit\n";
    zy::test::TempFolder temp("zyrax-kept-views");
    ZyraxProcess zyrax(drivenRun(temp.path(), commands), {"ZY_STARTPAGE=" + kScripts + "kept_views.js"});
    ASSERT_EQ(zyrax.wait(), 0) << zyrax.output();
    std::vector<json> dumps;
    for (const std::string& line : zyrax.lines()) {
        if (line.starts_with("ok [{")) dumps.push_back(json::parse(line.substr(3)));
    }
    std::vector<std::string> announced = zyrax.announced("kept");
    auto has = [&](const std::string& text) {
        return std::find(announced.begin(), announced.end(), text) != announced.end();
    };
    ASSERT_EQ(dumps.size(), std::size(cases)) << zyrax.output();
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string c = cases[i];
        SCOPED_TRACE(c);
        EXPECT_TRUE(has("ready " + c + " rows 40")) << zyrax.output();
        EXPECT_TRUE(has("click " + c + " 23 123")) << zyrax.output();
        const json* view = nullptr;
        for (const json& window : dumps[i])
            if (!view) view = plainViewAbove(window, "Anim");
        ASSERT_TRUE(view) << "not shown";
        EXPECT_NEAR((*view)["alpha"].get<double>(), 0.3, 0.01) << view->dump();
        EXPECT_NEAR((*view)["frame"][2].get<double>(), 50, 0.5) << view->dump();
    }
}

// A touch goes on to its end, whether its view is moved to another parent or taken out of the
// window on its touchstart: the moved view hears the moves and the end; the one taken out hears
// an end (or a cancel).
TEST(KeptViewsRun, ATouchWhoseViewIsMovedOrTakenOutEnds) {
    zy::test::TempFolder temp("zyrax-kept-touches");
    ZyraxProcess zyrax(drivenRun(temp.path(), "timeout 10000\n"
                                              "wait-log touch: open\n"
                                              "drag 70 110 70 300 20\n"
                                              "drag 230 110 230 300 20\n"
                                              "wait 500\n"
                                              "quit\n"),
                       {"ZY_STARTPAGE=" + kScripts + "kept_touches.js"});
    ASSERT_EQ(zyrax.wait(), 0) << zyrax.output();
    std::vector<std::string> announced = zyrax.announced("touch");
    auto ends = [&](const std::string& card) {
        return std::count_if(announced.begin(), announced.end(),
                             [&](const std::string& text) { return text.starts_with(card + " touch"); });
    };
    EXPECT_EQ(ends("A"), 1) << zyrax.output();
    EXPECT_EQ(ends("B"), 1) << zyrax.output();
    bool movedFollowed = std::any_of(announced.begin(), announced.end(), [](const std::string& text) {
        return text.starts_with("A touchend moves ") && std::stoi(text.substr(17)) >= 10;
    });
    EXPECT_TRUE(movedFollowed) << zyrax.output();
}

} // namespace
