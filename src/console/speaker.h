// What the page flow needs of the machine besides the screen: the speaker
// and the date and time of day, as the console serves them.
#pragma once

struct ConsoleDateTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
};

void console_sound(int hz);
void console_nosound();
ConsoleDateTime console_date_time();
