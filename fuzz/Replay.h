#pragma once

// Replays a fuzz target's seed corpus and every input that once failed through its property
// (FUZZ_DIR/corpus/<target>, FUZZ_DIR/regressions/<target>).

#include "FuzzCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fuzzcheck {

// The files of one target: its regressions, then its seed corpus, each in name order.
inline std::vector<std::filesystem::path> ReplayFiles(const std::string& target)
{
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"regressions", "corpus"}) {
        const std::filesystem::path dir = std::filesystem::path(FUZZ_DIR) / folder / target;
        if (!std::filesystem::is_directory(dir))
            continue;
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                found.push_back(entry.path());
        }
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

inline std::string ReadInput(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the property over every file of the target; the failures name their file.
inline void Replay(const std::string& target, const std::function<void(std::string_view)>& property)
{
    const std::vector<std::filesystem::path> files = ReplayFiles(target);
    EXPECT_FALSE(files.empty()) << "no seed corpus for " << target;
    for (const std::filesystem::path& file : files) {
        try {
            property(ReadInput(file));
        } catch (const PropertyFailure& failure) {
            ADD_FAILURE() << file.string() << ": " << failure.what();
        }
    }
}

}  // namespace fuzzcheck
