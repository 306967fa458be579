// The whole-program test rig: the door as a child process on ptys, pipes and
// sockets, libvterm as the far terminal, a private tmux server as the
// sysop's terminal, and scratch folders. See tests/README.md.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "rig/art.h"
#include "rig/door_process.h"
#include "rig/screen_dump.h"
#include "rig/temp_dir.h"
#include "rig/tmux.h"
#include "rig/vt_screen.h"

// Skips the test plainly when the machine cannot run it.
#define RIG_REQUIRE_PTY()                         \
    if (!rig::pty_available()) {                  \
        GTEST_SKIP() << "no pty on this machine"; \
    } else                                        \
        (void)0

#define RIG_REQUIRE_TMUX()                                   \
    if (!rig::pty_available() || !rig::tmux_available()) {   \
        GTEST_SKIP() << "needs a pty and tmux";              \
    } else                                                   \
        (void)0

namespace rig {

// The test binaries know where the program and the sources are; the rig
// library itself does not, so these live here.
#if defined(CORV_BINARY) && defined(CORV_SOURCE_DIR)
// Options to run the real corvchat in dir.
inline DoorOptions door_in(const TempDir& dir)
{
    DoorOptions o;
    o.binary = CORV_BINARY;
    o.cwd = dir.path();
    return o;
}

inline std::string source_path(std::string_view rel) { return std::string(CORV_SOURCE_DIR) + "/" + std::string(rel); }

inline void write_local_setup(const TempDir& dir, std::string_view extra_ctl = {})
{
    write_local_setup(dir, CORV_SOURCE_DIR, extra_ctl);
}
#endif

// How often what stands in text (overlapping matches counted).
inline int count_of(std::string_view text, std::string_view what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The frequencies of the tones a door played, from the "hz ms" lines its
// CORVCHAT_TONE_LOG file holds.
inline std::vector<int> tone_frequencies(const std::string& tone_log)
{
    std::vector<int> hz;
    std::istringstream in(tone_log);
    int f = 0;
    long long ms = 0;
    while (in >> f >> ms) hz.push_back(f);
    return hz;
}

} // namespace rig
