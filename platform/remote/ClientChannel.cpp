/*
 * Implements the two client channels returned by OpenTcpChannel and OpenHttpChannel. Both connect
 * through Connect with Asio's resolver. The TCP channel then keeps only the raw descriptor and
 * loops over send and recv, feeding a wire::TFrameDecoder, while the HTTP channel speaks Beast
 * HTTP/1.1 over one kept-alive socket to a server tunnel. Loss of an open connection surfaces as
 * EChannelClosed, setup failures as std::runtime_error with a message. Abort shuts the socket
 * down, so a Receive blocked on another thread returns with an error.
 */
#include "platform/remote/ClientChannel.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <cerrno>
#include <deque>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {

// Raised by both channels for any loss of an open connection.
class EChannelClosed : public std::runtime_error {
public:
    EChannelClosed() : std::runtime_error("The connection to the server is closed") {}
};

// asio::connect tries each resolved endpoint in turn and keeps the first that connects; no_delay
// turns off Nagle's algorithm, so small frames go out at once.
tcp::socket Connect(asio::io_context& io, const std::string& host, int port)
{
    tcp::resolver resolver(io);
    tcp::socket socket(io);
    try {
        asio::connect(socket, resolver.resolve(host, std::to_string(port)));
    } catch (const boost::system::system_error& error) {
        throw std::runtime_error("Cannot connect to " + host + ":" + std::to_string(port) + ": " +
                                 error.code().message());
    }
    socket.set_option(tcp::no_delay(true));
    return socket;
}

// Asio connects; then the channel keeps only the descriptor and reads and
// writes it directly: every delivery to a client passes here, and Asio's
// layers and the I/O context around a socket cost more than the calls.
class TTcpChannel : public TClientChannel {
public:
    // FFd is declared before FDecoder, so the connection is made before the decoder is built.
    TTcpChannel(const std::string& host, int port, std::size_t maxFrame)
        : FFd(ConnectedDescriptor(host, port)), FDecoder(maxFrame)
    {
    }

    ~TTcpChannel() override { ::close(FFd); }

    void Send(std::span<const std::uint8_t> frame) override
    {
        // send may write only part of the frame, so the loop resumes at the offset sent;
        // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE, EINTR retries, and a zero or
        // failed send becomes EChannelClosed.
        std::size_t sent = 0;
        while (sent < frame.size()) {
            const ssize_t n = ::send(FFd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            else if (n < 0 && errno == EINTR)
                continue;
            else
                throw EChannelClosed();
        }
    }

    std::span<const std::uint8_t> Receive() override
    {
        // Read what is there, not a header and then a body: one system
        // call per message in the usual case.
        std::span<const std::uint8_t> frame;
        // Next yields a frame that is already whole in the buffer; only when none is there is more
        // read, up to ReadBytes (32 KiB), into space the decoder hands out and is then told was
        // filled.
        while (!FDecoder.Next(frame)) {
            const std::span<std::uint8_t> space = FDecoder.Space(ReadBytes);
            // recv returns 0 when the peer has closed; that and any error but EINTR end the
            // channel.
            const ssize_t n = ::recv(FFd, space.data(), space.size(), 0);
            if (n > 0)
                FDecoder.Filled(static_cast<std::size_t>(n));
            else if (n < 0 && errno == EINTR)
                continue;
            else
                throw EChannelClosed();
        }
        // The span points into the decoder's buffer and holds until the next Receive.
        return frame;
    }

    // shutdown, not close: the descriptor stays valid for a thread blocked in recv, which then
    // returns.
    void Abort() override { ::shutdown(FFd, SHUT_RDWR); }

private:
    static int ConnectedDescriptor(const std::string& host, int port)
    {
        asio::io_context io;
        // release detaches the descriptor from the Asio socket, so neither the socket nor the
        // io_context going away closes it.
        return Connect(io, host, port).release();
    }

    const int FFd;
    wire::TFrameDecoder FDecoder;  // reads land in its buffer
    static constexpr std::size_t ReadBytes = 32 * 1024;
};

// The HTTP tunnel: every request may carry frames to the server and its
// answer carries the frames the server has for us; a waiting request is
// held by the server until a frame is there or its poll time is over.
class THttpChannel : public TClientChannel {
public:
    // FIo is declared before FSocket, so it exists when Connect uses it in this initializer list.
    THttpChannel(const std::string& host, int port, std::size_t maxFrame)
        : FHost(host + ":" + std::to_string(port)), FSocket(Connect(FIo, host, port)), FMaxFrame(maxFrame)
    {
        // The opening POST to /tunnel returns the session id in X-Tunnel-Session, and its body may
        // already hold frames the server queued, which Take keeps.
        auto response = Request(http::verb::post, "/tunnel", {});
        const auto session = response.find("X-Tunnel-Session");
        if (session == response.end())
            throw std::runtime_error("The server's HTTP service offers no tunnel");
        FPath = "/tunnel/" + std::string(session->value());
        Take(response.body());
    }

    // After Abort the socket is shut, so no DELETE is tried; otherwise a DELETE closes the tunnel
    // on the server, and any failure of it is ignored.
    ~THttpChannel() override
    {
        if (FAborted)
            return;
        try {
            Request(http::verb::delete_, FPath, {});
        } catch (...) {
            // The server is gone already.
        }
    }

    void Send(std::span<const std::uint8_t> frame) override
    {
        // Each frame is sent in its own POST; the answer may carry frames for us, which are
        // queued.
        auto response = Request(http::verb::post, FPath, std::string(frame.begin(), frame.end()));
        Take(response.body());
    }

    std::span<const std::uint8_t> Receive() override
    {
        // Polls with ?wait=1 until a frame has arrived; the server holds each such request up to
        // its poll time, and an empty answer just leads to the next poll.
        while (FInbox.empty()) {
            auto response = Request(http::verb::post, FPath + "?wait=1", {});
            Take(response.body());
        }
        // Moved into FCurrent, so the returned span stays valid until the next Receive.
        FCurrent = std::move(FInbox.front());
        FInbox.pop_front();
        return FCurrent;
    }

    void Abort() override
    {
        FAborted = true;
        ::shutdown(FSocket.native_handle(), SHUT_RDWR);
    }

private:
    http::response<http::string_body> Request(http::verb verb, const std::string& target, std::string body)
    {
        // Version 11 is HTTP/1.1; keep-alive lets every request reuse the one socket.
        http::request<http::string_body> request(verb, target, 11);
        request.set(http::field::host, FHost);
        request.set(http::field::content_type, "application/octet-stream");
        request.keep_alive(true);
        request.body() = std::move(body);
        request.prepare_payload();
        http::response_parser<http::string_body> parser;
        // An answer's body may carry several frames, so it may reach four times the frame limit.
        parser.body_limit(FMaxFrame * 4);
        try {
            http::write(FSocket, request);
            http::read(FSocket, FBuffer, parser);
        } catch (const boost::system::system_error&) {
            throw EChannelClosed();
        }
        auto response = parser.release();
        // 410 and 404 mean the server no longer knows the tunnel, which counts as a closed
        // channel.
        if (response.result() == http::status::gone || response.result() == http::status::not_found)
            throw EChannelClosed();
        if (response.result() != http::status::ok)
            throw std::runtime_error("The server's HTTP service answered " +
                                     std::to_string(response.result_int()) + ": " + response.body());
        return response;
    }

    // Splits a response body into frames with a decoder of its own, which goes away with any bytes
    // it could not make into a frame.
    void Take(const std::string& frames)
    {
        wire::TFrameDecoder decoder(FMaxFrame);
        decoder.Feed(reinterpret_cast<const std::uint8_t*>(frames.data()), frames.size());
        while (auto frame = decoder.Next())
            FInbox.push_back(std::move(*frame));
    }

    std::string FHost;
    asio::io_context FIo;
    tcp::socket FSocket;
    std::size_t FMaxFrame;
    boost::beast::flat_buffer FBuffer;
    std::string FPath;
    std::deque<TBytes> FInbox;
    TBytes FCurrent;  // the frame given out last
    // Atomic because Abort may run on a different thread than the destructor.
    std::atomic<bool> FAborted{false};
};

}  // namespace

std::unique_ptr<TClientChannel> OpenTcpChannel(const std::string& host, int port, std::size_t maxFrame)
{
    return std::make_unique<TTcpChannel>(host, port, maxFrame);
}

std::unique_ptr<TClientChannel> OpenHttpChannel(const std::string& host, int port, std::size_t maxFrame)
{
    return std::make_unique<THttpChannel>(host, port, maxFrame);
}

}  // namespace platform
