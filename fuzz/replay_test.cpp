// Runs each file in regressions/<target>/ through its target. A fault shows as a crash, a report or a timeout.
#include "targets.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace kx::fuzz {
namespace {

namespace fs = std::filesystem;

// The keys are the names of the folders that hold the inputs. A file in a folder that is not
// listed here makes at() throw, which fails its test.
const std::map<fs::path, void (*)(Bytes)> targets_by_folder = {
    {"archive", targets::archive}, {"cmap", targets::cmap}, {"content", targets::content},
    {"filters", targets::filters}, {"icc", targets::icc},   {"image", targets::image},
    {"jbig2", targets::jbig2},     {"pdf", targets::pdf},   {"save", targets::save},
    {"script", targets::script},   {"svg", targets::svg},
};

std::vector<fs::path> regression_inputs()
{
    std::vector<fs::path> inputs;
    for (const auto &entry : fs::recursive_directory_iterator{KELVO_REGRESSIONS_DIR}) {
        if (entry.is_regular_file())
            inputs.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting keeps the tests in the same order from
    // run to run.
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

// GoogleTest wants unique names without dashes: pdf/bad-xref.pdf becomes pdf_bad_xref. The
// extension is dropped, so two files in one folder must differ in more than that.
std::string test_name(const testing::TestParamInfo<fs::path> &info)
{
    std::string name = info.param.parent_path().filename().string() + "_" + info.param.stem().string();
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

using Replay = testing::TestWithParam<fs::path>;

TEST_P(Replay, Survives)
{
    std::ifstream file{GetParam(), std::ios::binary};
    ASSERT_TRUE(file);
    const std::vector<uint8_t> input(std::istreambuf_iterator<char>{file}, {});
    targets_by_folder.at(GetParam().parent_path().filename())(input);
}

INSTANTIATE_TEST_SUITE_P(Regressions, Replay, testing::ValuesIn(regression_inputs()), test_name);

// Needs no file in the regressions folder: each target has to return normally when it is given
// zero bytes.
TEST(Targets, TakeAnEmptyInput)
{
    for (const auto &[folder, target] : targets_by_folder)
        target({});
}

} // namespace
} // namespace kx::fuzz
