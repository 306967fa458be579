// When a wait of the rig runs out, the test that made it fails on the
// assertion around the wait; these notes say what the wait was for and
// what the door showed then, printed with the failure (not before: a wait
// that runs out on purpose costs nothing in a passing test's output).
#pragma once

#include <string>
#include <string_view>

namespace rig {

// Records that a wait for `what` ran out after ms; `picture` is the state at
// that moment (screens, whether the door still runs). Printed under the next
// failure the running test reports; a later note takes its place.
void note_timeout(std::string_view what, int ms, std::string_view picture);

// A wait shorter than this is one look of a polling loop, not a wait for
// something to come: it leaves no note (nor costs the screens' text).
inline constexpr int note_from_ms = 200;

// A screen's rows without the blank ones at its end, each row indented, for
// a note.
std::string note_screen(std::string_view title, std::string_view rows);

// A wait that ran out after this long (or longer) means the thing waited
// on is stuck, not slow: later waits on it only look briefly (stuck_look_ms),
// so a test whose door hangs fails in one bound, not in one per step.
inline constexpr int stuck_after_ms = 1000;
inline constexpr int stuck_look_ms = 200;

} // namespace rig
