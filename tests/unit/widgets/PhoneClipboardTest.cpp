/*
 * Tests the clipboard and phone-namespace script APIs. A table test checks how MIME strings select
 * pasteboard kinds and type identifiers. The script tests run a shared prelude, evaluate
 * expressions through the bridge, and compare the results with the shared native pasteboard,
 * application, status bar and recording root-controller access. Argument errors either come back
 * as thrown messages, caught by the prelude's attempt helper, or are logged and collected by a
 * LogCapture after a drain. Status-bar cases install a device profile and a fresh root access per
 * case, and restore the default profile afterwards.
 */
#include "Classes/widgets/ZyUIClipboardProxy.h"
#include "Classes/widgets/ZyUIiPhoneProxy.h"
#include "WidgetTestSupport.h"
#include "platform/base/Log.h"

namespace zy::test {
namespace {

// Upper case and a charset parameter still select text, and both url and text/uri-list select URL.
// A null uti skips the identifier check. An unknown data type keeps its MIME string as its
// identifier.
TEST(PasteboardKinds, MimeTypesSelectTheirKindWhateverTheirCase) {
    struct Case {
        const char* mime;
        PasteboardKind kind;
        const char* uti;
    };
    for (Case c : {Case{"text", PasteboardKindText, nullptr},
                   Case{"TEXT/PLAIN; charset=utf-8", PasteboardKindText, nullptr},
                   Case{"url", PasteboardKindURL, nullptr}, Case{"text/uri-list", PasteboardKindURL, nullptr},
                   Case{"image/png", PasteboardKindImage, nullptr},
                   Case{"application/json", PasteboardKindData, "public.json"},
                   Case{"application/x-none", PasteboardKindData, "application/x-none"}}) {
        EXPECT_EQ(PasteboardKindForMimeType(c.mime), c.kind) << c.mime;
        if (c.uti) {
            EXPECT_EQ(ui::Pasteboard::UTIForMimeType(c.mime), c.uti) << c.mime;
        }
    }
}

class PhoneScripts : public WidgetScripts {
protected:
    // The completion value of the code as script text (null as "null", booleans as words).
    std::string js(QuorlBridge& bridge, const std::string& code) {
        // Quotes the code as a single-quoted script string, escaping backslashes and quotes, so
        // eval runs it and String turns its result into text. For example, C.getText() becomes
        // String(eval('C.getText()')).
        std::string quoted = "'";
        for (char c : code) {
            if (c == '\\' || c == '\'') quoted += '\\';
            quoted += c;
        }
        return evalPumping(bridge, "String(eval(" + quoted + "'))");
    }
};

// Prelude for every script test: short names for the clipboard and phone namespaces, and attempt,
// which returns 'no error' or the thrown message.
constexpr const char* kClip = R"(
    var C = Zy.UI.Clipboard, P = Zy.UI.iPhone;
    function attempt(f) { try { f(); return 'no error'; } catch (e) { return String(e.message || e); } }
)";

TEST_F(PhoneScripts, TextGoesThroughTheMainThreadInOrderAndComesBackUnchanged) {
    Ref<QuorlBridge> bridge = run(kClip);
    EXPECT_EQ(js(*bridge, "C.getText()"), "null") << "an empty pasteboard";
    EXPECT_EQ(js(*bridge, "C.hasText()"), "false");
    // The brackets show that the leading and trailing spaces survive the round trip and reach the
    // native pasteboard unchanged.
    EXPECT_EQ(js(*bridge, "C.setText(' u '); '[' + C.getText() + ']'"), "[ u ]");
    EXPECT_EQ(ui::Pasteboard::general().string().value_or("?"), " u ");
    // With text present, hasData with no type is true, while the url kind is still reported
    // absent.
    EXPECT_EQ(js(*bridge, "C.hasText() + ':' + C.hasData('url') + ':' + C.hasData()"), "true:false:true");
    EXPECT_NE(js(*bridge, "attempt(function() { C.setText(5); })")
                  .find("Invalid type passed to function. expected: String, was: Number"),
              std::string::npos);

    LogCapture log;
    // A setData with one argument is not thrown back to the script. It is logged once drained, and
    // the pasteboard text stays as it was.
    js(*bridge, "C.setData('text/plain')");
    drain();
    EXPECT_TRUE(
        log.contains("[ERROR] Invalid number of arguments to function. expected 2 arguments, received: 1"))
        << log.text();
    EXPECT_EQ(ui::Pasteboard::general().string().value_or("?"), " u ") << "unchanged";

    // The url and TEXT/uri-list types select the same URL kind, so the second write replaces the
    // first.
    EXPECT_EQ(js(*bridge, "C.setData('url', 'http://example.com/a b'); C.setData('TEXT/uri-list', "
                          "'http://example.com/x'); C.getData('url')"),
              "http://example.com/x");
    EXPECT_EQ(js(*bridge, "C.setData('application/json', '{\"a\":1}'); C.getData('application/json').text"),
              "{\"a\":1}");
    // JSON text is stored natively under its public.json identifier, as mapped in the table test.
    EXPECT_EQ(ui::Pasteboard::general().data("public.json").value_or("?"), "{\"a\":1}");
    EXPECT_EQ(js(*bridge, "C.clearData('application/json'); C.hasData('application/json')"), "false");
    // clearText removes the text kind; clearData with no type removes every kind, as the message
    // says.
    EXPECT_EQ(js(*bridge, "C.setText('x'); C.clearText(); C.hasText()"), "false");
    EXPECT_EQ(js(*bridge, "C.setText('y'); C.clearData(); C.hasData()"), "false") << "no type: every kind";
}

TEST_F(PhoneScripts, AnImageCopiedNativelyReadsAsAJpegBlob) {
    Ref<QuorlBridge> bridge = run(kClip);
    // A PNG written natively reads back through the script as an image/jpeg blob keeping its 6 by
    // 4 size. A gif query also reports it, so any image type matches the stored image.
    ui::Pasteboard::general().setData(ui::Pasteboard::PNGType, Image::create(6, 4)->encodePng());
    EXPECT_EQ(js(*bridge, "var b = C.getData('image/png'); b.mimeType + ':' + b.width + 'x' + b.height"),
              "image/jpeg:6x4");
    EXPECT_EQ(js(*bridge, "C.hasData('image/gif')"), "true");
    // Clearing image/png removes the image, so the read is null. The blob b read earlier is still
    // usable afterwards.
    EXPECT_EQ(js(*bridge, "C.clearData('image/png'); C.getData('image/png')"), "null");
    // A blob goes back as an image.
    EXPECT_EQ(js(*bridge, "C.setData('image/png', b); C.getData('image/jpeg').width"), "6");
}

TEST_F(PhoneScripts, ThePhoneNamespaceReadsOnTheMainThreadAndKeepsItsConstants) {
    Ref<QuorlBridge> bridge = run(kClip);
    // A badge number reads back as set. Assigning null stores 0, which the shared application
    // reports too.
    EXPECT_EQ(js(*bridge, "P.appBadge = 7; P.appBadge"), "7");
    EXPECT_EQ(js(*bridge, "P.appBadge = null; P.appBadge"), "0");
    EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 0);
    EXPECT_EQ(js(*bridge, "P.appSupportsShakeToEdit = false; P.appSupportsShakeToEdit"), "false");
    EXPECT_EQ(js(*bridge, "P.statusBarStyle = 2; P.statusBarStyle"), "2");
    EXPECT_EQ(js(*bridge, "[P.MODAL_PRESENTATION_FORMSHEET, P.MODAL_TRANSITION_STYLE_PARTIAL_CURL].join()"),
              "2,3");
    // Reading the constant group again returns an object that still has the script's mark, and the
    // group keeps its NONE value of 5.
    EXPECT_EQ(
        js(*bridge,
           "var r = P.RowAnimationStyle; r.mark = 1; String(P.RowAnimationStyle.mark == 1 && r.NONE == 5)"),
        "true");
}

TEST_F(PhoneScripts, AMemoryWarningRenewsThePhoneNamespacesConstants) {
    // The UI module's own phone namespace, made on the script's bridge as in the application:
    // the warning reaches it only through the notification and the bridge.
    Ref<QuorlBridge> bridge = boot(RecordingHost::create(), "phone.js",
                                   "var P = Zy.UI.iPhone;\n"
                                   "P.RowAnimationStyle.mark = 1; P.ActivityIndicatorStyle.mark = 1;\n");
    const char* marks = "[P.RowAnimationStyle.mark, P.ActivityIndicatorStyle.mark].join()";
    EXPECT_EQ(js(*bridge, marks), "1,1") << "kept while memory lasts";
    // The warning clears the cached groups, so the marks read as undefined and join gives a lone
    // comma. The renewed groups accept new marks.
    ui::Application::shared().receiveMemoryWarning();
    drain();
    EXPECT_EQ(js(*bridge, marks), ",") << "renewed after a memory warning";
    EXPECT_EQ(js(*bridge, "P.RowAnimationStyle.mark = 2; String(P.RowAnimationStyle.mark)"), "2");
}

// Each case installs its system version and a fresh recording root access before running the
// script. On 3.1 the root is also asked to reposition subviews. Both the methods and the
// statusBarHidden property resize the root view, and the property reads back the bar's state.
TEST_F(PhoneScripts, HidingTheStatusBarResizesTheRootViewOnEverySystem) {
    struct Case {
        const char* system;
        const char* call;
        std::vector<std::string> calls;
        bool hidden;
    };
    for (Case c :
         {Case{"4.2", "P.hideStatusBar({animated: false})", {"resizeView"}, true},
          Case{"3.1", "P.hideStatusBar({animated: false})", {"resizeView", "repositionSubviews"}, true},
          Case{"4.2", "P.showStatusBar([null])", {"resizeView"}, false},
          Case{"4.2", "P.statusBarHidden = true", {"resizeView"}, true}}) {
        DeviceProfile profile;
        profile.systemVersion = c.system;
        DeviceProfile::setCurrent(profile);
        // Resets the shared bar so one case's hidden state does not carry into the next.
        ui::StatusBar::shared().reset();
        m_access = std::make_shared<TestRootAccess>();
        ZyRootControllerAccess::install(m_access);
        Ref<QuorlBridge> bridge = run(kClip);
        js(*bridge, c.call);
        drain();
        EXPECT_EQ(m_access->calls.entries(), c.calls) << c.system << " " << c.call;
        EXPECT_EQ(ui::StatusBar::shared().isHidden(), c.hidden) << c.call;
        EXPECT_EQ(js(*bridge, "P.statusBarHidden"), c.hidden ? "true" : "false");
    }
    // Restores the default profile so later tests do not run under the last case's system version.
    DeviceProfile::setCurrent(DeviceProfile());
    // A wrong argument is logged on the main thread and ignored: the slide of the default.
    Ref<QuorlBridge> bridge = run(kClip);
    LogCapture log;
    // A number where a dictionary is expected is logged after the drain; the bar is still hidden.
    js(*bridge, "P.hideStatusBar(5)");
    drain();
    EXPECT_TRUE(log.contains("[ERROR] Invalid type passed to function. expected: Dictionary, was: Number"));
    EXPECT_TRUE(ui::StatusBar::shared().isHidden());
    EXPECT_GT(ui::StatusBar::shared().presentation(RunLoop::main().clock().now()).offset, -1);
}

} // namespace
} // namespace zy::test
