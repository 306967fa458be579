// The telnet filter of the caller's connection.
#include "host/telnet_line.h"

#include <libtelnet.h>

namespace {

constexpr telnet_telopt_t options[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

telnet_t* session = nullptr;
std::string* data_sink = nullptr;
std::string* peer_sink = nullptr;
bool caller_binary = false;
bool after_cr = false; // the last data byte was a CR outside binary mode

void take_data(const char* bytes, std::size_t count)
{
    if (!data_sink) return;
    for (std::size_t i = 0; i < count; ++i) {
        char c = bytes[i];
        if (after_cr) {
            after_cr = false;
            if (c == '\0' || c == '\n') continue;
        }
        data_sink->push_back(c);
        if (c == '\r' && !caller_binary) after_cr = true;
    }
}

void on_event(telnet_t*, telnet_event_t* ev, void*)
{
    switch (ev->type) {
    case TELNET_EV_DATA: take_data(ev->data.buffer, ev->data.size); break;
    case TELNET_EV_SEND:
        if (peer_sink) peer_sink->append(ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_WILL:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) caller_binary = true;
        break;
    case TELNET_EV_WONT:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) caller_binary = false;
        break;
    default: break; // protocol errors and other commands are dropped
    }
}

struct Sinks {
    Sinks(std::string* data, std::string* peer)
    {
        data_sink = data;
        peer_sink = peer;
    }
    ~Sinks()
    {
        data_sink = nullptr;
        peer_sink = nullptr;
    }
};

} // namespace

void telnet_line_start(std::string& to_peer)
{
    telnet_line_stop();
    session = telnet_init(options, on_event, 0, nullptr);
    if (!session) return;
    Sinks sinks(nullptr, &to_peer);
    telnet_negotiate(session, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(session, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(session, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(session, TELNET_DO, TELNET_TELOPT_SGA);
    telnet_negotiate(session, TELNET_WILL, TELNET_TELOPT_ECHO);
}

void telnet_line_stop()
{
    if (session) telnet_free(session);
    session = nullptr;
    caller_binary = false;
    after_cr = false;
}

bool telnet_line_active() { return session != nullptr; }

bool telnet_line_caller_binary() { return caller_binary; }

void telnet_line_receive(const std::uint8_t* bytes, std::size_t count, std::string& data,
                         std::string& to_peer)
{
    if (!session) {
        data.append(reinterpret_cast<const char*>(bytes), count);
        return;
    }
    Sinks sinks(&data, &to_peer);
    telnet_recv(session, reinterpret_cast<const char*>(bytes), count);
}

void telnet_line_send(const std::uint8_t* bytes, std::size_t count, std::string& to_peer)
{
    if (!session) {
        to_peer.append(reinterpret_cast<const char*>(bytes), count);
        return;
    }
    Sinks sinks(nullptr, &to_peer);
    telnet_send(session, reinterpret_cast<const char*>(bytes), count);
}
