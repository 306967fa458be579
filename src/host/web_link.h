// The files of the run folder through which a door's page alert hands the
// sysop a link to the web gateway, and the gateway takes it back.
//
// Principles of operation
// - web.url: the gateway's public URL, one line, written by the gateway at
//   its start (replaced whole; 0640 with the folder's group, or 0644 when
//   that group cannot be given). A door believes it only when it is a plain
//   file, no link, of the folder's owner, root or the door's own user, and
//   others may not write it: the same rule a client uses for the doors it
//   trusts with keys, since a link with someone else's URL would hand them
//   the code.
// - node<N>.webcode: the page's one-time code, as its SHA-256 alone, with
//   the node, the door's pid, the page's start and its expiry (one line,
//   common/web_code.h). Written by the door at each page (replaced whole;
//   0660 with CONSOLEGROUP's group so that a gateway of that group reads
//   it, else 0600) and removed at the door's end.
// - The code: 256 bits from getrandom, as 64 hex digits.
//
// Operations
//   host_web_url_write/read       the gateway's public URL in the folder
//   host_web_url_remove           web.url taken away (the unit's stop)
//   host_web_url_others           web.url is there and another user's
//   host_web_code_random          a new code (false when no randomness)
//   host_web_code_write/read      node<N>.webcode
#pragma once

#include <string>
#include <string_view>

#include "common/web_code.h"

bool host_web_url_write(const std::string& dir, const std::string& url, std::string& why);
// False with why (naming the file) when there is none or it is refused.
bool host_web_url_read(const std::string& dir, std::string& url, std::string& why);
// removed: whether there was one. False with why.
bool host_web_url_remove(const std::string& dir, bool& removed, std::string& why);
// Whether dir/web.url exists (as anything) and belongs to another user
// than this process's: root's, say, written for a gateway of its own user.
bool host_web_url_others(const std::string& dir);

bool host_web_code_random(std::string& hex);

// group: CONSOLEGROUP's name, empty when there is none. The code's pid is
// set to this process's. The file is removed when the door ends (a restore
// step, added once).
bool host_web_code_write(const std::string& dir, const std::string& group, WebCode code, std::string& why);
// The line of dir/node<N>.webcode: a plain file, no link, that others may
// not write. False with why.
bool host_web_code_read(const std::string& dir, int node, std::string& line, std::string& why);

// Whether a process of that pid is running (of any user).
bool host_process_alive(int pid);
