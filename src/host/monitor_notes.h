// The monitor's files for unread notes: each door folder's notes.log read
// under a shared lock, and the monitor's own state file.
//
// Principles of operation
// - notes.log is only ever read: opened without following a symbolic link
//   and without blocking, a regular file only, under flock(LOCK_SH), which
//   the door's locked append excludes, so a note is seen whole or not at all.
//   The lock is only tried, never waited for: anyone who may read notes.log
//   may hold it, and the monitor must go on drawing and taking keys. A
//   locked file is reported as such, to be read again a little later.
// - What is read at once is bounded (notes_read_max); the rest is read at
//   the next change, from where this read ended.
// - The state file is $XDG_STATE_HOME/corvchat/monitor-state (by default
//   ~/.local/state/corvchat/monitor-state), mode 0600 in a folder of mode
//   0700, replaced whole: a temporary file written, then renamed over it.
//   A folder that is a link, another user's, or one its group or others may
//   write to is refused as the run folder is: its state is neither read nor
//   written (whoever may write there could change what is marked read, or
//   put a link in the state file's place).
//
// Operations
//   host_notes_read          a folder's notes.log from the remembered mark
//   host_notes_state_path    where the state file is ("" when no home)
//   host_notes_state_folder_trusted   its folder may be used; false with why
//   host_notes_state_load    its text ("" when there is none, or refused)
//   host_notes_state_save    its text replaced; false with why
#pragma once

#include <cstdint>
#include <string>

#include "common/unread_notes.h"

constexpr std::uint64_t notes_read_max = 1 << 20;

struct NotesRead {
    bool present = false; // notes.log exists and was read
    bool locked = false;  // another process held its lock: nothing read, try later
    std::uint64_t inode = 0;
    std::uint64_t from = 0; // where the text begins in the file
    std::string text;
    // Why a notes.log that is there was not read (unreadable to this user,
    // a link, not a plain file); empty when it was read or is missing.
    std::string why;
};

NotesRead host_notes_read(const NotesMark& mark);

std::string host_notes_state_path();
// A folder not made yet is trusted: it is made private when saving.
bool host_notes_state_folder_trusted(const std::string& path, std::string& why);
std::string host_notes_state_load(const std::string& path);
bool host_notes_state_save(const std::string& path, const std::string& text, std::string& why);
