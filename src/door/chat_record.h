// The live chat as the sysop's records keep it: its end in the call log
// (length, who ended it) and, with CHATLOG set, its transcript (see
// door/chat_transcript.h), a locked append per line. A transcript write
// that fails never disturbs the chat: one warning, for the first failure.
#pragma once

#include <cstdint>
#include <string_view>

// The page was answered: the chat's time starts.
void door_chat_begin();
// Every key of the chat, as the chat takes it (remote: the caller's). ESC
// ends the chat, by the one who typed it.
void door_chat_key(std::uint8_t ch, bool remote);
// The program ends during the chat: the row being typed is written, then
// the chat's end, cut by what ended the program.
void door_chat_cut(std::string_view by);
