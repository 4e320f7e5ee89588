/*
 * Boots a script in a shown window through ScriptInWindow, opens its first view, and drives it by
 * titles with nine driver commands. Afterwards it checks the replies to those commands, the text
 * on the pasteboard, the spinner's wheel, the script's own record of events and that only one
 * window remains. The replies come back in command order, and the index checks below depend on
 * that order.
 */
#include "ScriptInWindow.h"

#include "Classes/widgets/ZyUIActivityIndicator.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Pasteboard.h"

#include <gtest/gtest.h>

namespace zy::test {
namespace {

// The viewer's widgets on the real bridge, shown in a platform window and driven by driver
// commands on the system clock: a button and a spinning indicator with its message, an option
// dialog whose "Clipboard" copies, and the alert that follows, each reached by its title.
TEST(WidgetsDrive, AButtonOpensAnOptionDialogWhoseClipboardEntryCopiesThenAnAlert) {
    ScriptInWindow run("zyrax-widgets-drive");
    // Cleared first, so the later pasteboard reply can only show text copied during this run.
    ui::Pasteboard::general().clear();
    ASSERT_TRUE(run.boot("widgets.js", R"(
        var got = [];
        var UI = Zy.UI;
        var clipboard = UI.Clipboard || UI.createClipboard();
        var root = UI.createView();
        var open = UI.createButton({title: 'Open...', left: 20, top: 20, width: 120, height: 40});
        var spinner = UI.createActivityIndicator({message: 'loading canvas datas...', style: 0, top: 100,
                                                  width: 'auto', height: 'auto'});
        var dialog = UI.createOptionDialog({options: ['Velmora', 'Clipboard', 'Cancel'], cancel: 2});
        dialog.addEventListener('click', function(e) {
            if (e.index == 1) clipboard.setText(' http://example.com/canvas/1 ');
            got.push('chosen:' + e.index);
            alert('Copied');
        });
        open.addEventListener('click', function() { got.push('open'); dialog.show(); });
        root.add(open);
        root.add(spinner);
        spinner.show();
        UI.currentWindow.add(root);
    )"));
    ZyViewProxy* root = run.openFirstView();
    ASSERT_TRUE(root);
    ASSERT_TRUE(run.drive("wait-text loading canvas datas...\ndump\ntap-text Open...\nwait-text Clipboard\n"
                          "tap-text Clipboard\nwait-text OK\npasteboard\ntap-text OK\nwait 500\n"));
    const std::vector<std::string>& replies = run.replies();
    // One reply per command: 0 wait-text, 1 dump, 2 tap-text, 3 wait-text, 4 tap-text, 5
    // wait-text, 6 pasteboard, 7 tap-text and 8 wait.
    ASSERT_EQ(replies.size(), 9u);
    EXPECT_EQ(replies[0], "ok");
    // The dump reply is JSON holding both the button title and the indicator's message.
    EXPECT_NE(replies[1].find("\"text\":\"Open...\""), std::string::npos) << replies[1];
    EXPECT_NE(replies[1].find("\"text\":\"loading canvas datas...\""), std::string::npos) << replies[1];
    for (size_t i : {2, 3, 4, 5, 7, 8})
        EXPECT_EQ(replies[i], "ok") << i;
    // The leading and trailing spaces must survive, so the copy is not trimmed.
    EXPECT_NE(replies[6].find("\"string\":\" http://example.com/canvas/1 \""), std::string::npos)
        << replies[6];

    // Child 1 is the spinner, because the script added the button first.
    auto* spinner = root->children().array().get(1).objectAs<ZyViewProxy>();
    ASSERT_TRUE(spinner);
    auto& wheel = static_cast<ZyUIActivityIndicator&>(spinner->view()).indicatorView();
    EXPECT_TRUE(wheel.isTurning()) << "the wheel spins while shown";
    // The button click, then the dialog's option at index 1; tapping the alert's OK adds nothing
    // to got.
    EXPECT_EQ(run.eval("got.join(',')"), "open,chosen:1");
    // The option dialog and the alert have closed, leaving only the test's window.
    EXPECT_TRUE(ui::Application::shared().windows().size() == 1) << "the dialogs have gone";
}

} // namespace
} // namespace zy::test
