#include "DumpedTree.h"
#include "LocalHttpServer.h"
#include "TempBundle.h"
#include "ZyraxProcess.h"
#include "platform/render/Image.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

using zy::test::nodesOf;
using zy::test::solidPng;

using nlohmann::json;

// The thumbnail number an image view's dumped picture shows, or -1 while none shows.
int thumbnailNumber(const json& imageView) {
    for (const json& child : imageView["subviews"]) {
        std::string source = child.value("image", "");
        size_t at = source.find("/thumb/");
        if (at != std::string::npos) return std::stoi(source.substr(at + 7));
    }
    return -1;
}

// The viewer's list in the real program: rows of three thumbnails from a local server in a
// window. The server holds the pictures until the first dump has seen the placeholders, so the
// pictures are seen to replace them; then a drag scrolls the list and a tap clicks a thumbnail.
TEST(ThumbnailRun, ThumbnailsFadeInTheListScrollsAndATapClicksTheThumbnailWithItsRow) {
    std::mutex mutex;
    std::condition_variable changed;
    bool gateOpen = false;
    zytest::LocalHttpServer server;
    server.server().Get(R"(/thumb/(\d+)\.png)", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return gateOpen; });
        }
        res.set_content(solidPng(100, 150, 0xff000000u | (std::stoul(req.matches[1]) * 40503u & 0xffffffu)),
                        "image/png");
    });
    server.start();
    zy::test::TempFolder temp("zyrax-thumbnail-run");
    std::ofstream(temp / "viewer.js") << "var base = '" << server.url("") << "';\n"
                                      << R"(
        function announce(text) {
            setTimeout(function() { throw new Error('thumbs: ' + text); }, 0);
        }
        var loads = 0;
        var win = Zy.UI.createWindow({backgroundColor: '#000'});
        var table = Zy.UI.createTableView({rowHeight: 110});
        var rows = [];
        for (var i = 0; i < 40; i++) {
            var row = Zy.UI.createTableViewRow({className: 'thumbnails'});
            for (var k = 0; k < 3; k++) {
                var thumb = Zy.UI.createImageView({image: base + '/thumb/' + (i * 3 + k) + '.png',
                                                   left: 5 + 105 * k, top: 5, width: 100, height: 100});
                thumb.name = 'thumb' + (i * 3 + k);
                thumb.addEventListener('load', function(e) {
                    if (++loads == 12) announce('loaded');
                });
                row.add(thumb);
            }
            rows.push(row);
        }
        table.setData(rows);
        table.addEventListener('click', function(e) {
            announce('click ' + e.source.name + ' row ' + e.index);
        });
        win.add(table);
        win.addEventListener('open', function() { announce('shown'); });
        win.open();
    )";
    ZyraxProcess zyrax(drivenRun(temp.path(), "timeout 20000\n"
                                              "wait-log thumbs: shown\n"
                                              "dump\n"
                                              "wait-log thumbs: loaded\n"
                                              "wait 1000\n"
                                              "dump\n"
                                              "drag 160 420 160 120 12\n"
                                              "wait 3000\n"
                                              "dump\n"
                                              // Where a fling stops depends on the moves' timing,
                                              // so a point may fall between two rows' thumbnails;
                                              // of two points 55 apart at least one meets one.
                                              "tap 160 250\n"
                                              "tap 160 305\n"
                                              "wait-log thumbs: click thumb\n"
                                              "wait 800\n"
                                              "quit\n"),
                       {"ZY_STARTPAGE=" + (temp / "viewer.js").string()});
    bool placeholdersDumped = zyrax.waitForLine("ok [{");
    {
        std::lock_guard lock(mutex);
        gateOpen = true;
    }
    changed.notify_all();
    ASSERT_TRUE(placeholdersDumped) << zyrax.output();
    ASSERT_EQ(zyrax.wait(), 0) << zyrax.output();
    std::vector<json> dumps;
    std::vector<std::string> clicks;
    for (const std::string& line : zyrax.lines()) {
        if (line.starts_with("ok [{")) dumps.push_back(json::parse(line.substr(3)));
        if (line.starts_with("error")) ADD_FAILURE() << line;
        if (line.starts_with("[ERROR]") && line.find("thumbs: click") != std::string::npos)
            clicks.push_back(line);
    }
    ASSERT_EQ(dumps.size(), 3u) << zyrax.output();

    // Before the pictures arrive each thumbnail shows the placeholder; after, only its picture.
    std::vector<json> waiting = nodesOf(dumps[0], "ZyUIImageView");
    ASSERT_GE(waiting.size(), 12u);
    for (const json& thumb : waiting) {
        ASSERT_EQ(thumb["subviews"].size(), 2u) << thumb.dump();
        EXPECT_EQ(thumbnailNumber(thumb), -1);
        EXPECT_NE(thumb["subviews"][1].value("image", "").find("photoDefault.png"), std::string::npos)
            << thumb.dump();
    }
    std::vector<json> arrived = nodesOf(dumps[1], "ZyUIImageView");
    ASSERT_GE(arrived.size(), 12u);
    for (const json& thumb : arrived) {
        ASSERT_EQ(thumb["subviews"].size(), 1u) << "the placeholder went: " << thumb.dump();
        EXPECT_EQ(thumb["subviews"][0]["alpha"], 1.0);
        EXPECT_GE(thumbnailNumber(thumb), 0) << thumb.dump();
    }

    // The drag scrolled the list: the thumbnails now in view are further down the list.
    std::vector<json> scrolled = nodesOf(dumps[2], "ZyUIImageView");
    struct Spot {
        double x, y;
    };
    const Spot taps[] = {{160, 250}, {160, 305}};
    int topmost = 1 << 30;
    std::vector<int> tapped; // the thumbnails under the taps, in order
    for (const Spot& tap : taps) {
        for (const json& thumb : scrolled) {
            std::vector<double> r = thumb["screen"].get<std::vector<double>>();
            if (r[0] <= tap.x && tap.x < r[0] + r[2] && r[1] <= tap.y && tap.y < r[1] + r[3])
                tapped.push_back(thumbnailNumber(thumb));
        }
    }
    for (const json& thumb : scrolled) {
        std::vector<double> r = thumb["screen"].get<std::vector<double>>();
        int number = thumbnailNumber(thumb);
        if (r[1] + r[3] > 20 && number >= 0) topmost = std::min(topmost, number);
    }
    EXPECT_GE(topmost, 6) << "at least two rows went up";
    ASSERT_FALSE(tapped.empty()) << dumps[2].dump();

    // A click from each thumbnail tapped, with its row's index (a tap between two rows'
    // thumbnails clicks the row alone).
    std::vector<std::string> thumbClicks;
    for (const std::string& click : clicks)
        if (click.find("thumbs: click thumb") != std::string::npos) thumbClicks.push_back(click);
    ASSERT_EQ(thumbClicks.size(), tapped.size()) << zyrax.output();
    for (size_t i = 0; i < tapped.size(); ++i) {
        EXPECT_EQ(tapped[i] % 3, 1) << "the middle thumbnail lies under the tap";
        EXPECT_NE(thumbClicks[i].find("thumbs: click thumb" + std::to_string(tapped[i]) + " row " +
                                      std::to_string(tapped[i] / 3)),
                  std::string::npos)
            << thumbClicks[i];
    }
}

} // namespace
