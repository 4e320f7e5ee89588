// Remote pictures that image views, rows and backgrounds keep through resizes, a changed or
// missing server, memory warnings and a view taken out and put back: scripts on the real bridge
// against a local server whose replies each case changes as it goes.
#include "ScriptInWindow.h"

#include "Classes/widgets/ZyUIImageView.h"
#include "Classes/widgets/ZyUITableView.h"
#include "LocalHttpServer.h"
#include "platform/base/Log.h"
#include "platform/ui/TableView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace zy::test {
namespace {

using namespace std::chrono_literals;

// A JPEG of that size with a colour ramp, so that it is read reduced like a photo.
std::string rampJpeg(int width, int height) {
    Ref<Image> image = Image::create(width, height).releaseNonNull();
    uint32_t* pixels = image->mutablePixels();
    // Every pixel has 0xff in its top byte, bits 16 to 23 rising with x and bits 8 to 15 with y.
    // For example, x = 500 of 1000 gives 500 * 255 / 1000 = 127, and the last column gives 254.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[y * width + x] = 0xff000000u | ((x * 255 / width) << 16) | ((y * 255 / height) << 8);
    return image->encodeJpeg(0.8);
}

// Chooses what the /p/ route serves: the 1000x1500 photo, the 800x600 changed picture, or a 404.
enum class Reply { Photo, Changed, Missing };

class PictureRun {
public:
    PictureRun() : m_run("zyrax-picture-keep") {
        // The route captures the picture's name, and every request counts under it in m_hits, so a
        // case can tell how many downloads one URL cost. The lock guards against the server's own
        // thread.
        m_server.server().Get(R"(/p/(\w+)\.jpg)",
                              [this](const httplib::Request& req, httplib::Response& res) {
                                  std::lock_guard guard(m_mutex);
                                  ++m_hits[req.matches[1]];
                                  switch (m_reply) {
                                  case Reply::Photo:
                                      // Missing sets only the status and sends no body.
                                      return res.set_content(m_photo, "image/jpeg");
                                  case Reply::Changed:
                                      return res.set_content(m_changed, "image/jpeg");
                                  case Reply::Missing:
                                      res.status = 404;
                                  }
                              });
        m_server.start();
    }
    bool boot() {
        // The script defines base, a loads table counted up by each view's load event, and
        // picture(), which adds an image view at top (0 by default) to a black box shown in the
        // current window.
        bool booted = m_run.boot("pictures.js", "var base = '" + m_server.url("/p/") + "';\n" + R"(
            var loads = {};
            var box = Zy.UI.createView({backgroundColor: '#000'});
            function picture(name, w, h, top) {
                var view = Zy.UI.createImageView({image: base + name + '.jpg', left: 0, top: top || 0,
                                                 width: w, height: h});
                view.addEventListener('load', function() { loads[name] = (loads[name] || 0) + 1; });
                box.add(view);
                return view;
            }
            Zy.UI.currentWindow.add(box);
        )");
        // The box is the script's first view; boot fails when it was not opened.
        return booted && (m_box = m_run.openFirstView()) != nullptr;
    }
    std::string eval(const std::string& code) { return m_run.eval(code); }
    // Runs on the script thread while the main thread runs on: setters may wait for it.
    void later(const std::string& code) { eval("setTimeout(function() { " + code + " }, 0)"); }
    // The value of an expression computed that way; "timed out" when it never came.
    std::string value(const std::string& expression) {
        // The global result is set from a timer on the script thread, then polled with eval until
        // it is non-empty, and deleted so that the next call starts from undefined.
        later("result = String(" + expression + ")");
        std::string got = "timed out";
        waitFor([&] { return (got = eval("typeof result == 'undefined' ? '' : result")) != ""; });
        eval("delete result");
        return got;
    }
    // Runs the main loop so server replies, layout and callbacks go on; the default patience is
    // five seconds.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds patience = 5000ms) {
        return RunLoop::main().runUntil(done, patience);
    }
    bool waitForScript(const std::string& expression) {
        std::string last;
        // Wraps the expression so it reads 1 or 0. On failure it reports the last value and the
        // loads table.
        bool met = waitFor([&] { return (last = eval("(" + expression + ") ? 1 : 0")) == "1"; });
        if (!met) {
            ADD_FAILURE() << expression << ": " << last << "; loads " << eval("JSON.stringify(loads)");
        }
        return met;
    }
    void reply(Reply reply) {
        std::lock_guard guard(m_mutex);
        m_reply = reply;
    }
    int hits(const std::string& name) {
        std::lock_guard guard(m_mutex);
        // operator[] inserts zero for a name never requested, so such a name reads 0.
        return m_hits[name];
    }
    // The box's native children of a class, in the order the script added them.
    template <class T> std::vector<T*> shown() {
        std::vector<T*> found;
        // Only the box's direct children are looked at, matched by dynamic_cast, so any subclass
        // of T counts too.
        for (const Ref<ui::View>& child : m_box->view().subviews())
            if (auto* view = dynamic_cast<T*>(child.ptr())) found.push_back(view);
        return found;
    }
    // The pixel width of the picture the n-th image view shows; 0 for none.
    int pictureWidth(size_t n) {
        std::vector<ZyUIImageView*> views = shown<ZyUIImageView>();
        // Reads 0 when there is no such view, no picture view, or a placeholder is still up.
        if (n >= views.size() || !views[n]->pictureView() || views[n]->placeholderView()) return 0;
        Image* image = views[n]->pictureView()->image();
        return image ? image->pixelWidth() : 0;
    }
    // A memory warning, run to its end.
    bool memoryWarning() {
        // The capture starts before the warning so that the warning's log line is caught.
        LogCapture logs;
        ui::Application::shared().receiveMemoryWarning();
        return waitFor([&] { return logs.contains("Due to memory conditions"); });
    }
    // The photo is 1000 pixels wide; cases check that width to tell the first picture from the
    // 800x600 changed one.
    const std::string m_photo = rampJpeg(1000, 1500);
    const std::string m_changed = rampJpeg(800, 600);

private:
    ScriptInWindow m_run;
    zytest::LocalHttpServer m_server;
    ZyViewProxy* m_box = nullptr;
    std::mutex m_mutex;
    Reply m_reply = Reply::Photo;
    std::map<std::string, int> m_hits;
};

struct Case {
    const char* name;
    std::function<void(PictureRun&)> run;
};

const Case kCases[] = {
    {"AResizeAfterTheUrlFailedKeepsThePictureAndSharpensItFromTheKeptBytes",
     [](PictureRun& run) {
         // A 100x150 view of the 1000x1500 photo shows a reduced read. After the server fails,
         // growing the view to 300x450 must keep the old picture up and sharpen it to at least 300
         // pixels from the bytes already held, with one hit in all.
         run.later("a = picture('a', 100, 150)");
         ASSERT_TRUE(run.waitForScript("loads.a == 1"));
         run.reply(Reply::Missing);
         run.later("a.width = 300; a.height = 450");
         EXPECT_GT(run.pictureWidth(0), 0) << "the picture stays while the sharper read comes";
         ASSERT_TRUE(run.waitFor([&] { return run.pictureWidth(0) >= 300; })) << run.pictureWidth(0);
         EXPECT_EQ(run.hits("a"), 1);
         EXPECT_EQ(run.value("a.toBlob() ? a.toBlob().width : null"), "1000");
     }},
    {"ARowImageAndABackgroundOfAThumbnailsUrlShowItsPicture",
     [](PictureRun& run) {
         run.later("picture('b', 100, 150)");
         ASSERT_TRUE(run.waitForScript("loads.b == 1"));
         // With the server failing, the background and the row image must come from the picture
         // kept for that URL, at its full 1000 width.
         run.reply(Reply::Missing);
         run.eval(
             "box.add(Zy.UI.createView({backgroundImage: base + 'b.jpg', top: 200, width: 50, height: 50}));"
             "box.add(Zy.UI.createTableView({top: 260, height: 120,"
             "    data: [{title: 'photo', leftImage: base + 'b.jpg'}]}));");
         ASSERT_TRUE(run.waitFor([&] {
             std::vector<ZyUITableView*> tables = run.shown<ZyUITableView>();
             return !tables.empty() && !tables[0]->tableView().visibleCells().empty();
         }));
         ui::TableViewCell& cell = run.shown<ZyUITableView>()[0]->tableView().visibleCells()[0].get();
         ASSERT_TRUE(cell.imageView().image());
         EXPECT_EQ(cell.imageView().image()->pixelWidth(), 1000);
         // The background is the box child that is neither an image view nor a table view; the
         // last such child wins.
         ui::View* background = nullptr;
         for (ZyUIView* view : run.shown<ZyUIView>())
             if (!dynamic_cast<ZyUIImageView*>(view) && !dynamic_cast<ZyUITableView*>(view))
                 background = view;
         ASSERT_TRUE(background);
         ASSERT_TRUE(background->layer().contents());
         EXPECT_EQ(background->layer().contents()->pixelWidth(), 1000);
         EXPECT_EQ(run.hits("b"), 1);
     }},
    {"ABiggerViewOfAThumbnailsUrlAndViewsLoadingAtOnceShareOneDownload",
     [](PictureRun& run) {
         run.later("picture('c', 100, 150)");
         ASSERT_TRUE(run.waitForScript("loads.c == 1"));
         // A second view three times larger, at top 160, fires load again (2 loads) but adds no
         // download.
         run.later("picture('c', 300, 450, 160)");
         ASSERT_TRUE(run.waitFor([&] { return run.pictureWidth(1) >= 300; })) << run.pictureWidth(1);
         EXPECT_EQ(run.eval("loads.c"), "2");
         EXPECT_EQ(run.hits("c"), 1);
         // Six 40x60 views at tops 0, 20 and so on up to 100 all start loading together and must
         // share one request.
         run.later("for (var i = 0; i < 6; i++) picture('d', 40, 60, 20 * i)");
         ASSERT_TRUE(run.waitForScript("loads.d == 6"));
         EXPECT_EQ(run.hits("d"), 1);
     }},
    {"ToBlobGivesThePictureShownAfterTheServersPictureChanged",
     [](PictureRun& run) {
         run.later("e1 = picture('e', 100, 150)");
         ASSERT_TRUE(run.waitForScript("loads.e == 1"));
         // From here the server serves 800x600, yet e1 must still give the 1000x1500 picture it
         // shows.
         run.reply(Reply::Changed);
         run.later("e2 = picture('e', 300, 450, 160)");
         ASSERT_TRUE(run.waitForScript("loads.e == 2"));
         EXPECT_EQ(run.value("e1.toBlob().width + 'x' + e1.toBlob().height"), "1000x1500");
     }},
    {"ToBlobAndANewViewOfflineAfterAMemoryWarningGiveThePicture",
     [](PictureRun& run) {
         run.later("f1 = picture('f', 40, 30); f2 = picture('f', 320, 240, 40)");
         ASSERT_TRUE(run.waitForScript("loads.f == 2"));
         run.reply(Reply::Missing);
         // The capture spans the rest of the case, so a failed load after the memory warning would
         // show up in it.
         LogCapture logs;
         ASSERT_TRUE(run.memoryWarning());
         EXPECT_EQ(
             run.value("f1.toBlob() && f2.toBlob() ? f1.toBlob().width + ' ' + f2.toBlob().width : null"),
             "1000 1000");
         // A new view of the URL on screen shows its picture offline too.
         run.later("picture('f', 100, 75, 300)");
         EXPECT_TRUE(run.waitForScript("loads.f == 3"));
         EXPECT_EQ(run.hits("f"), 1);
         EXPECT_FALSE(logs.contains("Failed to load image")) << logs.text();
     }},
    {"LoadFiresOnceAcrossRemoveAndAddBackAndThePictureComesBackOffline",
     [](PictureRun& run) {
         run.later("g = picture('g', 100, 150)");
         ASSERT_TRUE(run.waitForScript("loads.g == 1"));
         run.reply(Reply::Missing);
         // Two rounds of taking the view out and adding it back with the server failing; only the
         // second round has a memory warning while the view is out.
         for (int round = 0; round < 2; ++round) {
             run.later("box.remove(g)");
             ASSERT_TRUE(run.waitFor([&] { return run.shown<ZyUIImageView>().empty(); }));
             if (round == 1) {
                 ASSERT_TRUE(run.memoryWarning());
             }
             run.later("box.add(g)");
             ASSERT_TRUE(run.waitFor([&] { return run.pictureWidth(0) > 0; })) << "round " << round;
         }
         // A condition that is never met runs the loop for 200 ms, giving any late load event time
         // to arrive before counting.
         RunLoop::main().runUntil([] { return false; }, 200ms);
         EXPECT_EQ(run.eval("loads.g"), "1");
     }},
};

class PictureKeep : public testing::TestWithParam<Case> {};

// Each case gets a fresh PictureRun with its own server, bridge and window.
TEST_P(PictureKeep, Case) {
    PictureRun run;
    ASSERT_TRUE(run.boot());
    GetParam().run(run);
}

// Case names become the test names, so each must be a valid gtest name.
INSTANTIATE_TEST_SUITE_P(Cases, PictureKeep, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace zy::test
