#include "ScriptInWindow.h"

#include <gtest/gtest.h>

namespace zy::test {
namespace {

// A script's views on the real bridge, in a shown platform window, driven by driver commands
// on the system clock: the listeners get the events with the fields scripts read.
TEST(TouchDrive, DriverTapsAndDragsReachTheScriptsListeners) {
    ScriptInWindow run("zyrax-touch-drive");
    ASSERT_TRUE(run.boot("touches.js", R"(
        var got = [];
        var root = Zy.UI.createView({id: 'root'});
        var v = Zy.UI.createView({id: 'v', left: 0, top: 0, width: 320, height: 400});
        ['click', 'singletap', 'twofingertap', 'swipe'].forEach(function(type) {
            v.addEventListener(type, function(e) {
                got.push(e.type + ' ' + e.source.id + ' ' + e.x + ',' + e.y + ' ' + e.globalPoint.x + ',' +
                         e.globalPoint.y + (e.direction ? ' ' + e.direction : ''));
            });
        });
        root.add(v);
        Zy.UI.currentWindow.add(root);
    )"));
    ASSERT_TRUE(run.openFirstView());
    ASSERT_TRUE(
        run.drive("tap 50 80\nwait 500\ntap2 40 100 80 140\nwait 500\ndrag 100 300 200 302 5\nwait 500\n"));
    EXPECT_EQ(run.replies(), std::vector<std::string>(6, "ok"));

    std::string got;
    auto has = [&](const std::string& entry) { return got.find(entry + "|") != std::string::npos; };
    const std::vector<std::string> expected = {
        "click v 50,60 50,60",
        "singletap v 50,60 50,60",
        "twofingertap v 60,100 60,100",
        "swipe v 100,280 100,280 right",
    };
    EXPECT_TRUE(eventually([&] {
        got = run.eval("got.join('|') + '|'");
        return std::all_of(expected.begin(), expected.end(), has);
    })) << got;
}

} // namespace
} // namespace zy::test
