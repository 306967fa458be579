// What the page flow needs of the machine besides the screen: the speaker,
// a sleep, and the date and time of day, as the console serves them.
#pragma once

struct ConsoleDateTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
};

void console_sound(int hz);
void console_nosound();
// Sleeps ms milliseconds; the caller's output keeps moving meanwhile.
void console_delay(int ms);
ConsoleDateTime console_date_time();
