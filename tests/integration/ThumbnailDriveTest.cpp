#include "DumpedTree.h"
#include "ScriptInWindow.h"

#include "Classes/widgets/ZyUIImageView.h"
#include "Classes/widgets/ZyUITableView.h"
#include "LocalHttpServer.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zy::test {
namespace {

// The viewer's list as a script builds it: rows of three thumbnails from a local server, in a
// shown window on the real bridge, driven by driver commands on the system clock. Scripts have
// no window of their own yet, so the list is opened as a window proxy opens its view.
TEST(ThumbnailDrive, ThumbnailsFadeInTheListScrollsAndATapClicksTheThumbnail) {
    ScriptInWindow run("zyrax-thumbnail-drive");
    zytest::LocalHttpServer server;
    server.server().Get(R"(/thumb/(\d+)\.png)", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(solidPng(100, 150, 0xff000000u | (std::stoul(req.matches[1]) * 40503u & 0xffffffu)),
                        "image/png");
    });
    server.start();
    std::filesystem::create_directories(run.bundle() / "modules/ui/images");
    std::ofstream(run.bundle() / "modules/ui/images/photoDefault.png", std::ios::binary)
        << solidPng(8, 8, 0xff808080);
    ASSERT_TRUE(run.boot("viewer.js", "var base = '" + server.url("") + "';\n" + R"(
        var got = [], loads = 0;
        var table = Zy.UI.createTableView({rowHeight: 110});
        var rows = [];
        for (var i = 0; i < 40; i++) {
            var row = Zy.UI.createTableViewRow({className: 'thumbnails'});
            for (var k = 0; k < 3; k++) {
                var thumb = Zy.UI.createImageView({image: base + '/thumb/' + (i * 3 + k) + '.png',
                                                   left: 5 + 105 * k, top: 5, width: 100, height: 100});
                thumb.name = 'thumb' + i + '.' + k;
                thumb.addEventListener('load', function(e) { loads++; });
                row.add(thumb);
            }
            rows.push(row);
        }
        table.setData(rows);
        table.addEventListener('click', function(e) {
            got.push('click ' + e.source.name + ' ' + e.index + ' ' + e.x + ',' + e.y);
        });
        Zy.UI.currentWindow.add(table);
    )"));
    ZyViewProxy* table = run.openFirstView();
    ASSERT_TRUE(table);
    ui::TableView& list = static_cast<ZyUITableView&>(table->view()).tableView();

    // The thumbnails in view arrive, fade in over their placeholders and tell the script.
    auto thumbnailsInView = [&] {
        std::vector<Ref<ZyUIImageView>> thumbs;
        for (const Ref<ui::TableViewCell>& cell : list.visibleCells())
            for (const Ref<ui::View>& container : cell->contentView().subviews())
                for (const Ref<ui::View>& view : container->subviews())
                    if (auto* thumb = dynamic_cast<ZyUIImageView*>(view.ptr()))
                        thumbs.push_back(Ref<ZyUIImageView>(*thumb));
        return thumbs;
    };
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            auto thumbs = thumbnailsInView();
            return thumbs.size() >= 12 &&
                   std::all_of(thumbs.begin(), thumbs.end(), [](const Ref<ZyUIImageView>& t) {
                       return t->pictureView() && t->pictureView()->image() && !t->placeholderView();
                   });
        },
        std::chrono::seconds(20)))
        << "the thumbnails in view faded in";
    EXPECT_GE(std::stoi(run.eval("loads")), 12);

    run.feed("drag 160 420 160 120 12\nwait 1500\n");
    ASSERT_TRUE(run.waitForReplies(2));
    EXPECT_GT(list.contentOffset().y, 200) << "the drag scrolled the list";
    // A touch while the list still glides only stops it.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !list.isDecelerating(); }, std::chrono::seconds(20)));

    // A tap on the middle thumbnail of a row in view.
    std::vector<ui::IndexPath> visible = list.indexPathsForVisibleRows();
    ASSERT_GE(visible.size(), 2u);
    ui::IndexPath path = visible[1];
    RefPtr<ui::TableViewCell> cell = list.cellForRow(path);
    ASSERT_TRUE(cell);
    ui::View& container = cell->contentView().subviews().back().get();
    ui::View& middle = container.subviews()[1].get();
    Rect r = middle.convertRectToView(middle.bounds(), nullptr);
    Point screen{r.midX() + run.window().frame().x(), r.midY() + run.window().frame().y()};
    run.feed("tap " + std::to_string(static_cast<int>(screen.x)) + " " +
             std::to_string(static_cast<int>(screen.y)) + "\nwait 800\n");
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.replies(), std::vector<std::string>(4, "ok"));
    std::string name = "thumb" + std::to_string(path.row) + ".1";
    std::string got;
    EXPECT_TRUE(eventually([&] {
        got = run.eval("got.join('|')");
        return !got.empty();
    }));
    EXPECT_EQ(got.substr(0, got.find(' ', got.find(' ', 6) + 1)),
              "click " + name + " " + std::to_string(path.row))
        << got;
    EXPECT_EQ(got.find('|'), std::string::npos) << "one click: " << got;
}

} // namespace
} // namespace zy::test
