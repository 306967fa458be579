// Names with dots that do not climb, and a climb only in a comment:
// #include "../host/host.h" is what the check refuses.
#include "door/door.h"
#include "door/..hidden.h"
#include "door/line..h"
#include "./near.h"
const char* text = "../host/host.h";
