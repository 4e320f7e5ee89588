#include "FileSizeLimit.h"
#include "TempBundle.h"
#include "ZyraxProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// In a real run whose files may not grow past 1.5 MiB (as a disk that fills): an append that
// cannot fit leaves its file as it was, and names of every legal length are written.
TEST(FilesystemRun, AFailedAppendLeavesItsFileAndLongNamesAreWritten) {
    zy::test::TempFolder temp("zyrax-filesystem-run");
    std::filesystem::path script = temp / "files.js";
    std::string longest(255, 'n');
    std::ofstream(script)
        << "var FS = Zy.Filesystem, D = FS.applicationDataDirectory, seen = [];\n"
           "function text(n) { return new Array(n + 1).join('x'); }\n"
           "var keep = FS.getFile(D, 'keep.txt'), src = FS.getFile(D, 'src.txt');\n"
           "seen.push(keep.write(text(1048576)), src.write(text(1048576)));\n"
           "seen.push(keep.append(src.read()), keep.size);\n"
           "var small = FS.getFile(D, 'small.txt');\n"
           "seen.push(small.write('a'), FS.getFile(D, 'b.txt').write('b'), "
           "small.append(FS.getFile(D, 'b.txt').read()),"
           " String(small.read() && small.read().text));\n"
           "var longest = FS.getFile(D, '"
        << longest
        << "');\n"
           "seen.push(longest.write('long'), String(longest.read() && longest.read().text), FS.getFile(D, '"
        << longest
        << "n').write('x'));\n"
           "setTimeout(function () { throw new Error('files: ' + seen.join()); }, 0);\n";
    std::vector<std::string> arguments = drivenRun(temp.path(), "timeout 10000\nwait-log files:\nquit\n");
    std::optional<ZyraxProcess> zyrax;
    {
        zy::test::FileSizeLimit limit(3 * 512 * 1024); // for the child only: it is restored here at once
        zyrax.emplace(arguments, std::vector<std::string>{"ZY_STARTPAGE=" + script.string()});
    }
    EXPECT_EQ(zyrax->wait(), 0) << zyrax->output();
    EXPECT_EQ(zyrax->announced("files"),
              std::vector<std::string>{"true,true,false,1048576,true,true,true,ab,true,long,false"})
        << zyrax->output();
    std::filesystem::path documents = temp / "data/Documents";
    EXPECT_EQ(std::filesystem::file_size(documents / "keep.txt"), 1048576u);
    EXPECT_NE(zyrax->output().find("[WARN] name too long: " + (documents / (longest + "n")).string()),
              std::string::npos)
        << zyrax->output();
}

} // namespace
