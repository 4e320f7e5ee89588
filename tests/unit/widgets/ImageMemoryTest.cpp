// Image memory as scripts use it, at a small budget: a view holds only the copy it shows,
// pictures of views the script let go come back, resized copies count, and a load is refused,
// with its reason, only when pictures that are shown fill the budget.
#include "Classes/view/ImageLoader.h"
#include "DumpedTree.h"
#include "LocalHttpServer.h"
#include "TableScriptFixture.h"
#include "platform/base/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/render/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"

#include <future>
#include <thread>

namespace zy::test {
namespace {

constexpr int64_t kBudget = 4 << 20;
// A new picture for every URL: 256 x 256, a quarter of a MiB decoded.
constexpr int kSide = 256;
// A big one, near a quarter of the budget decoded: 448 x 448.
constexpr int kBigSide = 448;

class ImageMemoryCases : public TableScripts {
protected:
    void SetUp() override {
        TableScripts::SetUp();
        // Made before the budget shrinks: a picture made while the server answers would count
        // against it.
        m_server.server().Get("/pic.png", [png = solidPng(kSide, kSide, 0xffff0000u)](
                                              const httplib::Request&, httplib::Response& res) {
            res.set_content(png, "image/png");
        });
        m_server.server().Get("/big.png", [png = solidPng(kBigSide, kBigSide, 0xff00ff00u)](
                                              const httplib::Request&, httplib::Response& res) {
            res.set_content(png, "image/png");
        });
        m_server.server().Get("/small.png", [png = solidPng(16, 16, 0xff0000ffu)](const httplib::Request&,
                                                                                  httplib::Response& res) {
            res.set_content(png, "image/png");
        });
        m_server.start();
        // Decodes an earlier test left under way count against the budget set below: a picture
        // they make over it would sweep the cache from their thread while a case looks at it.
        ImageLoader::sharedLoader()->didReceiveMemoryWarning();
        EXPECT_TRUE(eventually([] {
            drain();
            return ImageMemory::inUse() <= kBudget / 4;
        })) << ImageMemory::inUse()
            << " bytes of image memory still in use";
        m_previousBudget = ImageMemory::setBudget(kBudget);
    }
    void TearDown() override {
        TableScripts::TearDown();
        m_server.stop();
        ImageMemory::setBudget(m_previousBudget);
        // Nothing cached is left for the next test.
        ImageLoader::sharedLoader()->didReceiveMemoryWarning();
    }

    zytest::LocalHttpServer m_server;
    int64_t m_previousBudget = 0;
};

// Each round shows a new picture in a new view and lets the last one go, far more pictures
// than the budget holds at once.
constexpr int kRounds = 40;

TEST_F(ImageMemoryCases, PicturesComeBackFromViewsLetGoAndOnlyShownOnesCanFillTheBudget) {
    ASSERT_GT(kRounds * int64_t(kSide) * kSide * 4, 2 * kBudget);
    // A window's four big pictures and the decode of one more (its buffer and our copy) overfill
    // the budget.
    ASSERT_GT(6 * int64_t(kBigSide) * kBigSide * 4, kBudget);
    struct Case {
        const char* name;
        std::string script; // shows its views in win; got counts loads
        int loads;          // expected; when refused, the least before the refusal
        bool refused;
        int64_t maxInUse = kBudget;
    };
    // next() makes the view of picture n; made(v) puts it on screen, shown(v) runs on its load.
    auto slideshow = [](const std::string& made, const std::string& shown, int side = 32) {
        std::string size = std::to_string(side);
        return "function next() {\n"
               "    if (n >= " +
               std::to_string(kRounds) +
               ") return;\n"
               "    var v = Zy.UI.createImageView({image: base + '/pic.png?i=' + n++, width: " +
               size + ", height: " + size + "});\n" +
               "    v.addEventListener('load', function(e) { got.push(1); " + shown + " next(); });\n    " +
               made +
               "\n}\n"
               "next();\n";
    };
    const std::vector<Case> cases = {
        {"a removed view", slideshow("win.add(v);", "win.remove(e.source);"), kRounds, false},
        {"a removed view whose listener refers to it", slideshow("win.add(v);", "win.remove(v);"), kRounds,
         false},
        {"a view whose row setData replaced",
         "var table = Zy.UI.createTableView({rowHeight: 40}); win.add(table);\n" +
             slideshow("var row = Zy.UI.createTableViewRow(); row.add(v); table.setData([row]);", ""),
         kRounds, false},
        // Shown at their own size, the pictures are what the views hold.
        {"views that stay shown", slideshow("win.add(v);", "", kSide), 4, true},
        // Eight big pictures would fill the budget twice over; what the views show fits.
        {"views at once that each hold only their copy",
         "for (var i = 0; i < 8; i++) {\n"
         "    var v = Zy.UI.createImageView({image: base + '/big.png?i=' + i, width: 32, height: 32});\n"
         "    v.addEventListener('load', function() { got.push(1); });\n"
         "    win.add(v);\n"
         "}\n",
         8, false},
        // Each round's window shows four big pictures, then closes and is let go: rounds fail
        // while the cache keeps full pictures that no view shows, or while decodes under way are
        // taken for pictures shown.
        {"rounds of a window of four big pictures, closed",
         "function round(r) {\n"
         "    if (r == 4) return;\n"
         "    var w = Zy.UI.createWindow(), left = 4;\n"
         "    for (var i = 0; i < 4; i++) {\n"
         "        var v = Zy.UI.createImageView({image: base + '/big.png?r=' + r + '&i=' + i,\n"
         "                                       width: 32, height: 32});\n"
         "        v.addEventListener('load', function() {\n"
         "            got.push(1);\n"
         "            if (--left == 0) { w.close(); round(r + 1); }\n"
         "        });\n"
         "        w.add(v);\n"
         "    }\n"
         "    w.open();\n"
         "}\n"
         "round(0);\n",
         16, false},
        {"resized copies of one small picture",
         "for (var i = 0; i < 16; i++) {\n"
         "    var v = Zy.UI.createImageView({image: base + '/small.png', width: 512, height: 512});\n"
         "    v.addEventListener('load', function() { got.push(1); });\n"
         "    win.add(v);\n"
         "}\n",
         0, true},
    };
    openHolder();
    for (const Case& c : cases) {
        LogCapture logs;
        Ref<QuorlBridge> bridge =
            run("var got = [], n = 0, base = '" + m_server.url("") +
                "', win = Zy.UI.createView(); Zy.UI.currentWindow.add(win);\n" + c.script);
        auto loads = [&] { return std::stoi(evalPumping(*bridge, "got.length")); };
        bool refused = false;
        eventually([&] {
            advance(0.1); // fades end, and the views they hold go
            refused = logs.contains("not enough image memory");
            return refused || loads() >= (c.refused ? kRounds : c.loads);
        });
        if (!c.refused) {
            EXPECT_EQ(loads(), c.loads) << c.name;
            EXPECT_FALSE(refused) << c.name << "\n" << logs.text();
        } else {
            EXPECT_TRUE(refused) << c.name << ": refused with the reason";
            // Ordinary use goes through until the shown pictures fill the budget.
            EXPECT_GE(loads(), c.loads) << c.name;
        }
        EXPECT_LE(ImageMemory::inUse(), kBudget) << c.name;
        // Let go of everything before the next case.
        evalPumping(*bridge, "n = 1e9; Zy.UI.currentWindow.remove(win);");
        drain();
        shutDown(bridge.get());
        m_bridges.clear();
        drain();
        ImageLoader::sharedLoader()->didReceiveMemoryWarning();
    }
}

// A memory warning sweeps the cache at once, however long a script computes; the collection, and
// a second sweep, come when the script is done.
TEST_F(ImageMemoryCases, AMemoryWarningSweepsAtOnceWhileAScriptComputes) {
    openHolder();
    Ref<QuorlBridge> bridge = run("var ended = false;");
    Ref<ImageLoader> loader = ImageLoader::sharedLoader();
    loader->didReceiveMemoryWarning();
    loader->setImage(Image::create(16, 16), m_server.url("/only-cached.png"));
    ASSERT_EQ(loader->cacheCount(), 1u);
    auto busy = std::async(std::launch::async, [&] {
        return eval(*bridge, "var t = Date.now(); while (Date.now() - t < 1000) {} ended = true;");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the script is computing
    LogCapture logs;
    NotificationCenter::defaultCenter().post(ui::Application::DidReceiveMemoryWarningNotification);
    drain();
    EXPECT_EQ(loader->cacheCount(), 0u) << "swept before the script ended";
    EXPECT_EQ(busy.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the script still computes";
    while (busy.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        drain();
    auto sweeps = [&] {
        std::string text = logs.text();
        size_t n = 0;
        for (size_t at = 0; (at = text.find("Due to memory conditions", at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    EXPECT_TRUE(eventually([&] {
        drain();
        return sweeps() == 2;
    })) << logs.text();
    shutDown(bridge.get());
    m_bridges.clear();
    drain();
}

// The widths of the pictures that native image views under the view show.
void shownWidths(const ui::View& view, std::vector<int>& out) {
    if (auto* imageView = dynamic_cast<const ui::ImageView*>(&view))
        if (Image* image = imageView->image()) out.push_back(image->pixelWidth());
    for (const Ref<ui::View>& child : view.subviews())
        shownWidths(child.get(), out);
}

// Big pictures shown at half their size, more at once than the budget holds decodes for: a copy
// refused while decodes hold the budget waits for them and is made, and no view shows the full
// picture in its place.
TEST_F(ImageMemoryCases, ACopyRefusedWhileDecodesRunWaitsForThem) {
    constexpr int kViews = 12, kShown = kBigSide / 2;
    // What the process already holds (pictures other tests left to their singletons) is no part of
    // this test's budget.
    const int64_t budget = ImageMemory::inUse() + kBudget;
    ImageMemory::setBudget(budget);
    openHolder();
    LogCapture logs;
    Ref<QuorlBridge> bridge =
        run("var got = [], base = '" + m_server.url("") +
            "';\n"
            "for (var i = 0; i < " +
            std::to_string(kViews) +
            "; i++) {\n"
            "    var v = Zy.UI.createImageView({image: base + '/big.png?i=' + i, width: " +
            std::to_string(kShown) + ", height: " + std::to_string(kShown) +
            ", preventDefaultImage: true});\n"
            "    v.addEventListener('load', function() { got.push(1); });\n"
            "    Zy.UI.currentWindow.add(v);\n"
            "}\n");
    auto loads = [&] { return std::stoi(evalPumping(*bridge, "got.length")); };
    eventually([&] {
        advance(0.1);
        return loads() >= kViews;
    });
    EXPECT_EQ(loads(), kViews) << logs.text();
    std::vector<int> widths;
    shownWidths(m_holder->view(), widths);
    EXPECT_EQ(widths, std::vector<int>(kViews, kShown)) << "each view shows its copy";
    EXPECT_LE(ImageMemory::inUse(), budget);
    shutDown(bridge.get());
    m_bridges.clear();
    drain();
}

} // namespace
} // namespace zy::test
