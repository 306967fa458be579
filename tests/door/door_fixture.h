// A door on a real line and a fresh console, for the door-core tests.
#pragma once

#include <gtest/gtest.h>

#include "console/console.h"
#include "door/byte_path.h"
#include "door/door.h"
#include "door/line.h"
#include "host/host.h"
#include "host/terminal.h"
#include "rig/test_line.h"

class DoorTest : public ::testing::Test {
protected:
    TestLine line;

    void SetUp() override
    {
        door = DoorState {};
        door.local_mode = false;
        line.open();
        door_detail::reset_caller_keys();
        console_reset();
        console_window(1, 1, 80, 24);
        host_key_flush();
        host_set_fast_waits(true);
    }
    void TearDown() override { line.close(); }

    static std::string row(int r) { return console_dump_text(r, r); }
};
