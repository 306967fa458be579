// ANSI art for the tests: the real-art corpus, which lives outside the
// repository (CMake's CORV_TESTDATA_DIR, its ansi/ folder), and made-up art
// for tests that need many display-file bytes but not the real pieces.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rig {

// Whether path names a folder that can be read.
bool folder_exists(const std::string& path);

// The art files in a corpus folder, sorted, without its manifest.
std::vector<std::string> art_files(const std::string& dir);

// Art as drawing programs leave it: colour lists, cursor moves, positions
// (some outside the window), saves and restores, clears to the row's end,
// CP437 blocks and box lines, plain words and line ends, the odd tab and
// clear screen. Exactly size bytes, the same for the same seed, and never a
// Ctrl-Z (it ends a display file), a BEL or a 0xFF.
std::string generated_art(std::size_t size, std::uint32_t seed = 1);

#if defined(CORV_TESTDATA)
inline std::string corpus_dir() { return std::string(CORV_TESTDATA) + "/ansi"; }
inline std::vector<std::string> corpus_files() { return art_files(corpus_dir()); }
#endif

} // namespace rig

// Skips the test, naming the folder, when the real-art corpus is not there;
// a corpus folder that is there must hold art, so one emptied by mistake
// fails instead of passing with nothing read.
#define RIG_REQUIRE_CORPUS()                                                                         \
    if (!rig::folder_exists(rig::corpus_dir())) {                                                    \
        GTEST_SKIP() << "the real-art corpus is not here: no folder " << rig::corpus_dir()          \
                     << " (CMake's CORV_TESTDATA_DIR names the folder that holds ansi/)";           \
    } else                                                                                           \
        ASSERT_FALSE(rig::corpus_files().empty()) << "no art files in " << rig::corpus_dir()
