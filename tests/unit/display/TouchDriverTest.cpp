/*
 * Tests the touch driver, which reads commands line by line and acts on the UI. Its commands come
 * from a session fed directly, a file, a unix socket or a TCP port guarded by a token. Commands
 * tap and drag through the hit test, find and wait for text and log lines, dump the view tree as
 * JSON, type, rotate and drive the application's lifecycle; each is answered with a line starting
 * "ok" or "error". The socket cases check per-connection sessions and bounds on line length,
 * unread replies, remembered log and descriptors. The TCP cases check the token file and its
 * private folder, the auth line and its deadline.
 */
#include "DriverTestSupport.h"
#include "DriverToken.h"
#include "Loopback.h"
#include "TempBundle.h"

#include "platform/base/Log.h"
#include "platform/base/ProcessExit.h"
#include "platform/display/HeadlessFrontEnd.h"
#include "platform/display/TouchDriver.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zy::display {
namespace {

using namespace zy::ui;

// Logs a named touch begin with its point in the view's own coordinates, and each end. It only
// counts moves, since a drag makes many. The log is a reference, so the vector must outlive the
// view.
struct Recorder : View {
    Recorder(const Rect& frame, std::string name, std::vector<std::string>& log)
        : View(frame), m_name(std::move(name)), m_log(log) {}
    void touchesBegan(const TouchSet& t, const Event&) override {
        Point p = t.front()->locationInView(this);
        m_log.push_back(m_name + " began " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
    }
    void touchesMoved(const TouchSet&, const Event&) override { ++moves; }
    void touchesEnded(const TouchSet&, const Event&) override { m_log.push_back(m_name + " ended"); }
    std::string m_name;
    std::vector<std::string>& m_log;
    int moves = 0;
};

// A socket path in the temporary folder, made distinct by the case's name and the process id.
std::string socketPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("zy-driver-" + name + "-" + std::to_string(getpid()) + ".sock"))
        .string();
}

// Connects a unix stream socket to path; a failed connect is recorded as a test failure.
int connectTo(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// What has arrived on fd so far, without waiting.
void receiveInto(int fd, std::string& received) {
    // MSG_DONTWAIT makes recv return at once when nothing is waiting, which ends the loop, as do
    // end of file and errors.
    char buffer[65536];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
        received.append(buffer, static_cast<size_t>(n));
}

// Whether the driver behind fd answers "opened-urls" (none opened) within ten seconds.
bool servesOpenedUrls(int fd) {
    // Turns the run loop while waiting, because the driver answers from it. Anything but exactly
    // that one reply counts as not served.
    if (send(fd, "opened-urls\n", 12, 0) != 12) return false;
    std::string received;
    return RunLoop::main().runUntil(
        [&] {
            receiveInto(fd, received);
            return received == "ok []\n";
        },
        std::chrono::seconds(10));
}

class TouchDriverTest : public test::DriverTest {
protected:
    std::vector<std::string> touches;
};

TEST_F(TouchDriverTest, TapsGoThroughTheHitTest) {
    Ref<Recorder> back = adoptRef(new Recorder(Rect(0, 20, 320, 460), "back", touches));
    Ref<Recorder> turned = adoptRef(new Recorder(Rect(100, 100, 100, 40), "turned", touches));
    // Worked example: screen (150, 100) is (150, 80) in back, or (0, -40) from the turned view's
    // centre (150, 120). Undoing the quarter turn gives (-40, 0), and adding the local centre (50,
    // 20) gives (10, 20).
    turned->setTransform(AffineTransform::rotation(M_PI / 2)); // now covers x 130..170, y 90..190 on screen
    back->addSubview(turned);
    Ref<Recorder> button = adoptRef(new Recorder(Rect(20, 300, 120, 44), "button", touches));
    Ref<Label> title = Label::create(Rect(10, 10, 100, 24));
    title->setText("Open...");
    button->addSubview(title); // the label takes no touches: its button does
    back->addSubview(button);
    window->addSubview(back);

    EXPECT_EQ(run("tap 150 100\n"), std::vector<std::string>{"ok"});
    // (110, 140) misses the turned view and lands in back at (110, 120). The comment line and the
    // blank line get no reply. tap-text touches the middle of the label, which is (60, 22) in the
    // button, and the button takes the touch.
    EXPECT_EQ(run("tap 110 140\n# a comment\n\ntap-text Open...\n"), (std::vector<std::string>{"ok", "ok"}));
    EXPECT_EQ(touches, (std::vector<std::string>{"turned began 10,20", "turned ended", "back began 110,120",
                                                 "back ended", "button began 60,22", "button ended"}));
    touches.clear();
    replies.clear();
    // The drag begins at back's (10, 180) and moves five times, one move per step.
    session->feed("drag 10 200 100 260 5\n");
    for (int i = 0; i < 10 && !session->isIdle(); ++i)
        advance(0.016); // the moves come 16 ms apart
    EXPECT_EQ(replies, std::vector<std::string>{"ok"});
    EXPECT_EQ(back->moves, 5);
    EXPECT_EQ(touches, (std::vector<std::string>{"back began 10,180", "back ended"}));

    // A long pattern of nested repeats; it is refused for its length alone.
    std::string costly;
    while (costly.size() < 50000)
        costly += "(a+)+";
    struct Case {
        std::string command;
        const char* reply;
    } errors[] = {
        {"tap 10", "error usage: tap X Y"},
        {"tap 10 ten", "error usage: tap X Y"},
        {"tap 500 900", "error no view takes a touch at (500, 900)"}, // off the screen
        {"tap-text Nowhere", "error no view shows \"Nowhere\""},
        {"drag 1 2 3", "error usage: drag X1 Y1 X2 Y2 [STEPS]"},
        {"drag 1 2 3 4 0.5", "error drag takes 1 to 1000 steps"},
        {"drag 1 2 3 4 1e12", "error drag takes 1 to 1000 steps"},
        {"drag 1 2 3 4 -1e12", "error drag takes 1 to 1000 steps"},
        {"wait soon", "error usage: wait MILLISECONDS"},
        {"type hello", "error nothing takes text"},
        {"key return", "error nothing takes text"},
        {"key escape", "error usage: key return|backspace"},
        {"rotate sideways", "error orientation must be portrait"},
        {"wait-log (", "error bad pattern"},
        // Compiled and matched on the main thread, a long pattern would hold it past any timeout.
        {"wait-log " + std::string(1025, 'a'), "error a pattern is limited to 1024 bytes"},
        {"wait-log " + costly, "error a pattern is limited to 1024 bytes"},
        {"fly", "error unknown command 'fly'"},
    };
    for (const Case& c : errors) {
        auto got = run(c.command + "\n");
        ASSERT_EQ(got.size(), 1u) << c.command;
        // Checked as a prefix, so a reply may add detail after the expected text.
        EXPECT_EQ(got[0].rfind(c.reply, 0), 0u) << c.command << " -> " << got[0];
    }
    // Hidden, the label no longer counts as showing its text.
    title->setHidden(true);
    EXPECT_EQ(run("tap-text Open...\n")[0], "error no view shows \"Open...\"")
        << "hidden text cannot be tapped";
}

TEST_F(TouchDriverTest, DumpDescribesTheTree) {
    Ref<Label> label = Label::create(Rect(10, 40, 100, 20));
    label->setText("Velmora");
    label->setAlpha(0.5);
    Ref<ImageView> image = ImageView::create(Rect(0, 0, 50, 50));
    // The dump reports an image view's image by the URL given with it.
    image->setImage(Image::create(4, 4), "http://127.0.0.1/thumb.png");
    Ref<View> holder = View::create(Rect(100, 100, 60, 60));
    holder->addSubview(image);
    holder->setHidden(true);
    window->addSubview(label);
    window->addSubview(holder);
    auto reply = run("dump\n");
    ASSERT_EQ(reply.size(), 1u);
    ASSERT_EQ(reply[0].rfind("ok ", 0), 0u);
    nlohmann::json tree = nlohmann::json::parse(reply[0].substr(3));
    // One window, the key one, with the label and the hidden holder as its two subviews.
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree[0]["class"], "Window");
    EXPECT_EQ(tree[0]["key"], true);
    const auto& views = tree[0]["subviews"];
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0]["class"], "Label");
    EXPECT_EQ(views[0]["text"], "Velmora");
    EXPECT_EQ(views[0]["alpha"], 0.5);
    EXPECT_EQ(views[0]["frame"], nlohmann::json({10, 40, 100, 20}));
    // A hidden view is still dumped, with its subviews.
    EXPECT_EQ(views[1]["hidden"], true);
    EXPECT_EQ(views[1]["subviews"][0]["image"], "http://127.0.0.1/thumb.png");
    // "screen" is the rect in window coordinates: the holder's (100, 100) plus the image view's
    // (0, 0).
    EXPECT_EQ(views[1]["subviews"][0]["screen"], nlohmann::json({100, 100, 50, 50}));
}

TEST_F(TouchDriverTest, DumpShowsAFadeAsItRuns) {
    Ref<View> panel = View::create(Rect(20, 20, 100, 100));
    panel->setAlpha(0);
    window->addSubview(panel);
    Animator& animator = Animator::shared();
    animator.begin("fade");
    animator.setDuration(0.7);
    animator.setCurve(AnimationCurve::Linear);
    panel->setAlpha(1);
    animator.commit();
    auto shown = [&] {
        auto reply = run("dump\n");
        nlohmann::json tree = nlohmann::json::parse(reply.at(0).substr(3));
        const auto& view = tree[0]["subviews"][0];
        EXPECT_EQ(view["alpha"], 1.0) << "alpha is the value the fade ends at";
        return view["presentationAlpha"].get<double>();
    };
    // A linear fade of 0.7 s: after 0.35 s the presentation alpha is 0.35 / 0.7 = 0.5, and after
    // 0.75 s in all the fade is over.
    EXPECT_NEAR(shown(), 0.0, 1e-6);
    advance(0.35);
    EXPECT_NEAR(shown(), 0.5, 1e-6);
    advance(0.4);
    EXPECT_EQ(shown(), 1.0);
}

TEST_F(TouchDriverTest, WaitsForLogLinesInOrderAndTimesOut) {
    log("[INFO] first canvas loaded");
    log("[INFO] second canvas loaded");
    // Lines logged before the command still count. Each wait takes the next line that matches, so
    // the same pattern finds the first line and then the second; "timeout 100" then limits the
    // waits that follow to 100 ms.
    auto got = run("wait-log canvas loaded\nwait-log canvas loaded\ntimeout 100\n");
    EXPECT_EQ(got, (std::vector<std::string>{"ok [INFO] first canvas loaded",
                                             "ok [INFO] second canvas loaded", "ok"}));
    replies.clear();
    session->feed("wait-log ^\\[INFO\\] canvas\n");
    drain();
    EXPECT_TRUE(replies.empty()) << "each line is matched once; the wait goes on";
    log("[INFO] canvas 3");
    // A line logged while a wait is pending is found on a later turn of the loop.
    advance(0.05);
    EXPECT_EQ(replies, std::vector<std::string>{"ok [INFO] canvas 3"});
    replies.clear();
    session->feed("wait-log never\n");
    // After 0.05 s the 100 ms timeout has not passed; after a further 0.1 s it has.
    advance(0.05);
    EXPECT_TRUE(replies.empty());
    advance(0.1);
    EXPECT_EQ(replies, std::vector<std::string>{"error timed out waiting for a log line matching never"});
    // "wait" lasts on the run loop's clock.
    replies.clear();
    session->feed("wait 500\n");
    advance(0.4);
    EXPECT_TRUE(replies.empty());
    advance(0.2);
    EXPECT_EQ(replies, std::vector<std::string>{"ok"});
}

TEST_F(TouchDriverTest, ALongLogLineIsSearchedWithoutExhaustingTheStack) {
    {
        LogCapture quiet;
        // Logged while a capture is in place; the driver still remembers it, as the wait below
        // finds it.
        log("[INFO] long " + std::string(300000, 'a') + "b");
    }
    // The second line has a bad pattern and must be answered with an error rather than end the
    // session.
    auto got = run("wait-log long a*b$\nwait-log .+ bad (pattern\n");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].substr(0, 16), "ok [INFO] long a");
    EXPECT_EQ(got[1].substr(0, 16), "error bad patter");
}

TEST_F(TouchDriverTest, ReadsPasteboardAndURLsAndDrivesTheLifecycle) {
    struct Delegate : ApplicationDelegate {
        std::vector<std::string> calls;
        void applicationWillResignActive(Application&) override { calls.push_back("resign"); }
        void applicationDidBecomeActive(Application&) override { calls.push_back("active"); }
        void applicationDidReceiveMemoryWarning(Application&) override { calls.push_back("memory"); }
    } delegate;
    Application& app = Application::shared();
    app.setDelegate(&delegate);
    // Launching gives the first "active".
    app.launch();
    Pasteboard::general().setString(" http://x.test/c ");
    app.openURL("velmora://42");
    app.openURL("http://x.test/");
    // suspend gives "resign", resume gives "active" and memory-warning gives "memory": six
    // commands, six replies.
    auto got = run("pasteboard\nopened-urls\nsuspend\nresume\nmemory-warning\nrotate landscaperight\n");
    ASSERT_EQ(got.size(), 6u);
    // The pasteboard string comes back as it was, spaces included.
    EXPECT_EQ(nlohmann::json::parse(got[0].substr(3))["string"], " http://x.test/c ");
    nlohmann::json urls = nlohmann::json::parse(got[1].substr(3));
    // Opened URLs are listed in order, each with whether it was opened.
    EXPECT_EQ(urls, nlohmann::json::parse(
                        R"([{"url":"velmora://42","opened":false},{"url":"http://x.test/","opened":true}])"));
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"active", "resign", "active", "memory"}));
    EXPECT_EQ(Device::current().orientation(), OrientationLandscapeRight);
}

TEST_F(TouchDriverTest, TextThatIsNotUTF8ComesBackAsReplacementCharacters) {
    Ref<Label> label = Label::create(Rect(10, 10, 100, 24));
    // The label, the pasteboard and the URL each hold a byte that is not valid UTF-8.
    label->setText("shown \xff");
    window->addSubview(label);
    Pasteboard::general().setString("copied \xfe");
    Application::shared().openURL("velmora://\xc3");
    struct Case {
        const char* command;
        const char* text;
    } cases[] = {
        {"dump", "shown \uFFFD"},
        {"pasteboard", "copied \uFFFD"},
        {"opened-urls", "velmora://\uFFFD"},
    };
    for (const Case& c : cases) {
        auto got = run(std::string(c.command) + "\n");
        ASSERT_EQ(got.size(), 1u) << c.command;
        ASSERT_TRUE(got[0].starts_with("ok ")) << got[0];
        // Parsed and dumped again, so the check looks at the decoded text, not at JSON escapes.
        EXPECT_NE(nlohmann::json::parse(got[0].substr(3)).dump().find(c.text), std::string::npos) << got[0];
    }
}

TEST_F(TouchDriverTest, ATappedTextFieldTakesTypedTextAndAShakeReachesTheFirstResponder) {
    struct ShakenField : TextField {
        ShakenField() : TextField(Rect(10, 100, 200, 30)) {}
        void motionEnded(DeviceEvent& event) override {
            shakes += event.subtype() == EventSubtypeMotionShake;
        }
        int shakes = 0;
    };
    // A window of its own, made key, so the field can become first responder by a tap.
    Ref<Window> window = Window::create(Rect(0, 0, 320, 480));
    Ref<ShakenField> field = adoptRef(new ShakenField);
    window->addSubview(field);
    window->makeKeyAndVisible();
    int changes = 0;
    field->addTarget(nullptr, ControlEventValueChanged,
                     [&](Control&, ControlEvent, const Touch*) { ++changes; });
    // "type" before any tap has nothing to take text. (20, 115) falls in the field's frame (10,
    // 100, 200, 30). Typing "hé!" and one backspace leaves "hé": changes for h, é and ! plus the
    // backspace make four.
    EXPECT_EQ(run("type x\ntap 20 115\ntype hé!\nkey backspace\nshake\n"),
              (std::vector<std::string>{"error nothing takes text", "ok", "ok", "ok", "ok"}));
    EXPECT_EQ(field->text(), "hé");
    EXPECT_EQ(changes, 4) << "each typed character is a change of its own";
    EXPECT_TRUE(Keyboard::shared().isVisible());
    EXPECT_EQ(field->shakes, 1);
}

TEST_F(TouchDriverTest, AFileThatEndsQuitsTheApplication) {
    Application::shared().launch();
    std::string path =
        (std::filesystem::temp_directory_path() / ("zy-driver-" + std::to_string(getpid()))).string();
    // The first line rotates the device. The last line has no newline and must still run before
    // the end of the file quits the application.
    std::ofstream(path) << "rotate landscapeleft\nmemory-warning"; // the last line has no newline
    std::string error;
    auto driver = TouchDriver::open(path, frontEnd, error);
    ASSERT_TRUE(driver) << error;
    RunLoop::main().run(); // returns once the file's end has terminated the application
    EXPECT_EQ(Application::shared().state(), ApplicationState::NotRunning);
    EXPECT_EQ(Device::current().orientation(), OrientationLandscapeLeft);
    std::filesystem::remove(path);
    // A file that cannot be read is refused with a reason.
    EXPECT_FALSE(TouchDriver::open("/nonexistent/commands", frontEnd, error));
    EXPECT_NE(error.find("cannot read the driver file"), std::string::npos);
    // 99999 is beyond the largest TCP port.
    EXPECT_FALSE(TouchDriver::open("tcp:99999", frontEnd, error));
    // The path is longer than a unix socket address can hold.
    EXPECT_FALSE(TouchDriver::open("unix:" + std::string(200, 'x'), frontEnd, error));
}

TEST_F(TouchDriverTest, ASocketTakesConnectionsEachWithItsOwnSession) {
    std::string path =
        (std::filesystem::temp_directory_path() / ("zy-driver-" + std::to_string(getpid()) + ".sock"))
            .string();
    std::string error;
    auto driver = TouchDriver::open("unix:" + path, frontEnd, error);
    ASSERT_TRUE(driver) << error;
    // Opens a connection, sends the commands, turns the loop until the wanted number of lines has
    // come or 10 s pass, then closes.
    auto ask = [&](const std::string& commands, size_t lines) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(send(fd, commands.data(), commands.size(), 0), static_cast<ssize_t>(commands.size()));
        std::string received;
        RunLoop::main().runUntil(
            [&] {
                char buffer[4096];
                ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) received.append(buffer, static_cast<size_t>(n));
                return static_cast<size_t>(std::count(received.begin(), received.end(), '\n')) >= lines;
            },
            std::chrono::seconds(10));
        close(fd);
        return received;
    };
    EXPECT_EQ(ask("opened-urls\n", 1), "ok []\n");
    // An unknown command is answered on its own connection, and the connection goes on to its next
    // command.
    EXPECT_EQ(ask("pasteboard\nfly\n", 2), "ok {\"types\":[]}\nerror unknown command 'fly'\n");
    drain();
    EXPECT_EQ(Application::shared().state(), ApplicationState::NotRunning)
        << "a closed connection quits nothing";
    // Destroying the driver removes its socket file.
    driver.reset();
    EXPECT_FALSE(std::filesystem::exists(path)) << "the socket file goes with the driver";
}

TEST_F(TouchDriverTest, AnOverlongLineIsRefusedAndTheNextOneRuns) {
    // Arrives in pieces, as from a socket; the line is refused once, not once per piece.
    std::string longLine(3 * 65536, 'x');
    replies.clear();
    for (size_t at = 0; at < longLine.size(); at += 4096)
        session->feed(std::string_view(longLine).substr(at, 4096));
    session->feed("x\nopened-urls\n");
    for (int i = 0; i < 100 && !session->isIdle(); ++i)
        drain();
    EXPECT_EQ(replies, (std::vector<std::string>{"error a line is limited to 65536 bytes", "ok []"}));
    // "tap ", 65520 spaces and "1 2" make 65527 bytes, under the 65536 limit, so both commands get
    // replies.
    EXPECT_EQ(run("tap " + std::string(65520, ' ') + "1 2\nopened-urls\n").size(), 2u)
        << "a line under the limit runs";
}

TEST_F(TouchDriverTest, AConnectionThatEndsAfterTheDriverIsGoneTouchesNothing) {
    std::string path =
        (std::filesystem::temp_directory_path() / ("zy-driver-end-" + std::to_string(getpid()) + ".sock"))
            .string();
    std::string error;
    auto driver = TouchDriver::open("unix:" + path, frontEnd, error);
    ASSERT_TRUE(driver) << error;
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Closing only the sending side lets the driver read an end while the socket stays open for
    // the driver to close.
    shutdown(fd, SHUT_WR);
    // One pass accepts, the next reads the end; the connection's clean-up is then still queued
    // when the driver goes.
    RunLoop::main().runOnce(Duration::zero());
    RunLoop::main().runOnce(Duration::zero());
    driver.reset();
    drain();
    close(fd);
}

TEST_F(TouchDriverTest, AClientThatReadsNoRepliesIsDroppedWhileOthersAreServed) {
    std::string path = socketPath("unread"), error;
    auto driver = TouchDriver::open("unix:" + path, frontEnd, error);
    ASSERT_TRUE(driver) << error;
    // 1 << 20 is 1,048,576 bytes, so the twenty commands queue about 20 MB of replies that the
    // client never reads.
    Pasteboard::general().setString(std::string(1 << 20, 'x')); // each "pasteboard" reply: 1 MB
    LogCapture captured;
    int unread = connectTo(path);
    std::string commands;
    for (int i = 0; i < 20; ++i)
        commands += "pasteboard\n";
    ASSERT_EQ(send(unread, commands.data(), commands.size(), 0), static_cast<ssize_t>(commands.size()));
    // A second client is served while the first one's replies pile up.
    int reader = connectTo(path);
    ASSERT_EQ(send(reader, "opened-urls\n", 12, 0), 12);
    std::string received;
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] {
            receiveInto(reader, received);
            return received == "ok []\n" && captured.contains("dropped a connection");
        },
        std::chrono::seconds(20)))
        << received << captured.text();
    EXPECT_EQ(captured.count("[WARN] driver dropped a connection that did not read its replies"), 1u);
    // The dropped connection ends after what its socket had taken.
    size_t total = 0;
    char buffer[65536];
    for (ssize_t n; (n = recv(unread, buffer, sizeof buffer, 0)) > 0;)
        total += static_cast<size_t>(n);
    // 20u << 20 is the full 20 MB; the dropped client gets less than that.
    EXPECT_LT(total, 20u << 20);
    close(unread);
    close(reader);
}

TEST_F(TouchDriverTest, AClientFarAheadOfALongCommandIsNotReadUntilItsQueueDrains) {
    std::string path = socketPath("ahead"), error;
    auto driver = TouchDriver::open("unix:" + path, frontEnd, error);
    ASSERT_TRUE(driver) << error;
    int fd = connectTo(path);
    // "wait 1000" keeps the session busy for a second of clock time, and the lines sent after it
    // pile up behind it.
    ASSERT_EQ(send(fd, "wait 1000\n", 10, 0), 10);
    // Each line is 11 letters, 1000 spaces and a newline, 1012 bytes; a chunk is 64 of them.
    const std::string line = "opened-urls" + std::string(1000, ' ') + "\n";
    std::string chunk;
    for (int i = 0; i < 64; ++i)
        chunk += line;
    // Sends until the socket takes nothing more even after the driver had its turn.
    size_t sent = 0;
    // Sends without blocking. When the socket takes nothing, the loop gets one turn; the sending
    // stops when that turn has nothing to do, or at 64 MB.
    while (sent < (64u << 20)) {
        ssize_t n = send(fd, chunk.data() + sent % chunk.size(), chunk.size() - sent % chunk.size(),
                         MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<size_t>(n);
        else if (!RunLoop::main().runOnce())
            break;
    }
    // The driver stops reading behind the pending wait, so the socket fills long before 4 MB.
    EXPECT_LT(sent, 4u << 20) << "reading goes on behind a command that has not finished";
    // Once the wait ends, the queue drains and reading resumes: every whole line is answered.
    advance(1.0);
    // One reply for the wait plus one for each whole line sent; a line cut off at the end gets no
    // reply.
    size_t expected = 1 + sent / line.size();
    std::string received;
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] {
            receiveInto(fd, received);
            return static_cast<size_t>(std::count(received.begin(), received.end(), '\n')) >= expected;
        },
        std::chrono::seconds(20)));
    // The padded command's reply is the plain "ok []".
    EXPECT_EQ(received.substr(0, 9), "ok\nok []\n");
    EXPECT_EQ(std::count(received.begin(), received.end(), '\n'), static_cast<long>(expected));
    close(fd);
}

TEST_F(TouchDriverTest, TheRememberedLogIsBoundedInBytes) {
    log("[INFO] marker before the flood");
    {
        LogCapture quiet;
        // Twenty lines of about 1 MB each, logged while a capture is in place.
        for (int i = 0; i < 20; ++i)
            log("[INFO] flood " + std::to_string(i) + " " + std::string(1 << 20, 'x'));
    }
    // "timeout 0" makes a wait that finds nothing fail at once. The marker is answered with an
    // error because the flood pushed it out; "timeout 10000" then gives the last wait time to find
    // the newest flood line.
    auto got = run("timeout 0\nwait-log marker before\ntimeout 10000\nwait-log flood 19 \n");
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1], "error timed out waiting for a log line matching marker before") << "forgotten";
    EXPECT_EQ(got[3].substr(0, 21), "ok [INFO] flood 19 xx") << "the newest lines are kept";
}

TEST_F(TouchDriverTest, ACostlySearchYieldsToTheLoopAndItsTimeoutHolds) {
    // Each line takes the matcher its whole allowance and matches nothing; all of them together
    // take longer than the timeout. The pattern names its own lines, so lines other tests logged
    // do not count.
    {
        LogCapture quiet;
        // Each line is 40 a's with no b, so the nested pattern fails on every one of them.
        for (int i = 0; i < 100; ++i)
            log("[INFO] costly " + std::string(40, 'a'));
    }
    // A real clock, so the 500 ms timeout passes while the search is still going on.
    RunLoop::main().setClock(std::make_shared<SystemClock>());
    run("timeout 500\n");
    replies.clear();
    session->feed("wait-log costly (a+)+b\n");
    bool turned = false;
    // Posted after the wait starts; it runs only if the search yields to the loop.
    RunLoop::main().post([&] { turned = true; });
    RunLoop::main().runUntil([&] { return turned || !replies.empty(); }, std::chrono::seconds(60));
    EXPECT_TRUE(turned && replies.empty()) << "the loop turns while the search goes on";
    RunLoop::main().runUntil([&] { return !replies.empty(); }, std::chrono::seconds(60));
    EXPECT_EQ(replies,
              std::vector<std::string>{"error timed out waiting for a log line matching costly (a+)+b"});
    // Searched over many passes, a match after all of them is still found.
    log("[INFO] costly aab");
    replies.clear();
    session->feed("timeout 60000\nwait-log costly (a+)+b\n");
    RunLoop::main().runUntil([&] { return replies.size() == 2; }, std::chrono::seconds(60));
    EXPECT_EQ(replies, (std::vector<std::string>{"ok", "ok [INFO] costly aab"}));
}

TEST_F(TouchDriverTest, OutOfDescriptorsTheListenerRestsUntilAConnectionCloses) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' checks open pipes of their own and report false faults without them.
    GTEST_SKIP() << "needs every descriptor of the process";
#endif
    std::string path = socketPath("emfile"), error;
    auto driver = TouchDriver::open("unix:" + path, frontEnd, error);
    ASSERT_TRUE(driver) << error;
    int first = connectTo(path);
    // The first connection is accepted and holds a descriptor in the driver.
    drain(); // accepted
    int second = connectTo(path);
    // Takes every descriptor left, so accepting the second connection fails.
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit low = saved;
    // The limit is set to the second client's descriptor plus 8. The dup loop then takes every
    // free descriptor below it, so the driver's accept of the second connection fails.
    low.rlim_cur = static_cast<rlim_t>(second + 8);
    setrlimit(RLIMIT_NOFILE, &low);
    std::vector<int> fillers;
    for (int fd; (fd = dup(second)) >= 0;)
        fillers.push_back(fd);
    LogCapture captured;
    RunLoop::main().runOnce();
    EXPECT_FALSE(RunLoop::main().runOnce()) << "nothing to do while no descriptor is free";
    // The failure is logged once, however many turns the loop takes.
    EXPECT_EQ(captured.count("[WARN] driver cannot accept a connection: Too many open files"), 1u)
        << captured.text();
    // The first connection closing frees a descriptor for the second.
    close(first);
    // Closing the first connection and the fillers and then restoring the limit frees descriptors,
    // so the listener accepts the second connection and serves it.
    for (int fd : fillers)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(servesOpenedUrls(second));
    close(second);
}

// Laid out only by a layout pass, as a script's views are: its label has no frame before.
struct LaidOutLater : Recorder {
    // The label is added with an empty frame and gets one only in layoutSubviews, so a tap on its
    // text works only after a layout pass.
    LaidOutLater(std::vector<std::string>& log) : Recorder(Rect(0, 100, 320, 100), "later", log) {
        label->setText("Open...");
        addSubview(label);
        setNeedsLayout();
    }
    void layoutSubviews() override { label->setFrame(Rect(20, 20, 100, 30)); }
    Ref<Label> label = Label::create(Rect());
};

TEST_F(TouchDriverTest, TouchesActOnTheLaidOutScreen) {
    // Runs once with a front end never started and once with a started one; the front end is
    // stopped after each round.
    for (bool started : {false, true}) {
        SCOPED_TRACE(started ? "a started front end" : "a front end never started");
        std::string error;
        if (started) {
            ASSERT_TRUE(frontEnd.start(error));
        }
        Ref<LaidOutLater> later = adoptRef(new LaidOutLater(touches));
        drain(); // the pass it asked for runs while it is in no window
        window->addSubview(later);
        if (started) {
            // Headless, the pass a window makes before its next frame runs all the same.
            advance(0.02);
            EXPECT_EQ(later->label->frame(), Rect(20, 20, 100, 30));
        }
        touches.clear();
        EXPECT_EQ(run("tap-text Open...\n"), std::vector<std::string>{"ok"});
        // The laid-out label spans (20, 20) to (120, 50), so its middle is (70, 35) in the view
        // that takes the touch.
        EXPECT_EQ(touches, (std::vector<std::string>{"later began 70,35", "later ended"}));
        later->removeFromSuperview();
        frontEnd.stop();
    }
}

TEST_F(TouchDriverTest, TapTextRefusesTextThatSomethingCovers) {
    Ref<Recorder> button = adoptRef(new Recorder(Rect(20, 300, 120, 44), "button", touches));
    Ref<Label> title = Label::create(Rect(10, 10, 100, 24));
    title->setText("Open...");
    button->addSubview(title);
    window->addSubview(button);
    // The sheet spans y 280 to 480, over the button at y 300 to 344.
    Ref<Recorder> sheet = adoptRef(new Recorder(Rect(0, 280, 320, 200), "sheet", touches));
    window->addSubview(sheet);
    const std::vector<std::string> tapped{"button began 60,22", "button ended"};
    struct Case {
        const char* name;
        bool sheetShown;
        bool sheetTakesTouches;
        std::string reply;
        std::vector<std::string> touched;
    } cases[] = {
        {"a sheet over it", true, true, "error \"Open...\" is covered", {}},
        {"a sheet that lets touches through", true, false, "ok", tapped},
        {"nothing over it", false, true, "ok", tapped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A hidden sheet, or one that takes no touches, lets the touch through to the button;
        // otherwise tap-text refuses, and nothing is touched.
        sheet->setHidden(!c.sheetShown);
        sheet->setUserInteractionEnabled(c.sheetTakesTouches);
        touches.clear();
        EXPECT_EQ(run("tap-text Open...\n"), std::vector<std::string>{c.reply});
        EXPECT_EQ(touches, c.touched);
    }
}

TEST_F(TouchDriverTest, ATableRowsSwipeDeleteButtonIsTappedByItsTitle) {
    struct Rows : TableViewDataSource {
        std::vector<std::string> names{"Row 0", "Row 1", "Row 2"};
        std::vector<std::string> deleted;
        int numberOfRows(TableView&, int) override { return static_cast<int>(names.size()); }
        Ref<TableViewCell> cellForRow(TableView& table, const IndexPath& p) override {
            RefPtr<TableViewCell> cell = table.dequeueReusableCell("row");
            if (!cell) cell = TableViewCell::create(TableViewCellStyle::Default, "row");
            cell->textLabel().setText(names[static_cast<size_t>(p.row)]);
            return cell.releaseNonNull();
        }
        // Deleting removes the name and the row, so the row count always matches the names.
        void commitEditingStyle(TableView& table, TableViewCellEditingStyle, const IndexPath& p) override {
            deleted.push_back(names[static_cast<size_t>(p.row)]);
            names.erase(names.begin() + p.row);
            table.deleteRows({p}, TableViewRowAnimation::None);
        }
    } rows;
    Ref<TableView> table = TableView::create(Rect(0, 20, 320, 460));
    table->setDataSource(&rows);
    window->addSubview(table);
    table->reloadData();
    // Before a swipe there is no Delete button to find.
    EXPECT_EQ(run("tap-text Delete\n"), std::vector<std::string>{"error no view shows \"Delete\""});
    // A sideways swipe over the second row brings its button out.
    replies.clear();
    // A drag from right to left over the second row, 100 pt across and 2 pt down.
    session->feed("drag 250 88 150 90 5\n");
    for (int i = 0; i < 10 && !session->isIdle(); ++i)
        advance(0.016);
    ASSERT_EQ(replies, std::vector<std::string>{"ok"});
    ASSERT_EQ(table->deleteConfirmationRow(), (IndexPath{0, 1}));
    // wait-text lets the button appear before tap-text looks for it; the tap commits the delete of
    // "Row 1".
    EXPECT_EQ(run("wait-text Delete\ntap-text Delete\n"), (std::vector<std::string>{"ok", "ok"}));
    EXPECT_EQ(rows.deleted, std::vector<std::string>{"Row 1"});
    table->setDataSource(nullptr);
}

// A client of a "tcp:" driver: what comes back for what it sends, until it has the lines it
// waits for or the driver closes the connection.
struct Exchange {
    // The bytes received so far, and whether the driver has closed the connection.
    std::string received;
    bool closed = false;
};

// Connects an existing socket to the loopback port and returns it, so a caller can make the socket
// first and connect later.
int connectTcp(int fd, int port) {
    sockaddr_in address = test::loopback(port);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

int connectTcp(int port) {
    return connectTcp(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), port);
}

// Takes what has arrived on fd, without waiting; false when nothing came.
bool takeArrived(int fd, Exchange& got) {
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) got.received.append(buffer, static_cast<size_t>(n));
    // Zero bytes is an orderly close; any error other than EAGAIN also counts as closed.
    if (n == 0 || (n < 0 && errno != EAGAIN)) got.closed = true;
    return n > 0;
}

// All that has arrived on fd so far, and whether the driver has closed it.
Exchange arrivedOn(int fd) {
    Exchange got;
    while (takeArrived(fd, got)) {
    }
    return got;
}

// Sends each piece and gives the loop five short turns after it, so the driver reads the pieces
// separately. It then waits up to 10 s for the connection to close or for the given number of
// lines.
Exchange exchange(int port, const std::vector<std::string>& pieces, size_t lines) {
    Exchange got;
    int fd = connectTcp(port);
    auto arrived = [&] {
        takeArrived(fd, got);
        return got.closed ||
               static_cast<size_t>(std::count(got.received.begin(), got.received.end(), '\n')) >= lines;
    };
    for (const std::string& piece : pieces) {
        send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
        // Each piece arrives on its own.
        for (int i = 0; i < 5; ++i)
            RunLoop::main().runOnce(std::chrono::milliseconds(2));
    }
    RunLoop::main().runUntil(arrived, std::chrono::seconds(10));
    // A refused connection ends after its reply.
    if (!got.closed && lines == 1) RunLoop::main().runUntil(arrived, std::chrono::seconds(10));
    close(fd);
    return got;
}

class TouchDriverTcpTest : public TouchDriverTest {
protected:
    void SetUp() override {
        TouchDriverTest::SetUp();
        m_savedData = Bundle::main().dataPath();
        // The data folder points into the test's folder, so the tests can check that no token is
        // written there.
        Bundle::main().setDataPath(folder / "data");
    }
    void TearDown() override {
        Bundle::main().setDataPath(m_savedData);
        TouchDriverTest::TearDown();
    }
    test::TempFolder folder{"zy-driver-tcp"};
    // The session's runtime folder, where tokens are kept: the test's own.
    test::TempFolder runtime{"zy-driver-run"};
    test::ScopedVariable runtimeVariable{"XDG_RUNTIME_DIR", runtime.string()};

private:
    std::filesystem::path m_savedData;
};

TEST_F(TouchDriverTcpTest, AConnectionFirstGivesTheTokenFromItsPrivateFolder) {
    LogCapture captured;
    std::string error;
    auto driver = TouchDriver::open("tcp:0", frontEnd, error);
    ASSERT_TRUE(driver) << error;
    // The token file is under the runtime folder set above and is named by the port.
    std::filesystem::path file = test::driverTokenFile(runtime.path(), driver->port());
    EXPECT_EQ(driver->tokenPath(), file.string());
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // The file is readable only by its owner, 0600, and its folder is 0700.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "a folder only we may enter";
    EXPECT_FALSE(std::filesystem::exists(folder / "data" / file.filename())) << "nothing in the data folder";
    std::string token = test::driverToken(runtime.path(), driver->port());
    EXPECT_EQ(token.size(), 64u);
    // The token is 64 lowercase hex digits.
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    EXPECT_TRUE(captured.contains(file.string())) << "the log says where the token is: " << captured.text();
    EXPECT_FALSE(captured.contains(token)) << "never what it is";

    const std::string refused = "error auth required\n";
    std::string wrong = token;
    // Changes exactly one digit, so the wrong token has the right length and form.
    wrong[10] = wrong[10] == '0' ? '1' : '0';
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::string reply;
        bool closed;
    } cases[] = {
        {"the token", {"auth " + token + "\nopened-urls\n"}, "ok\nok []\n", false},
        {"the token in pieces, ending in CRLF",
         {"auth " + token.substr(0, 20), token.substr(20) + "\r\nopened-urls\n"},
         "ok\nok []\n",
         false},
        {"a command first", {"rotate landscapeleft\nauth " + token + "\n"}, refused, true},
        {"a token one digit off", {"auth " + wrong + "\nrotate landscapeleft\n"}, refused, true},
        {"a token cut short", {"auth " + token.substr(0, 63) + "\n"}, refused, true},
        {"a token and more", {"auth " + token + "0\n"}, refused, true},
        {"no word before it", {token + "\n"}, refused, true},
        {"a first line without end", {std::string(300, 'a')}, refused, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused case waits for one line and then for the close; an accepted one waits for two
        // lines.
        Exchange got = exchange(driver->port(), c.pieces, c.closed ? 1 : 2);
        EXPECT_EQ(got.received, c.reply);
        EXPECT_EQ(got.closed, c.closed);
    }
    // One refused case sent a rotate, and the orientation has not changed.
    EXPECT_EQ(Device::current().orientation(), OrientationPortrait) << "no refused connection's command ran";
    driver.reset();
    // Destroying the driver removes its token file.
    EXPECT_FALSE(std::filesystem::exists(file)) << "the token goes with the driver";
}

// The runtime folder's "zyrax" when the runtime folder is ours alone and lies outside the
// application's folders, else zyrax-UID in the temporary folder, or, when someone else holds
// that name, a fresh zyrax-UID-XXXXXX beside it that goes with the driver: always a folder of
// ours that no one else may enter, never reached through a link.
TEST_F(TouchDriverTcpTest, TheTokenIsKeptInAFolderOfOursOutsideTheApplicationsFolders) {
    namespace fs = std::filesystem;
    test::TempFolder temporary("zy-driver-tmp");
    test::ScopedVariable temporaryVariable("TMPDIR", temporary.string());
    // The cases run in order, and each one works on the state that the ones before it left.
    const fs::path own = runtime / "zyrax";
    const fs::path fallback = temporary / ("zyrax-" + std::to_string(geteuid()));
    const fs::path elsewhere = folder / "elsewhere";
    const fs::path fresh = "fresh"; // a folder of its own beside the fallback
    fs::create_directories(elsewhere);
    // Another user's folder in the fallback's place, as only root can make one.
    auto squat = [&](fs::perms mode) {
        fs::remove_all(fallback);
        fs::create_directory(fallback);
        fs::permissions(fallback, mode);
        ASSERT_EQ(chown(fallback.c_str(), 65534, 65534), 0);
    };
    const bool root = geteuid() == 0;
    struct Case {
        const char* name;
        std::function<void()> prepare;
        fs::path expected; // empty: the driver does not start
        bool needsRoot = false;
    } cases[] = {
        {"a runtime folder of ours", [] {}, own},
        {"its folder opened to others is made private again", [&] { fs::permissions(own, fs::perms::all); },
         own},
        {"a link in its folder's place",
         [&] {
             fs::remove_all(own);
             fs::create_directory_symlink(elsewhere, own);
         },
         fallback},
        {"a runtime folder others may enter",
         [&] {
             fs::remove(own);
             fs::permissions(runtime.path(),
                             fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
         },
         fallback},
        {"a runtime folder in the data folder",
         [&] {
             fs::permissions(runtime.path(), fs::perms::owner_all);
             Bundle::main().setDataPath(runtime.path());
         },
         fallback},
        {"no runtime folder",
         [&] {
             Bundle::main().setDataPath(folder / "data");
             unsetenv("XDG_RUNTIME_DIR");
         },
         fallback},
        {"a link in the fallback's place",
         [&] {
             fs::remove_all(fallback);
             fs::create_directory_symlink(elsewhere, fallback);
         },
         fresh},
        {"another user's folder open to all in its place", [&] { squat(fs::perms::all); }, fresh, true},
        {"another user's private folder in its place", [&] { squat(fs::perms::owner_all); }, fresh, true},
        {"a temporary folder that does not exist",
         [&] { setenv("TMPDIR", (temporary / "missing").c_str(), 1); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) continue; // another user's folder needs root to make
        c.prepare();
        struct stat squatted {};
        // The fallback's state before opening, so a squatted folder can be shown untouched
        // afterwards.
        lstat(fallback.c_str(), &squatted);
        std::string error;
        LogCapture captured;
        auto driver = TouchDriver::open("tcp:0", frontEnd, error);
        // An empty "elsewhere" shows that nothing was written through a link.
        EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing through a link";
        if (c.expected.empty()) {
            EXPECT_FALSE(driver);
            EXPECT_NE(error.find("no private folder for the driver's token: "), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(driver) << error;
        fs::path made = fs::path(driver->tokenPath()).parent_path();
        // A fresh folder has a random suffix, so only its place and the start of its name are
        // checked.
        if (c.expected == fresh) {
            EXPECT_EQ(made.parent_path(), temporary.path());
            EXPECT_TRUE(made.filename().string().starts_with(fallback.filename().string() + "-")) << made;
            EXPECT_NE(made, fallback);
        } else {
            EXPECT_EQ(made, c.expected);
        }
        struct stat info {};
        // lstat does not follow links, so the folder itself must be a real directory, 0700 and
        // ours.
        ASSERT_EQ(lstat(made.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, geteuid());
        EXPECT_EQ(fs::file_size(driver->tokenPath()), 65u) << "the token and a line end";
        EXPECT_TRUE(captured.contains(driver->tokenPath())) << "the log names the file: " << captured.text();
        std::string token;
        std::getline(std::ifstream(driver->tokenPath()), token);
        // The token read from the file must open a working connection.
        EXPECT_EQ(exchange(driver->port(), {"auth " + token + "\nopened-urls\n"}, 2).received, "ok\nok []\n");
        std::string file = driver->tokenPath();
        driver.reset();
        EXPECT_FALSE(fs::exists(file)) << "the token goes";
        // Only a fresh folder is removed with the driver; the runtime and fallback folders stay.
        if (c.expected != fresh) continue;
        EXPECT_FALSE(fs::exists(made)) << "a folder of its own goes with the driver";
        struct stat left {};
        ASSERT_EQ(lstat(fallback.c_str(), &left), 0) << "the squatted name is left as it was";
        EXPECT_EQ(left.st_ino, squatted.st_ino);
        EXPECT_EQ(left.st_uid, squatted.st_uid);
        EXPECT_EQ(left.st_mode, squatted.st_mode);
    }
}

TEST_F(TouchDriverTcpTest, AConnectionWithoutTheTokenInTimeIsClosed) {
    std::string error;
    auto driver = TouchDriver::open("tcp:0", frontEnd, error);
    ASSERT_TRUE(driver) << error;
    std::string token = test::driverToken(runtime.path(), driver->port());
    struct Case {
        const char* name;
        std::string sent;
        // Three connections: one sends nothing, one sends an auth line with no end, and one sends
        // the full token.
        bool late; // refused at the deadline
    } cases[] = {
        {"nothing at all", "", true},
        {"a first line that never ends", "auth " + token, true},
        {"the token", "auth " + token + "\n", false},
    };
    std::vector<int> fds;
    for (const Case& c : cases) {
        fds.push_back(connectTcp(driver->port()));
        send(fds.back(), c.sent.data(), c.sent.size(), MSG_NOSIGNAL);
        drain();
    }
    const double deadline = std::chrono::duration<double>(TouchDriver::kAuthDeadline).count();
    // Half a second before the deadline, nothing is closed and only the token holder has its "ok".
    advance(deadline - 0.5);
    for (size_t i = 0; i < fds.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        Exchange got = arrivedOn(fds[i]);
        EXPECT_EQ(got.received, cases[i].late ? "" : "ok\n");
        EXPECT_FALSE(got.closed) << "still within the deadline";
    }
    // Past the deadline, the two without the token get the error and are closed; the token holder
    // gets nothing more and stays open.
    advance(1.0);
    for (size_t i = 0; i < fds.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        Exchange got = arrivedOn(fds[i]);
        EXPECT_EQ(got.received, cases[i].late ? "error auth required\n" : "");
        EXPECT_EQ(got.closed, cases[i].late);
        close(fds[i]);
    }
}

TEST_F(TouchDriverTcpTest, IdleConnectionsGiveWayToOneWithTheToken) {
    std::string error;
    auto driver = TouchDriver::open("tcp:0", frontEnd, error);
    ASSERT_TRUE(driver) << error;
    std::string token = test::driverToken(runtime.path(), driver->port());
    // Three times as many connections as may wait for auth at once.
    constexpr size_t kIdle = 3 * TouchDriver::kMaxWaiting;
    // Every client socket is made first: only the driver's own descriptors are counted below.
    std::vector<int> idle(kIdle);
    for (int& fd : idle)
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
#if !defined(__SANITIZE_ADDRESS__)
    // Room for the waiting connections and a few more, far fewer than the idle ones: a driver
    // that kept them all would have none left for the token holder.
    rlimit low = saved;
    // The limit is the highest client descriptor plus one, kMaxWaiting and 4: enough for the
    // waiting connections and a few more, but not for every idle connection.
    low.rlim_cur = static_cast<rlim_t>(std::max(holder, *std::max_element(idle.begin(), idle.end())) + 1 +
                                       TouchDriver::kMaxWaiting + 4);
    setrlimit(RLIMIT_NOFILE, &low);
#endif
    // Each connection is drained so the driver accepts it before the next one comes.
    for (int fd : idle) {
        connectTcp(fd, driver->port());
        drain();
    }
    connectTcp(holder, driver->port());
    std::string first = "auth " + token + "\nopened-urls\n";
    send(holder, first.data(), first.size(), MSG_NOSIGNAL);
    Exchange served;
    RunLoop::main().runUntil(
        [&] {
            takeArrived(holder, served);
            return served.closed || std::count(served.received.begin(), served.received.end(), '\n') >= 2;
        },
        std::chrono::seconds(10));
    // The limit is put back before the checks, so they do not run short of descriptors.
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(served.received, "ok\nok []\n");
    EXPECT_FALSE(served.closed);
    // The oldest gave way, each told why; the newest still wait (the holder took one's place).
    for (size_t i = 0; i < kIdle; ++i) {
        // The newest kMaxWaiting - 1 still wait, since the token holder took one place. For
        // example, if kMaxWaiting were 4, kIdle would be 12 and connections 9 to 11 would still
        // wait.
        bool waits = i > kIdle - TouchDriver::kMaxWaiting;
        Exchange got = arrivedOn(idle[i]);
        EXPECT_EQ(got.received, waits ? "" : "error auth required\n") << "connection " << i;
        EXPECT_EQ(got.closed, !waits) << "connection " << i;
        close(idle[i]);
    }
    close(holder);
}

TEST_F(TouchDriverTcpTest, DriversOnOneDataFolderKeepTheirOwnTokens) {
    std::string error;
    auto first = TouchDriver::open("tcp:0", frontEnd, error);
    ASSERT_TRUE(first) << error;
    auto second = TouchDriver::open("tcp:0", frontEnd, error);
    ASSERT_TRUE(second) << error;
    // Two drivers on one data folder have their own ports and token files.
    EXPECT_NE(first->tokenPath(), second->tokenPath());
    // Each given the token in the file its driver names, as read now.
    auto serves = [&](const TouchDriver& driver) {
        std::string token;
        std::getline(std::ifstream(driver.tokenPath()), token);
        return exchange(driver.port(), {"auth " + token + "\nopened-urls\n"}, 2).received;
    };
    EXPECT_EQ(serves(*first), "ok\nok []\n");
    EXPECT_EQ(serves(*second), "ok\nok []\n");
    std::string firstFile = first->tokenPath(), secondFile = second->tokenPath();
    first.reset();
    EXPECT_FALSE(std::filesystem::exists(firstFile));
    EXPECT_TRUE(std::filesystem::exists(secondFile)) << "the first to end leaves the other's token";
    EXPECT_EQ(serves(*second), "ok\nok []\n");
    // A file that has taken the driver's place by the end is not its own to remove.
    std::filesystem::remove(secondFile);
    // A file of another content now stands where the second driver's token was; the driver must
    // leave it.
    std::ofstream(secondFile) << "another's\n";
    second.reset();
    EXPECT_TRUE(std::filesystem::exists(secondFile));
}

TEST_F(TouchDriverTest, AUnixSocketRefusesAnotherUsersConnection) {
    if (geteuid() != 0) GTEST_SKIP() << "connecting as another user needs root";
    std::string path = socketPath("peer"), error;
    auto driver = TouchDriver::open("unix:" + path, frontEnd, error);
    ASSERT_TRUE(driver) << error;
    // The socket's mode keeps other users out; opened up here, the peer check must do it alone.
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    LogCapture captured;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another user: no reply must come, only the end of the connection.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(3);
        (void)!send(fd, "opened-urls\n", 12, MSG_NOSIGNAL);
        char buffer[64];
        _exit(recv(fd, buffer, sizeof buffer, 0) <= 0 ? 0 : 1);
    }
    int status = -1;
    // The loop turns while the child runs, so the driver can accept the connection and refuse it.
    // The child is killed if it has not ended within 20 s.
    bool ended = RunLoop::main().runUntil([&] { return waitpid(child, &status, WNOHANG) == child; },
                                          std::chrono::seconds(20));
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's status: " << status;
    EXPECT_EQ(captured.count("[WARN] driver refused a connection from another user"), 1u) << captured.text();
    // Our own user is served.
    int fd = connectTo(path);
    // A connection from our own user is still served.
    EXPECT_TRUE(servesOpenedUrls(fd));
    close(fd);
}

} // namespace
} // namespace zy::display
