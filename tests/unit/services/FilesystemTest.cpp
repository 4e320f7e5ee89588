/*
 * Tests the script filesystem module against a data folder of each test's own. The tests cover
 * path joining, the standard folders, file operations and their return values, temporary names,
 * refusals outside the application's folders and in its private places, whole-file replacement and
 * appends, and name lengths. FilesystemTest's SetUp points the main bundle's data path at
 * m_root/data before booting, so the start script's D and the module's folders land there.
 * TearDown puts the earlier path back only after the base teardown. js() gives each expression's
 * value as text, or "threw: " and the message, so every expectation compares strings; eval() runs
 * statements whose value is not checked.
 */
#include "../runtime/GlobalTestSupport.h"
#include "Classes/runtime/ZyHost.h"
#include "FileSizeLimit.h"
#include "platform/base/Log.h"
#include "platform/foundation/Bundle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>

namespace zy {
namespace {

using namespace zy::test;

// Reads the whole file as raw bytes through the stream buffer. A missing file gives an empty
// string instead of an error, so a comparison against expected contents just fails.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A booted script with `FS` (the module) and `D` (applicationDataDirectory) over a data folder
// of the test's own.
class FilesystemTest : public ScriptBundleTest {
protected:
    // The data path must be set before boot, since the start script reads applicationDataDirectory
    // into D at once.
    void SetUp() override {
        ScriptBundleTest::SetUp();
        // Kept so TearDown can restore the process-wide bundle setting for the tests that follow.
        m_previousData = Bundle::main().dataPath();
        Bundle::main().setDataPath(m_root / "data");
        // start.js binds FS and D as script globals that every later expression uses; the bridge
        // boot() returns is the one js() and eval() run on.
        m_bridge = &boot(write("start.js", "var FS = Zy.Filesystem; var D = FS.applicationDataDirectory;\n"));
    }
    // The base teardown runs first, and only then does the global data path go back to what it was
    // before SetUp.
    void TearDown() override {
        ScriptBundleTest::TearDown();
        Bundle::main().setDataPath(m_previousData);
    }
    // Runs one expression and returns its value as text, or "threw: " followed by the message when
    // it throws.
    std::string js(const std::string& expression) { return attempt(*m_bridge, expression); }
    fs::path data() const { return m_root / "data"; }
    // D resolves to this Documents folder, as JoiningPathsAndTheFolders checks through getFile(D).
    fs::path documents() const { return data() / "Documents"; }

    // Set once in SetUp from boot()'s result and used by js() and eval() for the rest of the test.
    QuorlBridge* m_bridge = nullptr;
    fs::path m_previousData;
};

// getFile joins its parts with '/' as given: a relative first part is taken under the resources
// folder, an absolute one stays as it is, and a file object as first part gives its own path.
TEST_F(FilesystemTest, JoiningPathsAndTheFolders) {
    std::string resources = Bundle::main().resourcePath().string();
    EXPECT_EQ(js("FS.getFile('data', 'a.txt').nativePath"), resources + "/data/a.txt");
    EXPECT_EQ(js("FS.getFile('/tmp', 'x').nativePath"), "/tmp/x");
    // '/tmp/' + '/' + '/x' gives three slashes, because a separator is added between the parts
    // even when both sides already have one.
    EXPECT_EQ(js("FS.getFile('/tmp/', '/x').nativePath"), "/tmp///x") << "nothing is normalised";
    EXPECT_EQ(js("FS.getFile(FS.getFile(D), 'a', 'b.txt').nativePath"), documents().string() + "/a/b.txt");
    EXPECT_EQ(
        js("[FS.separator, FS.lineEnding === '\\n', FS.MODE_READ, FS.MODE_WRITE, FS.MODE_APPEND].join()"),
        "/,true,82,87,65");
    // The three other standard folders sit under the test's data folder: Library/Application
    // Support, Applications and tmp.
    EXPECT_EQ(js("FS.applicationSupportDirectory"), (data() / "Library/Application Support").string());
    EXPECT_EQ(js("FS.applicationDirectory"), (data() / "Applications").string());
    EXPECT_EQ(js("FS.tempDirectory"), (data() / "tmp").string());
    // Each standard folder exists after boot, although the test itself never created any of them.
    for (const char* folder : {"Documents", "Library/Application Support", "Applications", "tmp"})
        EXPECT_TRUE(fs::is_directory(data() / folder)) << folder;
    // Masking with perms::all drops the file-type bits, so the check is that tmp is exactly owner
    // read, write and execute (0700), with no group or other access.
    EXPECT_EQ(fs::status(data() / "tmp").permissions() & fs::perms::all, fs::perms::owner_all);

    // The main script under the resources is the compiled-in one, read only.
    std::string main = slurp(fs::path(ZY_SOURCE_DIR) / "app/app.js");
    EXPECT_EQ(js("FS.getFile(FS.resourcesDirectory, 'app.js').read().text") == main, true);
    // Every change to the compiled-in script is refused: write and deleteFile give false and
    // readonly is true. getParent gives nothing, which shows as an empty field in the join, and
    // the blob's mimeType comes from the .js name.
    EXPECT_EQ(
        js("(function (f) { return [f.write('x'), f.readonly, f.exists(), f.getParent(), f.name, "
           "f.deleteFile(), f.read().mimeType].join(); })(FS.getFile(FS.resourcesDirectory, 'app.js'))"),
        "false,true,true,,app.js,false,text/javascript");
    // A script name with nothing compiled in is an ordinary file object.
    EXPECT_EQ(js("(function (f) { return [f.exists(), f.read(), f.getParent()].join(); })"
                 "(FS.getFile(FS.resourcesDirectory, 'none.js'))"),
              "false,," + resources);
    // /tmp is not the application's: nothing is written there.
    EXPECT_EQ(js("FS.getFile('/tmp', 'zyrax-never-" + std::to_string(::getpid()) + "').write('x')"), "false");
    // Checks on disk as well as through the false result that the refused write created no file;
    // the process id in the name keeps concurrent runs apart.
    EXPECT_FALSE(fs::exists("/tmp/zyrax-never-" + std::to_string(::getpid())));
}

TEST_F(FilesystemTest, FileOperations) {
    // One capture spans the whole test, so each contains() check below also sees the lines logged
    // by earlier steps.
    LogCapture log;
    eval(*m_bridge, "var f = FS.getFile(D, 'a.txt');");
    // b.txt does not exist, so its blob cannot be streamed, and the append fails with the "can't
    // open for appending" error.
    EXPECT_EQ(js("f.append(Zy.Filesystem.getFile(D, 'b.txt').blob)"), "false");
    EXPECT_TRUE(log.contains("[ERROR] Can't open file for appending"));
    // write takes a string, but append takes only blobs: the string 'two' is refused and logged.
    EXPECT_EQ(js("[f.write('one'), f.append('two')].join()"), "true,false");
    EXPECT_TRUE(log.contains("[ERROR] Can only append blobs"));
    // Appending f's own blob doubles 'one' to 'oneone', so size is 6 bytes; extension() is the
    // part after the dot, and the parent is the Documents folder.
    EXPECT_EQ(js("[f.append(f.read()), f.read().text, f.size, f.name, f.extension(), f.getParent()].join()"),
              "true,oneone,6,a.txt,txt," + documents().string());
    // Created only where nothing is; an existing file is left as it is.
    EXPECT_EQ(js("[f.createFile(), f.read().text].join()"), "false,oneone");
    // With true, createFile makes the missing parent folders deep and deep/er before the file.
    EXPECT_EQ(js("FS.getFile(D, 'deep/er/c.txt').createFile(true)"), "true");
    // Without true, deleteDirectory refuses a folder that still holds something, and the file
    // inside stays on disk.
    EXPECT_EQ(js("FS.getFile(D, 'deep').deleteDirectory()"), "false");
    EXPECT_TRUE(fs::exists(documents() / "deep/er/c.txt"));
    EXPECT_EQ(js("[FS.getFile(D, 'deep').deleteDirectory(true), FS.getFile(D, 'deep').exists()].join()"),
              "true,false");
    // First false, since the parent x is missing and there is no recursion; then true, with
    // recursion; then false, since x/y now exists.
    EXPECT_EQ(js("[FS.getFile(D, 'x/y').createDirectory(), FS.getFile(D, 'x/y').createDirectory(true), "
                 "FS.getFile(D, 'x/y').createDirectory(true)].join()"),
              "false,true,false");
    // Only a.txt and x are left in Documents: deep was removed above, and y lies inside x.
    EXPECT_EQ(js("FS.getFile(D).getDirectoryListing().sort().join()"), "a.txt,x");
    // Renaming stays in the folder; the object keeps its old path.
    EXPECT_EQ(js("f.rename(FS.applicationSupportDirectory + '/a.txt')"), "false");
    // The old object still names a.txt after the rename, so exists() on it is false, and the moved
    // content is read through a new object for b.
    EXPECT_EQ(js("[f.rename('b'), f.exists(), FS.getFile(D, 'b').read().text, f.nativePath].join()"),
              "true,false,oneone," + (documents() / "a.txt").string());
    EXPECT_EQ(js("FS.getFile(D, 'b').rename(D + '/c')"), "true");
    // A relative move target is taken from Documents, so 'x/moved' lands at Documents/x/moved,
    // which slurp then reads.
    EXPECT_EQ(js("FS.getFile(D, 'c').move('x/moved')"), "true");
    EXPECT_EQ(slurp(documents() / "x/moved"), "oneone");
    // A move never replaces what is there.
    EXPECT_EQ(
        js("[FS.getFile(D, 'n').write('new'), FS.getFile(D, 'n').move(FS.getFile(D, 'x/moved'))].join()"),
        "true,false");
    // The content is still 'oneone': the move onto the existing file returned false and left that
    // file alone.
    EXPECT_EQ(slurp(documents() / "x/moved"), "oneone");
    // Deleting n twice gives true and then false; deleteFile on the folder x gives false.
    EXPECT_EQ(js("[FS.getFile(D, 'n').deleteFile(), FS.getFile(D, 'n').deleteFile(), "
                 "FS.getFile(D, 'x').deleteFile()].join()"),
              "true,false,false");
    // spaceAvailable is only checked to be a number. x is a real folder in Documents, so it is
    // writeable, not readonly, and not a link.
    EXPECT_EQ(js("[typeof FS.getFile(D, 'x').spaceAvailable(), FS.getFile(D, 'x').readonly, "
                 "FS.getFile(D, 'x').writeable, FS.getFile(D, 'x').symbolicLink].join()"),
              "number,false,true,false");
    // The dates read as properties, and through their getters; a missing item gives the report.
    struct timespec times[2] = {{1000000000, 0}, {1234567890, 500000000}};
    // Sets x's access time to 1000000000 s and its modification time to 1234567890.5 s, so the
    // modification timestamp must read 1234567890500 ms, half-second included.
    ASSERT_EQ(::utimensat(AT_FDCWD, (documents() / "x").c_str(), times, 0), 0);
    struct Case {
        const char* read;
        const char* expected;
    } dates[] = {
        {"f.modificationTimestamp.getTime()", "1234567890500"},
        {"f.getModificationTimestamp().getTime()", "1234567890500"},
        {"f.createTimestamp instanceof Date", "true"},
        {"f.getCreateTimestamp() instanceof Date", "true"},
    };
    // Each read is tried on x, which exists, and on 'none', which does not. For the missing item
    // both the property and its getter throw with the system's no-such-file text. Creation times
    // are only checked to be Dates, since the test sets no creation time.
    for (const Case& c : dates) {
        EXPECT_EQ(js("(function (f) { return " + std::string(c.read) + "; })(FS.getFile(D, 'x'))"),
                  c.expected)
            << c.read;
        EXPECT_TRUE(js("(function (f) { return " + std::string(c.read) + "; })(FS.getFile(D, 'none'))")
                        .starts_with("threw: The iOS reported an error. No such file or directory"))
            << c.read;
    }
}

// The expectations assume temporary names are the current second, masked to its low 16 bits and
// written in upper-case hex. The test plants a link at this second's name and a plain file at the
// next. The first created name must then be at least now + 2, the second must follow it directly,
// and neither planted item may be written through or replaced.
TEST_F(FilesystemTest, TemporaryItemsTakeConsecutiveNamesAndStepOverPlantedOnes) {
    // Names already taken at this second and the next few, one a link leading out.
    TempFolder outside("zyrax-fs-out");
    std::ofstream(outside / "target") << "keep";
    fs::create_directories(data() / "tmp");
    // For example, a time of 0x6500ABCD masks to 0xABCD, which %lX writes as the name "ABCD".
    unsigned long now = static_cast<unsigned long>(std::time(nullptr)) & 0xFFFF;
    char name[16];
    std::snprintf(name, sizeof name, "%lX", now);
    // This link leads out of the data folder; the "keep" check below shows that making a temporary
    // stepped past it and did not write through it.
    fs::create_symlink(outside / "target", data() / "tmp" / name);
    std::snprintf(name, sizeof name, "%lX", now + 1);
    std::ofstream(data() / "tmp" / name) << "planted";
    std::string names =
        js("[FS.createTempFile().name, FS.createTempFile().name, FS.createTempDirectory().name].join()");
    // Only the first two names are parsed. stoul stops at the first comma, or at a dot if the name
    // has an extension, and the third name, a directory's, is only checked to exist.
    auto parts = names.find(',');
    ASSERT_NE(parts, std::string::npos);
    unsigned long first = std::stoul(names.substr(0, parts), nullptr, 16);
    unsigned long second = std::stoul(names.substr(parts + 1), nullptr, 16);
    EXPECT_EQ(second, first + 1) << names;
    // At least now + 2, because now and now + 1 are taken; it can be higher if the clock moved on
    // during the call.
    EXPECT_GE(first, now + 2) << names;
    EXPECT_EQ(slurp(outside / "target"), "keep");
    EXPECT_EQ(slurp(data() / "tmp" / name), "planted");
    // The directory's name is the part after the last comma of the joined result.
    EXPECT_TRUE(fs::is_directory(data() / "tmp" / names.substr(names.rfind(',') + 1)));
}

// Builds a file and a folder outside the data folder, links to both from Documents, and puts the
// analytics database and settings.plist inside the data folder. It then checks that scripts can
// neither reach nor change any of them, and which warning each refusal logs.
TEST_F(FilesystemTest, NothingOutsideTheFoldersIsReadOrChanged) {
    TempFolder outside("zyrax-fs-out");
    std::ofstream(outside / "secret") << "secret";
    fs::create_directories(outside / "folder");
    std::ofstream(outside / "folder/inner") << "inner";
    fs::create_directories(documents());
    fs::create_symlink(outside / "secret", documents() / "link");
    fs::create_symlink(outside / "folder", documents() / "folderlink");
    fs::path analytics = data() / "Library/Application Support/analytics";
    fs::create_directories(analytics);
    std::ofstream(analytics / "analytics.db") << "queued";
    std::ofstream(data() / "settings.plist") << "settings";
    // O and LIB become script globals. LIB reaches the runtime's own Library folder by climbing
    // out of Documents with '..'.
    eval(*m_bridge, "var O = '" + outside.string() + "'; var LIB = D + '/../Library';");
    // Each expected text only has to begin the result. A link still reports symbolicLink true, a
    // name with an embedded NUL is refused, and '~' in a move target stands for the data folder,
    // so '~/Documents/kept' is allowed while '~/../escaped' is not.
    struct Case {
        std::string expression;
        std::string expected;
    } cases[] = {
        {"FS.getFile(O, 'secret').exists()", "false"},
        {"FS.getFile(O, 'secret').read()", "null"},
        {"FS.getFile(O, 'secret').blob", "null"},
        {"FS.getFile(O, 'secret').write('x')", "false"},
        {"FS.getFile(O, 'secret').deleteFile()", "false"},
        {"FS.getFile(D, '../../../../../../' + O + '/secret').read()", "null"},
        {"FS.getFile(D, '..', 'settings.plist').exists()", "false"},
        {"FS.getFile(D, '..', 'settings.plist').write('x')", "false"},
        {"FS.getFile(D, '..').deleteDirectory(true)", "false"},
        {"FS.getFile(FS.applicationSupportDirectory, 'analytics').createDirectory()", "false"},
        {"FS.getFile(D, 'link').read()", "null"},
        {"FS.getFile(D, 'link').write('changed')", "false"},
        {"FS.getFile(D, 'link').symbolicLink", "true"},
        {"FS.getFile(D, 'folderlink', 'inner').exists()", "false"},
        {"FS.getFile(D, 'folderlink').deleteDirectory()", "false"},
        {"FS.getFile(O, 'secret').symbolicLink",
         "threw: The iOS reported an error. No such file or directory"},
        {"FS.getFile(D, 'a\\u0000b').write('x')", "false"},
        {"FS.getFile(FS.resourcesDirectory, 'start.txt').write('x')", "false"},
        {"FS.getFile(FS.resourcesDirectory).readonly", "true"},
        {"(function () { var f = FS.getFile(D, 'r'); f.write('r'); return f.rename('../r'); })()", "false"},
        {"(function () { var f = FS.getFile(D, 'r'); return f.rename('..'); })()", "false"},
        {"FS.getFile(D, 'r').move(O + '/moved')", "false"},
        {"FS.getFile(D, 'r').move('~/../escaped')", "false"},
        {"FS.getFile(D, 'r').move('~/Documents/kept')", "true"},
        // Nothing moves, replaces or deletes the runtime's own places or a folder holding one.
        {"FS.getFile(LIB).move(D + '/Library')", "false"},
        {"FS.getFile(LIB).rename('Lib')", "false"},
        {"FS.getFile(LIB).deleteDirectory(true)", "false"},
        {"FS.getFile(FS.applicationSupportDirectory).move(D + '/support')", "false"},
        {"FS.getFile(FS.applicationSupportDirectory + '/').rename('Other')", "false"},
        {"FS.getFile(FS.applicationSupportDirectory).deleteDirectory(true)", "false"},
        {"FS.getFile(FS.tempDirectory).move(D + '/tmp')", "false"},
        {"FS.getFile(FS.tempDirectory).deleteDirectory(true)", "false"},
        {"FS.getFile(FS.tempDirectory).write('x')", "false"},
        {"FS.getFile(D, '..', 'settings.plist').deleteFile()", "false"},
        {"FS.getFile(D, '..', 'settings.plist').rename('s.plist')", "false"},
        {"(function () { FS.getFile(D, 'dir').createDirectory(); "
         "return FS.getFile(D, 'dir').move(FS.applicationSupportDirectory + '/analytics/dir'); })()",
         "false"},
        {"(function () { var t = FS.createTempFile(); return [t.write('t'), t.rename('T'), "
         "FS.getFile(FS.tempDirectory, 'T').deleteFile()].join(); })()",
         "true,true,true"},
    };
    // A fresh capture per case; the logged lines are checked only in the warnings loop further
    // down.
    for (const Case& c : cases) {
        LogCapture log;
        std::string result = js(c.expression);
        EXPECT_TRUE(result.starts_with(c.expected)) << c.expression << " gave " << result;
    }
    // Confirms on disk that the refused calls changed nothing outside, in the analytics folder or
    // in the settings, and that the temp folder survived its delete. kept holds the 'r' written by
    // the one allowed move.
    EXPECT_EQ(slurp(outside / "secret"), "secret");
    EXPECT_EQ(slurp(documents() / "kept"), "r");
    EXPECT_EQ(slurp(analytics / "analytics.db"), "queued");
    EXPECT_EQ(slurp(data() / "settings.plist"), "settings");
    EXPECT_TRUE(fs::is_directory(data() / "tmp"));
    // What lies elsewhere is outside; what the application keeps to itself is protected.
    const std::string outsideLine = "[WARN] outside the application's folders: ";
    const std::string protectedLine = "[WARN] protected in the application's folders: ";
    const std::string settingsPath = documents().string() + "/../settings.plist";
    struct Warning {
        std::string expression;
        std::string line;
    } warnings[] = {
        {"FS.getFile(O, 'secret').exists()", outsideLine + (outside / "secret").string()},
        {"FS.getFile(D, 'copy').write(FS.getFile(O, 'secret'))", outsideLine + (outside / "secret").string()},
        {"FS.getFile(D, '..', 'settings.plist').read()", protectedLine + settingsPath},
        {"FS.getFile(D, '..', 'settings.plist').write('x')", protectedLine + settingsPath},
        {"FS.getFile(D, 'copy').write(FS.getFile(D, '..', 'settings.plist'))", protectedLine + settingsPath},
        {"FS.getFile(FS.applicationSupportDirectory, 'analytics', 'analytics.db').write('x')",
         protectedLine + (data() / "Library/Application Support/analytics/analytics.db").string()},
        {"FS.getFile(D, '..').write('x')", protectedLine + documents().string() + "/.."},
    };
    for (const Warning& c : warnings) {
        LogCapture log;
        js(c.expression);
        EXPECT_TRUE(log.contains(c.line)) << c.expression << " logged " << log.text();
        // The outside line must appear exactly when the expected line is an outside one, so a
        // protected path is never also reported as outside.
        EXPECT_EQ(log.contains(outsideLine), c.line.starts_with(outsideLine))
            << c.expression << " logged " << log.text();
    }
    // Links go by themselves; what they lead to stays.
    EXPECT_EQ(js("FS.getFile(D, 'link').deleteFile()"), "true");
    EXPECT_EQ(js("FS.getFile(D, 'folderlink').deleteDirectory(true)"), "true");
    // symlink_status looks at the link itself, so this shows the link is gone; exists on a plain
    // path would follow it to the surviving folder.
    EXPECT_FALSE(fs::exists(fs::symlink_status(documents() / "folderlink")));
    EXPECT_EQ(slurp(outside / "secret"), "secret");
    EXPECT_EQ(slurp(outside / "folder/inner"), "inner");
}

// A data folder inside the resources (which start-up refuses) still keeps the settings and the
// analytics folder from scripts.
TEST_F(FilesystemTest, PrivatePlacesStayPrivateUnderTheResources) {
    // The resources become m_root, which holds data, so the data folder now lies inside the
    // resources.
    fs::path previousResources = Bundle::main().resourcePath();
    Bundle::main().setResourcePath(m_root);
    fs::create_directories(data() / "Library/Application Support/analytics");
    std::ofstream(data() / "Library/Application Support/analytics/analytics.db") << "queued";
    std::ofstream(data() / "settings.plist") << "settings";
    for (const char* expression : {
             "FS.getFile(D, '..', 'settings.plist').read()",
             "FS.getFile(D, '..', 'settings.plist').exists()",
             "FS.getFile(FS.applicationSupportDirectory, 'analytics').getDirectoryListing()",
             "FS.getFile(FS.applicationSupportDirectory, 'analytics', 'analytics.db').blob",
         }) {
        std::string result = js(expression);
        // A read gives null and an existence test gives false; either shows that nothing in the
        // private places was reached.
        EXPECT_TRUE(result == "null" || result == "false") << expression << " gave " << result;
    }
    // The checks above only use EXPECT, which does not return early, so this restore runs however
    // they turn out.
    Bundle::main().setResourcePath(previousResources);
}

TEST_F(FilesystemTest, WritingFilesOverOthers) {
    fs::create_directories(documents());
    std::ofstream(documents() / "target") << "old";
    ::chmod((documents() / "target").c_str(), 0640);
    LogCapture log;
    // A failed copy leaves the target as it was.
    EXPECT_EQ(js("FS.getFile(D, 'target').write(FS.getFile(D, 'missing'))"), "false");
    // The failure is logged with both the source and the target path, then "Error: " and the
    // system's text.
    EXPECT_TRUE(log.contains("[ERROR] error writing file: " + (documents() / "missing").string() +
                             " to: " + (documents() / "target").string() + ". Error: "));
    EXPECT_EQ(slurp(documents() / "target"), "old");
    // Onto itself it stays whole; from another file or a blob it is replaced, mode kept.
    EXPECT_EQ(js("FS.getFile(D, 'target').write(FS.getFile(D, 'target'))"), "true");
    EXPECT_EQ(slurp(documents() / "target"), "old");
    EXPECT_EQ(
        js("[FS.getFile(D, 'src').write('new'), FS.getFile(D, 'target').write(FS.getFile(D, 'src'))].join()"),
        "true,true");
    EXPECT_EQ(slurp(documents() / "target"), "new");
    // 0640 is owner read and write plus group read, and the target still has it after being
    // replaced by src's content.
    EXPECT_EQ(fs::status(documents() / "target").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(js("FS.getFile(D, 'blob').write(FS.getFile(D, 'src').read())"), "true");
    // write(null) writes nothing and gives false.
    EXPECT_EQ(js("FS.getFile(D, 'null').write(null)"), "false");
    // A write that fails midway (the file size limit, as a full disk would) keeps the old content.
    std::string big;
    {
        // FileSizeLimit caps file size at 64 KiB within this scope. The text joins 262145 empty
        // slots with 'x', giving 262144 bytes, four times the cap, so the write fails partway.
        FileSizeLimit limit(64 * 1024);
        big = js("FS.getFile(D, 'target').write(new Array(262145).join('x'))");
    }
    EXPECT_EQ(big, "false");
    EXPECT_EQ(slurp(documents() / "target"), "new");
    // Only the three named files remain, so the failed write removed whatever it had written
    // beside the target.
    EXPECT_EQ(js("FS.getFile(D).getDirectoryListing().sort().join()"), "blob,src,target")
        << "no temporary is left behind";
}

// An append that fails midway (the file size limit, as a full disk would) leaves the file as
// it was, for a streamed file blob and for a blob of bytes alike; one that fits is whole.
TEST_F(FilesystemTest, AFailedAppendLeavesTheFileAsItWas) {
    fs::create_directories(documents());
    // 62 KiB is 63488 bytes, under the 64 KiB limit, so a 32 KiB append crosses the limit partway.
    std::string kept(62 * 1024, 'k');
    std::ofstream(documents() / "keep.txt") << kept;
    std::ofstream(documents() / "src.txt") << std::string(32 * 1024, 's');
    // src is a blob streamed from a file and bytes is the compiled-in app.js read as a blob, so
    // both kinds of blob are appended.
    eval(*m_bridge, "var keep = FS.getFile(D, 'keep.txt'), src = FS.getFile(D, 'src.txt').read(),"
                    " bytes = FS.getFile(FS.resourcesDirectory, 'app.js').read();");
    std::string appended;
    {
        FileSizeLimit limit(64 * 1024);
        // size stays 63488 after each failed append, which shows the bytes written before the
        // failure were taken back off.
        appended = js("[keep.append(src), keep.size, keep.append(bytes), keep.size].join()");
    }
    EXPECT_EQ(appended, "false,63488,false,63488") << "src and app.js each pass 64 KiB midway";
    EXPECT_TRUE(slurp(documents() / "keep.txt") == kept);
    // With the limit gone both appends work, and the size is 63488 + 32768 plus the size of
    // app.js.
    EXPECT_EQ(js("[keep.append(src), keep.append(bytes), keep.size].join()"),
              "true,true," + std::to_string(kept.size() + 32 * 1024 +
                                            slurp(fs::path(ZY_SOURCE_DIR) / "app/app.js").size()));
}

// Every legal name is taken, whatever the temporary beside it is named; a longer one is
// refused as too long.
TEST_F(FilesystemTest, NamesUpTo255BytesAreWrittenAndLongerOnesRefusedAsTooLong) {
    // 255 bytes is the longest single name the test treats as legal; over adds one more byte.
    std::string longest(255, 'n');
    eval(*m_bridge, "var longest = FS.getFile(D, '" + longest + "'), over = FS.getFile(D, '" + longest +
                        "n'), other = FS.getFile(D, 'other');");
    // In order: write, read, write other, copy other over the longest name, write a blob, append a
    // blob (giving 'oo'), delete, then rename other onto the 255-byte name. Every step works at
    // that length, including those that write a temporary beside the target.
    EXPECT_EQ(js("[longest.write('text'), longest.read().text, other.write('o'), longest.write(other),"
                 " longest.read().text, longest.write(other.read()), longest.append(other.read()),"
                 " longest.read().text, longest.deleteFile(), other.rename('" +
                 longest +
                 "'),"
                 " longest.read().text].join()"),
              "true,text,true,true,o,true,true,oo,true,true,o");
    LogCapture log;
    // All four calls are refused, and each one, exists() included, logs the name-too-long warning
    // once, hence the count of 4.
    EXPECT_EQ(js("[over.write('x'), over.createFile(), longest.rename(over.name), over.exists()].join()"),
              "false,false,false,false");
    EXPECT_EQ(log.count("[WARN] name too long: " + (documents() / (longest + "n")).string()), 4u)
        << log.text();
    // An over-long name is reported only as too long, never as lying outside the application's
    // folders.
    EXPECT_FALSE(log.contains("outside the application's folders")) << log.text();
    // Only the 255-byte name is left, so no step above left a temporary behind.
    EXPECT_EQ(js("FS.getFile(D).getDirectoryListing().join()"), longest) << "no temporary is left behind";
}

} // namespace
} // namespace zy
