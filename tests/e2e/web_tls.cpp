// corvchat --web with its own TLS (--cert, --key) and a self-signed
// certificate made here: the page and a device's pairing over https and
// wss, HSTS on both, a renewal taken on SIGHUP, and a broken renewal that
// keeps the certificate in use.
#include <utility> // before Asio: Boost 1.74 uses std::exchange without it
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "web_rig.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// A self-signed certificate for 127.0.0.1 named common_name, by the openssl
// command: false when it could not be made.
bool make_certificate(const std::string& cert, const std::string& key, const std::string& common_name)
{
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                                " -subj '/CN=" + common_name + "' -addext 'subjectAltName=IP:127.0.0.1' -keyout '" +
                                key + ".new' -out '" + cert + ".new' >/dev/null 2>&1";
    // Put in place as a renewal does: each file replaced whole.
    return std::system(command.c_str()) == 0 && std::rename((key + ".new").c_str(), key.c_str()) == 0 &&
           std::rename((cert + ".new").c_str(), cert.c_str()) == 0;
}

// Runs one asynchronous operation started by start for the rig's bound at
// most; false when it failed or did not end in time.
template <class Start> bool within(asio::io_context& io, Start start)
{
    bool done = false;
    beast::error_code ec;
    start([&](beast::error_code e, auto&&...) {
        ec = e;
        done = true;
    });
    io.restart();
    io.run_for(std::chrono::milliseconds(rig::deadline_ms()));
    return done && (!ec || ec == http::error::end_of_stream);
}

// A TLS connection to the gateway that trusts only the certificate in cert.
struct TlsClient {
    asio::io_context io;
    ssl::context ctx {ssl::context::tls_client};
    websocket::stream<beast::ssl_stream<tcp::socket>> ws {io, ctx};

    bool connect(int port, const std::string& cert)
    {
        beast::error_code ec;
        ctx.load_verify_file(cert, ec);
        if (ec) return false;
        ws.next_layer().set_verify_mode(ssl::verify_peer);
        beast::get_lowest_layer(ws).connect(
            tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
        return !ec && within(io, [&](auto done) { ws.next_layer().async_handshake(ssl::stream_base::client, done); });
    }

    // The common name of the certificate the gateway showed.
    std::string peer_name()
    {
        X509* peer = SSL_get_peer_certificate(ws.next_layer().native_handle());
        if (!peer) return "";
        char name[256] = {};
        X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, name, sizeof name);
        X509_free(peer);
        return name;
    }

    int version() { return SSL_version(ws.next_layer().native_handle()); }
};

struct WebTls : testing::Test {
    rig::TempDir runtime, state, certs;
    web_test::Env env;
    web_test::Gateway gateway;
    std::string cert = certs.path("cert.pem");
    std::string key = certs.path("key.pem");

    void SetUp() override
    {
        RIG_REQUIRE_PTY();
        if (std::system("openssl version >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no openssl command to make the test's certificate with";
        env = {{"XDG_RUNTIME_DIR", runtime.path()}, {"XDG_STATE_HOME", state.path()}};
        ASSERT_TRUE(make_certificate(cert, key, "first"));
    }

    std::string origin() const { return "https://127.0.0.1:" + std::to_string(gateway.port); }

    // The name of the certificate a new connection is shown.
    std::string shown_name()
    {
        TlsClient c;
        return c.connect(gateway.port, cert) ? c.peer_name() : "(no TLS connection)";
    }
};

TEST_F(WebTls, ServesOverTlsWithHstsAndTakesARenewalOnSighup)
{
    const std::string secret = web_test::pairing_secret(web_test::add_device(env, "phone"));
    ASSERT_TRUE(gateway.start(env, "127.0.0.1:0", {"--cert", cert, "--key", key}));
    ASSERT_TRUE(gateway.logged("for https://127.0.0.1:" + std::to_string(gateway.port)));

    {
        TlsClient c;
        ASSERT_TRUE(c.connect(gateway.port, cert)) << gateway.log();
        EXPECT_EQ(c.peer_name(), "first");
        EXPECT_GE(c.version(), TLS1_2_VERSION);
        http::request<http::empty_body> req(http::verb::get, "/", 11);
        req.set(http::field::host, "127.0.0.1");
        ASSERT_TRUE(within(c.io, [&](auto done) { http::async_write(c.ws.next_layer(), req, done); }));
        beast::flat_buffer buf;
        http::response<http::string_body> res;
        ASSERT_TRUE(within(c.io, [&](auto done) { http::async_read(c.ws.next_layer(), buf, res, done); }));
        EXPECT_EQ(res.result_int(), 200U);
        EXPECT_EQ(res[http::field::strict_transport_security], "max-age=31536000");
    }
    {
        TlsClient c;
        ASSERT_TRUE(c.connect(gateway.port, cert));
        c.ws.set_option(websocket::stream_base::decorator(
            [this](websocket::request_type& req) { req.set(http::field::origin, origin()); }));
        websocket::response_type res;
        ASSERT_TRUE(within(c.io, [&](auto done) {
            c.ws.async_handshake(res, "127.0.0.1:" + std::to_string(gateway.port), "/ws", done);
        })) << gateway.log();
        EXPECT_EQ(res[http::field::strict_transport_security], "max-age=31536000");
        c.ws.text(true);
        ASSERT_TRUE(within(c.io, [&](auto done) { c.ws.async_write(asio::buffer("pair " + secret), done); }));
        beast::flat_buffer buf;
        ASSERT_TRUE(within(c.io, [&](auto done) { c.ws.async_read(buf, done); }));
        EXPECT_NE(beast::buffers_to_string(buf.data()).find("\"t\":\"paired\""), std::string::npos);
        EXPECT_TRUE(gateway.logged("paired and logged in: device phone from 127.0.0.1"));
    }

    // A renewal: new files, SIGHUP, and new connections see the new one.
    ASSERT_TRUE(make_certificate(cert, key, "second"));
    gateway.process->send_signal(SIGHUP);
    ASSERT_TRUE(gateway.logged("certificate read again from " + cert));
    EXPECT_EQ(shown_name(), "second");

    // A renewal gone wrong keeps the one in use, and says why.
    certs.write("key.pem", "not a key\n");
    gateway.process->send_signal(SIGHUP);
    ASSERT_TRUE(gateway.logged("certificate not read again, the one in use kept: the key was refused"));
    EXPECT_EQ(shown_name(), "second");
    EXPECT_FALSE(gateway.process->exited());
}

TEST_F(WebTls, AKeyThatIsNotTheCertificatesIsRefusedAtTheStart)
{
    const std::string other = certs.path("other");
    ASSERT_TRUE(make_certificate(other + ".pem", other + ".key", "other"));
    rig::DoorOptions o = rig::door_in(gateway.home);
    o.terminal = false;
    o.args = {"--web", "127.0.0.1:0", "--cert", cert, "--key", other + ".key"};
    o.env = env;
    rig::DoorProcess p(o);
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.wait_exit(rig::deadline_ms()));
    EXPECT_EQ(p.exit_code(), 1);
    EXPECT_NE(p.stderr_text().find("the key was refused (key values mismatch)"), std::string::npos) << p.stderr_text();
}

} // namespace
