/*
 * Tests Settings, a key-value store kept in a property-list file, along with DeviceProfile
 * defaults and version comparison and Bundle::containedPath. Each set or remove reaches the file
 * immediately, so a second Settings on the same path sees it without the first being destroyed.
 * set refuses, with a warning, any value a property list cannot hold or that would push the stored
 * tree past 512 levels of nesting or 250000 nodes, and earlier values stay. On construction, a
 * file that cannot be read or breaks those limits is renamed to a settings.plist.refused-*
 * sibling, bytes unchanged, and the store starts empty. TempDir gives each test its own scratch
 * folder.
 */
#include "platform/foundation/Settings.h"
#include "platform/base/Latch.h"
#include "platform/base/Log.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/PropertyList.h"

#include "PropertyListFixtures.h"
#include "TempBundle.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace zy {
namespace {

struct TempDir {
    test::TempFolder folder{"zyrax-test"};
    // Binds to folder's path, so folder must stay declared first and be built before this
    // reference is bound.
    const std::filesystem::path& path = folder.path();
};

// One Settings writes each supported value type. A second, opened after the first is destroyed,
// must read the same values back. The file lands in a data subfolder that does not exist yet.
TEST(Settings, ValuesSurviveARestart) {
    TempDir dir;
    std::string file = (dir.path / "data" / "settings.plist").string();
    {
        Settings settings(file);
        EXPECT_TRUE(settings.set("APNSRemoteDeviceUUID", Value("0a1b")));
        EXPECT_TRUE(settings.set("AppleLanguages", Value(Array::create({Value("ja"), Value("en")}))));
        EXPECT_TRUE(settings.set("count", Value(-5)));
        EXPECT_TRUE(settings.set("ratio", Value(0.25)));
        EXPECT_TRUE(settings.set("flag", Value(true)));
        EXPECT_TRUE(settings.set("when", Value(Date{1300000000})));
        EXPECT_TRUE(settings.set("blob", Value(Data::create("\x00\x01z"))));
    }
    Settings reopened(file);
    EXPECT_EQ(reopened.get("APNSRemoteDeviceUUID").stringOr(), "0a1b");
    EXPECT_TRUE(reopened.get("AppleLanguages").equals(Value(Array::create({Value("ja"), Value("en")}))));
    EXPECT_EQ(reopened.get("count").toInt(), -5);
    EXPECT_DOUBLE_EQ(reopened.get("ratio").toDouble(), 0.25);
    EXPECT_TRUE(reopened.get("flag").isBoolean());
    // Dates are compared within 1e-3 seconds rather than exactly.
    EXPECT_NEAR(reopened.get("when").date().seconds, 1300000000, 1e-3);
    EXPECT_TRUE(reopened.get("blob").equals(Value(Data::create("\x00\x01z"))));
    EXPECT_TRUE(reopened.get("missing").isNil());
    reopened.remove("count");
    // The remove reached the file at once: a brand-new Settings on the same path no longer sees
    // count.
    EXPECT_TRUE(Settings(file).get("count").isNil());
}

TEST(Settings, RefusesWhatAPropertyListCannotHoldAndKeepsTheRest) {
    // LogCapture collects log lines while it lives. At least two refusals must be logged, not an
    // exact count.
    LogCapture capture;
    Settings settings; // in memory
    EXPECT_TRUE(settings.set("kept", Value("yes")));
    // Each refused set returns false and stores nothing, while the earlier kept value survives.
    EXPECT_FALSE(settings.set("null", Value::null()));
    EXPECT_FALSE(settings.set("nested", Value(Array::create({Value(1), Value::undefined()}))));
    EXPECT_FALSE(settings.set("object", Value(RefPtr<Object>(Latch::create().ptr()))));
    EXPECT_EQ(settings.get("kept").stringOr(), "yes");
    EXPECT_TRUE(settings.get("null").isNil());
    EXPECT_GE(capture.count("[WARN] settings cannot store"), 2u);
}

// A file that cannot be read at all is set aside as a refused one is, with its bytes, and the
// first setting stored writes a fresh file beside it; a missing file is simply an empty store.
TEST(Settings, AnUnreadableFileIsSetAsideAndAFreshOneWritten) {
    // Reads the whole file as raw bytes, so an exact comparison with what was written is possible.
    auto readAll = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"garbage bytes", std::string("\x00\xff\xfe garbage \x01", 14)},
        {"text", "this is not a property list"},
        {"cut XML", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>kept</key><string>ye"},
        {"cut binary", std::string("bplist00\xd1\x01\x02QkSa", 14)},
        {"not a dictionary", "<plist version=\"1.0\"><array><string>x</string></array></plist>"},
    };
    // Each case gets a fresh folder. Exactly one set-aside file must appear, holding the original
    // bytes, with exactly one warning naming both paths. The next set writes a new settings.plist
    // and leaves the set-aside copy untouched.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = (dir.path / "settings.plist").string();
        std::ofstream(file, std::ios::binary) << c.bytes;
        LogCapture capture;
        Settings settings(file);
        EXPECT_TRUE(settings.get("anything").isNil());
        std::vector<std::filesystem::path> aside;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
            if (entry.path().filename().string().starts_with("settings.plist.refused-"))
                aside.push_back(entry.path());
        }
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readAll(aside[0]), c.bytes);
        EXPECT_EQ(capture.count("[WARN]"), 1u);
        EXPECT_EQ(capture.count("[WARN] settings file " + file + " could not be read; set aside as " + file +
                                ".refused-"),
                  1u);
        EXPECT_TRUE(settings.set("kept", Value("yes")));
        EXPECT_EQ(readAll(aside[0]), c.bytes);
        EXPECT_EQ(Settings(file).get("kept").stringOr(), "yes");
    }
    // A missing file gives an empty store with no warning. Constructing it creates nothing, so the
    // folder stays empty.
    TempDir dir;
    const std::string missing = (dir.path / "settings.plist").string();
    LogCapture capture;
    Settings settings(missing);
    EXPECT_TRUE(settings.get("anything").isNil());
    EXPECT_EQ(capture.count("[WARN]"), 0u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 0);
}

// A list past the limits of a read (here one that overflowed the stack at every start) is moved
// beside itself, never over an earlier one, and the store starts with its defaults; the next
// start meets no file to refuse.
TEST(Settings, ARefusedFileIsSetAsideAndTheStoreStartsWithDefaults) {
    TempDir dir;
    const std::string file = (dir.path / "settings.plist").string();
    // 100000 nested levels, far past the 512-level read limit.
    const std::string hostile = test::nestedXmlList(100000);
    auto readAll = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto setAside = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
            if (entry.path().filename().string().starts_with("settings.plist.refused-"))
                found.push_back(entry.path());
        }
        return found;
    };
    // Both rounds write the same hostile file over the path. Round 2 therefore overwrites the kept
    // value that round 1 stored.
    for (size_t round = 1; round <= 2; ++round) {
        std::ofstream(file, std::ios::binary) << hostile;
        LogCapture capture;
        Settings settings(file);
        EXPECT_TRUE(settings.get("anything").isNil());
        // The path is gone after construction, so the file was moved, not copied.
        EXPECT_FALSE(std::filesystem::exists(file));
        std::vector<std::filesystem::path> aside = setAside();
        // The number of set-aside files equals the round number, so the second refusal did not
        // overwrite the first.
        ASSERT_EQ(aside.size(), round);
        for (const auto& path : aside)
            EXPECT_EQ(readAll(path), hostile);
        EXPECT_EQ(capture.count("[WARN]"), 1u);
        EXPECT_EQ(capture.count("[WARN] settings file " + file +
                                " refused (nesting deeper than 512 levels); set aside as " + file +
                                ".refused-"),
                  1u);
        EXPECT_TRUE(settings.set("kept", Value("yes")));
    }
    // After the loop the file holds only round 2's kept value, so this start finds nothing to
    // refuse.
    LogCapture capture;
    Settings next(file);
    EXPECT_EQ(next.get("kept").stringOr(), "yes");
    EXPECT_EQ(capture.count("[WARN]"), 0u);
}

// The store never writes what its next start would refuse: a value that would take it past the
// nesting or the nodes of a read is refused, and what was stored stays.
TEST(Settings, RefusesAValueThatWouldTakeTheStorePastTheLimitsOfARead) {
    TempDir dir;
    const std::string file = (dir.path / "settings.plist").string();
    // nested(d) wraps "x" in d single-element arrays.
    auto nested = [](int depth) {
        Value v("x");
        for (int i = 0; i < depth; ++i)
            v = Value(Array::create({v}));
        return v;
    };
    auto numbers = [](size_t count) { return Value(Array::create(std::vector<Value>(count, Value(1)))); };
    LogCapture capture;
    {
        Settings settings(file);
        // nested(511) is the deepest value accepted; nested(512) is the first one refused.
        EXPECT_TRUE(settings.set("deep", nested(511)));
        EXPECT_FALSE(settings.set("deeper", nested(512)));
        EXPECT_TRUE(settings.set("many", numbers(150000)));
        // Another 150000 numbers on top of the stored ones would exceed 250000 nodes. Replacing
        // many with 250000 numbers is refused too, and the old 150000-element array stays.
        EXPECT_FALSE(settings.set("more", numbers(150000)));
        EXPECT_FALSE(settings.set("many", numbers(250000)));
        EXPECT_TRUE(settings.get("deeper").isNil());
        EXPECT_EQ(settings.get("many").array().size(), 150000u);
    }
    // The deeper and more refusals are each logged exactly once with this text.
    EXPECT_EQ(
        capture.count("[WARN] settings cannot store the value for key deeper: the settings would then have "
                      "nesting deeper than 512 levels"),
        1u);
    EXPECT_EQ(
        capture.count("[WARN] settings cannot store the value for key more: the settings would then have "
                      "more than 250000 nodes"),
        1u);
    // Reopening shows that refused values never reached disk and that the written file passes the
    // read limits.
    Settings reopened(file);
    EXPECT_TRUE(reopened.get("deep").equals(nested(511)));
    EXPECT_EQ(reopened.get("many").array().size(), 150000u);
    EXPECT_TRUE(reopened.get("more").isNil());
    EXPECT_FALSE(capture.contains("could not be read"));
}

// compareSystemVersion returns -1, 0 or 1 and compares dot-separated parts as numbers. So "4.10"
// is newer than "4.2" and "10" newer than "9.9". A missing part acts as zero: "4.2.0" equals
// "4.2", and "4.2" is older than "4.2.1".
TEST(DeviceProfile, DefaultsAndVersionComparison) {
    DeviceProfile p;
    EXPECT_EQ(p.model, "iPhone");
    EXPECT_EQ(p.systemName, "iPhone OS");
    EXPECT_EQ(p.systemVersion, "4.2");
    EXPECT_EQ(p.screenWidth, 320);
    EXPECT_EQ(p.screenHeight, 480);
    EXPECT_EQ(p.locale, "en_US");
    EXPECT_FALSE(p.isPad());
    struct Case {
        const char* mine;
        const char* other;
        int expected;
    } cases[] = {{"4.2", "4.2", 0},    {"4.2", "4.10", -1}, {"4.2", "3.2", 1},
                 {"4.2", "4.2.1", -1}, {"4.2.0", "4.2", 0}, {"10", "9.9", 1}};
    for (const Case& c : cases) {
        p.systemVersion = c.mine;
        EXPECT_EQ(p.compareSystemVersion(c.other), c.expected) << c.mine << " vs " << c.other;
    }
}

} // namespace
} // namespace zy

#include "platform/foundation/Bundle.h"

namespace zy {
namespace {

// Relative paths that resolve inside res are accepted, including "./" and a ".." that stays
// inside. Rejected are paths that climb out, absolute paths, the empty path, and link.txt, a
// symlink inside res that points outside, so symlinks are followed before the check.
TEST(Bundle, FilesResolveOnlyInsideTheirFolder) {
    TempDir dir;
    std::filesystem::create_directories(dir.path / "res" / "en.lproj");
    std::ofstream(dir.path / "res" / "app.js") << "x";
    std::ofstream(dir.path / "res" / "en.lproj" / "Localizable.strings") << "x";
    std::ofstream(dir.path / "secret.txt") << "x";
    std::filesystem::create_symlink(dir.path / "secret.txt", dir.path / "res" / "link.txt");
    auto base = dir.path / "res";
    struct Case {
        const char* relative;
        bool inside;
    } cases[] = {
        {"app.js", true},
        {"./app.js", true},
        {"en.lproj/Localizable.strings", true},
        {"en.lproj/../app.js", true},
        {"../secret.txt", false},
        {"en.lproj/../../secret.txt", false},
        {"/etc/passwd", false},
        {"", false},
        {"link.txt", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bundle::containedPath(base, c.relative).has_value(), c.inside) << c.relative;
    }
    // A sibling folder whose name starts with the base's name is not inside it.
    std::filesystem::create_directories(dir.path / "res2");
    std::ofstream(dir.path / "res2" / "x.js") << "x";
    EXPECT_FALSE(Bundle::containedPath(base, "../res2/x.js").has_value());
}

} // namespace
} // namespace zy
