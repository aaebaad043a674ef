// speaker import's input, a file or standard input, read as the user gives
// it: a read that fails is said so, never taken for a short MIDI file.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/cli/speaker_runner.hpp"

namespace {

using cli_test::Outcome;
using cli_test::Scratch;
using cli_test::Speaker;

struct InputCase {
    const char* name;
    const char* args;  // after "import"
    const char* err;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << "import " << c.args; }

class ImportInput : public testing::TestWithParam<InputCase> {};

TEST_P(ImportInput, AFailedReadIsOneLineAndNoOutput) {
    const Outcome r = Speaker(std::string("import ") + GetParam().args, Scratch());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportInput,
    testing::Values(InputCase{"MissingFile", "/no/such.mid", "speaker: cannot read '/no/such.mid'\n"},
                    InputCase{"Folder", "/", "speaker: cannot read '/'\n"},
                    InputCase{"FolderOnStandardInput", "- < /", "speaker: cannot read the standard input\n"},
                    InputCase{"EmptyStandardInput", "- < /dev/null",
                              "speaker: <stdin>: not a MIDI file (it does not start with an MThd header)\n"}),
    [](const testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

}  // namespace
