// The sysop page: the page screen, the reason, the page log, nine beeps
// (or PAGESECONDS cycles), then the live chat or the not-available screen;
// outside the paging hours the not-available screen straight after the log.
#include <cerrno>
#include <string>

#include "console/console.h"
#include "door/call_log.h"
#include "door/door.h"
#include "door/page_alert.h"
#include "door/program_start.h"
#include "program/page_wait.h"
#include "program/program.h"
#include "services/speaker.h"

namespace {

void read_reason(Text& reason)
{
    for (;;) {
        door_read_line(reason, 59, true);
        // Two characters are no better a reason than one.
        if (reason.size() >= 3) return;
        door_writeln("You must give a better reason");
        door_write("Press any key to continue");
        std::uint8_t key = 0;
        door_read_key(key);
        door_writeln("");
    }
}

void write_page_log(const Text& reason)
{
    Text log_line(door.user_first_name.str() + " " + door.user_last_name.str() + " " + reason.str());
    const ConsoleDateTime now = console_date_time();
    std::string line = page_log_line(now.year, now.month, now.day, now.hour, now.minute, log_line);
    // Created when missing, appended to under a lock otherwise.
    const int err = door_append_log_line("page.log", line);
    // A reader's lock is no fault of the file: the page goes on without its
    // line, and a door ending meanwhile ends as it would anywhere.
    if (door_warn_if_log_locked("page.log", err)) return;
    // ELOOP's own text ("Too many levels of symbolic links") would not tell
    // the sysop that a link is refused on purpose.
    if (err == ELOOP) console_fatal_error(err, "page.log", "Is a symbolic link, not followed");
    if (err == ESPIPE) console_fatal_error(err, "page.log", "Not a regular file, not written");
    if (err) console_fatal_error(err, "page.log");
}

void not_available(const Text& reason)
{
    door_display_file("notavail");
    end_unanswered_page(reason);
}

} // namespace

bool file_exists(const Text& name) { return door_is_plain_file(name.str()); }

void sysop_page()
{
    console_set_activity(DoorActivity::page_screen);
    door_display_file("page");
    door_set_fore(14);
    door_writeln("");
    door_writeln("");
    door_writeln("Enter a reason to chat :");
    Text reason;
    console_set_activity(DoorActivity::reason);
    read_reason(reason);
    write_page_log(reason);
    door_call_log_page(reason);
    console_set_page_reason(reason.view());
    // Outside the paging hours nobody is called: no tones, no alert, and
    // the not-available screen at once.
    if (!door_page_in_hours()) {
        console_set_activity(DoorActivity::outside_hours);
        door_call_log_page_end(PageOutcome::outside_hours);
        not_available(reason);
        return;
    }
    door_page_alert(reason);

    console_writeln("Press any key to chat.");
    for (int i = 0; i < door.page_seconds; ++i) {
        console_set_activity(DoorActivity::paging, door.page_seconds - i);
        door_set_fore(4);
        door_write("! ");
        // The tone stops by itself after its 500 ms, so the cycle is one
        // sleep: a paging door wakes once a second.
        page_tone(i);
        door_sleep(1000);
        // The sysop's key is left waiting: it is the chat's first key.
        if (console_key_waiting()) {
            console_set_activity(DoorActivity::chat);
            door_call_log_page_end(PageOutcome::answered);
            live_chat();
            return;
        }
        if (page_caller_stops(i)) break;
    }
    console_set_activity(DoorActivity::not_available);
    door_call_log_page_end(PageOutcome::not_answered);
    not_available(reason);
}
