// The door program: credits screen, sysop page with its log, live chat.
#pragma once

#include <string>

#include "common/counted_string.h"

void show_credits();
void sysop_page();
void live_chat();
// After the not-available screen: a key back to the BBS, or (NOTES) a note.
void end_unanswered_page(const Text& reason);
bool file_exists(const Text& name);
// The dated page-log line for a page at the given time, CR LF included.
std::string page_log_line(int year, int month, int day, int hour, int minute, const Text& log_line);
