#include "common/end_cause.h"

namespace {

ProgramEnd noted;
bool any_noted = false;

} // namespace

void end_cause_note(EndCause cause, int error, std::string_view message)
{
    if (any_noted) return;
    any_noted = true;
    noted.cause = cause;
    noted.error = error;
    noted.message = std::string(message);
}

const ProgramEnd& end_cause() { return noted; }

void end_cause_reset()
{
    noted = ProgramEnd {};
    any_noted = false;
}
