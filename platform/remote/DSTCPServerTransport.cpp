#include "platform/remote/DSTCPServerTransport.h"

#include "platform/remote/Session.h"

#include <boost/asio.hpp>

#include <set>
#include <sys/socket.h>

namespace platform {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// One accepted socket: reads on the I/O thread, writes from any thread.
class TTcpLink : public TDSLink, public std::enable_shared_from_this<TTcpLink> {
public:
    TTcpLink(tcp::socket socket, std::size_t bufferBytes, std::size_t maxFrame)
        : FSocket(std::move(socket)), FBuffer(bufferBytes), FDecoder(maxFrame)
    {
    }

    void Send(const TBytes& frame) override
    {
        std::lock_guard lock(FWriteLock);
        asio::write(FSocket, asio::buffer(frame));
    }

    // Safe from any thread: the pending read then fails on the I/O thread,
    // which reports the close and releases the socket.
    void Close() override { ::shutdown(FSocket.native_handle(), SHUT_RDWR); }

    void StartReading(std::shared_ptr<TDSSession> session)
    {
        FSession = std::move(session);
        ReadMore();
    }

private:
    void ReadMore()
    {
        FSocket.async_read_some(asio::buffer(FBuffer), [self = shared_from_this()](auto error, std::size_t n) {
            self->Arrived(error, n);
        });
    }

    void Arrived(const boost::system::error_code& error, std::size_t n)
    {
        if (!error) {
            try {
                FDecoder.Feed(FBuffer.data(), n);
                while (auto frame = FDecoder.Next())
                    FSession->Received(std::move(*frame));
                ReadMore();
                return;
            } catch (const std::exception&) {
                // An oversized frame: this connection ends.
            }
        }
        boost::system::error_code ignored;
        FSocket.shutdown(tcp::socket::shutdown_both, ignored);
        FSession->Closed();
        FSession.reset();
    }

    tcp::socket FSocket;
    std::mutex FWriteLock;
    std::vector<std::uint8_t> FBuffer;
    wire::TFrameDecoder FDecoder;
    std::shared_ptr<TDSSession> FSession;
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

    explicit TImpl(TDSTCPServerTransport& owner) : Owner(owner) {}

    void Accept()
    {
        Acceptor->async_accept([this](auto error, tcp::socket socket) {
            if (error)
                return;  // the acceptor was closed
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
            link->StartReading(session);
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
    try {
        const tcp::endpoint endpoint(asio::ip::make_address(BindAddress), static_cast<unsigned short>(Port));
        impl.Acceptor.emplace(impl.Io);
        impl.Acceptor->open(endpoint.protocol());
        impl.Acceptor->set_option(tcp::acceptor::reuse_address(true));
        impl.Acceptor->bind(endpoint);
        impl.Acceptor->listen();
        impl.BoundPort = impl.Acceptor->local_endpoint().port();
    } catch (const boost::system::system_error& error) {
        impl.Acceptor.reset();
        std::string message = "Cannot listen on TCP port " + std::to_string(Port) + ": " + error.code().message();
        if (!PortSetting.empty())
            message += ". Choose another port with the setting " + PortSetting + ".";
        throw EDSServerError(message);
    }
    impl.Stopping = false;
    impl.Work.emplace(impl.Io.get_executor());

    impl.BufferBytes = static_cast<std::size_t>(std::max(1, BufferKBSize)) * 1024;
    impl.Accept();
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
