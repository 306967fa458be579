// The screen dump a test build writes at the end goes only to a plain file:
// a symbolic link in its place (which anyone who can set a door's
// environment could point at a file the door may write) is not followed.
#include "rig/rig.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(ScreenDumpFile, ALinkInItsPlaceIsNotFollowed)
{
    RIG_REQUIRE_PTY();
    rig::TempDir dir;
    dir.write("page.log", "a caller's line the door may write\n");
    ASSERT_EQ(symlink(dir.path("page.log").c_str(), dir.path("screen.txt").c_str()), 0);

    // No door.ctl: a start-up error, whose screen the dump would hold.
    rig::DoorOptions o = rig::door_in(dir);
    o.env = {{"CORVCHAT_FAST", "1"}, {"CORVCHAT_SCREEN_DUMP", dir.path("screen.txt")}};
    rig::DoorProcess door(o);
    ASSERT_TRUE(door.started()) << door.start_error();
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
    EXPECT_EQ(door.exit_code(), 1);

    EXPECT_EQ(dir.read("page.log"), "a caller's line the door may write\n");
    struct stat st {};
    ASSERT_EQ(lstat(dir.path("screen.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

} // namespace
