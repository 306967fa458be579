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
    if (door.port_open) comm_flush_output();
    if (!fossil_no_init) comm_close(door.com_port);
    door.port_open = false;
}
