/*
 * Checks that the shared image loader follows the application. A local HTTP server records each
 * request's user agent and holds the request at a gate, so the test can read the network activity
 * count and indicator while a transfer is in flight and again after it ends. Suspending the
 * application parks a new request until resume.
 */
#include "ZyAppTestSupport.h"

#include "Classes/view/ImageLoader.h"
#include "LocalHttpServer.h"

namespace zy {
namespace {

using namespace zy::test;

// Counts the loader's delegate callbacks; the test polls successes from the main loop to learn
// that a load has ended.
class Outcomes final : public Object, public ImageLoaderDelegate {
public:
    Object& imageLoaderDelegateObject() override { return *this; }
    void imageLoadSuccess(ImageLoaderRequest&, Image&) override { ++successes; }
    void imageLoadFailed(ImageLoaderRequest&, const ImageLoadError&) override { ++failures; }
    int successes = 0;
    int failures = 0;
};

// The shared loader sends the application's user agent, counts its transfers in the
// application's activity count, and is suspended while the application is inactive.
TEST_F(ZyAppTest, TheSharedImageLoaderFollowsTheApplication) {
    zytest::LocalHttpServer server;
    zytest::RequestGate gate;
    std::mutex mutex;
    std::vector<std::string> agents;
    // Runs on the server's thread, so agents is guarded by mutex; gate.pass records the id as an
    // arrival, and the reply waits until the test opens the gate.
    server.server().Get("/app-image", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard guard(mutex);
            agents.push_back(req.get_header_value("User-Agent"));
        }
        gate.pass(req.get_param_value("id"));
        res.set_content(Image::create(2, 2)->encodePng(), "image/png");
    });
    server.start();
    Ref<ZyApp> app = launch();
    Ref<ImageLoader> loader = ImageLoader::sharedLoader();
    Ref<Outcomes> outcomes = adoptRef(new Outcomes);
    auto url = [&](const char* id) {
        return URL::create(server.url("/app-image?id=") + id).releaseNonNull();
    };

    loader->loadImage(url("first"), outcomes.ptr());
    ASSERT_TRUE(gate.waitForArrivals(1));
    EXPECT_EQ(app->networkActivityCount(), 1);
    EXPECT_TRUE(ui::Application::shared().isNetworkActivityIndicatorVisible());
    gate.open();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return outcomes->successes == 1; }, 5s));
    EXPECT_EQ(app->networkActivityCount(), 0);
    EXPECT_FALSE(ui::Application::shared().isNetworkActivityIndicatorVisible());
    {
        std::lock_guard guard(mutex);
        EXPECT_EQ(agents, (std::vector<std::string>{app->userAgent()}));
    }

    ui::Application::shared().suspend();
    EXPECT_TRUE(loader->isSuspended());
    loader->loadImage(url("parked"), outcomes.ptr());
    // Turns the main loop for 50 ms with a predicate that never holds, so a suspended loader has
    // time to send if it would; the gate must still count only the first arrival.
    RunLoop::main().runUntil([] { return false; }, 50ms);
    EXPECT_EQ(gate.arrivals().size(), 1u) << "parked while inactive";
    ui::Application::shared().resume();
    EXPECT_FALSE(loader->isSuspended());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return outcomes->successes == 2; }, 5s));
    EXPECT_EQ(gate.arrivals(), (std::vector<std::string>{"first", "parked"}));
    EXPECT_EQ(app->networkActivityCount(), 0);
    loader->setImage(nullptr, "");
}

} // namespace
} // namespace zy
