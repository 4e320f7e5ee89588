#include "platform/foundation/AtomicFile.h"
#include "TempBundle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zy {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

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
    std::string big(256 * 1024, 'x');
    std::ofstream(folder / "big") << big;
    // The file size limit makes a write fail partway (EFBIG), as a full disk would.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::string error;
    bool wrote = AtomicFile::writeAll(target, big, &error);
    bool copied = AtomicFile::copyFile((folder / "big").string(), target, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(wrote);
    EXPECT_FALSE(copied);
    EXPECT_EQ(slurp(target), "old");
    EXPECT_EQ(entries(folder.path()), 2u) << "no temporary outlives the failure";
}

TEST(AtomicFile, CopyStreamStopsAtTheLimit) {
    test::TempFolder folder("zyrax-atomic");
    std::ofstream(folder / "f") << "abcdef";
    int fd = ::open((folder / "f").c_str(), O_RDWR | O_APPEND);
    int in = ::open((folder / "f").c_str(), O_RDONLY);
    ASSERT_TRUE(AtomicFile::copyStream(in, fd, nullptr, 6));
    ::close(in);
    ::close(fd);
    EXPECT_EQ(slurp(folder / "f"), "abcdefabcdef");
}

} // namespace
} // namespace zy
