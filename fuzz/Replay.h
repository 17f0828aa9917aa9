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

// The files of one target, regressions first; with a prefix, only the regressions whose name starts
// with it, else all but those with the excluded prefix.
inline std::vector<std::filesystem::path> ReplayFiles(const std::string& target, const std::string& prefix,
                                                      const std::string& excluded)
{
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"regressions", "corpus"}) {
        if (!prefix.empty() && std::string(folder) != "regressions")
            continue;
        const std::filesystem::path dir = std::filesystem::path(FUZZ_DIR) / folder / target;
        if (!std::filesystem::is_directory(dir))
            continue;
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_regular_file() || name[0] == '.')
                continue;
            if (prefix.empty() ? (!excluded.empty() && name.starts_with(excluded)) : !name.starts_with(prefix))
                continue;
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
inline void Replay(const std::string& target, const std::function<void(std::string_view)>& property,
                   const std::string& prefix = {}, const std::string& excluded = {})
{
    const std::vector<std::filesystem::path> files = ReplayFiles(target, prefix, excluded);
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
