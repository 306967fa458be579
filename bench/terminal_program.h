// A corvchat run on a pty of its own, 80x25, as a sysop runs --attach or
// --monitor in a terminal: started pinned to a core, its drawing read and
// counted, the moment of every BEL kept.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "line_bench.h"

namespace bench {

struct TerminalProgram {
    pid_t pid = -1;
    int master = -1;
    std::size_t drawn = 0;
    std::vector<double> bells; // when a BEL came, ms

    TerminalProgram() = default;
    TerminalProgram(const TerminalProgram&) = delete;
    TerminalProgram& operator=(const TerminalProgram&) = delete;
    ~TerminalProgram()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }

    // args: what follows the program's name, e.g. {"--monitor", "--dir", d}.
    bool start(const std::vector<std::string>& args, int core)
    {
        winsize ws {};
        ws.ws_row = 25;
        ws.ws_col = 80;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, &ws) < 0) return false;
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        const std::string binary = CORV_BINARY;
        std::vector<char*> argv {const_cast<char*>(binary.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            pin_to(core);
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
            for (int fd = 3; fd < 1024; ++fd) close(fd);
            setenv("TERM", "xterm-256color", 1);
            setenv("LANG", "C.UTF-8", 1);
            execv(binary.c_str(), argv.data());
            _exit(127);
        }
        close(slave);
        return pid > 0;
    }

    void take()
    {
        char buf[65536];
        for (;;) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return;
            const double t = now_ms();
            drawn += static_cast<std::size_t>(n);
            for (ssize_t i = 0; i < n; ++i)
                if (buf[i] == '\a') bells.push_back(t);
        }
    }

    // Reads until it has drawn at least least bytes and then been quiet for
    // quiet_ms, for at most ms.
    bool settle(std::size_t least, int quiet_ms, double ms)
    {
        const double end = now_ms() + ms;
        while (now_ms() < end) {
            pollfd p {master, POLLIN, 0};
            poll(&p, 1, quiet_ms);
            const std::size_t before = drawn;
            take();
            if (drawn >= least && drawn == before) return true;
        }
        return false;
    }

    double cpu_ms() const { return process_cpu_ms(pid); }
    long voluntary_switches() const { return process_voluntary_switches(pid); }
};

} // namespace bench
