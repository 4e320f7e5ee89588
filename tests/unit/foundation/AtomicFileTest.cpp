/*
 * Checks that AtomicFile replaces a target only with a complete write: writeAll and copyFile build
 * a temporary beside the target, and an AtomicFile that is opened and dropped, or a write that
 * fails partway, leaves the old content. Each test reads results back with slurp and counts
 * directory entries to show no temporary outlives success, failure or abandonment. One test forces
 * a midway failure through a file size limit, another walks names from just under to past the
 * 255-byte limit, and the last checks that copyStream stops at its byte cap when a file is
 * appended to itself.
 */
#include "platform/foundation/AtomicFile.h"
#include "FileSizeLimit.h"
#include "TempBundle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zy {
namespace {

namespace fs = std::filesystem;

// Reads the file's bytes unchanged, in binary mode, so content compares exactly.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Counts only the folder's direct entries, so any leftover temporary shows up as one extra.
size_t entries(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicFile, ReplacesWholeKeepingTheModeAndLeavesNothingBehind) {
    test::TempFolder folder("zyrax-atomic");
    std::string target = (folder / "t").string();
    std::ofstream(target) << "old";
    ::chmod(target.c_str(), 0604);
    std::string error;
    ASSERT_TRUE(AtomicFile::writeAll(target, "new", &error)) << error;
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    ASSERT_TRUE(AtomicFile::copyFile(target, (folder / "copy").string(), &error)) << error;
    EXPECT_EQ(slurp(folder / "copy"), "new");
    // A copy from nothing, or of a folder, fails and leaves the target.
    EXPECT_FALSE(AtomicFile::copyFile((folder / "none").string(), target, &error));
    fs::create_directories(folder / "dir");
    EXPECT_FALSE(AtomicFile::copyFile((folder / "dir").string(), target, &error));
    EXPECT_EQ(slurp(target), "new");
    {
        // Opened and written but never finished: leaving the scope must drop the temporary and
        // keep "new".
        AtomicFile abandoned(target);
        ASSERT_TRUE(abandoned.open());
        ASSERT_TRUE(abandoned.write("half"));
    }
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(entries(folder.path()), 3u) << "t, copy and dir only";
}

TEST(AtomicFile, AWriteFailingMidwayKeepsTheOldContent) {
    test::TempFolder folder("zyrax-atomic");
    std::string target = (folder / "t").string();
    std::ofstream(target) << "old";
    // 256 KiB is four times the 64 KiB limit, so both the write and the copy fail after writing
    // part of their temporaries.
    std::string big(256 * 1024, 'x');
    std::ofstream(folder / "big") << big;
    std::string error;
    bool wrote, copied;
    {
        // The file size limit makes a write fail partway (EFBIG), as a full disk would.
        test::FileSizeLimit limit(64 * 1024);
        wrote = AtomicFile::writeAll(target, big, &error);
        copied = AtomicFile::copyFile((folder / "big").string(), target, &error);
    }
    EXPECT_FALSE(wrote);
    EXPECT_FALSE(copied);
    EXPECT_EQ(slurp(target), "old");
    EXPECT_EQ(entries(folder.path()), 2u) << "no temporary outlives the failure";
}

// Every legal name takes a write, its temporary name cut to fit (at a character's start); a
// name past the limit fails as the file system says.
TEST(AtomicFile, NamesOfEveryLegalLengthAreWritten) {
    test::TempFolder folder("zyrax-atomic");
    std::string euro = "\xE2\x82\xAC"; // three bytes
    std::string euros;
    // 85 three-byte signs make a 255-byte name, so any temporary name built from it has to be cut.
    for (int i = 0; i < 85; ++i)
        euros += euro;
    for (const std::string& name :
         {std::string(247, 'n'), std::string(248, 'n'), std::string(255, 'n'), euros}) {
        std::string target = (folder / name).string();
        std::string error;
        EXPECT_TRUE(AtomicFile::writeAll(target, "whole", &error)) << name.size() << ": " << error;
        EXPECT_EQ(slurp(target), "whole") << name.size();
        // Copying a file onto itself must succeed.
        EXPECT_TRUE(AtomicFile::copyFile(target, target, &error)) << name.size() << ": " << error;
        AtomicFile file(target);
        // Opening creates the temporary, so the listing below sees it next to the target.
        ASSERT_TRUE(file.open(&error)) << error;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            std::string made = entry.path().filename().string();
            EXPECT_LE(made.size(), 255u);
            // Cut at a character's start: the temporary's name is whole UTF-8.
            if (name == euros && made != euros) {
                // Minus the 8 added bytes, the rest must be whole signs: 247 bytes would split a
                // sign, so the name is cut to 246, which is 82 signs.
                EXPECT_EQ((made.size() - 8) % 3, 0u) << made;
            }
        }
        // Dropping the temporary and the target leaves the folder empty for the next name.
        file.abandon();
        fs::remove(target);
    }
    std::string error;
    EXPECT_FALSE(AtomicFile::writeAll((folder / std::string(256, 'n')).string(), "x", &error));
    // The reason carries the system's text for a name that is too long.
    EXPECT_NE(error.find("File name too long"), std::string::npos) << error;
    EXPECT_EQ(entries(folder.path()), 0u) << "no temporary is left behind";
}

TEST(AtomicFile, CopyStreamStopsAtTheLimit) {
    test::TempFolder folder("zyrax-atomic");
    std::ofstream(folder / "f") << "abcdef";
    // Opened for append, so copied bytes land after the six already there.
    int fd = ::open((folder / "f").c_str(), O_RDWR | O_APPEND);
    int in = ::open((folder / "f").c_str(), O_RDONLY);
    // The cap of 6 stops after the original bytes; without it the reader would go on finding the
    // bytes just appended.
    ASSERT_TRUE(AtomicFile::copyStream(in, fd, nullptr, 6));
    ::close(in);
    ::close(fd);
    EXPECT_EQ(slurp(folder / "f"), "abcdefabcdef");
}

} // namespace
} // namespace zy
