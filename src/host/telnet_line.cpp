// The telnet filter of the caller's connection.
#include "host/telnet_line.h"

#include <dlfcn.h>
#include <libtelnet.h>

#include <string>

#include "common/control_bytes.h"
#include "host/trace.h"

namespace {

constexpr telnet_telopt_t options[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

// Subnegotiations are taken out before libtelnet sees them: the door asks
// for no option that has one, and libtelnet would act on some by itself (an
// unasked-for COMPRESS2 would switch on inflating the caller's input, so
// that a few bytes become megabytes of keys). Dropped bytes are never kept,
// so a subnegotiation without an end costs nothing.
enum class Sub { data, iac, option, sb_option, sb, sb_iac };

// Everything the filter knows of one connection: libtelnet hands it back to
// the event handler as its user data.
struct TelnetContext {
    telnet_t* session = nullptr;
    Sub sub_state = Sub::data;
    std::string passed; // what the subnegotiation filter let through, per call
    std::string* data_sink = nullptr;
    std::string* peer_sink = nullptr;
    bool caller_binary = false;
    bool after_cr = false; // the last data byte was a CR outside binary mode
    unsigned char verb = 0; // the negotiation whose option byte comes next
};
TelnetContext line;

// libtelnet, and the zlib it pulls in, loaded at the first telnet line: the
// many doors whose line is no telnet one never map either. It stays loaded
// for the rest of the call; a library that is not there is not looked for
// again.
struct Library {
    bool looked = false;
    decltype(&telnet_init) init = nullptr;
    decltype(&telnet_free) free = nullptr;
    decltype(&telnet_negotiate) negotiate = nullptr;
    decltype(&telnet_recv) recv = nullptr;
    decltype(&telnet_send) send = nullptr;
};
Library library;

template <typename Function> bool find(void* handle, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

bool load_library()
{
    if (library.looked) return library.init != nullptr;
    library.looked = true;
    void* handle = dlopen("libtelnet.so.2", RTLD_NOW | RTLD_LOCAL);
    if (handle && find(handle, "telnet_init", library.init) && find(handle, "telnet_free", library.free) &&
        find(handle, "telnet_negotiate", library.negotiate) && find(handle, "telnet_recv", library.recv) &&
        find(handle, "telnet_send", library.send))
        return true;
    const char* error = dlerror();
    host_trace("telnet", std::string("libtelnet cannot be loaded") + (error ? std::string(": ") + error : "") +
                             ": the line's bytes pass as they are");
    library = Library {};
    library.looked = true;
    if (handle) dlclose(handle);
    return false;
}

void take_data(TelnetContext& t, const char* bytes, std::size_t count)
{
    if (!t.data_sink) return;
    for (std::size_t i = 0; i < count; ++i) {
        char c = bytes[i];
        if (t.after_cr) {
            t.after_cr = false;
            if (c == '\0' || c == '\n') continue;
        }
        t.data_sink->push_back(c);
        if (c == '\r' && !t.caller_binary) t.after_cr = true;
    }
}

std::string option_name(int option)
{
    switch (option) {
    case TELNET_TELOPT_BINARY: return "BINARY";
    case TELNET_TELOPT_ECHO: return "ECHO";
    case TELNET_TELOPT_SGA: return "SGA";
    case TELNET_TELOPT_TTYPE: return "TTYPE";
    case TELNET_TELOPT_NAWS: return "NAWS";
    case TELNET_TELOPT_TSPEED: return "TSPEED";
    case TELNET_TELOPT_LFLOW: return "LFLOW";
    case TELNET_TELOPT_LINEMODE: return "LINEMODE";
    case TELNET_TELOPT_ENVIRON: return "ENVIRON";
    case TELNET_TELOPT_NEW_ENVIRON: return "NEW-ENVIRON";
    case TELNET_TELOPT_COMPRESS2: return "COMPRESS2";
    default: return "option " + std::to_string(option);
    }
}

// libtelnet's own complaints about what the caller sent.
void trace_trouble(const telnet_event_t* ev)
{
    if (ev->type == TELNET_EV_WARNING || ev->type == TELNET_EV_ERROR)
        host_trace("telnet", std::string("libtelnet: ") + ev->error.msg);
}

const char* verb_name(unsigned char command)
{
    switch (command) {
    case 0xFB: return "WILL ";
    case 0xFC: return "WONT ";
    case 0xFD: return "DO ";
    default: return "DONT ";
    }
}

void on_event(telnet_t*, telnet_event_t* ev, void* user)
{
    TelnetContext& t = *static_cast<TelnetContext*>(user);
    if (host_trace_on()) trace_trouble(ev);
    switch (ev->type) {
    case TELNET_EV_DATA: take_data(t, ev->data.buffer, ev->data.size); break;
    case TELNET_EV_SEND:
        if (t.peer_sink) t.peer_sink->append(ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_WILL:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) t.caller_binary = true;
        break;
    case TELNET_EV_WONT:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) t.caller_binary = false;
        break;
    default: break; // protocol errors and other commands are dropped
    }
}

bool takes_option(unsigned char command) { return command >= 0xFB && command <= 0xFE; } // WILL WONT DO DONT

// One byte after an IAC outside a subnegotiation.
void after_iac(TelnetContext& t, unsigned char c)
{
    if (c == SB) {
        t.sub_state = Sub::sb_option;
        return;
    }
    t.passed.push_back(static_cast<char>(IAC));
    t.passed.push_back(static_cast<char>(c));
    t.verb = c;
    t.sub_state = takes_option(c) ? Sub::option : Sub::data;
}

void drop_subnegotiations(TelnetContext& t, const std::uint8_t* bytes, std::size_t count)
{
    t.passed.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char c = bytes[i];
        switch (t.sub_state) {
        case Sub::data:
            if (c == IAC)
                t.sub_state = Sub::iac;
            else
                t.passed.push_back(static_cast<char>(c));
            break;
        case Sub::iac: after_iac(t, c); break;
        case Sub::option: // the option byte of a negotiation, whatever its value
            if (host_trace_on()) host_trace("telnet", std::string("caller ") + verb_name(t.verb) + option_name(c));
            t.passed.push_back(static_cast<char>(c));
            t.sub_state = Sub::data;
            break;
        case Sub::sb_option:
            if (host_trace_on()) host_trace("telnet", "caller's subnegotiation of " + option_name(c) + " dropped");
            t.sub_state = Sub::sb;
            break;
        case Sub::sb:
            if (c == IAC) t.sub_state = Sub::sb_iac;
            break;
        case Sub::sb_iac:
            if (c == SE)
                t.sub_state = Sub::data;
            else if (c == IAC)
                t.sub_state = Sub::sb; // an escaped 0xFF inside
            else
                after_iac(t, c); // a command cuts an unended subnegotiation short
            break;
        }
    }
}

// Where the events of one call of libtelnet go, for that call only.
struct Sinks {
    TelnetContext& t;
    Sinks(TelnetContext& context, std::string* data, std::string* peer) : t(context)
    {
        t.data_sink = data;
        t.peer_sink = peer;
    }
    ~Sinks()
    {
        t.data_sink = nullptr;
        t.peer_sink = nullptr;
    }
};

} // namespace

void telnet_line_start(std::string& to_peer)
{
    telnet_line_stop();
    if (!load_library()) return;
    line.session = library.init(options, on_event, 0, &line);
    if (!line.session) return;
    Sinks sinks(line, nullptr, &to_peer);
    host_trace("telnet", "door offers WILL BINARY, DO BINARY, WILL SGA, DO SGA, WILL ECHO");
    library.negotiate(line.session, TELNET_WILL, TELNET_TELOPT_BINARY);
    library.negotiate(line.session, TELNET_DO, TELNET_TELOPT_BINARY);
    library.negotiate(line.session, TELNET_WILL, TELNET_TELOPT_SGA);
    library.negotiate(line.session, TELNET_DO, TELNET_TELOPT_SGA);
    library.negotiate(line.session, TELNET_WILL, TELNET_TELOPT_ECHO);
}

void telnet_line_stop()
{
    if (line.session) library.free(line.session);
    line = TelnetContext {};
}

bool telnet_line_active() { return line.session != nullptr; }

bool telnet_line_caller_binary() { return line.caller_binary; }

void telnet_line_receive(const std::uint8_t* bytes, std::size_t count, std::string& data,
                         std::string& to_peer)
{
    if (!line.session) {
        data.append(reinterpret_cast<const char*>(bytes), count);
        return;
    }
    drop_subnegotiations(line, bytes, count);
    Sinks sinks(line, &data, &to_peer);
    library.recv(line.session, line.passed.data(), line.passed.size());
}

void telnet_line_send(const std::uint8_t* bytes, std::size_t count, std::string& to_peer)
{
    if (!line.session) {
        to_peer.append(reinterpret_cast<const char*>(bytes), count);
        return;
    }
    Sinks sinks(line, nullptr, &to_peer);
    library.send(line.session, reinterpret_cast<const char*>(bytes), count);
}
