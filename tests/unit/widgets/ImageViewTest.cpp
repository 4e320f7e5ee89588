/*
 * Script-driven tests of image views: each test boots a script on a real bridge that makes an
 * image view in the holder, opens the holder's window and checks the native view, the loader's
 * cache, the script's events and the log. A local HTTP server serves generated pictures, and a
 * gate holds the slow routes until a test opens it, so a test can look at the view while its load
 * is still under way. The server's logger records every path asked for, so tests can count how
 * often the network was used. Sequence tests, in a subclass, put frame files in the bundle and
 * step the animation on the manual clock.
 */
#include "Classes/services/ZyBlob.h"
#include "Classes/view/ImageLoader.h"
#include "Classes/widgets/ZyUIImageView.h"
#include "Classes/widgets/ZyUIImageViewProxy.h"
#include "DumpedTree.h"
#include "LocalHttpServer.h"
#include "TableScriptFixture.h"
#include "platform/ui/ActivityIndicator.h"

#include <condition_variable>
#include <mutex>

namespace zy::test {
namespace {

// Pixels are compared as 32-bit values; the pictures the server sends are solid, so the centre
// pixel tells which reply a view shows.
constexpr uint32_t kRed = 0xffff0000, kBlue = 0xff0000ff, kGreen = 0xff00ff00;

// A gate that holds replies until it is opened.
class Gate {
public:
    // Blocks a server thread until open() runs, but at most ten seconds, so a test that never
    // opens the gate still lets its handlers return.
    void wait() {
        std::unique_lock lock(m_mutex);
        // The predicate is checked before waiting, so a gate opened earlier lets every later
        // request straight through, and spurious wakeups go back to waiting.
        m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_open; });
    }
    void open() {
        // The flag is set under the same mutex the waiters check it with, so no waiter can miss it
        // between its check and its sleep.
        std::lock_guard guard(m_mutex);
        m_open = true;
        // notify_all, not notify_one: several handlers can wait at once, as the three slow frames
        // of a sequence do.
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

// A 1000 x 1500 JPEG, made once.
const std::string& photoJpeg() {
    // A function-local static is built once, and its first use from several server threads is
    // serialised by the language.
    static const std::string bytes = [] {
        // releaseNonNull takes the created image out of its nullable holder; 1000 x 1500 makes the
        // picture far larger than any view in these tests shows it.
        Ref<Image> image = Image::create(1000, 1500).releaseNonNull();
        // Each row has a ramp in the low byte, from 0 at column 0 up to 999 * 255 / 1000 = 254 at
        // column 999, so the encoded picture is not a single flat colour.
        for (int i = 0; i < 1000 * 1500; ++i)
            image->mutablePixels()[i] = kRed | static_cast<uint32_t>((i % 1000) * 255 / 1000);
        // The encoded bytes are what the static holds; the image itself goes when the lambda
        // returns.
        return image->encodeJpeg(0.9);
    }();
    return bytes;
}

// Image views made by scripts in a holder window; pictures from a local server and the test's
// bundle, the fade and the frames on the manual clock.
class ImageViews : public TableScripts {
protected:
    // Routes are registered before start(); each handler runs on a server thread, so anything it
    // touches on the test is guarded by the gate or the request mutex.
    void SetUp() override {
        TableScripts::SetUp();
        // The bundle's default picture is green, so a green centre pixel marks the placeholder and
        // red or blue marks a reply.
        write("modules/ui/images/photoDefault.png", solidPng(8, 8, kGreen));
        m_server.server().Get("/red.png", [](const httplib::Request&, httplib::Response& res) {
            // The PNG is encoded again for each request, so every reply carries fresh bytes.
            res.set_content(solidPng(100, 150, kRed), "image/png");
        });
        m_server.server().Get("/blue.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(solidPng(100, 150, kBlue), "image/png");
        });
        m_server.server().Get("/slow.png", [this](const httplib::Request&, httplib::Response& res) {
            // Both slow routes wait on the one gate, so opening it releases every reply held so
            // far.
            m_gate.wait();
            res.set_content(solidPng(100, 150, kRed), "image/png");
        });
        m_server.server().Get("/missing.png", [](const httplib::Request&, httplib::Response& res) {
            // The body is a valid picture; only the 404 status should make the load fail.
            res.status = 404;
            res.set_content(solidPng(10, 10, kRed), "image/png");
        });
        m_server.server().Get("/page.png", [](const httplib::Request&, httplib::Response& res) {
            // A reply of another type whose bytes decode to no picture.
            res.set_content("<html><body>not a picture</body></html>", "text/html");
        });
        m_server.server().Get("/truncated.png", [](const httplib::Request&, httplib::Response& res) {
            // Noise, so that half the bytes hold only half the rows.
            Ref<Image> noise = Image::create(100, 150).releaseNonNull();
            // A fixed seed gives the same noise, and so the same cut, on every request; the
            // unsigned arithmetic wraps.
            uint32_t seed = 12345;
            for (int i = 0; i < 100 * 150; ++i)
                noise->mutablePixels()[i] = 0xff000000 | ((seed = seed * 1103515245 + 12345) >> 8);
            // The cut keeps the PNG header and drops the later rows, so the decoder starts and
            // then runs out of data.
            std::string png = noise->encodePng();
            res.set_content(png.substr(0, png.size() / 2), "image/png");
        });
        m_server.server().Get("/huge.png", [](const httplib::Request&, httplib::Response& res) {
            // A header that claims more pixels than any picture may have.
            std::string png = solidPng(4, 4, kRed);
            // Writes v over four bytes at the given offset, most significant byte first.
            auto put32 = [&](size_t at, uint32_t v) {
                for (int i = 0; i < 4; ++i)
                    png[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
            };
            // The same value goes at two offsets; the header's check data is left as solidPng
            // wrote it.
            put32(16, 9000);
            put32(20, 9000);
            res.set_content(png, "image/png");
        });
        m_server.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
            // The body is 1024 bytes more than the loader's reply limit, so the reply is refused
            // however the bytes would decode.
            res.set_content(std::string(ImageLoader::kMaxReplyBytes + 1024, 'x'), "image/png");
        });
        m_server.server().Get("/photo.jpg", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(photoJpeg(), "image/jpeg");
        });
        m_server.server().Get("/slow.jpg", [this](const httplib::Request&, httplib::Response& res) {
            m_gate.wait();
            res.set_content(photoJpeg(), "image/jpeg");
        });
        // The logger runs on server threads after each reply is written, hence the mutex around
        // the shared list.
        m_server.server().set_logger([this](const httplib::Request& req, const httplib::Response&) {
            std::lock_guard guard(m_requestsMutex);
            m_requests.push_back(req.path);
        });
        m_server.start();
    }
    void TearDown() override {
        // Released first, so handlers still blocked return at once instead of at their ten-second
        // limit while the fixture and server shut down.
        m_gate.open();
        TableScripts::TearDown();
        m_server.stop();
    }

    // The script's image view "iv", made with the properties and put in the holder.
    Ref<QuorlBridge> runImageView(const std::string& properties, const std::string& more = {}) {
        // The properties are pasted in as a script object literal; the listener records each
        // load's state, which is 'url' for a picture and 'images' for a frame set.
        return run("var got = []; var iv = Zy.UI.createImageView(" + properties + R"();
            iv.addEventListener('load', function(e) { got.push('load:' + e.state); });
            Zy.UI.currentWindow.add(iv);
        )" + more);
    }
    ZyUIImageView& openView() {
        m_window = openInWindow(*m_holder, Rect(0, 0, 320, 480));
        m_window->makeKeyAndVisible();
        drain();
        // Assumes the script's image view is the holder's first child, so each case must remove
        // its view before the next one adds another.
        auto* proxy = m_holder->children().array().get(0).objectAs<ZyUIImageViewProxy>();
        EXPECT_TRUE(proxy);
        return static_cast<ZyUIImageView&>(proxy->view());
    }
    std::string quoted(const std::string& text) { return "'" + text + "'"; }
    std::string url(const std::string& path) { return m_server.url(path); }
    static uint32_t centrePixel(ui::ImageView* view) {
        // Gives 0 when there is no view or no image, a value that matches none of the test
        // colours; for a 100 x 150 picture it reads pixel (50, 75).
        Image* image = view ? view->image() : nullptr;
        return image ? image->pixelAt(image->pixelWidth() / 2, image->pixelHeight() / 2) : 0;
    }
    // Turns the loop until the loader has reported, or the script's list has the text.
    bool waitFor(QuorlBridge& bridge, const std::string& expected) {
        // Unlike the fixture's got(), this reports no failure of its own and evaluates without
        // pumping, so callers wrap it in ASSERT or EXPECT.
        return eventually([&] {
            drain();
            return eval(bridge, "got.join(',')") == expected;
        });
    }
    size_t requestsFor(const std::string& path) {
        std::lock_guard guard(m_requestsMutex);
        // Counts exact paths, so query strings are not part of what is matched.
        return std::count(m_requests.begin(), m_requests.end(), path);
    }

    zytest::LocalHttpServer m_server;
    Gate m_gate;
    std::mutex m_requestsMutex;
    std::vector<std::string> m_requests;
};

TEST_F(ImageViews, ACachedPictureShowsAtOnceWithoutPlaceholderOrFade) {
    std::string cached = url("/cached-only.png");
    // The picture goes straight into the loader's cache under the URL, so the server is never
    // asked for it.
    ImageLoader::sharedLoader()->cache(Image::decode(solidPng(40, 60, kBlue)),
                                       *URL::create(cached).releaseNonNull());
    Ref<QuorlBridge> bridge = runImageView("{image: " + quoted(cached) + ", width: 40, height: 60}");
    ZyUIImageView& view = openView();
    EXPECT_FALSE(view.placeholderView());
    EXPECT_FALSE(view.placeholderLoading());
    EXPECT_EQ(centrePixel(view.pictureView()), kBlue);
    EXPECT_EQ(view.pictureView()->displayedImageSource(), cached) << "it names where it came from";
    EXPECT_FALSE(ui::Animator::shared().isAnimating()) << "no fade";
    // The load event still fires for a picture taken from the cache.
    got(*bridge, "load:url");
    EXPECT_EQ(requestsFor("/cached-only.png"), 0u);
}

TEST_F(ImageViews, ARemotePictureFadesInOverThePlaceholder) {
    Ref<QuorlBridge> bridge =
        runImageView("{image: " + quoted(url("/slow.png")) + ", width: 100, height: 150}");
    ZyUIImageView& view = openView();
    ASSERT_TRUE(view.placeholderView()) << "the bundle's placeholder shows while it loads";
    // Held here so the placeholder can still be checked once the fade has taken it out of the
    // view.
    Ref<ui::ImageView> placeholder(*view.placeholderView());
    EXPECT_EQ(centrePixel(placeholder.ptr()), kGreen);
    EXPECT_TRUE(view.placeholderLoading());
    m_gate.open();
    ASSERT_TRUE(waitFor(*bridge, "load:url"));
    EXPECT_EQ(centrePixel(view.pictureView()), kRed);
    EXPECT_TRUE(ui::Animator::shared().isAnimating()) << "the picture fades in";
    EXPECT_TRUE(placeholder->superview());
    // The extra 0.05 seconds takes the manual clock past the fade's end so its completion runs.
    advance(ZyUIImageView::kFadeDuration + 0.05);
    EXPECT_FALSE(placeholder->superview()) << "the fade took the placeholder away";
    EXPECT_EQ(view.pictureView()->superview().get(), &view) << "and nothing else";
    EXPECT_EQ(view.pictureView()->alpha(), 1);
}

TEST_F(ImageViews, WithoutADefaultImageTheViewStaysEmptyUntilThePictureArrives) {
    Ref<QuorlBridge> bridge =
        runImageView("{image: " + quoted(url("/slow.png")) + ", preventDefaultImage: true, width: 100}");
    ZyUIImageView& view = openView();
    EXPECT_FALSE(view.placeholderView());
    EXPECT_FALSE(view.pictureView() && view.pictureView()->image());
    m_gate.open();
    ASSERT_TRUE(waitFor(*bridge, "load:url"));
    EXPECT_EQ(centrePixel(view.pictureView()), kRed);
}

TEST_F(ImageViews, ASecondURLBeforeTheFirstArrivesIsTheOneShown) {
    Ref<QuorlBridge> bridge = runImageView("{image: " + quoted(url("/slow.png")) + ", width: 100}");
    ZyUIImageView& view = openView();
    ASSERT_TRUE(view.placeholderLoading());
    // evalPumping, because setting the property from the script thread can wait on the main
    // thread.
    evalPumping(*bridge, "iv.image = " + quoted(url("/blue.png")));
    ASSERT_TRUE(waitFor(*bridge, "load:url"));
    m_gate.open();
    advance(1);
    // Waits until the server has written the held reply, so a late arrival of the first URL would
    // have had its chance to show.
    eventually([&] { return requestsFor("/slow.png") == 1; });
    drain();
    EXPECT_EQ(eval(*bridge, "got.join(',')"), "load:url") << "the first one was cancelled";
    EXPECT_EQ(centrePixel(view.pictureView()), kBlue);
}

TEST_F(ImageViews, HiresAsksTheCacheForTwiceTheWidth) {
    std::string cached = url("/hires-only.png");
    // Cached at 400 x 600; with hires the view asks for width 2 * 100 = 200, not 100.
    ImageLoader::sharedLoader()->cache(Image::decode(solidPng(400, 600, kBlue)),
                                       *URL::create(cached).releaseNonNull());
    Ref<QuorlBridge> bridge = runImageView("{image: " + quoted(cached) + ", width: 100, hires: true}");
    ZyUIImageView& view = openView();
    got(*bridge, "load:url");
    ASSERT_TRUE(view.pictureView() && view.pictureView()->image());
    EXPECT_EQ(view.pictureView()->image()->size().width, 200);
}

TEST_F(ImageViews, ANewWidthWhileLoadingKeepsTheLoad) {
    Ref<QuorlBridge> bridge =
        runImageView("{image: " + quoted(url("/slow.png")) + ", width: 100, height: 150}");
    ZyUIImageView& view = openView();
    ASSERT_TRUE(view.placeholderLoading());
    // Changes the size the view wants while the held request is still open.
    evalPumping(*bridge, "iv.width = 50");
    drain();
    EXPECT_TRUE(view.placeholderLoading()) << "the load goes on";
    m_gate.open();
    ASSERT_TRUE(waitFor(*bridge, "load:url"));
    ASSERT_TRUE(view.pictureView() && view.pictureView()->image());
    // The reply, 100 wide, is scaled to the new width of 50 when it arrives.
    EXPECT_EQ(view.pictureView()->image()->size().width, 50);
    // Rescaling starts again from the full picture, which keeps its source.
    evalPumping(*bridge, "iv.width = 100");
    // Growing back to 100 gives a second load event, from the full picture rather than from the
    // 50-wide copy.
    ASSERT_TRUE(waitFor(*bridge, "load:url,load:url"));
    EXPECT_EQ(view.pictureView()->image()->size().width, 100);
    EXPECT_EQ(view.pictureView()->displayedImageSource(), url("/slow.png"));
}

TEST_F(ImageViews, AThumbnailHoldsOnlyItsCopyAndANewSizeAsksTheLoaderAgain) {
    std::string photo = url("/photo.jpg");
    Ref<QuorlBridge> bridge = runImageView("{image: " + quoted(photo) + ", width: 100, height: 150}");
    ZyUIImageView& view = openView();
    ASSERT_TRUE(waitFor(*bridge, "load:url"));
    ASSERT_TRUE(view.pictureView() && view.pictureView()->image());
    // The view holds a copy at its own 100 x 150, a tenth of the source on each side.
    EXPECT_EQ(view.pictureView()->image()->size(), (Size{100, 150}));
    EXPECT_EQ(view.naturalSize(), (Size{1000, 1500})) << "the natural size is the full picture's";
    Ref<ImageLoader> loader = ImageLoader::sharedLoader();
    Ref<URL> target = URL::create(photo).releaseNonNull();
    // An empty size asks the cache for the full picture.
    EXPECT_FALSE(loader->cachedImage(target.ptr(), {})) << "read reduced: no full picture cached";
    EXPECT_EQ(requestsFor("/photo.jpg"), 1u);

    // Larger than what was read: read again at the new size from the reply's kept bytes.
    evalPumping(*bridge, "iv.width = 400; iv.height = 600");
    // The new size is read from bytes the loader kept, so this waits on the loop rather than on
    // the server.
    ASSERT_TRUE(eventually([&] {
        drain();
        Image* shown = view.pictureView() ? view.pictureView()->image() : nullptr;
        return shown && shown->size() == Size{400, 600};
    }));
    EXPECT_EQ(requestsFor("/photo.jpg"), 1u);
    EXPECT_EQ(view.pictureView()->displayedImageSource(), photo);

    // A blob of the picture is the full one, decoded from the bytes the view shows.
    EXPECT_EQ(eval(*bridge, "(function() { var b = iv.toBlob(); return b.width + 'x' + b.height; })()"),
              "1000x1500");
    EXPECT_EQ(requestsFor("/photo.jpg"), 1u);
}

TEST_F(ImageViews, AThumbnailThatGrowsWhileItLoadsIsAskedForAgainAtItsNewSize) {
    Ref<QuorlBridge> bridge =
        runImageView("{image: " + quoted(url("/slow.jpg")) + ", width: 100, height: 150}");
    ZyUIImageView& view = openView();
    ASSERT_TRUE(view.placeholderLoading());
    // The size changes before the held reply arrives, so the reply is read once at the new size.
    evalPumping(*bridge, "iv.width = 400; iv.height = 600");
    m_gate.open();
    ASSERT_TRUE(waitFor(*bridge, "load:url"));
    EXPECT_EQ(view.pictureView()->image()->size(), (Size{400, 600}));
    EXPECT_EQ(requestsFor("/slow.jpg"), 1u) << "the 1/8 reading is read again from the kept bytes";
    Ref<URL> target = URL::create(url("/slow.jpg")).releaseNonNull();
    EXPECT_FALSE(ImageLoader::sharedLoader()->cachedImage(target.ptr(), {})) << "read at 1/2";
}

TEST_F(ImageViews, AViewThatLeavesItsWindowDropsItsLoadAndAsksAgainWhenBack) {
    Ref<QuorlBridge> bridge =
        runImageView("{image: " + quoted(url("/slow.jpg")) + ", width: 100, height: 150}");
    ZyUIImageView& view = openView();
    auto* proxy = m_holder->children().array().get(0).objectAs<ZyUIImageViewProxy>();
    ASSERT_TRUE(proxy && proxy->urlRequest());
    EXPECT_TRUE(proxy->urlRequest()->onScreen());
    // Kept so its state can be checked after the proxy has let go of it.
    Ref<ImageLoaderRequest> first(*proxy->urlRequest());
    RefPtr<ui::View> parent = view.superview();
    ASSERT_TRUE(parent);
    // Holds the view alive while it is out of the view tree.
    Ref<ZyUIImageView> keep(view);
    view.removeFromSuperview();
    EXPECT_TRUE(first->cancelled()) << "its transfer slot is given up";
    EXPECT_FALSE(proxy->urlRequest());
    EXPECT_TRUE(view.placeholderLoading()) << "the placeholder stays";
    parent->addSubview(keep);
    ASSERT_TRUE(proxy->urlRequest()) << "asked again";
    EXPECT_NE(proxy->urlRequest(), first.ptr());
    // The new request asks for the size the view has, not the size of a full picture.
    EXPECT_EQ(proxy->urlRequest()->imageSize(), (Size{100, 150}));
    m_gate.open();
    ASSERT_TRUE(waitFor(*bridge, "load:url"));
    EXPECT_EQ(view.pictureView()->image()->size(), (Size{100, 150}));
}

TEST_F(ImageViews, APictureThatCannotBeHadLeavesThePlaceholderAndSaysSo) {
    // A port that refuses connections, so that case fails before any request reaches the server.
    zytest::RefusingPort refusing;
    // A bundle file whose bytes are text under a picture's name.
    write("notes.png", "plain text, not a picture");
    std::string bundlePicture = (m_root / "bundle" / "modules/ui/images/photoDefault.png").string();
    struct Case {
        std::string image;
        std::string path; // asked of the server
    } cases[] = {
        {url("/missing.png"), "/missing.png"},
        {url("/page.png"), "/page.png"},
        {url("/truncated.png"), "/truncated.png"},
        {url("/huge.png"), "/huge.png"},
        {url("/big"), "/big"},
        {refusing.url("/gone.png"), ""},
        {"notes.png", ""},
        // The path of a real local picture on the server's side names nothing here.
        {url(bundlePicture), bundlePicture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        // The count before the case, so each case checks that it added nothing.
        size_t cached = ImageLoader::sharedLoader()->cacheCount();
        LogCapture log;
        Ref<QuorlBridge> bridge = runImageView("{image: " + quoted(c.image) + ", width: 100}");
        ZyUIImageView& view = openView();
        ASSERT_TRUE(eventually([&] {
            drain();
            return log.count("[ERROR] Failed to load image: ") >= 1;
        }));
        // A further second on the clock shows that the failure is reported once and not again.
        advance(1);
        EXPECT_EQ(log.count("[ERROR] Failed to load image: "), 1u) << log.text();
        EXPECT_TRUE(view.placeholderView()) << "the placeholder stays";
        EXPECT_NE(centrePixel(view.pictureView()), kRed);
        EXPECT_EQ(eval(*bridge, "got.length"), "0") << "no load";
        EXPECT_EQ(ImageLoader::sharedLoader()->cacheCount(), cached) << "nothing cached";
        // The server records a request once its reply is written, which can be after the
        // client has given up on it.
        if (!c.path.empty()) {
            EXPECT_TRUE(eventually([&] { return requestsFor(c.path) == 1; }));
            EXPECT_EQ(requestsFor(c.path), 1u);
        }
        // Closing the holder's window and removing the view leave the holder empty for the next
        // case's openView.
        m_holder->windowWillClose();
        m_holder->windowDidClose();
        evalPumping(*bridge, "Zy.UI.currentWindow.remove(iv)");
        drain();
    }
}

TEST_F(ImageViews, OtherValuesAreReported) {
    LogCapture log;
    Ref<QuorlBridge> bridge = runImageView("{width: 100}");
    ZyUIImageView& view = openView();
    // An object of a type that is neither a blob nor a file is reported with its type name.
    evalPumping(*bridge, "iv.image = Zy.UI.create2DMatrix()");
    drain();
    EXPECT_TRUE(log.contains("invalid image type. expected either ZyBlob or ZyFile, was: Zy2DMatrix"))
        << log.text();
    // A path outside the application's folders names no picture at all.
    evalPumping(*bridge, "iv.image = '/etc/hosts'");
    drain();
    EXPECT_TRUE(log.contains("[WARN] could not find image: ")) << log.text();
    EXPECT_FALSE(log.contains("[ERROR] Failed to load image: ")) << log.text();
    EXPECT_FALSE(view.placeholderView());
    // A string where a list of frames is wanted is refused, and no frame container is made.
    evalPumping(*bridge, "iv.images = 'frames'");
    drain();
    EXPECT_TRUE(log.contains("Invalid type passed to function. expected: Array or nil, was: String"))
        << log.text();
    EXPECT_FALSE(view.container());
    EXPECT_EQ(eval(*bridge, "got.length"), "0");
}

TEST_F(ImageViews, ToBlobGivesThePictureOfTheImage) {
    write("local.png", solidPng(30, 40, kBlue));
    Ref<QuorlBridge> bridge = runImageView("{image: 'local.png', width: 30}");
    openView();
    // A local picture gives a blob at its own size, 30 x 40, not the view's width.
    EXPECT_EQ(eval(*bridge, "var b = iv.toBlob(); b.width + 'x' + b.height"), "30x40");
    // A remote picture is fetched for it when the cache has none.
    EXPECT_EQ(evalPumping(*bridge, "iv.image = " + quoted(url("/red.png")) +
                                       "; b = iv.toBlob(); b.width + 'x' + b.height"),
              "100x150");
    // The second view is given the blob itself, and its toBlob returns a blob of the same size.
    EXPECT_EQ(eval(*bridge, "var c = iv.toBlob(); var d = Zy.UI.createImageView({image: c}).toBlob(); "
                            "d.width + 'x' + d.height"),
              "100x150")
        << "a blob is given back as it is";

    // A blob belongs to no page: it goes with the last hold on it.
    auto* proxy = m_holder->children().array().get(0).objectAs<ZyUIImageViewProxy>();
    // The proxy has a page context; the check below shows the blob is not held by it.
    ASSERT_TRUE(proxy && proxy->pageContext());
    WeakPtr<Object> dropped;
    {
        // An empty argument list, as a script call with no arguments would pass.
        Value blob = proxy->toBlob(Value(Array::create()));
        ASSERT_TRUE(blob.objectAs<ZyBlob>());
        dropped = WeakPtr<Object>(blob.object());
    }
    // With the block's Value gone, nothing else holds the blob, so the weak pointer is empty.
    EXPECT_FALSE(dropped.lock());
}

// Sequences: frames are files in the bundle, loaded on the shared operation queue.
class ImageSequences : public ImageViews {
protected:
    // Each frame's colour differs by one in its low byte, so frames can be told apart.
    void SetUp() override {
        ImageViews::SetUp();
        for (int i = 0; i < 4; ++i)
            write("f" + std::to_string(i) + ".png", solidPng(20, 20, kRed + i));
    }
    // frames(3) gives ['f0.png','f1.png','f2.png'], a script array literal of bundle names.
    static std::string frames(int count) {
        std::string list = "[";
        for (int i = 0; i < count; ++i)
            list += (i ? ",'f" : "'f") + std::to_string(i) + ".png'";
        return list + "]";
    }
    Ref<QuorlBridge> runSequence(const std::string& properties) {
        // Records each sequence event; change events add the frame index, such as change2.
        return runImageView(properties, R"(
            ['start', 'change', 'pause', 'stop'].forEach(function(name) {
                iv.addEventListener(name, function(e) { got.push(name + (name == 'change' ? e.index : '')); });
            });
        )");
    }
};

TEST_F(ImageSequences, FramesStepEvenlyThroughASecondAndStopAfterTheirCycles) {
    Ref<QuorlBridge> bridge =
        runSequence("{width: 20, height: 20, repeatCount: 2, images: " + frames(4) + "}");
    ZyUIImageView& view = openView();
    ASSERT_TRUE(waitFor(*bridge, "load:images"));
    EXPECT_EQ(view.loadCount(), 4);
    evalPumping(*bridge, "got = []; iv.start()");
    drain();
    // Four frames in one second give an interval of 1 / 4 = 0.25 seconds.
    EXPECT_EQ(view.interval(), 0.25);
    // Eight steps of 0.25 seconds play four frames twice, the two cycles of repeatCount.
    for (int i = 0; i < 8; ++i)
        advance(0.25);
    ASSERT_TRUE(
        waitFor(*bridge, "start,change0,change1,change2,change3,change0,change1,change2,change3,stop"));
    EXPECT_EQ(eval(*bridge, "String(iv.animating)"), "false");
    EXPECT_FALSE(view.isPlaying());
    advance(1);
    // A second start after a stop plays both cycles from the first frame again.
    evalPumping(*bridge, "got = []; iv.start()");
    drain();
    for (int i = 0; i < 8; ++i)
        advance(0.25);
    EXPECT_TRUE(
        waitFor(*bridge, "start,change0,change1,change2,change3,change0,change1,change2,change3,stop"))
        << "start plays both cycles again: " << eval(*bridge, "got.join(',')");
}

TEST_F(ImageSequences, ReversePlaysFromTheLastFrameDown) {
    Ref<QuorlBridge> bridge =
        runSequence("{width: 20, height: 20, repeatCount: 1, reverse: true, images: " + frames(3) + "}");
    openView();
    ASSERT_TRUE(waitFor(*bridge, "load:images"));
    // The list is cleared so only events from this start are compared.
    evalPumping(*bridge, "got = []; iv.duration = 100; iv.start()");
    drain();
    // Four steps of 0.1 seconds cover the three frames and the stop that follows them.
    for (int i = 0; i < 4; ++i)
        advance(0.1);
    EXPECT_TRUE(waitFor(*bridge, "start,change2,change1,change0,stop"));
}

TEST_F(ImageSequences, ANewListLoadsOnceAndLateFramesOfTheOldOneAreDropped) {
    std::string slow = "[" + quoted(url("/slow.png")) + "," + quoted(url("/slow.png")) + "," +
                       quoted(url("/slow.png")) + "]";
    Ref<QuorlBridge> bridge = runSequence("{width: 20, height: 20, images: " + slow + "}");
    ZyUIImageView& view = openView();
    // The list is replaced while all three slow frames are still held at the gate.
    evalPumping(*bridge, "iv.images = " + frames(3));
    ASSERT_TRUE(waitFor(*bridge, "load:images"));
    m_gate.open();
    // Waits until the server has written all three old replies, so any late frame would have had
    // its chance to land.
    eventually([&] { return requestsFor("/slow.png") == 3; });
    advance(1);
    EXPECT_EQ(eval(*bridge, "got.join(',')"), "load:images");
    // Only the new list's three frames count; the old ones arriving late add nothing.
    EXPECT_EQ(view.loadCount(), 3);
    EXPECT_EQ(view.loadTotal(), 3);
}

TEST_F(ImageSequences, StartWithoutFramesDoesNothingAndAFailedFrameKeepsItsSpinner) {
    LogCapture log;
    Ref<QuorlBridge> bridge = runSequence("{width: 20, height: 20}");
    ZyUIImageView& view = openView();
    // With no frames, start leaves the view still and sends no event.
    evalPumping(*bridge, "iv.start()");
    advance(1);
    EXPECT_FALSE(view.isPlaying());
    EXPECT_EQ(eval(*bridge, "got.join(',') + ':' + iv.animating"), ":false");
    evalPumping(*bridge, "iv.images = ['f0.png', 'absent.png', 'f1.png']");
    ASSERT_TRUE(eventually([&] {
        drain();
        // Two of the three frames load; the missing one is reported with its list position.
        return view.loadCount() == 2 && log.contains("[ERROR] couldn't load imageview image: ");
    }));
    EXPECT_TRUE(log.contains("absent.png at position: 1")) << log.text();
    advance(1);
    EXPECT_EQ(eval(*bridge, "got.join(',')"), "") << "no load for the set";
    ASSERT_TRUE(view.container());
    // The container has a place for each frame; the second place belongs to the missing file.
    ui::View& failed = view.container()->subviews()[1].get();
    EXPECT_TRUE(dynamic_cast<ui::ActivityIndicator*>(failed.subviews().front().ptr())) << "its spinner stays";
}

} // namespace
} // namespace zy::test
