#include "door/door.h"

const char program_name[] = "Corvantine Sysop Chat " CORV_VERSION;

DoorState door;

std::string door_caller_name()
{
    std::string name = door.user_first_name.str();
    // An empty last name leaves no trailing space.
    if (!door.user_last_name.empty()) {
        name += ' ';
        name += door.user_last_name.view();
    }
    return name;
}

int door_console_node() { return door.node_number != 0 ? door.node_number : 1; }
