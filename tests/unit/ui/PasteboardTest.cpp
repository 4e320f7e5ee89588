/*
 * Checks the shared general pasteboard: how MIME types map to type identifiers, how each kind of
 * value is stored and replaced, and that only real changes raise the change count and post the
 * changed notification. The fixture observes that notification for each test and counts the posts
 * in `changes`. TearDown removes the observer again, because the lambda captures `this` and a
 * later post would otherwise reach a destroyed fixture.
 */
#include "UiTestSupport.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Pasteboard.h"

namespace zy::ui {
namespace {

class PasteboardTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The token is kept so that TearDown removes exactly this observer and no other.
        token = NotificationCenter::defaultCenter().addObserver(Pasteboard::ChangedNotification,
                                                                [this](const Notification&) { ++changes; });
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(token);
        UiTest::TearDown();
    }
    NotificationCenter::Token token = 0;
    int changes = 0;
};

TEST_F(PasteboardTest, UTIForMimeTypeUsesItsTableElseTheMimeText) {
    struct Case {
        const char* mime;
        const char* uti;
    } cases[] = {
        {"text/plain", "public.plain-text"},
        {"TEXT/PLAIN; charset=utf-8", "public.plain-text"},
        {"image/png", "public.png"},
        {"image/JPEG", "public.jpeg"},
        {"application/json", "public.json"},
        {"text/html", "public.html"},
        {"application/x-none", "application/x-none"},
        {"text/uri-list", "text/uri-list"},
        {"", ""},
    };
    // The cases show that matching ignores case and anything after a ';' parameter, as in
    // "TEXT/PLAIN; charset=utf-8". A type missing from the table, such as text/uri-list, comes
    // back as the MIME text itself, and the empty string comes back empty.
    for (const auto& c : cases)
        EXPECT_EQ(Pasteboard::UTIForMimeType(c.mime), c.uti) << c.mime;
}

TEST_F(PasteboardTest, EachKindIsKeptByItsTypeAndEveryChangeIsPosted) {
    Pasteboard& board = Pasteboard::general();
    // The general board is shared between tests, so the count is read at the start and checked as
    // a difference.
    int count = board.changeCount();
    board.setString(" u ");
    EXPECT_EQ(board.string(), " u ");
    EXPECT_TRUE(board.hasStrings());
    EXPECT_FALSE(board.hasURLs());

    board.setURL("http://x.test/c");
    EXPECT_EQ(board.url(), "http://x.test/c");
    // Setting a URL drops the string written just before, so the board holds one item at a time.
    EXPECT_FALSE(board.hasStrings()) << "a copy replaces the whole item";

    std::string json = "{\"a\":1}";
    board.setData(Pasteboard::UTIForMimeType("application/json"), json);
    EXPECT_EQ(board.data("public.json"), json);
    EXPECT_TRUE(board.containsType("public.json"));
    // A type that was never written gives nullopt, not an empty string.
    EXPECT_EQ(board.data("public.xml"), std::nullopt);

    Ref<Image> picture = Image::create(4, 3).releaseNonNull();
    board.setImage(picture);
    EXPECT_TRUE(board.hasImages());
    EXPECT_EQ(board.image().get(), picture.ptr());

    // The image sits under PNGType, so the first removal empties the board and counts as a change,
    // while the second finds nothing and the clear of an empty board posts nothing. That gives 4
    // writes + 1 removal = 5.
    board.removeType(Pasteboard::PNGType);
    board.removeType(Pasteboard::PNGType);
    board.clear();
    EXPECT_FALSE(board.hasImages());
    EXPECT_EQ(changes, 5) << "four writes and one removal; nothing changed after that";
    EXPECT_EQ(board.changeCount(), count + 5);
}

TEST_F(PasteboardTest, ImageBytesLeftByAnotherWriterAreDecoded) {
    Ref<Image> picture = Image::create(5, 2).releaseNonNull();
    Pasteboard& board = Pasteboard::general();
    // The JPEG bytes are written as plain data, not through setImage. hasImages and image() must
    // still recognise and decode them, and the 5 x 2 size must come through.
    board.setData(Pasteboard::JPEGType, picture->encodeJpeg(0.9));
    ASSERT_TRUE(board.hasImages());
    RefPtr<Image> back = board.image();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), (Size{5, 2}));
}

} // namespace
} // namespace zy::ui
