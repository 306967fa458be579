// The speaker: the sysop's terminal bell, the real tone on a Linux virtual
// console that allows it, and a file of tones for tests (CORVCHAT_TONE_LOG),
// since the tests that count them watch the whole program from outside.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/kd.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "host/console_server.h"
#include "host/host.h"
#include "host/terminal.h"
#include "host/test_switch.h"

namespace {

// The speaker's state, owned here.
struct Speaker {
    int sounding_hz = 0;
    std::int64_t sound_started = 0;
    int console_fd = -2; // -2: not yet probed; -1: no virtual console
};
Speaker speaker;

int virtual_console()
{
    if (speaker.console_fd == -2) {
        speaker.console_fd = -1;
        int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            // Only a virtual console answers KIOCSOUND; a pty refuses it.
            if (ioctl(fd, KIOCSOUND, 0) == 0)
                speaker.console_fd = fd;
            else
                close(fd);
        }
    }
    return speaker.console_fd;
}

void log_tone(int hz, std::int64_t ms)
{
    if (!host_test_switch(TestSwitch::tone_log)) return;
    const std::string line = std::to_string(hz) + " " + std::to_string(ms) + "\n";
    host_test_file_write(TestSwitch::tone_log, line, true);
}

} // namespace

void host_sound(int hz)
{
    if (speaker.sounding_hz) host_nosound();
    if (hz <= 0) return;
    speaker.sounding_hz = hz;
    speaker.sound_started = host_now_ms();
    // Attached consoles ring as the tone starts; how long it lasts is not
    // known yet.
    host_console_bell(static_cast<std::uint16_t>(hz), 0);
    int fd = virtual_console();
    if (fd >= 0)
        ioctl(fd, KIOCSOUND, 1193180 / hz);
    else
        host_term_bell();
}

void host_nosound()
{
    if (!speaker.sounding_hz) return;
    int fd = virtual_console();
    if (fd >= 0) ioctl(fd, KIOCSOUND, 0);
    log_tone(speaker.sounding_hz, host_now_ms() - speaker.sound_started);
    speaker.sounding_hz = 0;
}

void host_sound_for(int hz, int ms)
{
    if (speaker.sounding_hz) host_nosound();
    if (hz <= 0 || ms <= 0) return;
    host_console_bell(static_cast<std::uint16_t>(hz), static_cast<std::uint16_t>(ms));
    int fd = virtual_console();
    // The low 16 bits: the period in clock ticks; the high ones: how long.
    const unsigned long tone = (static_cast<unsigned long>(ms) << 16) | static_cast<unsigned long>(1193180 / hz);
    if (fd < 0 || ioctl(fd, KDMKTONE, tone) != 0) host_term_bell();
    log_tone(hz, ms);
}
