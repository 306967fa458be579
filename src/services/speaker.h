// What the page flow needs of the machine besides the screen: the speaker
// and the date and time of day, as the console serves them.
#pragma once

struct ConsoleDateTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
};

void console_sound(int hz);
void console_nosound();
// A tone of ms that stops by itself, without another call.
void console_sound_for(int hz, int ms);
// Whether a terminal is attached to the served console now (corvchat
// --attach, or a monitor): somebody away from this machine can answer.
bool console_clients_attached();
// A tone for the attached terminals alone; the speaker here stays quiet.
void console_client_tone(int hz, int ms);
ConsoleDateTime console_date_time();
