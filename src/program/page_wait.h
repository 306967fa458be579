// The page beyond its nine cycles (PAGESECONDS): time for a sysop away from
// this machine to answer, tones only where somebody hears them, and a caller
// free to stop waiting.
#pragma once

// The tone of cycle (0-based), 500 ms that end by themselves: on the speaker
// here in the first nine cycles, and in every cycle while nobody can answer
// from afar; otherwise in the attached terminals alone.
void page_tone(int cycle);

// After cycle (0-based): true when the caller chose to stop waiting. After
// the ninth cycle of a longer page the caller is told that a key ends it.
bool page_caller_stops(int cycle);
