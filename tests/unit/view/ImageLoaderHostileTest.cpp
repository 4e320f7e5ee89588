// Hostile pictures from a local server through the loader's asynchronous road: what each gives,
// that the main thread keeps running while a body is decoded, and the image-memory budget.
#include "ImageLoaderTestSupport.h"

#include <algorithm>
#include <utility>

namespace zy::test {
namespace {

// A GIF of 1 x 1 frames (a red pixel) after its head, then the tail given, then the trailer.
std::string framesGif(int frames, std::string_view tail = {}) {
    std::string gif("GIF89a\x01\0\x01\0\x80\0\0\xff\0\0\0\0\0", 19);
    for (int i = 0; i < frames; ++i)
        gif.append(",\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0", 15);
    return gif.append(tail) + ";";
}

// A frame whose LZW code size no decoder takes.
const std::string kCorruptFrame(",\0\0\0\0\x01\0\x01\0\0\x0c\x05\xff\xff\xff\xff\xff\0", 18);

// The budget for one test, given back after it.
class ScopedImageBudget {
public:
    explicit ScopedImageBudget(int64_t bytes) : m_previous(ImageMemory::setBudget(bytes)) {}
    ~ScopedImageBudget() { ImageMemory::setBudget(m_previous); }
    ScopedImageBudget(const ScopedImageBudget&) = delete;
    ScopedImageBudget& operator=(const ScopedImageBudget&) = delete;

private:
    int64_t m_previous;
};

// Counts passes of the main loop: one task that posts itself again each time it runs, so one is
// always queued behind whatever runs now.
class MainTicker {
public:
    explicit MainTicker(std::function<void()> onTick) : m_state(std::make_shared<State>()) {
        m_state->onTick = std::move(onTick);
        post(m_state);
    }
    ~MainTicker() { m_state->running = false; }
    int ticks() const { return m_state->ticks; }

private:
    struct State {
        int ticks = 0;
        bool running = true;
        std::function<void()> onTick;
    };
    static void post(std::shared_ptr<State> state) {
        RunLoop::main().post([state = std::move(state)] {
            if (!state->running) return;
            ++state->ticks;
            state->onTick();
            post(state);
        });
    }
    std::shared_ptr<State> m_state;
};

class ImageLoaderHostileTest : public ImageLoaderTest {
protected:
    void SetUp() override {
        // Bodies from the table: /body?n=<case>.
        m_server.server().Get("/body", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard guard(m_bodiesMutex);
            const Body& body = m_bodies.at(std::stoi(req.get_param_value("n")));
            res.status = body.status;
            res.set_content(body.bytes, "application/octet-stream");
        });
        ImageLoaderTest::SetUp();
        m_before = ImageMemory::inUse();
    }
    void TearDown() override {
        ImageLoaderTest::TearDown();
        EXPECT_EQ(ImageMemory::inUse(), m_before) << "every decoded picture gave its memory back";
    }
    std::string serve(std::string bytes, int status = 200) {
        std::lock_guard guard(m_bodiesMutex);
        m_bodies.push_back({std::move(bytes), status});
        return "/body?n=" + std::to_string(m_bodies.size() - 1);
    }

    struct Body {
        std::string bytes;
        int status;
    };
    std::mutex m_bodiesMutex;
    std::vector<Body> m_bodies;
    int64_t m_before = 0;
};

TEST_F(ImageLoaderHostileTest, HostilePicturesGiveTheirOutcomeAfterTheMainThreadMovedOn) {
    const std::string invalid =
        "failed com.vuvudidizerid._vuvudidizerid.imageloader 1 Returned invalid image data";
    struct Case {
        const char* name;
        std::string bytes;
        int status;
        std::string call; // the one call expected; a failure's text up to its end
        bool cancelAtEnd = false;
    };
    const std::vector<Case> cases = {
        {"many frames, the last corrupt: the first is all that is read", framesGif(5000, kCorruptFrame), 200,
         "success 1x1"},
        {"a GIF cut short inside its first image", framesGif(1).substr(0, 30), 200, invalid},
        {"sub-blocks that run past the end",
         framesGif(0, std::string(",\0\0\0\0\x01\0\x01\0\0\x02\xff\x44", 13)), 200, invalid},
        {"a PNG past the image-memory budget", pngBytes(1024, 1024), 200,
         "failed com.vuvudidizerid._vuvudidizerid.imageloader 1 not enough image memory: 1024 x 1024 pixels "
         "need 8 MiB, "},
        {"an ordinary PNG within it", pngBytes(512, 512), 200, "success 512x512"},
        {"a missing picture's error page", "<html>Not Found</html>", 404, invalid + " (HTTP status 404)"},
        {"a missing picture with no body", "", 404,
         "failed com.vuvudidizerid._vuvudidizerid.imageloader 1 Response returned nil (HTTP status 404)"},
        {"a server error", "oops", 500, invalid + " (HTTP status 500)"},
        {"cancelled while its body is decoded", pngBytes(512, 512), 200, "cancelled", true},
    };

    // Room for the decode of one picture of 512 x 512 (1 MiB, and as much for the decoder), not
    // for one of 1024 x 1024. Set once the bodies are made, which counts their pictures too.
    ScopedImageBudget budget(3 << 20);
    // The first pass of the main loop after a transfer ended may cancel its load.
    int ticksAtEnd = -1;
    std::function<void()> afterEnd;
    MainTicker ticker([&] {
        if (ticksAtEnd >= 0 && afterEnd) std::exchange(afterEnd, nullptr)();
    });
    ImageLoader::Config config;
    config.transport = &m_transport;
    config.host = ImageLoader::Host{nullptr, nullptr, [&] { ticksAtEnd = ticker.ticks(); }};
    Ref<ImageLoader> loader = ImageLoader::create(std::move(config));
    for (const Case& c : cases) {
        Ref<RecordingLoaderDelegate> delegate = RecordingLoaderDelegate::create();
        int ticksAtOutcome = -1;
        ticksAtEnd = -1;
        Ref<URL> target = url(serve(c.bytes, c.status));
        Ref<ImageLoaderRequest> request = loader->loadImage(target, delegate.ptr());
        if (c.cancelAtEnd) afterEnd = [&] { request->cancel(); };
        ASSERT_TRUE(runUntil([&] {
            if (ticksAtOutcome < 0 && !delegate->calls.empty()) ticksAtOutcome = ticker.ticks();
            return !delegate->calls.empty();
        })) << c.name;
        // What else is in use (any blank picture counts) may end a refusal's text.
        ASSERT_EQ(delegate->calls.size(), 1u) << c.name;
        EXPECT_TRUE(delegate->calls[0].starts_with(c.call)) << c.name << ": " << delegate->calls[0];
        EXPECT_TRUE(delegate->allOnMain) << c.name;
        // A body is decoded off the main thread, whose loop goes round before the outcome.
        if (!c.bytes.empty()) {
            EXPECT_GT(ticksAtOutcome, ticksAtEnd) << c.name;
        }
        EXPECT_EQ(loader->cacheCount(), c.call.starts_with("success") ? 1u : 0u) << c.name;
        delegate->lastImage = nullptr;
        loader->didReceiveMemoryWarning();
        EXPECT_EQ(loader->cacheCount(), 0u) << c.name;
        // Told once, the request lets its delegate go.
        EXPECT_FALSE(request->delegate()) << c.name;
        EXPECT_FALSE(request->request()) << c.name;
        afterEnd = nullptr;
    }
}

TEST_F(ImageLoaderHostileTest, TheBudgetRefusesPicturesWhileOthersHoldItAndTakesThemOnceLetGo) {
    // Room for the decode of one picture of 1024 x 1024 (4 MiB, and the decoder's 4 MiB while it
    // decodes), not for a second decode beside it.
    ScopedImageBudget budget(10 << 20);
    std::string big = serve(pngBytes(1024, 1024));
    Ref<RecordingLoaderDelegate> first = RecordingLoaderDelegate::create();
    Ref<RecordingLoaderDelegate> second = RecordingLoaderDelegate::create();
    auto load = [&](RecordingLoaderDelegate& delegate, const std::string& query) {
        size_t before = delegate.calls.size();
        m_loader->loadImage(url(big + query), &delegate);
        EXPECT_TRUE(runUntil([&] { return delegate.calls.size() > before; })) << query;
        return delegate.calls.back();
    };

    // Twelve views of one URL, each with its request: one picture; the others hold nothing.
    std::vector<Ref<RecordingLoaderDelegate>> views;
    for (int i = 0; i < 12; ++i) {
        views.push_back(RecordingLoaderDelegate::create());
        m_loader->loadImage(url(big), views.back().ptr());
    }
    ASSERT_TRUE(runUntil(
        [&] { return std::all_of(views.begin(), views.end(), [](auto& v) { return !v->calls.empty(); }); }));
    int shown = 0;
    for (auto& view : views) {
        shown += view->calls[0] == "success 1024x1024";
        EXPECT_TRUE(view->calls[0] == "success 1024x1024" ||
                    view->calls[0].find(" not enough image memory: 1024 x 1024 pixels need 8 MiB, ") !=
                        std::string::npos)
            << view->calls[0];
    }
    EXPECT_EQ(shown, 1);
    views.clear();

    // Held by a view (and the cache), a picture keeps its share: a second one is refused.
    EXPECT_EQ(load(first.get(), "&a"), "success 1024x1024");
    EXPECT_TRUE(
        load(second.get(), "&b")
            .starts_with("failed com.vuvudidizerid._vuvudidizerid.imageloader 1 not enough image memory"));
    // Let go by the view, the cache gives it up for the next picture.
    first->lastImage = nullptr;
    EXPECT_EQ(load(second.get(), "&b"), "success 1024x1024");
    EXPECT_EQ(m_loader->cacheCount(), 1u);
}

} // namespace
} // namespace zy::test
