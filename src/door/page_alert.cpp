#include "door/page_alert.h"

#include <vector>

#include "config/page_keys.h"
#include "door/call_log.h"
#include "door/door.h"
#include "host/cp437.h"
#include "host/detached_run.h"
#include "host/files.h"
#include "host/host.h"
#include "host/run_folder.h"
#include "host/sha256.h"
#include "host/web_link.h"

namespace {

// Long enough for a mail or a web request, short enough that a hung
// notifier does not linger.
constexpr int alert_limit_ms = 10000;

// What the page's alert remembers, owned here.
struct PageAlert {
    // The program's name for the call log's lines about it; set before the
    // watcher is forked, which keeps its own copy.
    std::string program;
    // This page's one-time code, which the program's output lines must not
    // carry into the call log (it may echo the link it was given).
    std::string code;
    // The call log is told once a call why {weburl} is empty, not at every page.
    bool weburl_why_told = false;
};
PageAlert alert;

void alert_note(HostRunNote kind, std::string_view text)
{
    switch (kind) {
    case HostRunNote::output: door_call_log("pagecmd: " + web_code_redacted(text, alert.code)); break;
    case HostRunNote::not_started: door_call_log("pagecmd not started: " + alert.program + ": " + std::string(text)); break;
    case HostRunNote::failed: door_call_log("pagecmd failed: " + alert.program + ": " + std::string(text)); break;
    case HostRunNote::killed:
        door_call_log("pagecmd killed: " + alert.program + " still running after " +
                      std::to_string(alert_limit_ms / 1000) + " s, with all it started");
        break;
    }
}

// The value is a pointer to member, so the constant table can be applied to whichever
// PageAlertValues is passed in. A new row serves arguments and environment at once.
struct Placeholder {
    std::string_view name;
    std::string PageAlertValues::*value;
    const char* variable;
};

constexpr Placeholder placeholders[] = {
    {"{node}", &PageAlertValues::node, "CORVCHAT_NODE"},
    {"{user}", &PageAlertValues::user, "CORVCHAT_USER"},
    {"{reason}", &PageAlertValues::reason, "CORVCHAT_REASON"},
    {"{time}", &PageAlertValues::time, "CORVCHAT_TIME"},
    {"{bbs}", &PageAlertValues::bbs, "CORVCHAT_BBS"},
    {"{weburl}", &PageAlertValues::weburl, "CORVCHAT_WEBURL"},
};

std::vector<std::string> alert_environment(const PageAlertValues& values)
{
    std::vector<std::string> env;
    // Inherited CORVCHAT_ entries are dropped before the five are added, so the program finds no
    // second, stale value under one of these names.
    for (std::string& e : host_environment())
        if (e.rfind("CORVCHAT_", 0) != 0) env.push_back(std::move(e));
    for (const Placeholder& p : placeholders) env.push_back(std::string(p.variable) + "=" + values.*p.value);
    return env;
}

// A link to this node on the web gateway with a new one-time code, or empty
// (the call log says why, once) when there is no gateway to link to.
std::string page_web_link(std::string& code)
{
    code.clear();
    const std::string dir = host_run_folder(door.console_dir.view());
    std::string url, why;
    WebCode record;
    record.node = door_console_node();
    record.start = host_wall_seconds();
    record.expiry = record.start + web_code_life_seconds;
    if (!host_web_url_read(dir, url, why)) {
        why = "{weburl} is empty: " + why;
    } else if (!host_web_code_random(code)) {
        why = "{weburl} is empty: no randomness for its code";
    } else {
        record.hash = host_sha256_hex(code, why);
        if (!record.hash.empty() && host_web_code_write(dir, door.console_group.str(), record, why))
            return web_code_link(url, record.node, code);
        why = "{weburl} is empty: " + (why.empty() ? std::string("no hash for its code") : why);
    }
    code.clear();
    if (!alert.weburl_why_told) door_call_log(why);
    alert.weburl_why_told = true;
    return "";
}

} // namespace

// With node "3", the word "{node}:{x}" becomes "3:{x}": the match at 0 skips six characters, and
// the second brace matches no row and is copied.
std::string page_alert_fill(std::string_view word, const PageAlertValues& values)
{
    std::string out;
    std::size_t i = 0;
    while (i < word.size()) {
        const Placeholder* match = nullptr;
        if (word[i] == '{')
            for (const Placeholder& p : placeholders)
                if (word.substr(i, p.name.size()) == p.name) match = &p;
        if (match) {
            // One pass: a value holding "{reason}" is not looked into again.
            out += values.*match->value;
            i += match->name.size();
        } else {
            out += word[i++];
        }
    }
    return out;
}

bool door_page_in_hours()
{
    if (door.page_hours.empty()) return true;
    // Checked when door.ctl was read: a bad value never gets here from it.
    const PageHours hours = parse_page_hours(door.page_hours.view());
    // Hours that do not parse count as no limit, so the page rings rather than being lost.
    if (!hours.error.empty()) return true;
    const HostTime now = host_local_time();
    return page_hours_hold(hours.ranges, now.hour, now.minute);
}

void door_page_alert(const Text& reason)
{
    if (door.page_command.empty()) return;
    const PageCommandWords split = split_page_command(door.page_command.view());
    if (!split.error.empty()) {
        door_call_log("pagecmd not started: " + split.error);
        return;
    }
    PageAlertValues values;
    values.node = std::to_string(door.node_number);
    values.user = cp437_text_to_utf8(door_caller_name());
    values.reason = cp437_text_to_utf8(reason.view());
    values.time = iso_local_time(host_local_time());
    values.bbs = cp437_text_to_utf8(door.bbs_name.view());
    // A code only for a command that can hand it on: each one made is a
    // login to this node for ten minutes.
    bool wants_link = false;
    for (const std::string& word : split.words) wants_link = wants_link || word.find("{weburl}") != std::string::npos;
    if (wants_link) values.weburl = page_web_link(alert.code);

    HostDetachedRun run;
    for (const std::string& word : split.words) run.argv.push_back(page_alert_fill(word, values));
    run.env = alert_environment(values);
    run.limit_ms = alert_limit_ms;
    run.note = alert_note;
    alert.program = run.argv.front();
    if (const int err = host_run_detached(run); err != 0)
        door_call_log("pagecmd not started: " + alert.program + ": " + host_error_text(err));
}
