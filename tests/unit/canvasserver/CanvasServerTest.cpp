#include "CanvasServer.h"

#include "platform/render/Image.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <future>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Replies name only the fields a case changes; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using zycanvas::CanvasServer;
using namespace std::chrono_literals;

// Only this exact body gets a list; the cases below show that even this body plus a newline is
// refused with 400.
constexpr const char* kBody = CanvasServer::kListRequestBody;

// A new client per call, so no connection is shared between cases. The 15 s read timeout lets a
// reply that the server holds or delays still arrive rather than fail on the client side.
httplib::Result postList(CanvasServer& server, const std::string& body = kBody) {
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(15, 0);
    return client.Post("/", body, "text/plain");
}

// Uses the client's default timeouts; every GET in these cases is answered at once.
httplib::Result get(CanvasServer& server, const std::string& path) {
    httplib::Client client("127.0.0.1", server.port());
    return client.Get(path);
}

TEST(CanvasServer, AnswersTheListRequestWithOneLinePerCanvasAndRefusesAnyOtherBody) {
    CanvasServer server;
    ASSERT_TRUE(server.start());
    // A count of 3 gives canvases c1 to c3. Each line holds the name, the page URL canvas/N and
    // the image URL image/N.png under the root, then a time field that is smaller for each later
    // canvas.
    server.setReply({.count = 3});
    auto reply = postList(server);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    std::string root = server.rootURL();
    EXPECT_EQ(root, "http://127.0.0.1:" + std::to_string(server.port()) + "/");
    // For canvas 1 the line reads "c1 ROOTcanvas/1 ROOTimage/1.png" and its time, where ROOT is
    // the rootURL just checked.
    EXPECT_EQ(reply->body, "c1 " + root + "canvas/1 " + root +
                               "image/1.png 20110411235900000\n"
                               "c2 " +
                               root + "canvas/2 " + root +
                               "image/2.png 20110411235800000\n"
                               "c3 " +
                               root + "canvas/3 " + root + "image/3.png 20110411235700000\n");

    // Three near misses: the request with a newline added, a prefix of it, and an empty body. Each
    // is refused with 400 but still recorded, so four POSTs are counted below.
    for (std::string body :
         {std::string(kBody) + "\n", std::string("test recent_canvas_list:"), std::string()}) {
        auto refused = postList(server, body);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400) << body;
    }
    // Recorded requests of one method, in arrival order, each with its path, body and content
    // type.
    auto posts = server.requests("POST");
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[0].path, "/");
    EXPECT_EQ(posts[0].body, kBody);
    EXPECT_EQ(posts[0].contentType, "text/plain");
}

TEST(CanvasServer, GivesVerbatimLinesStatusesAndQueuedRepliesInOrder) {
    CanvasServer server;
    ASSERT_TRUE(server.start());
    // The standing reply's lines are sent verbatim except that {root} becomes the root URL. A
    // trailing \r, an empty line and a leading space all survive, and each line gets a \n after
    // it.
    server.setReply(
        {.lines = std::vector<std::string>{"a {root}canvas/1 {root}image/1.png t\r", "", " b x y z"}});
    // Queued replies are used one per list request, before the standing one: first a count, then a
    // bare status, then an empty line list.
    server.queueReply({.count = 1});
    server.queueReply({.status = 500});
    // An empty line vector means a 200 with an empty body; it does not fall back to a count.
    server.queueReply({.lines = std::vector<std::string>{}});

    auto first = postList(server);
    ASSERT_TRUE(first);
    // canvasLine(n) is the line the server writes for canvas n, so expectations need not spell out
    // the root.
    EXPECT_EQ(first->body, server.canvasLine(1) + "\n");
    auto second = postList(server);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 500);
    auto third = postList(server);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 200);
    EXPECT_EQ(third->body, "");
    // The queue used up, the standing reply serves, its placeholder filled with the root.
    for (int i = 0; i < 2; ++i) {
        auto standing = postList(server);
        ASSERT_TRUE(standing);
        std::string root = server.rootURL();
        EXPECT_EQ(standing->body, "a " + root + "canvas/1 " + root + "image/1.png t\r\n\n b x y z\n");
    }
}

TEST(CanvasServer, HoldsAndDelaysRepliesUntilTheyAreLetGo) {
    CanvasServer server;
    ASSERT_TRUE(server.start());
    // A held reply waits until releaseOne; a delayed one is sent once its delay has passed. Both
    // are queued, so the first request is held and the second delayed.
    server.queueReply({.count = 1, .hold = true});
    server.queueReply({.count = 2, .delay = 300ms});
    // Runs the held request on another thread, since this one must go on to send the delayed
    // request.
    auto held = std::async(std::launch::async, [&] { return postList(server); });
    // Returns once one request is being held, or false after 5 s.
    ASSERT_TRUE(server.waitForHeld(1, 5s));
    EXPECT_EQ(held.wait_for(100ms), std::future_status::timeout) << "answered while held";

    auto start = std::chrono::steady_clock::now();
    auto delayed = postList(server);
    ASSERT_TRUE(delayed);
    // The delayed reply for count 2 takes at least its 300 ms and lists canvases 1 and 2.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(delayed->body, server.canvasLine(1) + "\n" + server.canvasLine(2) + "\n");
    // Sending a later reply does not release a held one; only releaseOne does.
    EXPECT_EQ(held.wait_for(0ms), std::future_status::timeout) << "the later reply let the held one go";

    server.releaseOne();
    auto reply = held.get();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, server.canvasLine(1) + "\n");
}

TEST(CanvasServer, StoppingLetsHeldRepliesGo) {
    // Kept in a unique_ptr so the server can be destroyed while a request is still held.
    auto server = std::make_unique<CanvasServer>();
    ASSERT_TRUE(server->start());
    server->setReply({.hold = true});
    int port = server->port();
    // Captures only the port, so the client thread never touches the server object after reset.
    auto held = std::async(std::launch::async, [port] {
        httplib::Client client("127.0.0.1", port);
        return client.Post("/", kBody, "text/plain");
    });
    ASSERT_TRUE(server->waitForHeld(1, 5s));
    auto start = std::chrono::steady_clock::now();
    // Destroying the server must let the held reply go rather than block on it; the 5 s bound
    // checks that.
    server.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // Only waits for the request to finish; after the server is gone its result may be a failure,
    // so it is not checked.
    held.wait();
}

// By default each canvas has a 200 x 300 PNG with a frame, its own colour and its number drawn in
// the middle.
TEST(CanvasServer, ServesEachCanvasPictureAndPage) {
    CanvasServer server;
    ASSERT_TRUE(server.start());
    auto one = get(server, "/image/1.png");
    auto two = get(server, "/image/2.png");
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->status, 200);
    EXPECT_EQ(one->get_header_value("Content-Type"), "image/png");
    auto first = zy::Image::decode(one->body);
    auto second = zy::Image::decode(two->body);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->pixelWidth(), 200);
    EXPECT_EQ(first->pixelHeight(), 300);
    // Inside the frame, away from the number: the canvas's own colour.
    EXPECT_NE(first->pixelAt(30, 40), second->pixelAt(30, 40));
    EXPECT_NE(first->pixelAt(100, 150), first->pixelAt(30, 40)) << "the number is drawn in the middle";
    // Asked again, the picture is byte for byte the same.
    EXPECT_EQ(get(server, "/image/1.png")->body, one->body) << "the same picture each time";

    // Each gets a 404: canvas 0, a name that is not a number, the wrong extension, a page whose
    // number is not a number, and an unknown path.
    for (const char* missing :
         {"/image/0.png", "/image/x.png", "/image/1.jpg", "/canvas/zero", "/elsewhere"}) {
        auto reply = get(server, missing);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 404) << missing;
    }
    auto page = get(server, "/canvas/7");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // A canvas page embeds its picture by its image path.
    EXPECT_NE(page->body.find("<img src=\"/image/7.png\""), std::string::npos);

    auto gets = server.requests("GET");
    // Three image GETs, five refused paths and one page make nine. Indices 3 to 7 are the refused
    // paths, so index 7 is "/elsewhere".
    ASSERT_EQ(gets.size(), 9u) << "every request is recorded, the unknown ones too";
    EXPECT_EQ(gets.back().path, "/canvas/7");
    EXPECT_EQ(gets[7].path, "/elsewhere");
}

TEST(CanvasServer, ServesPhotosOfTheSizeAskedDistinctForEachCanvas) {
    CanvasServer server;
    ASSERT_TRUE(server.start());
    // Sizes with a zero side, a negative side or a side over kMaxPhotoSide are refused.
    for (auto [width, height] :
         {std::pair(0, 10), std::pair(10, -1), std::pair(zycanvas::kMaxPhotoSide + 1, 10)})
        EXPECT_FALSE(server.setPhotoSize(width, height)) << width << " x " << height;
    // An accepted size switches images to JPEG under image/N.jpg, and both the list lines and
    // imageURL follow.
    ASSERT_TRUE(server.setPhotoSize(60, 90));
    server.setReply({.count = 2});
    auto list = postList(server);
    ASSERT_TRUE(list);
    EXPECT_NE(list->body.find(server.rootURL() + "image/2.jpg "), std::string::npos) << list->body;
    EXPECT_EQ(server.imageURL(1), server.rootURL() + "image/1.jpg");

    server.preparePictures(2);
    auto one = get(server, "/image/1.jpg");
    auto two = get(server, "/image/2.jpg");
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->status, 200);
    EXPECT_EQ(one->get_header_value("Content-Type"), "image/jpeg");
    // rfind at position 0 is a prefix test, here for the JPEG start bytes.
    EXPECT_EQ(one->body.rfind("\xff\xd8\xff", 0), 0u) << "a JPEG";
    auto first = zy::Image::decode(one->body);
    auto second = zy::Image::decode(two->body);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->pixelWidth(), 60);
    EXPECT_EQ(first->pixelHeight(), 90);
    EXPECT_NE(one->body, two->body);
    EXPECT_NE(first->pixelAt(30, 45), second->pixelAt(30, 45));
    EXPECT_EQ(get(server, "/image/1.jpg")->body, one->body) << "the same photo each time";
    // canvasPhoto builds the same bytes the server serves, so a photo depends only on the canvas
    // number and the size.
    EXPECT_EQ(zycanvas::canvasPhoto(1, 60, 90), one->body) << "made the same way every time";
    // While photos are on, the PNG path of the same canvas is gone.
    EXPECT_EQ(get(server, "/image/1.png")->status, 404);
    EXPECT_NE(get(server, "/canvas/1")->body.find("<img src=\"/image/1.jpg\""), std::string::npos);

    // Solid fills: PNGs of the size, one colour over the whole picture.
    ASSERT_TRUE(server.setPhotoSize(60, 90, true));
    // The third argument switches to solid PNG fills of the same size under image/N.png.
    EXPECT_EQ(server.imageURL(1), server.rootURL() + "image/1.png");
    auto filled = get(server, "/image/2.png");
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->get_header_value("Content-Type"), "image/png");
    auto plain = zy::Image::decode(filled->body);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->pixelWidth(), 60);
    EXPECT_EQ(plain->pixelHeight(), 90);
    // Corner against corner and corner against middle: one colour over the whole picture.
    EXPECT_EQ(plain->pixelAt(0, 0), plain->pixelAt(59, 89));
    EXPECT_EQ(plain->pixelAt(0, 0), plain->pixelAt(30, 45));

    // Back to the demo's pictures.
    ASSERT_TRUE(server.setPhotoSize(0, 0));
    // A size of 0 x 0 turns photos off, and the default PNG pictures return.
    auto fill = get(server, "/image/1.png");
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->get_header_value("Content-Type"), "image/png");
}

// The program: prints its root URL, serves, and ends cleanly on SIGTERM.
TEST(CanvasServerProgram, PrintsItsRootURLAndServesUntilTerminated) {
    // The pipe carries the child's stdout to this process.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string program = std::string(ZY_BINARY_DIR) + "/bin/canvas-server";
    pid_t pid = fork();
    // In the child, stdout becomes the pipe's write end and both original ends are closed. 127 is
    // the exit status when exec fails.
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        // Port 0 lets the program pick a free port, which it must then print.
        execl(program.c_str(), program.c_str(), "--port", "0", "--count", "2", nullptr);
        _exit(127);
    }
    // The parent closes its write end, so a read sees end of file if the child exits without
    // writing.
    close(fds[1]);
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    // Reads one byte at a time, so nothing after the first line is taken. It stops at a newline,
    // at end of file, or after 10 s with no data.
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(fds[0]);
    ASSERT_EQ(line.rfind("http://127.0.0.1:", 0), 0u) << line;
    int port = std::stoi(line.substr(17));
    EXPECT_NE(port, 0);
    EXPECT_EQ(line, "http://127.0.0.1:" + std::to_string(port) + "/");

    httplib::Client client("127.0.0.1", port);
    auto reply = client.Post("/", kBody, "text/plain");
    ASSERT_TRUE(reply);
    // --count 2 gives exactly two lines.
    EXPECT_EQ(std::count(reply->body.begin(), reply->body.end(), '\n'), 2);
    // A clean end on SIGTERM means a normal exit with status 0.
    kill(pid, SIGTERM);
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(CanvasServerProgram, ABadOptionEndsWithStatusTwo) {
    std::string program = std::string(ZY_BINARY_DIR) + "/bin/canvas-server";
    // Cases: a port that is not a number, a negative count, a refused status, an unknown option, a
    // lines file that cannot be read, and photo sizes the program refuses.
    for (const char* arguments :
         {"--port x", "--count -1", "--status 42", "--bogus 1", "--lines /nonexistent/x", "--photo 0x10",
          "--photo 10x", "--photo 8001x10"}) {
        // std::system returns a wait status, hence the WIFEXITED check; stderr is discarded to
        // keep the test output quiet.
        int raw = std::system((program + " " + arguments + " 2>/dev/null").c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2) << arguments;
    }
}

} // namespace
