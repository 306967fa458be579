// The status line: drawn by the key wait, outside the main window, leaving
// cursor, window and colours as they were.
#include "door_fixture.h"

namespace {

class StatusLine : public DoorTest {
protected:
    void SetUp() override
    {
        DoorTest::SetUp();
        door.local_mode = true;
        door.user_first_name = "LOCAL";
        door.node_number = 1;
    }
    static void key_wait()
    {
        host_push_keys("k");
        std::uint8_t c = 0;
        door_get_key(c);
    }
};

TEST_F(StatusLine, DrawnOnTheFirstPassAtItsColumns)
{
    door_local_fore(14);
    console_goto_xy(5, 7);
    key_wait();
    std::string r = row(25);
    EXPECT_EQ(r.substr(0, 6), "LOCAL ");
    EXPECT_EQ(r.substr(25), "Corvantine Sysop Chat 1.0 N1             ESC=Exit\n");
    EXPECT_EQ(r.find("ESC=Exit"), 66u) << "columns 67-74";
    EXPECT_EQ(console_dump_attrs(25, 25), "17*80\n") << "light grey on blue, whole row";
    EXPECT_EQ(console_where_x(), 5);
    EXPECT_EQ(console_where_y(), 7);
    EXPECT_EQ(console_window_bottom(), 24);
    EXPECT_EQ(console_attr(), 0x0E) << "console colours restored";
    EXPECT_TRUE(console_cursor_is_visible());
    EXPECT_FALSE(door.status_redraw);

    // Later refreshes draw nothing over what the row shows now.
    console_window(1, 1, 80, 25);
    console_goto_xy(1, 25);
    console_write("X");
    console_window(1, 1, 80, 24);
    key_wait();
    EXPECT_EQ(row(25).substr(0, 6), "XOCAL ");
}

// A remote call whose caller types after the count wrapped past 1000: the
// status line is drawn at pass 1 and again at pass 1002. The door waits at
// every hundredth pass (100, 200, ... 1000, then 1101), the only moments a
// caller's byte can come: typed at the wait of pass 1101, it is read at pass
// 1102.
TEST_F(StatusLine, RedrawnEvery1001Passes)
{
    door.local_mode = false;
    static int drawn_at_wrap = 0;
    drawn_at_wrap = 0;
    // A wait would otherwise sleep until something happens: each pass goes
    // by in virtual time.
    line.act_at_waits([](int wait) {
        if (wait == 1) door.status_redraw = true; // after the first drawing
        if (wait == 11) {
            drawn_at_wrap = door.status_redraw ? 0 : 1;
            TestLine::current()->type("k");
        }
    });
    std::uint8_t c = 0;
    door_get_key(c);
    EXPECT_EQ(c, 'k');
    EXPECT_EQ(drawn_at_wrap, 1) << "drawn again on pass 1002";
    EXPECT_EQ(door.idle_count, 1102 - 1001);
    EXPECT_TRUE(door.last_key_remote);
}

TEST_F(StatusLine, LongNameRunsUnderTheCentredText)
{
    door.user_first_name = std::string(30, 'F');
    door.user_last_name = std::string(30, 'L');
    door.node_number = 12;
    key_wait();
    std::string r = row(25);
    EXPECT_EQ(r.substr(0, 25), std::string(25, 'F'));
    EXPECT_EQ(r.substr(25, 29), "Corvantine Sysop Chat 1.0 N12");
}

TEST_F(StatusLine, OffMeansNothingAndScreenOffKeepsTheCursorHidden)
{
    door.status_line_on = false;
    key_wait();
    EXPECT_EQ(row(25), "\n");

    door.status_line_on = true;
    door.local_screen_off = true;
    key_wait();
    EXPECT_FALSE(console_cursor_is_visible());
}

} // namespace
