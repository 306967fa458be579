// A small file of secrets' hashes that only its owner may change: the web
// gateway's devices; and the files of its TLS certificate and key.
//
// Principles of operation
// - Read only when it is a plain file of this user, not a link, and not
//   writable by the group or others: whoever could write it could add a
//   device of their own.
// - Written whole: a temporary file of mode 0600 beside it, synced, then
//   renamed over it, so a crash leaves the old file or the new, never half.
//   Its folder is made 0700 when missing.
//
// Operations
//   host_secret_file_path   $XDG_STATE_HOME/corvchat/NAME (~/.local/state/...)
//   host_secret_file_read   its text ("" when missing); false with why
//   host_secret_file_write  its text replaced; false with why
//   host_pem_file_read      a certificate's or key's file whole; false with why
#pragma once

#include <string>

std::string host_secret_file_path(const std::string& name);
bool host_secret_file_read(const std::string& path, std::string& text, std::string& why);
bool host_secret_file_write(const std::string& path, const std::string& text, std::string& why);
// A plain file (a link followed: a certificate tool's live names are
// links to the files of the latest renewal), read whole up to 1 MiB.
bool host_pem_file_read(const std::string& path, std::string& text, std::string& why);
