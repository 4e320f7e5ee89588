// canvas-server: serves canvases for the viewer on 127.0.0.1 until SIGINT or SIGTERM. Prints
// its root URL as the first line of standard output.
#include "CanvasServer.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char* kUsage = "Usage: canvas-server [options]\n\n"
                     "Serves canvases for the viewer on 127.0.0.1 and prints its root URL.\n\n"
                     "Options:\n"
                     "  --port N        the port (default 8080; 0 picks a free one)\n"
                     "  --count N       how many canvases the list gives (default 30)\n"
                     "  --lines FILE    give these list lines instead, \"{root}\" standing for the root URL\n"
                     "  --status CODE   answer the list request with this status instead\n"
                     "  --delay MS      answer the list request after this many milliseconds\n"
                     "  --image-delay MS answer each picture after this many milliseconds\n"
                     "  --photo WxH     serve photo-like JPEGs of W x H pixels instead of the demo pictures\n"
                     "  --help          show this help and exit\n";

// Accepts only a whole decimal number within low to high and leaves out untouched otherwise.
// from_chars stops at the first character it cannot read, so the end check rejects "12x", and an
// overflowing value comes back as an error. For example "8080" with 0 to 65535 is stored, while
// "-1" passes from_chars but fails the low bound.
bool parseNumber(const std::string& text, int low, int high, int& out) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
        value > high)
        return false;
    out = value;
    return true;
}

// Exit status 2 marks a usage error, apart from the 1 main returns when it cannot listen.
int fail(const std::string& message) {
    std::fprintf(stderr, "canvas-server: %s\nTry 'canvas-server --help'.\n", message.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    zycanvas::CanvasServer::Reply reply;
    int port = 8080;
    int photoWidth = 0, photoHeight = 0;
    std::chrono::milliseconds imageDelay{0};
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Every option but --help takes the next argument as its value, so a lone last argument,
        // known or not, fails here before its name is looked at.
        if (i + 1 >= args.size()) return fail("unknown option or missing value: " + name);
        // Moves i past the value, so the loop goes on at the following option.
        const std::string& value = args[++i];
        int number = 0;
        if (name == "--port") {
            if (!parseNumber(value, 0, 65535, port)) return fail("--port: not a port: " + value);
        } else if (name == "--count") {
            // Parsed straight into the reply that every list request gets unless lines are given.
            if (!parseNumber(value, 0, 100000, reply.count)) return fail("--count: not a count: " + value);
        } else if (name == "--status") {
            if (!parseNumber(value, 100, 599, reply.status)) return fail("--status: not a status: " + value);
        } else if (name == "--delay") {
            if (!parseNumber(value, 0, 600000, number)) return fail("--delay: not milliseconds: " + value);
            reply.delay = std::chrono::milliseconds(number);
        } else if (name == "--image-delay") {
            if (!parseNumber(value, 0, 600000, number))
                return fail("--image-delay: not milliseconds: " + value);
            imageDelay = std::chrono::milliseconds(number);
        } else if (name == "--photo") {
            // Splits at the first 'x', so "640x480" gives 640 and 480. "640x" fails because its
            // empty height is rejected, and "640x480x2" fails on the trailing "x2".
            size_t x = value.find('x');
            if (x == std::string::npos ||
                !parseNumber(value.substr(0, x), 1, zycanvas::kMaxPhotoSide, photoWidth) ||
                !parseNumber(value.substr(x + 1), 1, zycanvas::kMaxPhotoSide, photoHeight))
                return fail("--photo: not WIDTHxHEIGHT, each 1 to " +
                            std::to_string(zycanvas::kMaxPhotoSide) + ": " + value);
        } else if (name == "--lines") {
            // Each line is kept as read, empty ones included. A later --lines replaces an earlier
            // one, and once lines are set, --count no longer shapes the list.
            std::ifstream in(value);
            if (!in) return fail("--lines: cannot read " + value);
            std::vector<std::string> lines;
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            reply.lines = std::move(lines);
        } else {
            return fail("unknown option '" + name + "'");
        }
    }

    // Blocked before any thread starts, so every thread leaves them to sigwait below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    zycanvas::CanvasServer server;
    server.setReply(reply);
    // Without --photo both sides stay 0, which setPhotoSize takes as a return to the demo
    // pictures.
    server.setPhotoSize(photoWidth, photoHeight);
    server.setImageDelay(imageDelay);
    if (!server.start(port)) {
        std::fprintf(stderr, "canvas-server: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    // With --port 0 this line is the only place the chosen port shows. The flush makes it reach a
    // reader on a pipe at once, since the process then blocks.
    std::printf("%s\n", server.rootURL().c_str());
    std::fflush(stdout);
    int received = 0;
    // Sleeps until SIGINT or SIGTERM arrives, then stops the server and exits with 0.
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
