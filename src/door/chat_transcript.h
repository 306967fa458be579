// The chat as text, for the transcript: the keys of both typists in, the
// rows the chat finished out. Pure: no time, no files.
//
// A row ends where the chat ends it on the screen: at Enter, or where the
// word wrap at column 76 breaks it (an unfinished word carried to the next
// row goes with it). Backspaces are applied as the screen applies them. A
// row typed by both in turns gives one line per stretch of one typist; a
// space never starts a stretch of its own, so "hi there" typed by one
// with the other's space between stays one line. Text is UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class Typist : std::uint8_t { caller, sysop };

struct TranscriptLine {
    Typist typist;
    std::string text;
};

class ChatTranscript {
public:
    // One chat key (DEL counts as BS; ESC, BEL and LF leave the row as it
    // is); the lines of the rows it finished.
    std::vector<TranscriptLine> key(std::uint8_t ch, Typist who);
    // The row still being typed, as the chat ends.
    std::vector<TranscriptLine> finish();

private:
    struct Cell {
        std::uint8_t ch;
        Typist who;
    };
    std::vector<Cell> row_;
    // Mirrors the chat's own wrap state: the column after the row's last
    // space (0: none since the row began) and the word typed since it.
    std::size_t wrap_col_ = 0;
    std::vector<Cell> word_;

    std::vector<TranscriptLine> take_row();
};

// The text of the transcript's line, as written to door.chat_log after the
// time and node ("caller: ..." or "sysop: ...").
std::string transcript_event(const TranscriptLine& line);
