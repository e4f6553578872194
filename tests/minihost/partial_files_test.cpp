// A run's files take their names together or not at all: a file that cannot be put in place
// puts back every one placed before it.
#include "tools/minihost/process/partial_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tactorium::minihost::testing {
namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string textOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A complete temporary file for `final`, handed over to be placed.
void handOver(const fs::path& folder, const std::string& final, const std::string& text) {
    const fs::path written = folder / (final + ".abcdef.partial");
    writeText(written, text);
    const int slot = notePartialFile(written);
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(handOverPartialFile(slot, folder / final, final));
}

// Nothing of the run is left beside the outputs: no temporary file, no file kept aside.
void expectNoTemporaryFile(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
        EXPECT_EQ(name.find(".earlier"), std::string::npos) << name;
    }
}

TEST(MinihostPartialFiles, EveryFileOfARunTakesItsNameOrNoneDoes) {
    const fs::path folder = "placed_files";
    fs::remove_all(folder);
    fs::create_directories(folder / "blocked" / "inside");
    writeText(folder / "kept.csv", "old events\n");
    writeText(folder / "link_target.png", "old picture\n");

    // The last file cannot take its name (a folder is there): the others are put back.
    handOver(folder, "kept.csv", "new events\n");
    handOver(folder, "new.wav", "new sound\n");
    handOver(folder, "blocked", "new report\n");
    std::string error;
    EXPECT_FALSE(placeHandedOverFiles(error));
    EXPECT_EQ(error.rfind("cannot write blocked: ", 0), 0u) << error;
    EXPECT_EQ(textOf(folder / "kept.csv"), "old events\n");
    EXPECT_FALSE(fs::exists(folder / "new.wav"));
    EXPECT_TRUE(fs::is_directory(folder / "blocked" / "inside"));
    expectNoTemporaryFile(folder);

    // Placed whole, the files they replace are gone.
    handOver(folder, "kept.csv", "new events\n");
    handOver(folder, "new.wav", "new sound\n");
    EXPECT_TRUE(placeHandedOverFiles(error)) << error;
    EXPECT_EQ(textOf(folder / "kept.csv"), "new events\n");
    EXPECT_EQ(textOf(folder / "new.wav"), "new sound\n");
    expectNoTemporaryFile(folder);

    // A run that failed places nothing and removes what it began.
    handOver(folder, "kept.csv", "third events\n");
    discardPartialFiles();
    EXPECT_EQ(textOf(folder / "kept.csv"), "new events\n");
    expectNoTemporaryFile(folder);
    fs::remove_all(folder);
}

} // namespace
} // namespace tactorium::minihost::testing
