// What render and export do with the names they are given and what they say
// about them: folders made for -o NAME/, stems named together or not at all,
// binary output refused on a terminal, and messages that name the way on.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/tmux_shell.hpp"

namespace {

using cli_test::Outcome;
using cli_test::Scratch;
using cli_test::Slurp;
using cli_test::Speaker;
using cli_test::Write;
namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The names in `dir`, sorted; folders end in '/'.
std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        names.push_back(fs::relative(e.path(), dir).string() + (e.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

// --- -o NAME/ makes the folder -------------------------------------------------------

TEST(OutputFolder, ANameEndingInSlashIsMadeWithTheFoldersAboveIt) {
    const fs::path dir = Scratch();
    Outcome r = Speaker("render trio --stems -o stems/ --end-time 1", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    r = Speaker("render trio solo duet -o out/deeper/ --end-time 1 -q", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // Made already: used as it is.
    ASSERT_EQ(Speaker("render solo -o out/ --end-time 1 -q", dir).status, 0);
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"out/", "out/deeper/", "out/deeper/duet.wav",
                                                      "out/deeper/solo.wav", "out/deeper/trio.wav", "out/solo.wav",
                                                      "stems/", "stems/trio-voice1.wav", "stems/trio-voice2.wav",
                                                      "stems/trio-voice3.wav"}));
}

TEST(OutputFolder, AFileInTheWayIsOneLineAndOtherNamesMakeNoFolder) {
    const fs::path dir = Scratch();
    Write(dir / "taken", "x");
    for (const char* output : {"taken/", "taken/inner/"}) {
        const Outcome r = Speaker(std::string("render solo --end-time 1 -o ") + output, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "speaker: -o: '" + std::string(output) + "' cannot be made: 'taken' is a file, not a folder\n");
    }
    // A file name in a missing folder is still an error: only NAME/ asks for a folder.
    const Outcome r = Speaker("render solo --end-time 1 -o missing/solo.wav", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"taken"});
}

}  // namespace
