#include "TempBundle.h"
#include "ZyraxProcess.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <thread>

namespace {

// The names of the process's threads, with how many carry each.
std::map<std::string, int> threadNames(int pid) {
    std::map<std::string, int> names;
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        ++names[name];
    }
    return names;
}

// A script window's own script puts a button on its navigation bar that opens the companion
// application; the driver taps it by its text, sees the URL opened, and once the window has
// closed its script context leaves no thread behind.
TEST(ScriptWindowDrive, AScriptWindowsButtonOpensAURLAndItsContextEndsAfterTheClose) {
    zy::test::TempFolder temp("zyrax-script-window");
    // Scripts are read from the application's folders only: the window's lies in the data folder.
    std::filesystem::create_directories(temp / "data");
    std::string own = (temp / "data" / "own.js").string();
    std::ofstream(own) << R"(
        var w = Zy.UI.currentWindow;
        setTimeout(function() {}, 100000); // a timer that the context's end takes along
        var go = Zy.UI.createButton({title: 'Open Velmora'});
        go.addEventListener('click', function() {
            var opened = Zy.Platform.openURL('velmora://x');
            setTimeout(function() { w.close(); }, 10);
            throw new Error('scriptwin: opened ' + opened);
        });
        w.setRightNavButton(go);
        w.addEventListener('open', function() { throw new Error('scriptwin: shown'); });
    )";
    std::string start = (temp / "start.js").string();
    std::ofstream(start) << "var base = Zy.UI.createWindow({backgroundColor: '#fff'}); base.open();\n"
                            "setTimeout(function() {\n"
                            "    var w = Zy.UI.createWindow({url: '"
                         << own << R"(', title: 'Canvas'});
            w.addEventListener('close', function() { throw new Error('scriptwin: closed'); });
            w.open({modal: true});
        }, 300);
    )";
    ZyraxProcess zyrax(drivenRun(temp.path(),
                                 "timeout 20000\n"
                                 "wait-log scriptwin: shown\n"
                                 "tap-text Open Velmora\n"
                                 "wait-log scriptwin: opened\n"
                                 "opened-urls\n"
                                 "wait-log scriptwin: closed\n"
                                 "wait 4000\n"
                                 "quit\n",
                                 {"--url-schemes", "http,https,velmora"}),
                       {"ZY_STARTPAGE=" + start});
    ASSERT_TRUE(zyrax.waitForLine("scriptwin: shown")) << zyrax.output();
    std::map<std::string, int> shown = threadNames(zyrax.pid());
    // The window's script thread (threads it starts take its name until they set their own).
    EXPECT_GE(shown["quorl$2"], 1) << "the window's script thread";

    ASSERT_TRUE(zyrax.waitForLine("scriptwin: closed")) << zyrax.output();
    // The context stops a second after the close; the driver waits longer before it quits.
    std::map<std::string, int> after;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        after = threadNames(zyrax.pid());
    } while ((after["quorl$2"] || after["QuorlTimer"]) && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(after["quorl$2"], 0) << "no thread of the closed window's context";
    EXPECT_EQ(after["QuorlTimer"], 0) << "its pending timer went with it";

    ASSERT_EQ(zyrax.wait(), 0) << zyrax.output();
    bool listed = false;
    for (const std::string& line : zyrax.lines())
        if (line == R"(ok [{"opened":true,"url":"velmora://x"}])") listed = true;
    EXPECT_TRUE(listed) << zyrax.output();
    EXPECT_NE(zyrax.output().find("scriptwin: opened true"), std::string::npos) << zyrax.output();
}

// Windows whose scripts are still running when the main script closes them: each opens once
// its script has run and then closes, and every one fires "open" and "close" exactly once. The
// even ones are closed right after open(), surely while their script runs; the odd ones later,
// as a user's program would, whatever their script is doing by then.
TEST(ScriptWindowDrive, EveryWindowClosedWhileItsScriptRunsFiresCloseOnce) {
    constexpr int kWindows = 4;
    zy::test::TempFolder temp("zyrax-busy-windows");
    std::filesystem::create_directories(temp / "data");
    std::string busy = (temp / "data" / "busy.js").string();
    std::ofstream(busy) << "var until = Date.now() + 300; while (Date.now() < until) {}\n";
    std::string start = (temp / "start.js").string();
    std::ofstream(start) << "var windows = " << kWindows << ", closes = 0;\n"
                         << "function opening(i) {\n"
                            "    var w = Zy.UI.createWindow({url: '"
                         << busy << R"('});
            w.addEventListener('open', function() { throw new Error('busywin: open ' + i); });
            w.addEventListener('close', function() {
                closes++;
                throw new Error('busywin: close ' + i + (closes == windows ? ', all closed' : ''));
            });
            w.open();
            if (i % 2 == 0) w.close({animated: false});
            else setTimeout(function() { w.close({animated: false}); }, 300);
        }
        for (var i = 0; i < windows; i++) (function(i) { setTimeout(function() { opening(i); }, i * 80); })(i);
    )";
    ZyraxProcess zyrax(drivenRun(temp.path(), "timeout 20000\n"
                                              "wait-log all closed\n"
                                              "wait 1500\n"
                                              "dump\n"
                                              "quit\n"),
                       {"ZY_STARTPAGE=" + start});
    ASSERT_EQ(zyrax.wait(), 0) << zyrax.output();
    std::map<std::string, int> fired;
    std::string dump;
    for (const std::string& line : zyrax.lines()) {
        std::smatch event;
        // The log's own lines (the driver's wait-log reply repeats one).
        if (line.starts_with("[WARN]") &&
            std::regex_search(line, event, std::regex("busywin: ((open|close) [0-9]+)")))
            ++fired[event[1]];
        if (line.starts_with("ok [{")) dump = line;
    }
    for (int i = 0; i < kWindows; ++i) {
        EXPECT_EQ(fired["open " + std::to_string(i)], 1) << "window " << i << "\n" << zyrax.output();
        EXPECT_EQ(fired["close " + std::to_string(i)], 1) << "window " << i << "\n" << zyrax.output();
    }
    ASSERT_FALSE(dump.empty()) << zyrax.output();
    EXPECT_EQ(dump.find("ZyUIWindow"), std::string::npos) << "no window left on the screen: " << dump;
}

// open() and close() called one after another, while the window's script still runs (a script
// that runs a while, one that returns at once) or on a window without a script, closing at once
// or animated ("close{}": close({})): the window ends as the last call says, and each event the
// calls ask for fires once, in order. A close asked for after a close and an open is the last
// call: the open between them is not carried out. An open while an animated close runs, right
// after it, or 50 ms after the "close" of a fade begun once the window was shown ("shown-fade
// reopen"), opens the window again once it has closed.
TEST(ScriptWindowDrive, OpenAndCloseCalledWhileTheScriptRunsEndAsTheLastCallSays) {
    struct Case {
        const char* calls;
        const char* events;
        bool shown;
        const char* plainEvents = nullptr; // a window without a script, when they differ
    };
    const Case cases[] = {
        {"open close", "open close", false},
        {"open close close", "open close", false},
        {"open close open", "open close open", true},
        // Without a script each open and close is carried out as it comes.
        {"open close open close", "open close", false, "open close open close"},
        {"open close{} close", "open close", false},
        {"open close{} close{}", "open close", false},
        {"open close{} open close", "open close", false},
        {"open close{} open", "open close open", true},
        {"open shown-fade reopen", "open close open", true},
    };
    const char* kinds[] = {"busy", "quick", "plain"};
    // The events of open and close calls each carried out at once; empty for other calls.
    auto eachAsItComes = [](std::string_view calls) {
        std::string events;
        bool open = false;
        for (size_t at = 0; at < calls.size();) {
            size_t end = std::min(calls.find(' ', at), calls.size());
            std::string_view call = calls.substr(at, end - at);
            at = end + 1;
            if (call != "open" && call != "close" && call != "close{}") return std::string();
            if ((call == "open") == open) continue;
            open = !open;
            events += (events.empty() ? "" : " ") + std::string(open ? "open" : "close");
        }
        return events;
    };
    auto eventsOf = [](std::string_view kind, const Case& c) {
        return kind == "plain" && c.plainEvents ? c.plainEvents : c.events;
    };
    zy::test::TempFolder temp("zyrax-window-calls");
    std::filesystem::create_directories(temp / "data");
    std::ofstream(temp / "data" / "busy.js")
        << "var until = Date.now() + 300; while (Date.now() < until) {}\n";
    std::ofstream(temp / "data" / "quick.js") << "Zy.UI.currentWindow.add(Zy.UI.createView());\n";
    int expected = 0;
    std::string runs;
    for (const char* kind : kinds) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            std::string_view events = eventsOf(kind, cases[i]);
            expected += static_cast<int>(std::count(events.begin(), events.end(), ' ')) + 1;
            std::string url =
                kind == std::string_view("plain") ? "" : (temp / "data" / kind).string() + ".js";
            runs += std::string("run('") + kind + "-" + std::to_string(i) + "', '" + url + "', '" +
                    cases[i].calls + "');\n";
        }
    }
    std::string start = (temp / "start.js").string();
    std::ofstream(start) << "var expected = " << expected << ", fired = 0, windows = [], settled = false;\n"
                         << R"(
        function settle() {
            if (settled) return;
            settled = true;
            throw new Error('seqwin: settled');
        }
        function run(name, url, calls) {
            var w = Zy.UI.createWindow(url ? {url: url} : {});
            var reopen = false, fadeWhenShown = false;
            windows.push(w);
            w.add(Zy.UI.createButton({title: name}));
            ['open', 'close'].forEach(function(type) {
                w.addEventListener(type, function() {
                    if (type == 'open' && fadeWhenShown) {
                        fadeWhenShown = false;
                        w.close({opacity: 0, duration: 600});
                    }
                    if (type == 'close' && reopen) {
                        reopen = false;
                        setTimeout(function() { w.open(); }, 50);
                    }
                    // A while after the last event: any further one would show by then.
                    if (++fired == expected) setTimeout(settle, 1000);
                    throw new Error('seqwin: ' + name + ' ' + type);
                });
            });
            calls.split(' ').forEach(function(call) {
                if (call == 'open') w.open();
                else if (call == 'close') w.close();
                else if (call == 'close{}') w.close({});
                else if (call == 'shown-fade') fadeWhenShown = true;
                else reopen = true;
            });
        }
        setTimeout(settle, 10000);
    )" << runs;
    ZyraxProcess zyrax(drivenRun(temp.path(), "timeout 20000\n"
                                              "wait-log seqwin: settled\n"
                                              "dump\n"
                                              "quit\n"),
                       {"ZY_STARTPAGE=" + start});
    ASSERT_EQ(zyrax.wait(), 0) << zyrax.output();
    std::map<std::string, std::string> fired;
    for (const std::string& line : zyrax.lines()) {
        std::smatch event;
        // The log's own lines (the driver's wait-log reply repeats one).
        if (line.starts_with("[WARN]") &&
            std::regex_search(line, event, std::regex("seqwin: ([a-z]+-[0-9]+) (open|close)"))) {
            std::string& events = fired[event[1]];
            events += (events.empty() ? "" : " ") + event[2].str();
        }
    }
    std::string dump;
    for (const std::string& line : zyrax.lines())
        if (line.starts_with("ok [{")) dump = line;
    ASSERT_FALSE(dump.empty() || fired.empty()) << zyrax.output();
    for (const char* kind : kinds) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            std::string name = std::string(kind) + "-" + std::to_string(i);
            SCOPED_TRACE(name + ": " + cases[i].calls);
            // A quick script may return, and a close({}) end, between the calls' arrivals on the
            // main thread; each call then is carried out as it comes.
            bool tookAsTheyCame = kind == std::string_view("quick") &&
                                  ((cases[i].plainEvents && fired[name] == cases[i].plainEvents) ||
                                   fired[name] == eachAsItComes(cases[i].calls));
            if (!tookAsTheyCame) {
                EXPECT_EQ(fired[name], eventsOf(kind, cases[i]));
            }
            EXPECT_EQ(dump.find("\"text\":\"" + name + "\"") != std::string::npos, cases[i].shown) << dump;
        }
    }
}

} // namespace
