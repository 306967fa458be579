#include "common/end_cause.h"

namespace {

// The first cause noted wins: what ends the program is what began its end.
struct EndRecord {
    ProgramEnd noted;
    bool any_noted = false;
};
EndRecord end_record;

} // namespace

void end_cause_note(EndCause cause, int error, std::string_view message)
{
    if (end_record.any_noted) return;
    end_record.any_noted = true;
    end_record.noted.cause = cause;
    end_record.noted.error = error;
    end_record.noted.message = std::string(message);
}

const ProgramEnd& end_cause() { return end_record.noted; }

void end_cause_reset()
{
    end_record = {};
}
