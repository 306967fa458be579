/*
 * Turns chat keys into transcript lines. Each key edits a row of cells that remember their typist;
 * Enter, the wrap column or the chat's end passes that row to one routine, which splits it by
 * typist, converts it to UTF-8 and empties it. The wrap column and current word are tracked beside
 * the row.
 */
#include "door/chat_transcript.h"

#include "common/control_bytes.h"
#include "host/cp437.h"

namespace {

// The chat breaks a row once the caller's column passes this one.
constexpr std::size_t last_column = 75;

} // namespace

std::vector<TranscriptLine> ChatTranscript::key(std::uint8_t ch, Typist who)
{
    if (ch == DEL) ch = BS;
    if (ch == ESC || ch == BEL || ch == LF) return {};
    std::vector<TranscriptLine> out;
    if (ch == BS) {
        if (!row_.empty()) row_.pop_back();
        if (!word_.empty()) word_.pop_back();
        return out;
    }
    if (ch == CR) {
        out = take_row();
        wrap_col_ = 0;
        word_.clear();
        return out;
    }
    row_.push_back({ch, who});
    if (ch == ' ') {
        wrap_col_ = row_.size() + 1;
        word_.clear();
    } else {
        word_.push_back({ch, who});
    }
    // The chat's column is one past the row's last character.
    if (row_.size() + 1 > last_column) {
        if (wrap_col_ != 0) {
            // With a space as the 70th cell, wrap_col_ is 71. The 75th cell takes the column to
            // 76, so five pops leave 70 cells to finish and those five begin the next row.
            for (std::size_t i = 0; i < word_.size() && row_.size() + 1 > wrap_col_; ++i) row_.pop_back();
            out = take_row();
            // The chat writes the whole word on the new row.
            row_ = word_;
            wrap_col_ = 0;
        } else {
            // Without a space to break at, all 75 cells go out and the next row starts empty.
            out = take_row();
        }
    }
    return out;
}

std::vector<TranscriptLine> ChatTranscript::finish()
{
    std::vector<TranscriptLine> out = take_row();
    wrap_col_ = 0;
    word_.clear();
    return out;
}

std::vector<TranscriptLine> ChatTranscript::take_row()
{
    std::vector<TranscriptLine> out;
    std::string text;
    bool typed = false; // the stretch holds more than spaces
    Typist typist = Typist::caller;
    auto close = [&] {
        while (!text.empty() && text.back() == ' ') text.pop_back();
        // A stretch of spaces alone gives no line, so Enter on a blank row records nothing.
        if (typed && !text.empty()) out.push_back({typist, text});
        text.clear();
        typed = false;
    };
    for (const Cell& c : row_) {
        if (c.ch != ' ') {
            if (typed && c.who != typist) close();
            if (!typed) typist = c.who;
            typed = true;
        }
        text += cp437_utf8(c.ch);
    }
    close();
    row_.clear();
    return out;
}

std::string transcript_event(const TranscriptLine& line)
{
    return (line.typist == Typist::caller ? "caller: " : "sysop: ") + line.text;
}
