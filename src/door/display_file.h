// Which file a display name stands for, apart from showing it: the call
// (door_display_file), the --show preview and --check all choose with these.
//
// A name with a dot anywhere is the one candidate. Otherwise the extension
// follows the graphics mode, from the caller's own down to none: RIP and
// ANSI .ANS, music .MUS, text with CP437 .ASC (modes above 5 choose like 5);
// a name is tried once. The first candidate that opens as a regular file
// (letter case aside) is the one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/door_types.h"

struct DisplayFile {
    int fd = -1;                    // read-only, or -1: no candidate opened
    std::string name;               // the file that opened, in its own letter case
    std::vector<std::string> tried; // every candidate, in order
};

std::vector<std::string> door_display_candidates(std::string_view name, GraphicsMode mode);
DisplayFile door_open_display(std::string_view name, GraphicsMode mode);
// Shows an opened file as door_display_file does, and closes it.
void door_send_display(DisplayFile& file);
