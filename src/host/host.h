// The host layer: the only code that touches the operating system.
//
// Principles of operation
// - One process, one thread for the door (a serial port's carrier watch adds
//   one that only waits in the driver: host/carrier_watch.h). Every wait ends
//   in host_wait or host_delay, which block in ppoll() on the local keyboard,
//   the caller's line and the console socket with its attached clients
//   (host/console_server.h), bounded only by what the caller has due (and a
//   serial port's carrier, looked at once a second where its driver cannot
//   report a change): an idle door never wakes, and nothing ever spins.
// - Signals only set flags. SIGINT, SIGTERM and SIGHUP are blocked except
//   inside ppoll(); the console acts on them at its next key read or write.
//   SIGWINCH is blocked throughout: the terminal takes it through a
//   signalfd, so no wait may let one through to its default action.
//   SIGPIPE is ignored (a dead line shows as EPIPE and reads as lost carrier).
//   SIGXFSZ is ignored (a file-size limit shows as EFBIG, a fatal file error).
// - The exit chain: host_exit runs the installed exit procedures one after
//   the other (each may install the one to run next), exactly once, then the
//   host's own restore steps (terminal, line settings), then exits.
//
// Operations
//   host_init(argc, argv)      program start: signals, terminal, seams
//   host_arg_count/host_arg    the program's parameters (name not counted)
//   host_exit_proc/host_set_exit_proc   the exit-procedure chain
//   host_exit(code)            end the program through the chain
//   host_set_exit_hook(fn)     fuzzing: fn(code) first, so it can throw
//   host_add_restore(fn)       a host restore step (run after the chain)
//   host_take_signal           the oldest unhandled signal flag
//   host_wait(ms)              block until input, a signal, or ms pass
//   host_delay(ms)             sleep ms (virtual with CORVCHAT_FAST=1, or
//                              for the first n ms with CORVCHAT_FAST_MS=n)
//   host_set_fast_key_waits    bounded waits virtual too (CORVCHAT_FAST_KEYS=1)
//   host_wait_on_other(ms)     a real-time wait for another process that
//                              gives up once the door is ending
//   host_wait_apart_from_the_door  that wait a plain sleep, in a process
//                              forked off the door
//   host_now_ms                monotonic milliseconds (plus virtual time)
//   host_real_now_ms           monotonic milliseconds, never virtual
//   host_local_time            the date and time of day
//   host_sound/host_nosound    the speaker; each tone logged to the file
//                              CORVCHAT_TONE_LOG names, for tests
//   host_sound_for(hz, ms)     a tone that stops by itself
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/door_types.h"

// ---- start, parameters, exit chain ---------------------------------------

void host_init(int argc, char** argv);

// Replaces the parameter list (tests, and the entry after it took --check).
void host_set_args(const std::vector<std::string>& args);
int host_arg_count();
// Parameter i, 1-based; empty text when there is none.
std::string host_arg(int i);

ExitProc host_exit_proc();
void host_set_exit_proc(ExitProc proc);
void host_add_restore(void (*restore)());
[[noreturn]] void host_exit(int code);
// Fuzzing: host_exit calls hook(code) before anything else; a hook that
// throws keeps one input from ending the whole run. Null (the start value)
// or a hook that returns: the exit goes on as usual.
void host_set_exit_hook(void (*hook)(int code));
// True while host_exit is running the chain (so nothing ends twice).
bool host_exiting();
// The exit code host_exit is ending with (0 before it runs).
int host_exit_status();

// ---- messages for the sysop outside the console --------------------------

// Descriptors a and b are on one file: one device for character devices
// (two opens of a terminal), else one inode.
bool host_same_file(int a, int b);
// Writes text to stderr as it is (retrying EINTR and short writes).
void host_write_stderr(std::string_view text);
// stderr is a file of its own, not the one stdin or stdout is on.
bool host_stderr_apart_from_stdio();
// Started from a shell on its own terminal: stdin is the controlling
// terminal of a session the door does not lead (a BBS makes the door the
// leader of the session it opens for a call).
bool host_started_from_shell();
// One line to the system log (facility user, level error), tagged corvchat.
void host_log_error(std::string_view line);

// ---- signals ---------------------------------------------------------------

enum class HostSignal { none, interrupt, terminate, hangup };
// Returns and clears the first pending signal flag, interrupt first.
HostSignal host_take_signal();

// What the console and the line look at for every byte of a long output,
// read inline: the signal flags and the input epoch (below).
struct HostFlags {
    volatile std::sig_atomic_t untaken = 0; // host_take_signal would not say none
    volatile std::sig_atomic_t hangup = 0;
    // A plain count: signals are delivered only inside ppoll(), an opaque
    // call the compiler cannot move a reading across.
    std::uint32_t input_epoch = 0;
};
// Kept in host_core.cpp's own record and written only there (the signal
// handler, host_input_arrived); everyone else reads them through this view.
extern const HostFlags& host_flags;

// False only when host_take_signal would return none.
inline bool host_signal_pending() { return host_flags.untaken != 0; }
// True once SIGHUP arrived (kept: a hang-up is never "handled away").
inline bool host_hangup_seen() { return host_flags.hangup != 0; }
// A SIGTERM or SIGHUP has arrived (kept, taken or not): an end that no
// sleep should hold up. A Ctrl-Break (SIGINT) is not one; it waits for the
// next key read or console write.
bool host_end_signal_seen();

// ---- the input epoch -------------------------------------------------------

// A count that moves whenever input may have come: a line service that took
// bytes from the caller's line (or saw it hang up), a key put into the
// keyboard queue, a signal. Between two equal readings nothing can have
// arrived, so a busy door (showing a file) looks for keys only when the
// reading moved instead of before every character.
inline std::uint32_t host_input_epoch() { return host_flags.input_epoch; }
void host_input_arrived();

// ---- waits and time --------------------------------------------------------

// Blocks until the local keyboard or the caller's line has input (or can take
// pending output), a signal arrives, or ms milliseconds pass. ms < 0: no bound.
void host_wait(int ms);
// One look at the sysop's keyboard alone, without waiting: how a busy door
// finds the sysop's keys between characters. The caller's line is left to
// the line's own service.
void host_poll_keyboard();
// What is queued for the caller goes to the line now, as far as it takes it
// without blocking (the sysop's screen is drawn after it).
void host_flush_line();
// Sleeps ms milliseconds; returns early only for SIGTERM, a hang-up or
// trouble on the line, never for a Ctrl-Break, which a sleep is neither a
// key read nor a console write to act on. With fast waits
// (CORVCHAT_FAST=1, or host_set_fast_waits) the time passes virtually.
void host_delay(int ms);
void host_set_fast_waits(bool on);
// Test seam (CORVCHAT_FAST_MS=n): fast waits for the first n ms of virtual
// time, real ones after, so a test can act part way through a long wait.
void host_set_fast_wait_bound(std::int64_t ms);
// Test seam (CORVCHAT_FAST_KEYS=1): a bounded host_wait that finds nothing
// to do passes its bound in virtual time at once, so a key wait that no key
// ends runs through its inactivity limit in no time.
void host_set_fast_key_waits(bool on);
// Test seam beside it: such a wait passes at most ms of virtual time (an
// unbounded one exactly ms), for a test whose caller types only at the
// door's waits, at a chosen one. 0: the whole bound at once,
// and an unbounded wait blocks for real.
void host_set_fast_key_wait_step(std::int64_t ms);

// Test seam: called at the start of every wait and delay (a test acts at a
// chosen wait). Nothing of the program's own is called back from a wait.
void host_set_idle_hook(void (*hook)());
// The signal mask of a wait: the process's, with the door's stop signals
// (SIGINT, SIGTERM, SIGHUP) let through, as only waits may. Worked out
// once, not asked of the kernel every round: every later change of what is
// blocked goes through host_block_signals, which keeps it true.
sigset_t host_wait_signal_mask();
// Blocks these signals in the calling thread for good (outside the waits
// too), and in the waits' mask.
void host_block_signals(const sigset_t& signals);

// The caller's line, as the serial back end serves it. in_fd/out_fd < 0:
// none. wants_output tells the wait whether to watch out_fd for room;
// wants_input (when set) whether there is room to take input, so that a
// full buffer leaves the caller's bytes in the kernel instead of losing
// them; service is called after every wait with what poll() reported.
struct HostLineWatch {
    int in_fd = -1;
    int out_fd = -1;
    bool (*wants_output)() = nullptr;
    bool (*wants_input)() = nullptr;
    void (*service)(short in_events, short out_events) = nullptr;
    // A line whose carrier can change without a poll event (a serial port's
    // DCD): the carrier watch waits for its changes in the driver, or where
    // the driver cannot, every wait ends this often for a look. < 0: never.
    int look_every_ms = -1;
};
void host_set_line_watch(const HostLineWatch& watch);
void host_clear_line_watch();
// The line's owner found it gone for good (outside a wait too: a write that
// met EIO): waits for other processes stop waiting, sleeps end early.
void host_line_lost();
// The wait watches a line whose input side is fd.
bool host_line_watched(int fd);

// A wait for another process (a lock it holds): up to ms of real time,
// serving the keyboard, the caller's line and the console as every wait
// does, with the stop signals let through. False once the door is ending (a
// stop signal, or the line hung up), now or before: the caller stops
// waiting, and the door ends at its next console step.
bool host_wait_on_other(int ms);
// In a process forked off the door that has let go of its descriptors (the
// page alert's watcher): its waits on other processes only sleep. The
// door's line, keyboard and console are not its own to serve, and their
// numbers now name other files (stdin and stdout /dev/null, whose end of
// file would read as the caller's hang-up).
void host_wait_apart_from_the_door();

std::int64_t host_now_ms();
// The monotonic clock alone, for waits on other processes that the test
// seams' virtual time must not shorten.
std::int64_t host_real_now_ms();

struct HostTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, hundredths = 0;
    // Local time's distance from UTC at that moment (east positive).
    int utc_offset_minutes = 0;
};
HostTime host_local_time();
// Seconds since 1970 (UTC) of that same clock, the fixed one included.
std::int64_t host_wall_seconds();
// Test seam: a fixed clock (also CORVCHAT_CLOCK="YYYY-MM-DD HH:MM:SS").
void host_set_fixed_time(const HostTime* time);

// ---- speaker ---------------------------------------------------------------

void host_sound(int hz);
void host_nosound();
// A tone that ends by itself after ms (the virtual console's own timer, or
// a bell): nobody has to wake up to stop it.
void host_sound_for(int hz, int ms);
