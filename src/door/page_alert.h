// The sysop's side of a page as door.ctl sets it: the hours a page rings
// (PAGEHOURS) and the program that tells the sysop of it (PAGECMD).
//
// The alert program gets the page's facts twice: in placeholders inside
// its arguments, replaced after the line was split into words (so a value
// never splits or joins arguments, whatever it holds), and in its
// environment. The caller's name, the reason and the BBS name are CP437 in
// the door and reach the program as UTF-8.
//
//   {node}   CORVCHAT_NODE    the node number
//   {user}   CORVCHAT_USER    the caller's name as the door keeps it
//   {reason} CORVCHAT_REASON  the reason the caller typed
//   {time}   CORVCHAT_TIME    the page's time, ISO 8601 local time with offset
//   {bbs}    CORVCHAT_BBS     BBSNAME
//   {weburl} CORVCHAT_WEBURL  a link to this node on the web gateway with a
//                             one-time code (host/web_link.h), empty with
//                             no gateway's web.url in the run folder
//
// A brace that starts none of these is kept as written (JSON in a curl
// argument stays as it is). The environment is the door's own without its
// CORVCHAT_ variables, with these six added. The program runs apart from
// the door (host/detached_run.h): the door never waits for it, and it is
// killed, with everything it started (its group, and any that left it),
// 10 s after its start. Its output lines go to the call log as "pagecmd:
// <line>"; a program that cannot be started, fails, or is killed leaves one
// line saying so.
//
// Operations
//   door_page_in_hours()       a page rings now (always without PAGEHOURS)
//   door_page_alert(reason)    PAGECMD started for this page, if set
//   page_alert_fill(word, v)   one argument with its placeholders replaced
#pragma once

#include <string>
#include <string_view>

#include "common/counted_string.h"

struct PageAlertValues {
    std::string node, user, reason, time, bbs, weburl;
};

bool door_page_in_hours();
void door_page_alert(const Text& reason);
std::string page_alert_fill(std::string_view word, const PageAlertValues& values);
