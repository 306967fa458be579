// A door with a stand-in line and a fresh console, for the door-core tests.
#pragma once

#include <gtest/gtest.h>

#include "console/console.h"
#include "door/byte_path.h"
#include "door/door.h"
#include "door/line.h"
#include "host/host.h"
#include "host/terminal.h"

class DoorTest : public ::testing::Test {
protected:
    DoorLineSeam line;

    void SetUp() override
    {
        door = DoorState {};
        door.local_mode = false;
        door_line_seam = &line;
        door_detail::reset_caller_keys();
        console_reset();
        console_window(1, 1, 80, 24);
        host_key_flush();
        host_set_fast_waits(true);
    }
    void TearDown() override { door_line_seam = nullptr; }

    static std::string row(int r) { return console_dump_text(r, r); }
};
