#include "door/door.h"

const char* const program_name = "Corvantine Sysop Chat 1.0";

DoorState door;
