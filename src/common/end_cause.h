// Why the program is ending, noted by whatever ends it (a signal, a lost
// carrier, the inactivity limit, a fatal file error, a start-up error), so
// the door's exit procedure can name it in the call log. The first note
// wins: the inactivity limit ends the call as a hang-up does, and stays the
// inactivity limit.
#pragma once

#include <string>
#include <string_view>

enum class EndCause { normal, hang_up, terminated, interrupted, inactivity, fatal_error, start_error };

struct ProgramEnd {
    EndCause cause = EndCause::normal;
    int error = 0;       // fatal_error: the error number
    std::string message; // fatal_error, start_error: as the sysop was shown it
};

void end_cause_note(EndCause cause, int error = 0, std::string_view message = {});
const ProgramEnd& end_cause();
// Tests: nothing noted yet.
void end_cause_reset();
