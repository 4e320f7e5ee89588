/*
 * A local HTTP test server on httplib that answers a canvas list on POST /, plus per-canvas HTML
 * pages, images and an index. Tests script list replies with setReply, the standing reply, and
 * queueReply, whose replies are used once each in arrival order. List requests can be held until
 * releaseOne or releaseAll, and every request is logged for requests and waitForRequests. One
 * mutex guards all shared state, and the condition variable m_changed wakes every waiter whenever
 * requests, holds, releases or stopping change. Images are rendered lazily per canvas and cached
 * until the photo settings change.
 */
#include "CanvasServer.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>

namespace zycanvas {

namespace {

// Upper bound on how long a held list request waits, so a request nobody releases still answers
// after ten seconds.
constexpr auto kHoldLimit = std::chrono::seconds(10);

// The number in a path such as "/image/12.png", or 0 when it names no canvas.
int canvasNumber(const std::string& digits) {
    // from_chars must consume the whole string: "12" gives 12, while "12a", "0" or "100001" give
    // 0, which callers treat as no canvas.
    int n = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (error != std::errc() || end != digits.data() + digits.size() || n < 1 || n > 100000) return 0;
    return n;
}

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    // Searching resumes after the inserted text, so a replacement that contains the searched text
    // cannot loop forever.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

} // namespace

CanvasServer::CanvasServer() {
    // Enough threads for every request a test holds open at once.
    m_server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    m_server.set_keep_alive_timeout(1);
    // Replies go out in several writes; without this each waits on the client's delayed ACK.
    m_server.set_tcp_nodelay(true);
    // Keeps the listening socket's descriptor so start can widen its backlog after binding.
    m_server.set_socket_options([this](int fd) {
        httplib::default_socket_options(fd);
        m_listenFd = fd;
    });
    m_server.Post("/", [this](const httplib::Request& request, httplib::Response& response) {
        record(request);
        answerList(request, response);
    });
    // Image paths accept any segment before the extension; answerImage checks the number and
    // whether the extension matches the current photo mode.
    m_server.Get(R"(/image/([^/]*)\.(png|jpg))",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     answerImage(request, response);
                 });
    m_server.Get(R"(/canvas/([^/]*))", [this](const httplib::Request& request, httplib::Response& response) {
        answerPage(request, response);
    });
    m_server.Get("/",
                 [this](const httplib::Request&, httplib::Response& response) { answerIndex(response); });
    // Every request is recorded, also one that went astray; before routing the body is not
    // read yet, so the list request is recorded by its handler.
    m_server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        if (request.method != "POST" || request.path != "/") record(request);
        // Unhandled lets routing continue to the handlers registered above.
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

CanvasServer::~CanvasServer() {
    stop();
}

bool CanvasServer::start(int port) {
    // A second start while serving is a no-op that reports success.
    if (m_thread.joinable()) return true;
    if (port == 0) {
        // Port 0 asks for any free port; bind_to_any_port returns the chosen one, or a negative
        // value on failure.
        m_port = m_server.bind_to_any_port("127.0.0.1");
    } else {
        m_port = m_server.bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (m_port <= 0) {
        // After a failed bind m_port stays 0, so rootURL then names port 0.
        m_port = 0;
        return false;
    }
    // The library listens with a backlog of 5: a burst of thumbnail requests would see SYNs
    // dropped and retried a second later.
    if (m_listenFd >= 0) ::listen(m_listenFd, 128);
    // The start waits up to five seconds for the server to report running, yet returns true even
    // if that deadline passes.
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!m_server.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return true;
}

void CanvasServer::stop() {
    {
        std::lock_guard guard(m_mutex);
        // Wakes every held or delayed handler, so the join below does not wait out their timers.
        // m_stopping is never cleared, so later holds and delays end at once.
        m_stopping = true;
        m_changed.notify_all();
    }
    if (!m_thread.joinable()) return;
    m_server.stop();
    m_thread.join();
}

std::string CanvasServer::rootURL() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}

void CanvasServer::setReply(const Reply& reply) {
    std::lock_guard guard(m_mutex);
    m_reply = reply;
}

void CanvasServer::queueReply(const Reply& reply) {
    std::lock_guard guard(m_mutex);
    m_queued.push_back(reply);
}

void CanvasServer::releaseOne() {
    std::lock_guard guard(m_mutex);
    // Each release lets one more held request through, in arrival order: waitWhileHeld compares
    // its arrival index with m_released. A release made before any hold applies to the next one.
    ++m_released;
    m_changed.notify_all();
}

void CanvasServer::releaseAll() {
    std::lock_guard guard(m_mutex);
    // Stays set, so every later held request also passes straight through.
    m_releaseAll = true;
    m_changed.notify_all();
}

std::vector<CanvasServer::Request> CanvasServer::requests() const {
    std::lock_guard guard(m_mutex);
    return m_requests;
}

std::vector<CanvasServer::Request> CanvasServer::requests(const std::string& method) const {
    std::vector<Request> all = requests();
    std::erase_if(all, [&](const Request& r) { return r.method != method; });
    return all;
}

bool CanvasServer::waitForRequests(const std::string& method, size_t count,
                                   std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // Returns false if fewer than count requests of that method have arrived by the timeout;
    // record notifies on each new one.
    return m_changed.wait_for(lock, timeout, [&] {
        return static_cast<size_t>(std::count_if(m_requests.begin(), m_requests.end(), [&](const Request& r) {
                   return r.method == method;
               })) >= count;
    });
}

bool CanvasServer::waitForHeld(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // m_heldCount counts every request that entered a hold, released or not, so it never falls.
    return m_changed.wait_for(lock, timeout, [&] { return m_heldCount >= count; });
}

std::string CanvasServer::canvasId(int n) {
    return "c" + std::to_string(n);
}

std::string CanvasServer::canvasURL(int n) const {
    return rootURL() + "canvas/" + std::to_string(n);
}

std::string CanvasServer::extension() const {
    std::lock_guard guard(m_mutex);
    // Photos at a set size are JPEG; the default cards and solid fills are PNG.
    return m_photoWidth > 0 && !m_photoFills ? "jpg" : "png";
}

std::string CanvasServer::imageURL(int n) const {
    return rootURL() + "image/" + std::to_string(n) + "." + extension();
}

bool CanvasServer::setPhotoSize(int width, int height, bool solidFills) {
    // 0 x 0 selects the numbered cards whatever solidFills says. Any other size must lie in
    // 1..kMaxPhotoSide, or the call fails and changes nothing.
    bool fills = width == 0 && height == 0;
    if (!fills && (width < 1 || height < 1 || width > kMaxPhotoSide || height > kMaxPhotoSide)) return false;
    std::lock_guard guard(m_mutex);
    if (width == m_photoWidth && height == m_photoHeight && solidFills == m_photoFills) return true;
    m_photoWidth = width;
    m_photoHeight = height;
    m_photoFills = solidFills;
    // Cached pictures are dropped only when a setting changes; a handler already holding a Picture
    // keeps its own shared reference.
    m_pictures.clear();
    return true;
}

std::shared_ptr<CanvasServer::Picture> CanvasServer::picture(int n) {
    std::shared_ptr<Picture> entry;
    {
        std::lock_guard guard(m_mutex);
        // A new Picture snapshots the settings, so a concurrent setPhotoSize cannot change the
        // size of an image being made.
        std::shared_ptr<Picture>& slot = m_pictures[n];
        if (!slot) {
            slot = std::make_shared<Picture>();
            slot->width = m_photoWidth;
            slot->height = m_photoHeight;
            slot->fill = m_photoFills;
        }
        entry = slot;
    }
    // Made outside the lock: a 12-megapixel photo takes most of a second.
    std::call_once(entry->made, [&] {
        if (entry->width == 0)
            entry->bytes = canvasPicture(n);
        else
            entry->bytes = entry->fill ? canvasFill(n, entry->width, entry->height)
                                       : canvasPhoto(n, entry->width, entry->height);
    });
    return entry;
}

void CanvasServer::preparePictures(int count) {
    std::atomic<int> next{1};
    // Renders canvases 1 to count on up to four threads, each taking the next number from the
    // shared counter; the results land in the cache.
    unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers; ++i)
        threads.emplace_back([&] {
            for (int n; (n = next++) <= count;)
                picture(n);
        });
    for (std::thread& t : threads)
        t.join();
}

std::string CanvasServer::canvasTime(int n) {
    // Newest first, a minute apart, in the request's own form: year to milliseconds.
    int minutes = 23 * 60 + 59 - (n - 1) % (24 * 60);
    char text[32];
    // Hours and minutes are padded to two digits, followed by zeros for seconds and milliseconds.
    std::snprintf(text, sizeof text, "20110411%02d%02d00000", minutes / 60, minutes % 60);
    return text;
}

std::string CanvasServer::canvasLine(int n) const {
    return canvasId(n) + " " + canvasURL(n) + " " + imageURL(n) + " " + canvasTime(n);
}

std::string CanvasServer::listText(const Reply& reply) const {
    std::string text;
    // Explicit lines take precedence over count, and kRootPlaceholder in each is replaced by this
    // server's root URL.
    if (reply.lines) {
        for (std::string line : *reply.lines) {
            replaceAll(line, kRootPlaceholder, rootURL());
            text += line + "\n";
        }
        return text;
    }
    for (int n = 1; n <= reply.count; ++n)
        text += canvasLine(n) + "\n";
    return text;
}

void CanvasServer::record(const httplib::Request& request) {
    // Content-Type and User-Agent are empty strings when the request lacks them.
    Request entry{request.method, request.path, request.body, request.get_header_value("Content-Type"),
                  request.get_header_value("User-Agent")};
    std::lock_guard guard(m_mutex);
    m_requests.push_back(std::move(entry));
    m_changed.notify_all();
}

void CanvasServer::waitWhileHeld() {
    std::unique_lock lock(m_mutex);
    // Each held request takes the next arrival index, and the notify lets waitForHeld see the new
    // count.
    size_t index = m_heldCount++;
    m_changed.notify_all();
    // Leaves on stop, on releaseAll, on enough releaseOne calls or after kHoldLimit; the reply is
    // the same whichever happened.
    m_changed.wait_for(lock, kHoldLimit, [&] { return m_stopping || m_releaseAll || m_released > index; });
}

void CanvasServer::answerList(const httplib::Request& request, httplib::Response& response) {
    // The body must equal kListRequestBody exactly; anything else gets a 400 and consumes no
    // queued reply.
    if (request.body != kListRequestBody) {
        response.status = 400;
        response.set_content("not a canvas-list request\n", "text/plain");
        return;
    }
    Reply reply;
    {
        std::lock_guard guard(m_mutex);
        // A queued reply is used once; when none remain, the standing reply from setReply answers.
        if (m_queued.empty()) {
            reply = m_reply;
        } else {
            reply = m_queued.front();
            m_queued.pop_front();
        }
    }
    // The hold comes before the delay, and a stop cuts the delay short.
    if (reply.hold) waitWhileHeld();
    if (reply.delay.count() > 0) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, reply.delay, [&] { return m_stopping; });
    }
    // Any status other than 200 sends a short error body instead of the list.
    if (reply.status != 200) {
        response.status = reply.status;
        response.set_content("canvas list unavailable\n", "text/plain");
        return;
    }
    response.set_content(listText(reply), "text/plain; charset=utf-8");
}

void CanvasServer::answerImage(const httplib::Request& request, httplib::Response& response) {
    int n = canvasNumber(request.matches[1]);
    // The extension must match the current mode, so after switching to photos a .png URL gives a
    // 404.
    if (n == 0 || request.matches[2] != extension()) {
        response.status = 404;
        response.set_content("no such canvas\n", "text/plain");
        return;
    }
    std::shared_ptr<Picture> made = picture(n);
    {
        std::unique_lock lock(m_mutex);
        // The delay starts after rendering, so it adds to the generation time; a stop ends it
        // early.
        if (m_imageDelay.count() > 0) m_changed.wait_for(lock, m_imageDelay, [&] { return m_stopping; });
    }
    // The content type follows the Picture's own snapshot rather than the current settings, so it
    // always matches its bytes.
    response.set_content(made->bytes, made->width > 0 && !made->fill ? "image/jpeg" : "image/png");
}

void CanvasServer::setImageDelay(std::chrono::milliseconds delay) {
    std::lock_guard guard(m_mutex);
    m_imageDelay = delay;
}

void CanvasServer::answerPage(const httplib::Request& request, httplib::Response& response) {
    int n = canvasNumber(request.matches[1]);
    if (n == 0) {
        response.status = 404;
        response.set_content("no such canvas\n", "text/plain");
        return;
    }
    std::string number = std::to_string(n);
    // The page's image link uses the current extension, the same one imageURL uses.
    response.set_content("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Canvas " + number +
                             "</title></head>\n<body><h1>Canvas " + number + "</h1><img src=\"/image/" +
                             number + "." + extension() + "\" alt=\"canvas " + number + "\"></body></html>\n",
                         "text/html; charset=utf-8");
}

void CanvasServer::answerIndex(httplib::Response& response) {
    response.set_content("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Canvas server</title>"
                         "</head>\n<body><p>POST the canvas-list request to this URL for the list of "
                         "canvases.</p></body></html>\n",
                         "text/html; charset=utf-8");
}

} // namespace zycanvas
