#include "platform/remote/DSTCPServerTransport.h"

#include "platform/remote/Listener.h"
#include "platform/remote/Session.h"

#include <boost/asio.hpp>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <utility>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// One accepted socket. Asio accepts it; then the link takes the descriptor
// over and uses it directly (poll, recv, send): Asio has no blocking read
// with a time-out, and a descriptor left with Asio's reactor would wake the
// I/O thread on every message for nothing.
class TTcpLink : public TDSLink {
public:
    TTcpLink(tcp::socket socket, std::size_t bufferBytes, std::size_t maxFrame)
        : FFd(socket.release()), FReadBytes(bufferBytes), FDecoder(maxFrame)
    {
        // Reads and writes wait in the kernel; a read's time-out is the
        // socket's own (see LimitWait).
        if (const int flags = ::fcntl(FFd, F_GETFL); flags >= 0 && (flags & O_NONBLOCK))
            ::fcntl(FFd, F_SETFL, flags & ~O_NONBLOCK);
    }

    ~TTcpLink() override { ::close(FFd); }

    void Send(std::span<const std::uint8_t> frame) override
    {
        std::lock_guard lock(FWriteLock);
        std::size_t sent = 0;
        while (sent < frame.size()) {
            const ssize_t n = ::send(FFd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd writable{FFd, POLLOUT, 0};
                ::poll(&writable, 1, -1);
            } else {
                throw EDSServerError("The connection to the client is closed");
            }
        }
    }

    TRead Receive(std::span<const std::uint8_t>& frame, std::optional<std::chrono::milliseconds> timeout) override
    {
        // The first wait gets the whole time-out, so the clock is read once
        // per frame unless a wait ends without one.
        const auto deadline = timeout ? std::chrono::steady_clock::now() + *timeout
                                      : std::chrono::steady_clock::time_point::max();
        std::optional<std::chrono::milliseconds> left = timeout;
        for (bool first = true;; first = false) {
            try {
                if (FDecoder.Next(frame))
                    return TRead::Frame;
            } catch (const wire::EProtocolError&) {
                Close();  // an oversized frame
                return TRead::Closed;
            }
            if (FClosed)
                return TRead::Closed;
            // The read itself waits, bounded by the socket's receive
            // time-out: one system call per message, and Close's shutdown
            // still ends it.
            if (timeout) {
                if (!first)
                    left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                 std::chrono::steady_clock::now());
                if (left->count() <= 0)
                    return TRead::TimedOut;
            }
            LimitWait(left);
            const std::span<std::uint8_t> space = FDecoder.Space(FReadBytes);
            const ssize_t n = ::recv(FFd, space.data(), space.size(), 0);
            if (n > 0)
                FDecoder.Filled(static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return TRead::Closed;
            // EAGAIN: the wait ran out; the deadline check above reports it.
        }
    }

    // Safe from any thread: reads and writes fail from now on, and a
    // watch learns of it.
    void Close() override
    {
        FClosed = true;
        ::shutdown(FFd, SHUT_RDWR);
        TDSLinkWatcher::Tell(TakeWatch());
    }

    void Watch(const std::weak_ptr<TDSLinkWatcher>& watcher) override
    {
        std::lock_guard lock(FWatchLock);
        // The watch stays armed until the link closes, so a session that
        // arms it again after every callback usually finds it armed.
        if (FWatching && !FWatch.owner_before(watcher) && !watcher.owner_before(FWatch))
            return;
        FWatch = watcher;
        FWatching = true;
    }

    // Called now and then by the transport: a watched link whose peer has
    // gone reports it. Unread data hides a close; its reader will see it.
    void CheckWatch()
    {
        {
            std::lock_guard lock(FWatchLock);
            if (!FWatching)
                return;
            char byte;
            const ssize_t n = ::recv(FFd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR)))
                return;
        }
        TDSLinkWatcher::Tell(TakeWatch());
    }

private:
    std::weak_ptr<TDSLinkWatcher> TakeWatch()
    {
        std::lock_guard lock(FWatchLock);
        FWatching = false;
        return std::exchange(FWatch, {});
    }

    // Sets the socket's receive time-out (none for an empty `left`) only
    // when the wait needs a shorter one, or none: a shorter one merely ends
    // a wait early, and Receive waits again. So repeated waits of about the
    // same length cost no extra system call.
    void LimitWait(std::optional<std::chrono::milliseconds> left)
    {
        const long long wanted = left ? std::max<long long>(1, left->count()) : 0;  // 0: no limit
        if (wanted == FWaitMs || (wanted != 0 && FWaitMs != 0 && wanted > FWaitMs))
            return;
        const timeval limit{static_cast<time_t>(wanted / 1000), static_cast<suseconds_t>(wanted % 1000 * 1000)};
        if (::setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0)
            FWaitMs = wanted;
    }

    const int FFd;
    long long FWaitMs = 0;  // the socket's receive time-out; 0 for none
    std::mutex FWriteLock;
    const std::size_t FReadBytes;  // at most this much per read
    wire::TFrameDecoder FDecoder;   // reads land in its buffer
    std::atomic<bool> FClosed{false};
    std::mutex FWatchLock;
    std::weak_ptr<TDSLinkWatcher> FWatch;
    bool FWatching = false;
};

}  // namespace

struct TDSTCPServerTransport::TImpl {
    asio::io_context Io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> Work;
    std::optional<tcp::acceptor> Acceptor;
    std::thread IoThread;
    int BoundPort = 0;

    std::mutex Lock;
    std::condition_variable AllFinished;
    std::set<std::shared_ptr<TDSSession>> Live;
    std::vector<std::shared_ptr<TDSSession>> Finished;
    std::set<std::weak_ptr<TTcpLink>, std::owner_less<>> Links;
    bool Stopping = false;
    std::size_t BufferBytes = 32 * 1024;
    TDSTCPServerTransport& Owner;
    asio::steady_timer WatchTimer{Io};

    explicit TImpl(TDSTCPServerTransport& owner) : Owner(owner) {}

    // How often connections busy in a call are checked for a peer that left.
    static constexpr std::chrono::milliseconds WatchInterval{200};

    void Watch()
    {
        WatchTimer.expires_after(WatchInterval);
        WatchTimer.async_wait([this](auto error) {
            if (error)
                return;
            std::vector<std::shared_ptr<TTcpLink>> links;
            {
                std::lock_guard lock(Lock);
                // A wait that ended just before Stop cancelled it must not
                // start another, or the I/O thread would never run out of
                // work and Stop would wait for it forever.
                if (Stopping)
                    return;
                for (const auto& weak : Links)
                    if (auto link = weak.lock())
                        links.push_back(std::move(link));
            }
            for (auto& link : links)
                link->CheckWatch();
            Watch();
        });
    }

    void Accept()
    {
        Acceptor->async_accept([this](auto error, tcp::socket socket) {
            if (error)
                return;  // the acceptor was closed
            {
                // Accepted just before Stop closed the acceptor: Stop would
                // wait for this session, which nobody would close.
                std::lock_guard lock(Lock);
                if (Stopping)
                    return;
            }
            Reap();
            Open(std::move(socket));
            Accept();
        });
    }

    void Open(tcp::socket socket)
    {
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        TDSServer& server = Owner.Server();
        auto link = std::make_shared<TTcpLink>(std::move(socket), BufferBytes, server.Limits.MaxFrameBytes);
        auto session = std::make_shared<TDSSession>(server, Owner.Filters, link);
        {
            std::lock_guard lock(Lock);
            std::erase_if(Links, [](const auto& weak) { return weak.expired(); });
            Live.insert(session);
            Links.insert(link);
        }
        try {
            session->Start([this](TDSSession& finished) { SessionFinished(finished); });
        } catch (const std::exception&) {
            // The client left before it was greeted.
            std::lock_guard lock(Lock);
            Live.erase(session);
        }
    }

    void SessionFinished(TDSSession& finished)
    {
        std::lock_guard lock(Lock);
        for (auto it = Live.begin(); it != Live.end(); ++it) {
            if (it->get() == &finished) {
                Finished.push_back(*it);
                Live.erase(it);
                break;
            }
        }
        AllFinished.notify_all();
    }

    void Reap()
    {
        std::vector<std::shared_ptr<TDSSession>> done;
        {
            std::lock_guard lock(Lock);
            done.swap(Finished);
        }
        for (auto& session : done)
            session->Join();
    }
};

TDSTCPServerTransport::TDSTCPServerTransport(TDSServer& server)
    : TDSServerTransport(server), FImpl(std::make_unique<TImpl>(*this))
{
}

TDSTCPServerTransport::~TDSTCPServerTransport()
{
    Stop();
}

int TDSTCPServerTransport::BoundPort() const
{
    return FImpl->BoundPort;
}

void TDSTCPServerTransport::Start()
{
    if (FImpl->IoThread.joinable())
        return;
    TImpl& impl = *FImpl;
    impl.Acceptor.emplace(impl.Io);
    try {
        detail::Listen(*impl.Acceptor, BindAddress, Port, "TCP", PortSetting);
    } catch (...) {
        impl.Acceptor.reset();
        throw;
    }
    impl.BoundPort = impl.Acceptor->local_endpoint().port();
    impl.Stopping = false;
    impl.Work.emplace(impl.Io.get_executor());

    impl.BufferBytes = static_cast<std::size_t>(std::max(1, BufferKBSize)) * 1024;
    impl.Accept();
    impl.Watch();
    impl.IoThread = std::thread([&impl] { impl.Io.run(); });
}

void TDSTCPServerTransport::Stop()
{
    TImpl& impl = *FImpl;
    if (!impl.IoThread.joinable())
        return;
    asio::post(impl.Io, [&impl] {
        boost::system::error_code ignored;
        impl.Acceptor->close(ignored);
        impl.WatchTimer.cancel();
        std::lock_guard lock(impl.Lock);
        impl.Stopping = true;
        for (const auto& weak : impl.Links)
            if (auto link = weak.lock())
                link->Close();
        impl.Links.clear();
        impl.AllFinished.notify_all();
    });
    {
        std::unique_lock lock(impl.Lock);
        impl.AllFinished.wait(lock, [&impl] { return impl.Stopping && impl.Live.empty(); });
    }
    impl.Reap();
    impl.Work.reset();
    impl.IoThread.join();
    impl.Io.restart();
    impl.Acceptor.reset();
}

}  // namespace platform
