// Headless Chromium for the benchmarks: the whole-program test's DevTools
// driver (tests/e2e/web_browser_driver.js) run by Node on two pipes, one
// command a line and one answer a line. The page reports its own times
// (performance.timeOrigin + now: ms since 1970) and the bench compares them
// with wall_ms(), the same clock in this process.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "bench_util.h"

namespace bench {

inline double wall_ms() { return clock_ms(CLOCK_REALTIME); }

inline const char* chromium_path()
{
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (access(p, X_OK) == 0) return p;
    return nullptr;
}

inline const char* node_path()
{
    for (const char* p : {"/usr/bin/node", "/usr/bin/nodejs", "/usr/local/bin/node"})
        if (access(p, X_OK) == 0) return p;
    return nullptr;
}

struct ChromiumDriver {
    pid_t pid = -1;
    int to = -1, from = -1;
    std::string got; // what the driver said and was not yet taken as an answer

    ChromiumDriver() = default;
    ChromiumDriver(const ChromiumDriver&) = delete;
    ChromiumDriver& operator=(const ChromiumDriver&) = delete;
    ~ChromiumDriver() { stop(); }

    // Starts the browser with its profile in profile_dir; false unless it
    // said it is ready within 20 s.
    bool start(const std::string& profile_dir)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) < 0 || pipe2(out, O_CLOEXEC) < 0) return false;
        const std::string script = std::string(CORV_SOURCE_DIR) + "/tests/e2e/web_browser_driver.js";
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            execl(node_path(), node_path(), script.c_str(), chromium_path(), profile_dir.c_str(), nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to = in[1];
        from = out[0];
        return pid > 0 && answer(20000) == "ready";
    }

    void send(const std::string& command)
    {
        const std::string line = command + "\n";
        for (std::size_t done = 0; done < line.size();) {
            const ssize_t n = write(to, line.data() + done, line.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    // The next line it says, within ms ("" when none came).
    std::string answer(double ms)
    {
        const double end = now_ms() + ms;
        for (;;) {
            const std::size_t nl = got.find('\n');
            if (nl != std::string::npos) {
                std::string line = got.substr(0, nl);
                got.erase(0, nl + 1);
                return line;
            }
            const double left = end - now_ms();
            pollfd p {from, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left) + 1) <= 0) return "";
            char buf[4096];
            const ssize_t n = read(from, buf, sizeof buf);
            if (n <= 0) return "";
            got.append(buf, static_cast<std::size_t>(n));
        }
    }

    std::string ask(const std::string& command, double ms = 10000)
    {
        send(command);
        return answer(ms);
    }

    // Waits in the page until expr holds, up to ms.
    bool until(const std::string& expr, int ms)
    {
        return ask("wait " + std::to_string(ms) + " " + expr, ms + 5000) == "ok";
    }

    void stop()
    {
        if (pid <= 0) return;
        send("quit");
        close(to);
        // The driver ends its browser on a quit or when its stdin closes.
        for (const double end = now_ms() + 5000; now_ms() < end; usleep(10000))
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                break;
            }
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        close(from);
    }
};

} // namespace bench
