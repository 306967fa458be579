// The door core's two steps around the serial selection layer.
#include "comm/comm.h"
#include "door/door.h"

void door_open_port()
{
    comm_open(door.com_port);
    comm_set_baud(door.lock_baud != 0 ? door.lock_baud : door.baud_rate);
    door.port_open = true;
}

void door_close_port()
{
    // The drain is bounded inside the layer: a line that takes nothing for
    // ten seconds, or is gone, never keeps the node from the BBS.
    if (door.port_open) comm_flush_output();
    if (!comm_layer().fossil_no_init) comm_close(door.com_port);
    door.port_open = false;
}
