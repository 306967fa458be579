// The caller's end of a real line for tests of the door core: a socketpair
// under the FOSSIL back end, as a BBS hands one over with /H<n>, so a test
// takes the very path a caller's bytes take.
#pragma once

#include <string>
#include <string_view>

class TestLine {
public:
    TestLine() = default;
    TestLine(const TestLine&) = delete;
    TestLine& operator=(const TestLine&) = delete;
    ~TestLine() { close(); }

    // A fresh socketpair, the selection layer opened on it (FOSSIL, COM1).
    void open();
    // The door's line closed and configured away, both ends closed.
    void close();

    // Everything the door has handed to the line so far, read off the
    // caller's end; what the door still queues is handed over first.
    std::string& sent();
    // The caller types: the bytes are on the line, and the door's line has
    // taken them in (as its next wait or service would); typed at a wait,
    // they are left for that wait's poll to find.
    void type(std::string_view bytes);
    // What the caller typed that the door has not read yet, taken off the
    // door's line (the test's last look).
    std::string unread();
    // The caller hangs up; the door's line has seen it.
    void hang_up();

    // Called at each of the door's waits (the caller's end is read first),
    // with how many waits came before and this one: a test acts at a
    // chosen wait. Key waits then pass in virtual time, in steps of
    // 100 ms, since a real one would sleep until the caller types.
    void act_at_waits(void (*act)(int wait));
    int waits = 0;

    // The line the door is on now (for a test's plain functions).
    static TestLine* current();

    // Reads what the door sent since the last look.
    void collect();
    // At each of the door's waits: collect, count, act.
    void waited();

private:
    void (*at_wait)(int wait) = nullptr;
    bool in_wait = false;
    int caller = -1;
    int door_end = -1;
    std::string got;
};
