/*
 * Implements the server's HTTP service: an accept thread gives each connection a thread of its
 * own, which reads requests with Beast and answers each through Handle. Handle checks Basic
 * credentials with the authentication manager, then sends paths under RESTContext to Rest, which
 * calls a server method with arguments taken from the path, and paths under /tunnel to OpenTunnel
 * or Tunnel, which carry a TDSSession's frames over HTTP requests. Tunnels live in the Tunnels map
 * under Lock; a reaper thread joins finished sessions and closes tunnels whose clients stopped
 * polling. Stop ends the accept and reaper threads first, then closes every tunnel and joins every
 * connection thread.
 */
#include "platform/remote/DSHTTPService.h"

#include "platform/remote/Listener.h"
#include "platform/remote/Session.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <deque>
#include <list>
#include <poll.h>
#include <sys/socket.h>
#include <utility>

namespace platform {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// With no OnHTTPAuthenticate handler every request is admitted; a handler starts from true and may
// set valid to false.
bool TDSHTTPServiceAuthenticationManager::Admit(const std::string& context, const std::string& user,
                                                const std::string& password) const
{
    bool valid = true;
    if (OnHTTPAuthenticate)
        OnHTTPAuthenticate(context, user, password, valid);
    return valid;
}

namespace {

// Decodes %XX escapes; a % not followed by two hex digits is kept as it is, and + stays a plus.
// For example a%2Fb gives a/b.
std::string UrlDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const auto hex = [](char c) -> int {
                if (c >= '0' && c <= '9')
                    return c - '0';
                if (c >= 'a' && c <= 'f')
                    return c - 'a' + 10;
                if (c >= 'A' && c <= 'F')
                    return c - 'A' + 10;
                return -1;
            };
            const int high = hex(text[i + 1]), low = hex(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Splits on '/' and drops empty segments, so /a//b/ gives a and b; each segment is decoded after
// the split, so an encoded %2F stays inside its segment.
std::vector<std::string> SplitPath(std::string_view path)
{
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start)
            segments.push_back(UrlDecode(path.substr(start, end - start)));
        start = end + 1;
    }
    return segments;
}

// A REST call's view of itself: no connection outlives the request.
class TRestInvocation : public TDSInvocation {
public:
    // The identity is the request's identity header, or empty when it has none.
    explicit TRestInvocation(std::string identity) : FIdentity(std::move(identity)) {}
    const std::string& ClientIdentity() const override { return FIdentity; }
    // The callback is not stored, so it is never run.
    std::unique_ptr<THook> OnConnectionClosed(std::function<void()>) override { return std::make_unique<THook>(); }

private:
    std::string FIdentity;
};

// The server side of one tunnelled connection: frames from the client wait
// in the inbox until the session takes them, frames for the client wait in
// the outbox until a request takes them.
class TTunnel : public TDSLink {
public:
    // Appends the frame's bytes to Outbox, whose whole content goes out in the next request's
    // answer; frames sent between two requests travel together.
    void Send(std::span<const std::uint8_t> frame) override
    {
        std::lock_guard lock(Lock);
        if (Closed)
            throw EDSServerError("The tunnel is closed");
        Outbox.insert(Outbox.end(), frame.begin(), frame.end());
        Changed.notify_all();
    }

    // Waits up to timeout, or without end when none is given, for a frame or a close; frames
    // already queued are still handed out after a close, and each moves into Current so the view
    // holds until the next Receive.
    TRead Receive(std::span<const std::uint8_t>& frame, std::optional<std::chrono::milliseconds> timeout) override
    {
        std::unique_lock lock(Lock);
        const auto ready = [this] { return Closed || !Inbox.empty(); };
        if (timeout)
            Changed.wait_for(lock, *timeout, ready);
        else
            Changed.wait(lock, ready);
        if (!Inbox.empty()) {
            Current = std::move(Inbox.front());
            Inbox.pop_front();
            frame = Current;
            return TRead::Frame;
        }
        return Closed ? TRead::Closed : TRead::TimedOut;
    }

    // Only the first call marks the tunnel closed and tells the watcher, which is told after Lock
    // is released.
    void Close() override
    {
        std::weak_ptr<TDSLinkWatcher> watch;
        {
            std::lock_guard lock(Lock);
            if (Closed)
                return;
            Closed = true;
            watch = std::exchange(Watcher, {});
            Changed.notify_all();
        }
        TDSLinkWatcher::Tell(watch);
    }

    // A watcher given after the close is told at once instead of being stored.
    void Watch(const std::weak_ptr<TDSLinkWatcher>& watcher) override
    {
        std::unique_lock lock(Lock);
        if (Closed) {
            lock.unlock();
            TDSLinkWatcher::Tell(watcher);
            return;
        }
        Watcher = watcher;
    }

    // Frames that arrived in a request.
    void Deliver(std::vector<TBytes> frames)
    {
        std::lock_guard lock(Lock);
        for (auto& frame : frames)
            Inbox.push_back(std::move(frame));
        Watcher.reset();  // whoever receives them will see a close
        Changed.notify_all();
    }

    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<TBytes> Inbox;
    TBytes Current;  // the frame the reader was given last
    std::string Outbox;
    std::weak_ptr<TDSLinkWatcher> Watcher;
    bool Closed = false;
    // Requests counts requests in progress; with LastRequest it lets the reaper spot a client that
    // stopped polling.
    int Requests = 0;
    Clock::time_point LastRequest = Clock::now();
};

// Finished is set by the session's end callback; the reaper then joins the session and removes the
// entry.
struct TTunnelEntry {
    std::shared_ptr<TTunnel> Link;
    std::shared_ptr<TDSSession> Session;
    bool Finished = false;
};

}  // namespace

struct TDSHTTPService::TImpl {
    explicit TImpl(TDSHTTPService& owner) : Owner(owner) {}

    TDSHTTPService& Owner;
    asio::io_context Io;
    std::optional<tcp::acceptor> Acceptor;
    std::thread AcceptThread;
    std::thread Reaper;
    int BoundPort = 0;

    std::mutex Lock;
    std::condition_variable Changed;
    bool Stopping = false;
    // One per accepted connection: Socket lets Stop shut it down, and Done tells
    // JoinDoneConnections the thread may be joined.
    struct TConnection {
        std::thread Thread;
        int Socket = -1;
        std::atomic<bool> Done{false};
    };
    // A std::list keeps each TConnection at its address while others are added and erased, since
    // its thread holds a reference to it.
    std::list<TConnection> Connections;
    std::map<std::string, TTunnelEntry> Tunnels;

    void AcceptLoop();
    void Serve(tcp::socket socket, TConnection& self);
    http::response<http::string_body> Handle(const http::request<http::string_body>& request);
    http::response<http::string_body> Rest(const http::request<http::string_body>& request,
                                           const std::vector<std::string>& segments);
    http::response<http::string_body> OpenTunnel(const http::request<http::string_body>& request);
    http::response<http::string_body> Tunnel(const http::request<http::string_body>& request, const std::string& id);
    void ReapLoop();
    void JoinDoneConnections();
};

namespace {

// The answer copies the request's HTTP version and keep-alive.
http::response<http::string_body> JsonResponse(const http::request<http::string_body>& request,
                                               http::status status, const TJSONValue& body)
{
    http::response<http::string_body> response(status, request.version());
    response.set(http::field::content_type, "application/json");
    response.keep_alive(request.keep_alive());
    response.body() = body.ToString();
    response.prepare_payload();
    return response;
}

// The body is an object with one "error" pair holding the message.
http::response<http::string_body> ErrorResponse(const http::request<http::string_body>& request,
                                                http::status status, const std::string& message)
{
    TJSONObject body;
    body.AddPair("error", message);
    return JsonResponse(request, status, body);
}

}  // namespace

TDSHTTPService::TDSHTTPService(TDSServer& server) : TDSServerTransport(server), FImpl(std::make_unique<TImpl>(*this))
{
}

TDSHTTPService::~TDSHTTPService()
{
    Stop();
}

int TDSHTTPService::BoundPort() const
{
    return FImpl->BoundPort;
}

// A second Start while running does nothing; if binding fails the acceptor is dropped, so a later
// Start can try again.
void TDSHTTPService::Start()
{
    TImpl& impl = *FImpl;
    if (impl.AcceptThread.joinable())
        return;
    impl.Acceptor.emplace(impl.Io);
    try {
        detail::Listen(*impl.Acceptor, BindAddress, HttpPort, "HTTP", PortSetting);
    } catch (...) {
        impl.Acceptor.reset();
        throw;
    }
    // Read back from the socket, so it gives the actual port even when the system chose it.
    impl.BoundPort = impl.Acceptor->local_endpoint().port();
    // Cleared so that a Start after Stop runs again.
    impl.Stopping = false;
    impl.AcceptThread = std::thread([&impl] { impl.AcceptLoop(); });
    impl.Reaper = std::thread([&impl] { impl.ReapLoop(); });
}

void TDSHTTPService::Stop()
{
    TImpl& impl = *FImpl;
    if (!impl.AcceptThread.joinable())
        return;
    {
        std::lock_guard lock(impl.Lock);
        impl.Stopping = true;
        impl.Changed.notify_all();
    }
    ::shutdown(impl.Acceptor->native_handle(), SHUT_RDWR);
    impl.AcceptThread.join();
    impl.Reaper.join();

    // Entries are copied out and the map cleared under Lock, then closed and joined without it,
    // since a session's end callback takes Lock.
    std::vector<TTunnelEntry> tunnels;
    {
        std::lock_guard lock(impl.Lock);
        for (auto& [id, entry] : impl.Tunnels)
            tunnels.push_back(entry);
        impl.Tunnels.clear();
        // Shutting each connection's socket wakes threads blocked in poll or read, so the joins
        // below end.
        for (auto& connection : impl.Connections)
            ::shutdown(connection.Socket, SHUT_RDWR);
    }
    for (auto& entry : tunnels) {
        entry.Link->Close();
        entry.Session->Join();
    }
    for (auto& connection : impl.Connections)
        connection.Thread.join();
    impl.Connections.clear();
    impl.Acceptor.reset();
}

void TDSHTTPService::TImpl::AcceptLoop()
{
    while (true) {
        boost::system::error_code error;
        tcp::socket socket(Io);
        // Once an accept returns, Stopping is checked before the error, so the loop ends even when
        // Stop made the accept fail; other failures just try again.
        Acceptor->accept(socket, error);
        std::lock_guard lock(Lock);
        if (Stopping)
            return;
        if (error)
            continue;
        // Finished connections are joined and erased before each new one is added, so the list
        // does not keep growing.
        JoinDoneConnections();
        TConnection& connection = Connections.emplace_back();
        connection.Socket = socket.native_handle();
        // The socket moves into the thread, which sets Done after Serve returns.
        connection.Thread = std::thread([this, &connection, s = std::move(socket)]() mutable {
            Serve(std::move(s), connection);
            connection.Done = true;
        });
    }
}

void TDSHTTPService::TImpl::JoinDoneConnections()
{
    for (auto it = Connections.begin(); it != Connections.end();) {
        if (it->Done) {
            it->Thread.join();
            it = Connections.erase(it);
        } else {
            ++it;
        }
    }
}

// Answers keep-alive requests one after another on the same connection.
void TDSHTTPService::TImpl::Serve(tcp::socket socket, TConnection&)
{
    beast::flat_buffer buffer;
    const auto idleMs = static_cast<int>(Owner.SessionTimeout.count());
    try {
        while (true) {
            // Waits for data only when no bytes of the next request are buffered; a connection
            // silent for idleMs, or a failing poll, ends the loop.
            if (buffer.size() == 0) {
                pollfd waiting{socket.native_handle(), POLLIN, 0};
                if (::poll(&waiting, 1, idleMs) <= 0)
                    return;  // an idle keep-alive connection
            }
            http::request_parser<http::string_body> parser;
            parser.header_limit(static_cast<std::uint32_t>(Owner.MaxHeaderBytes));
            // The body may hold one frame of the largest size together with its header.
            parser.body_limit(Owner.Server().Limits.MaxFrameBytes + wire::HeaderSize);
            boost::system::error_code error;
            http::read(socket, buffer, parser, error);
            // End of stream, reset and not-connected close quietly; any other read error, such as
            // a header or body over its limit, gets a 400 before the connection closes.
            if (error) {
                if (error != http::error::end_of_stream && error != asio::error::eof &&
                    error != asio::error::connection_reset && error != asio::error::not_connected) {
                    http::response<http::string_body> bad(http::status::bad_request, 11);
                    bad.set(http::field::content_type, "text/plain");
                    bad.body() = "Bad request: " + error.message();
                    bad.keep_alive(false);
                    bad.prepare_payload();
                    http::write(socket, bad, error);
                }
                return;
            }
            const auto request = parser.release();
            auto response = Handle(request);
            http::write(socket, response);
            if (!response.keep_alive())
                return;
        }
    } catch (const std::exception&) {
        // The client went away mid-request.
    }
}

http::response<http::string_body> TDSHTTPService::TImpl::Handle(const http::request<http::string_body>& request)
{
    const std::string_view target(request.target().data(), request.target().size());
    // The query is cut off before the split, so ?wait=1 never becomes part of a segment.
    const std::string_view path = target.substr(0, target.find('?'));
    const std::vector<std::string> segments = SplitPath(path);
    if (segments.empty())
        return ErrorResponse(request, http::status::not_found, "Nothing here");

    if (Owner.AuthenticationManager) {
        std::string user, password;
        const auto authorization = request.find(http::field::authorization);
        // Basic credentials are base64 of user:password; the password is what follows the first
        // colon, so it may hold more colons, and with no such header both stay empty while Admit
        // still decides.
        if (authorization != request.end() && authorization->value().starts_with("Basic ")) {
            const auto encoded = authorization->value().substr(6);
            // decoded_size gives an upper bound; the string is cut to the bytes decode wrote.
            std::string decoded(beast::detail::base64::decoded_size(encoded.size()), '\0');
            const auto used = beast::detail::base64::decode(decoded.data(), encoded.data(), encoded.size());
            decoded.resize(used.first);
            const auto colon = decoded.find(':');
            user = decoded.substr(0, colon);
            if (colon != std::string::npos)
                password = decoded.substr(colon + 1);
        }
        if (!Owner.AuthenticationManager->Admit(segments[0], user, password))
            return ErrorResponse(request, http::status::unauthorized, "Not authorised");
    }

    if (segments[0] == Owner.RESTContext)
        return Rest(request, segments);
    // Only POST /tunnel opens a tunnel; /tunnel/<id> takes any method and leaves the method checks
    // to Tunnel.
    if (segments[0] == "tunnel") {
        if (segments.size() == 1 && request.method() == http::verb::post)
            return OpenTunnel(request);
        if (segments.size() == 2)
            return Tunnel(request, segments[1]);
    }
    return ErrorResponse(request, http::status::not_found, "Nothing here");
}

http::response<http::string_body> TDSHTTPService::TImpl::Rest(const http::request<http::string_body>& request,
                                                              const std::vector<std::string>& segments)
{
    // Segments 1 and 2 name Class.Method and the rest are its inputs in order, so a path of five
    // segments passes two arguments.
    if (segments.size() < 3)
        return ErrorResponse(request, http::status::not_found, "A REST call names /Class/Method/arguments...");
    TDSServer& server = Owner.Server();
    TDSServer::TTarget target;
    try {
        target = server.Resolve(segments[1] + "." + segments[2]);
    } catch (const std::exception& error) {
        // An unknown method is a 404; any later failure is a 500 with the exception's message.
        return ErrorResponse(request, http::status::not_found, error.what());
    }
    try {
        const auto& inputs = target.Method->Inputs;
        if (segments.size() - 3 != inputs.size())
            throw EDSServerError(segments[1] + "." + segments[2] + " takes " + std::to_string(inputs.size()) +
                                 " parameters, not " + std::to_string(segments.size() - 3));
        std::vector<TDSArgument> args;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const std::string& text = segments[i + 3];
            switch (inputs[i].Type) {
            case TDSParamType::String:
                args.emplace_back(text);
                break;
            case TDSParamType::Boolean:
                // Only the exact lowercase words are accepted, so True or 1 are refused.
                if (text != "true" && text != "false")
                    throw EDSServerError("Parameter " + inputs[i].Name + " must be true or false");
                args.emplace_back(text == "true");
                break;
            default:
                throw EDSServerError("Parameter " + inputs[i].Name + " cannot be passed in a REST call");
            }
        }
        const auto identity = request.find(IdentityHeader);
        TRestInvocation invocation(identity == request.end() ? std::string() : std::string(identity->value()));
        auto instance = server.CreateInstance(target);
        auto result = invocation.Run(*target.Method, *instance, args);
        TJSONObject body;
        // The answer is {"result":[value]}.
        auto list = std::make_unique<TJSONArray>();
        list->Add(std::move(result));
        body.AddPair("result", std::move(list));
        return JsonResponse(request, http::status::ok, body);
    } catch (const std::exception& error) {
        return ErrorResponse(request, http::status::internal_server_error, error.what());
    }
}

http::response<http::string_body> TDSHTTPService::TImpl::OpenTunnel(const http::request<http::string_body>& request)
{
    auto link = std::make_shared<TTunnel>();
    auto session = std::make_shared<TDSSession>(Owner.Server(), Owner.Filters, link);
    // The random 128-bit hex id is the only thing a request must present to reach this tunnel.
    const std::string id = detail::RandomHex128();
    {
        std::lock_guard lock(Lock);
        if (Stopping)
            return ErrorResponse(request, http::status::service_unavailable, "The server is stopping");
        // The entry is stored before the session starts, so its end callback can find it; when
        // Stopping is set, the session is never started.
        Tunnels[id] = TTunnelEntry{link, session};
    }
    // The end callback only marks the entry under Lock; the reaper does the join and the erase.
    session->Start([this, id](TDSSession&) {
        std::lock_guard lock(Lock);
        if (auto found = Tunnels.find(id); found != Tunnels.end())
            found->second.Finished = true;
        Changed.notify_all();
    });
    http::response<http::string_body> response(http::status::ok, request.version());
    response.set(http::field::content_type, "application/octet-stream");
    response.set("X-Tunnel-Session", id);
    response.keep_alive(request.keep_alive());
    {
        std::lock_guard lock(link->Lock);
        // Clearing after the move leaves Outbox empty, as a moved-from string's content is
        // unspecified.
        response.body() = std::move(link->Outbox);
        link->Outbox.clear();
    }
    response.prepare_payload();
    return response;
}

http::response<http::string_body> TDSHTTPService::TImpl::Tunnel(const http::request<http::string_body>& request,
                                                                const std::string& id)
{
    std::shared_ptr<TTunnel> link;
    std::shared_ptr<TDSSession> session;
    {
        std::lock_guard lock(Lock);
        const auto found = Tunnels.find(id);
        // An unknown id answers 410, which the client treats as a closed channel.
        if (found == Tunnels.end())
            return ErrorResponse(request, http::status::gone, "No such tunnel");
        link = found->second.Link;
        session = found->second.Session;
    }
    if (request.method() == http::verb::delete_) {
        link->Close();
        http::response<http::string_body> response(http::status::ok, request.version());
        response.keep_alive(request.keep_alive());
        response.prepare_payload();
        return response;
    }
    if (request.method() != http::verb::post)
        return ErrorResponse(request, http::status::method_not_allowed, "Use POST or DELETE");

    {
        // Requests is raised for the length of the call; TDone lowers it and stamps LastRequest on
        // every return, so the reaper never closes a tunnel with a request in progress.
        std::lock_guard lock(link->Lock);
        ++link->Requests;
    }
    struct TDone {
        TTunnel& Link;
        ~TDone()
        {
            std::lock_guard lock(Link.Lock);
            --Link.Requests;
            Link.LastRequest = Clock::now();
        }
    } done{*link};

    const std::string& body = request.body();
    // The body holds zero or more frames; an error from the decoder closes the tunnel and answers
    // 400.
    wire::TFrameDecoder decoder(Owner.Server().Limits.MaxFrameBytes);
    try {
        decoder.Feed(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
        std::vector<TBytes> frames;
        while (auto frame = decoder.Next())
            frames.push_back(std::move(*frame));
        if (!frames.empty())
            link->Deliver(std::move(frames));
    } catch (const std::exception& error) {
        link->Close();
        return ErrorResponse(request, http::status::bad_request, error.what());
    }
    // Only a target ending in ?wait=1 waits, up to PollWait, for outgoing bytes or a close; other
    // requests answer at once, often with an empty body.
    const bool wait = request.target().ends_with("?wait=1");
    http::response<http::string_body> response(http::status::ok, request.version());
    {
        std::unique_lock lock(link->Lock);
        if (wait)
            link->Changed.wait_for(lock, Owner.PollWait, [&] { return link->Closed || !link->Outbox.empty(); });
        // Bytes still queued go out even after a close; only a closed tunnel with nothing left
        // answers 410.
        if (link->Closed && link->Outbox.empty())
            return ErrorResponse(request, http::status::gone, "The tunnel is closed");
        response.body() = std::move(link->Outbox);
        link->Outbox.clear();
    }
    response.set(http::field::content_type, "application/octet-stream");
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    return response;
}

void TDSHTTPService::TImpl::ReapLoop()
{
    // Every 250 ms, or when woken by a finished session or by Stop, joins and removes finished
    // sessions and picks tunnels quiet past their limit: IdleTimeout while the session is busy,
    // SessionTimeout otherwise, counting only tunnels with no request in progress.
    std::unique_lock lock(Lock);
    while (!Stopping) {
        Changed.wait_for(lock, std::chrono::milliseconds(250));
        const auto now = Clock::now();
        std::vector<std::shared_ptr<TTunnel>> idle;
        for (auto it = Tunnels.begin(); it != Tunnels.end();) {
            TTunnelEntry& entry = it->second;
            if (entry.Finished) {
                // Finished is set inside the end callback, which has released Lock by the time the
                // reaper sees it.
                entry.Session->Join();
                it = Tunnels.erase(it);
                continue;
            }
            {
                std::lock_guard tunnelLock(entry.Link->Lock);
                const auto quiet = now - entry.Link->LastRequest;
                const auto limit = entry.Session->Busy() ? Owner.IdleTimeout : Owner.SessionTimeout;
                if (entry.Link->Requests == 0 && !entry.Link->Closed && quiet > limit)
                    idle.push_back(entry.Link);
            }
            ++it;
        }
        // Lock is released before the closes, so Close and the watcher it tells run without the
        // service's lock.
        lock.unlock();
        for (auto& link : idle)
            link->Close();  // the client stopped polling: it is gone
        lock.lock();
    }
}

}  // namespace platform
