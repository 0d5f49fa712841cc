// Runs every seed in fuzz/corpus/<target>/ and every saved finding in fuzz/regressions/<target>/
// through that target's body, as the fuzzer would. A finding that comes back crashes here (or
// is reported by the sanitizers in a DB_SANITIZE build).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "targets.h"

namespace {

namespace fs = std::filesystem;

using Entry = int (*)(const std::uint8_t*, std::size_t);

struct Target {
    const char* name;
    Entry entry;
};

constexpr Target kTargets[] = {
    {"rib_load", &dbfuzz::loadRib},
    {"rib_render", &dbfuzz::renderRib},
};

struct Input {
    const Target* target;
    std::string kind;  // "corpus" or "regressions"
    fs::path path;
};

void PrintTo(const Input& input, std::ostream* os) { *os << input.path.string(); }

std::vector<fs::path> filesIn(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().filename().string().front() != '.')
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<Input> allInputs() {
    std::vector<Input> inputs;
    for (const Target& target : kTargets)
        for (const char* kind : {"corpus", "regressions"})
            for (fs::path& p : filesIn(fs::path(DB_FUZZ_DIR) / kind / target.name))
                inputs.push_back({&target, kind, std::move(p)});
    return inputs;
}

std::string testName(const testing::TestParamInfo<Input>& info) {
    std::string name = std::string(info.param.target->name) + "_" + info.param.kind + "_" +
                       info.param.path.filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class FuzzReplay : public testing::TestWithParam<Input> {};

TEST_P(FuzzReplay, RunsCleanly) {
    const Input& input = GetParam();
    std::ifstream file(input.path, std::ios::binary);
    ASSERT_TRUE(file) << "cannot open " << input.path;
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file),
                                  std::istreambuf_iterator<char>()};
    EXPECT_EQ(
        input.target->entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Saved, FuzzReplay, testing::ValuesIn(allInputs()), testName);

// A renamed or misplaced folder would otherwise leave nothing to replay without a word.
TEST(FuzzCorpus, EveryTargetHasSeeds) {
    for (const Target& target : kTargets)
        EXPECT_FALSE(filesIn(fs::path(DB_FUZZ_DIR) / "corpus" / target.name).empty())
            << "no seeds for " << target.name;
}

}  // namespace
