#pragma once

#include "Classes/view/ImageLoader.h"
#include "LocalHttpServer.h"
#include "platform/base/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpTaskRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace zy::test {

using namespace std::chrono_literals;

// A picture of that size as PNG bytes.
inline std::string pngBytes(int width, int height) {
    RefPtr<Image> image = Image::create(width, height);
    return image ? image->encodePng() : std::string();
}

inline Ref<Image> blankImage(int width, int height) {
    return Image::create(width, height).releaseNonNull();
}

// Writes down each outcome as one line, and whether it came on the main thread.
class RecordingLoaderDelegate final : public Object, public ImageLoaderDelegate {
public:
    static Ref<RecordingLoaderDelegate> create() { return adoptRef(new RecordingLoaderDelegate); }

    Object& imageLoaderDelegateObject() override { return *this; }
    void imageLoadSuccess(ImageLoaderRequest&, Image& image) override {
        add(format("success %@x%@", image.pixelWidth(), image.pixelHeight()));
        lastImage = &image;
    }
    void imageLoadFailed(ImageLoaderRequest&, const ImageLoadError& error) override {
        std::string kind = error.httpError ? net::httpErrorKindName(error.httpError->kind) : "";
        add(format("failed %@ %@ %@%@", error.domain, error.code, error.localizedDescription,
                   kind.empty() ? "" : " (" + kind + ")"));
    }
    void imageLoadCancelled(ImageLoaderRequest&) override { add("cancelled"); }

    std::vector<std::string> calls;
    bool allOnMain = true;
    RefPtr<Image> lastImage;

private:
    void add(std::string call) {
        allOnMain = allOnMain && RunLoop::isMainThread();
        calls.push_back(std::move(call));
    }
};

// The network activity count as the application would keep it, and the user agent it sends.
struct CountingHost {
    std::atomic<int> active{0};
    std::atomic<int> started{0};
    ImageLoader::Host host() {
        return {[] { return std::string("ZyTest/1.0"); },
                [this] {
                    ++active;
                    ++started;
                },
                [this] { --active; }};
    }
};

// Takes the tasks a queue starts and ends them only when told: a transport without a network.
class FakeRunner final : public net::HttpTaskRunner,
                         public net::HttpTask::Owner,
                         public std::enable_shared_from_this<FakeRunner> {
public:
    bool enqueue(const Ref<net::HttpTask>& task) override {
        setOwner(task.get(), weak_from_this());
        std::lock_guard guard(m_mutex);
        m_started.push_back(task);
        return true;
    }
    void wake() override {}
    void taskCancelled(net::HttpTask& task) override { end(task, net::cancelledError()); }

    // The URLs of every task started so far, in order.
    std::vector<std::string> startedURLs() {
        std::lock_guard guard(m_mutex);
        std::vector<std::string> urls;
        for (auto& task : m_started)
            urls.push_back(task->request().url);
        return urls;
    }
    size_t runningCount() {
        std::lock_guard guard(m_mutex);
        size_t n = 0;
        for (auto& task : m_started)
            n += task->hasEnded() ? 0 : 1;
        return n;
    }
    net::HttpRequest request(size_t index) {
        std::lock_guard guard(m_mutex);
        return m_started.at(index)->request();
    }
    // Ends the index-th started task with a 200 reply of that body.
    void finish(size_t index, std::string body) {
        RefPtr<net::HttpTask> task;
        {
            std::lock_guard guard(m_mutex);
            task = m_started.at(index).ptr();
        }
        net::HttpResponse response;
        response.status = 200;
        response.body = std::move(body);
        response.url = task->request().url;
        end(*task, std::move(response));
    }

private:
    std::mutex m_mutex;
    std::vector<Ref<net::HttpTask>> m_started;
};

// A local server with the replies the loader tests need, counting requests by path and those
// in flight, and a loader of its own on a private transport that goes before the server does.
class ImageLoaderTest : public testing::Test {
protected:
    void SetUp() override {
        auto& s = m_server.server();
        // ?w=&h= the size, ?cc= a Cache-Control header, ?status= the status.
        s.Get("/png", [](const httplib::Request& req, httplib::Response& res) {
            int w = req.has_param("w") ? std::stoi(req.get_param_value("w")) : 8;
            int h = req.has_param("h") ? std::stoi(req.get_param_value("h")) : 4;
            if (req.has_param("cc")) res.set_header("Cache-Control", req.get_param_value("cc"));
            if (req.has_param("status")) res.status = std::stoi(req.get_param_value("status"));
            res.set_content(pngBytes(w, h), "image/png");
        });
        s.Get("/empty",
              [](const httplib::Request&, httplib::Response& res) { res.set_content("", "image/png"); });
        s.Get("/text", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("not a picture", "text/plain");
        });
        s.Get("/svg", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)",
                            "image/svg+xml");
        });
        // Announces nothing and goes past 16 MiB as it arrives.
        s.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("image/png", [](size_t offset, httplib::DataSink& sink) {
                if (offset >= 17u * 1024 * 1024) {
                    sink.done();
                    return true;
                }
                static const std::string chunk(256 * 1024, '\x89');
                return sink.write(chunk.data(), chunk.size());
            });
        });
        s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd");
        });
        s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
        s.Get("/gate", [this](const httplib::Request& req, httplib::Response& res) {
            m_gate.pass(req.get_param_value("id"));
            res.set_content(pngBytes(6, 3), "image/png");
        });
        s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard guard(m_mutex);
            ++m_hits[req.path];
            ++m_totalHits;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        m_server.start();
        m_loader = makeLoader();
    }

    void TearDown() override {
        m_gate.open();
        m_loader = nullptr;
        m_transport.shutdown();
        // Ends handed to the main loop by the shut-down transport release what they hold.
        while (RunLoop::main().runOnce()) {
        }
        m_server.stop();
    }

    Ref<ImageLoader> makeLoader(std::shared_ptr<net::HttpTaskRunner> runner = nullptr,
                                std::chrono::milliseconds timeout = ImageLoader::kTimeout) {
        ImageLoader::Config config;
        config.transport = &m_transport;
        config.runner = std::move(runner);
        config.timeout = timeout;
        config.host = m_host.host();
        return ImageLoader::create(std::move(config));
    }

    Ref<URL> url(std::string_view path) { return URL::create(m_server.url(path)).releaseNonNull(); }

    int hits(const std::string& path) {
        std::lock_guard guard(m_mutex);
        return m_hits[path];
    }
    int totalHits() {
        std::lock_guard guard(m_mutex);
        return m_totalHits;
    }

    // Generous: a refused 16 MiB reply takes seconds under ThreadSanitizer on a loaded machine.
    static bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
        return RunLoop::main().runUntil(done, timeout);
    }
    // Loads asynchronously and runs the main loop until the outcome.
    std::vector<std::string> loadAndWait(ImageLoader& loader, const Ref<URL>& target) {
        Ref<RecordingLoaderDelegate> delegate = RecordingLoaderDelegate::create();
        Ref<ImageLoaderRequest> request = loader.loadImage(target, delegate.ptr());
        EXPECT_TRUE(runUntil([&] { return !delegate->calls.empty(); })) << target->absoluteString();
        EXPECT_TRUE(delegate->allOnMain);
        return delegate->calls;
    }

    zytest::LocalHttpServer m_server;
    zytest::RequestGate m_gate;
    std::mutex m_mutex;
    std::map<std::string, int> m_hits;
    int m_totalHits = 0;
    net::HttpTransport m_transport;
    CountingHost m_host;
    RefPtr<ImageLoader> m_loader;
};

} // namespace zy::test
