#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zycanvas {

// A canvas server on 127.0.0.1 for the viewer: a POST of the canvas-list request to "/" is
// answered with one line "id canvasurl imageurl time" per canvas; "/image/N.png" is canvas N's
// picture ("/image/N.jpg" when it serves photos) and "/canvas/N" its page. What the list request gets is
// configurable, and every request is recorded, so tests can both stage replies and check what the viewer
// asked.
class CanvasServer {
public:
    // The exact body of the viewer's canvas-list request; any other body gets 400.
    static constexpr const char* kListRequestBody = "test recent_canvas_list: before_time:30110411235900000";
    // Stands for the server's root URL ("http://127.0.0.1:PORT/") in lines given verbatim.
    static constexpr const char* kRootPlaceholder = "{root}";

    // What one canvas-list request gets.
    struct Reply {
        // Canvases 1 to count, generated; ignored when lines are given.
        int count = 30;
        // Lines sent as they are (each followed by "\n"), the root placeholder filled in.
        std::optional<std::vector<std::string>> lines;
        // Anything but 200 is sent with a short text body instead of the list.
        int status = 200;
        std::chrono::milliseconds delay{0};
        // Held until release() (or 10 s) before the delay starts.
        bool hold = false;
    };

    struct Request {
        std::string method;
        std::string path;
        std::string body;
        std::string contentType;
        std::string userAgent;
    };

    CanvasServer();
    ~CanvasServer();
    CanvasServer(const CanvasServer&) = delete;
    CanvasServer& operator=(const CanvasServer&) = delete;

    // Listens on 127.0.0.1 at port (0: one the system picks). False when it cannot.
    bool start(int port = 0);
    void stop();
    int port() const { return m_port; }
    // "http://127.0.0.1:PORT/".
    std::string rootURL() const;

    // Serves photos of this size (canvasPhoto, "/image/N.jpg") instead of the demo's pictures;
    // 0 x 0 goes back to those. Each picture is made once, when first asked for. False, and
    // nothing changed, for a size outside 1 to kMaxPhotoSide. With solidFills, PNGs of one colour
    // each (canvasFill, "/image/N.png"): small files that decode to full-size pictures.
    bool setPhotoSize(int width, int height, bool solidFills = false);
    // Makes the pictures of canvases 1 to count now, a few at once, so that no request waits
    // while one is encoded.
    void preparePictures(int count);
    // Each picture is answered after this long, as from a slow network.
    void setImageDelay(std::chrono::milliseconds delay);

    // The reply every list request gets once the queued ones are used up.
    void setReply(const Reply& reply);
    // The next list requests get these, one each, in order.
    void queueReply(const Reply& reply);
    // Lets held replies go: the earliest one, or all of them (and any held later).
    void releaseOne();
    void releaseAll();

    std::vector<Request> requests() const;
    // Requests of one method ("POST" for list requests).
    std::vector<Request> requests(const std::string& method) const;
    // Waits until that many requests of the method have arrived; false at the deadline.
    bool waitForRequests(const std::string& method, size_t count, std::chrono::milliseconds timeout);
    // Waits until that many list requests are held; false at the deadline.
    bool waitForHeld(size_t count, std::chrono::milliseconds timeout);

    // The generated list line and parts of canvas n (from 1), for this server's root.
    std::string canvasLine(int n) const;
    static std::string canvasId(int n);
    std::string canvasURL(int n) const;
    std::string imageURL(int n) const;
    static std::string canvasTime(int n);
    // The body a reply gives.
    std::string listText(const Reply& reply) const;

private:
    void record(const httplib::Request& request);
    void answerList(const httplib::Request& request, httplib::Response& response);
    void answerImage(const httplib::Request& request, httplib::Response& response);
    void answerPage(const httplib::Request& request, httplib::Response& response);
    void answerIndex(httplib::Response& response);
    void waitWhileHeld();

    // One canvas's picture, made by the first request that needs it; the others wait for it.
    struct Picture {
        std::once_flag made;
        int width = 0, height = 0;
        bool fill = false;
        std::string bytes;
    };
    std::shared_ptr<Picture> picture(int n);
    std::string extension() const;

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    int m_listenFd = -1;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Reply m_reply;
    std::deque<Reply> m_queued;
    std::vector<Request> m_requests;
    size_t m_heldCount = 0;
    size_t m_released = 0;
    bool m_releaseAll = false;
    bool m_stopping = false;
    int m_photoWidth = 0;
    int m_photoHeight = 0;
    bool m_photoFills = false;
    std::chrono::milliseconds m_imageDelay{0};
    std::map<int, std::shared_ptr<Picture>> m_pictures;
};

// Canvas n's picture: a PNG of 200 × 300 pixels (2:3) in a colour of its own, its number in
// the middle.
std::string canvasPicture(int n);

// The longest side a photo may have.
constexpr int kMaxPhotoSide = 8000;
// Canvas n's photo of that size, a JPEG (quality 90) like a camera's: smooth colour fields,
// texture and grain, about 0.3 bytes a pixel; the same for the same n, another for each n.
// Empty for a size outside 1 to kMaxPhotoSide.
std::string canvasPhoto(int n, int width, int height);
// Canvas n's colour over the whole picture, a PNG of that size; empty outside 1 to kMaxPhotoSide.
std::string canvasFill(int n, int width, int height);

} // namespace zycanvas
