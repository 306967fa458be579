// Program start, parameters, the exit chain and the signal flags.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <sys/stat.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include "host/host.h"
#include "host/test_switch.h"
#include "host/trace.h"

namespace {

// The process's own record, owned here: its parameters, the exit chain and
// the signal flags only this file reads.
struct HostCore {
    std::vector<std::string> program_args;
    ExitProc current_exit_proc = nullptr;
    std::vector<void (*)()> restore_steps;
    bool exit_running = false;
    int exit_status = 0;
    void (*exit_hook)(int) = nullptr;

    HostFlags flags;
    volatile std::sig_atomic_t got_interrupt = 0;
    volatile std::sig_atomic_t got_terminate = 0;
    volatile std::sig_atomic_t terminate_seen = 0; // never cleared, as a hang-up is not
    bool hangup_taken = false;
    // What ppoll is given: the signals blocked outside the waits, less the
    // stop signals. Known once host_init blocked them (or, in a process
    // that never ran it, at its first wait).
    sigset_t wait_mask {};
    bool wait_mask_known = false;
};
HostCore core;

void on_signal(int sig)
{
    switch (sig) {
    case SIGINT: core.got_interrupt = 1; break;
    case SIGTERM:
        core.got_terminate = 1;
        core.terminate_seen = 1;
        break;
    case SIGHUP: core.flags.hangup = 1; break;
    default: return;
    }
    core.flags.untaken = 1;
    host_input_arrived();
}

void install_signals()
{
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // A file-size limit (ulimit -f) then fails the write with EFBIG, which
    // the door reports, instead of killing it with page.log half written.
    signal(SIGXFSZ, SIG_IGN);

    // The stop signals are blocked everywhere but inside ppoll() of the
    // host wait; SIGWINCH everywhere, the waits too, since only the
    // terminal's signalfd takes it (a wait that let one through would lose
    // a resize to its default action).
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    sigaddset(&block, SIGWINCH);
    host_block_signals(block);
}

void keep_wait_mask(const sigset_t& blocked)
{
    core.wait_mask = blocked;
    sigdelset(&core.wait_mask, SIGINT);
    sigdelset(&core.wait_mask, SIGTERM);
    sigdelset(&core.wait_mask, SIGHUP);
    core.wait_mask_known = true;
}

} // namespace

void host_block_signals(const sigset_t& signals)
{
    sigset_t was;
    if (pthread_sigmask(SIG_BLOCK, &signals, &was) != 0) return;
    sigset_t now;
    sigorset(&now, &was, &signals);
    keep_wait_mask(now);
}

sigset_t host_wait_signal_mask()
{
    if (!core.wait_mask_known) {
        sigset_t now;
        pthread_sigmask(SIG_SETMASK, nullptr, &now);
        keep_wait_mask(now);
    }
    return core.wait_mask;
}

const HostFlags& host_flags = core.flags;

void host_input_arrived() { ++core.flags.input_epoch; }

void host_init(int argc, char** argv)
{
    core.program_args.clear();
    for (int i = 1; i < argc; ++i) core.program_args.emplace_back(argv[i]);
    install_signals();
    const char* fast = host_test_switch(TestSwitch::fast);
    if (fast && *fast == '1') host_set_fast_waits(true);
    const char* fast_ms = host_test_switch(TestSwitch::fast_ms);
    if (fast_ms && *fast_ms) {
        host_set_fast_waits(true);
        host_set_fast_wait_bound(std::strtoll(fast_ms, nullptr, 10));
    }
    const char* fast_keys = host_test_switch(TestSwitch::fast_keys);
    if (fast_keys && *fast_keys == '1') host_set_fast_key_waits(true);
}

void host_set_args(const std::vector<std::string>& args) { core.program_args = args; }

int host_arg_count() { return static_cast<int>(core.program_args.size()); }

std::string host_arg(int i)
{
    if (i < 1 || i > host_arg_count()) return {};
    return core.program_args[static_cast<std::size_t>(i - 1)];
}

ExitProc host_exit_proc() { return core.current_exit_proc; }

void host_set_exit_proc(ExitProc proc) { core.current_exit_proc = proc; }

void host_add_restore(void (*restore)()) { core.restore_steps.push_back(restore); }

bool host_exiting() { return core.exit_running; }

int host_exit_status() { return core.exit_status; }

void host_set_exit_hook(void (*hook)(int)) { core.exit_hook = hook; }

void host_exit(int code)
{
    if (core.exit_hook) core.exit_hook(code);
    if (!core.exit_running) {
        core.exit_running = true;
        core.exit_status = code;
        // Each procedure may install the next one to run, as door_exit does.
        while (ExitProc proc = core.current_exit_proc) {
            core.current_exit_proc = nullptr;
            proc();
        }
        for (auto it = core.restore_steps.rbegin(); it != core.restore_steps.rend(); ++it) (*it)();
        core.restore_steps.clear();
        host_trace("exit", "exit code " + std::to_string(code));
    }
    std::fflush(nullptr);
    std::_Exit(code);
}

namespace {

// Signals are delivered only inside ppoll(), so this never races a handler.
HostSignal take_first()
{
    if (core.got_interrupt) {
        core.got_interrupt = 0;
        return HostSignal::interrupt;
    }
    if (core.flags.hangup && !core.hangup_taken) {
        core.hangup_taken = true;
        return HostSignal::hangup;
    }
    if (core.got_terminate) {
        core.got_terminate = 0;
        return HostSignal::terminate;
    }
    return HostSignal::none;
}

} // namespace

bool host_end_signal_seen() { return core.terminate_seen || core.flags.hangup; }

HostSignal host_take_signal()
{
    HostSignal sig = take_first();
    core.flags.untaken =
        core.got_interrupt || core.got_terminate || (core.flags.hangup && !core.hangup_taken) ? 1 : 0;
    return sig;
}

bool host_same_file(int a, int b)
{
    struct stat sa {}, sb {};
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
    // One terminal can be reached through different device nodes, so character devices are
    // compared by device number, not by inode.
    if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void host_write_stderr(std::string_view text)
{
    // A write may take only part of the text; the rest is tried again, and any error but EINTR
    // drops it.
    while (!text.empty()) {
        ssize_t n = write(STDERR_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool host_stderr_apart_from_stdio()
{
    struct stat st {};
    if (fstat(STDERR_FILENO, &st) != 0) return false;
    return !host_same_file(STDERR_FILENO, STDIN_FILENO) && !host_same_file(STDERR_FILENO, STDOUT_FILENO);
}

// True when the process does not lead its own session and standard input is its controlling
// terminal; tcgetsid() gives -1 otherwise.
bool host_started_from_shell() { return getsid(0) != getpid() && tcgetsid(STDIN_FILENO) >= 0; }

void host_log_error(std::string_view line)
{
    openlog("corvchat", LOG_PID, LOG_USER);
    // The view need not end in a zero byte, so its length goes along as the precision.
    syslog(LOG_ERR, "%.*s", static_cast<int>(line.size()), line.data());
    closelog();
}
