#include "TempBundle.h"
#include "ZyraxProcess.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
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

} // namespace
