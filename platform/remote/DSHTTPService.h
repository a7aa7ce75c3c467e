#pragma once

// The server reached over HTTP: REST calls under /<context>/Class/Method/
// arg..., and a tunnel that carries the whole protocol, callbacks included,
// for clients whose connection says CommunicationProtocol=http.

#include "platform/remote/DSServer.h"
#include "platform/remote/TransportFilter.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Admits or refuses HTTP requests; without a handler every request is
// admitted.
class TDSHTTPServiceAuthenticationManager {
public:
    std::function<void(const std::string& context, const std::string& user, const std::string& password,
                       bool& valid)>
        OnHTTPAuthenticate;

    bool Admit(const std::string& context, const std::string& user, const std::string& password) const;
};

class TDSHTTPService : public TDSServerTransport {
public:
    explicit TDSHTTPService(TDSServer& server);
    ~TDSHTTPService() override;

    int HttpPort = 8080;
    std::string BindAddress = "0.0.0.0";
    std::string RESTContext = "rest";
    std::string DSHostname = "localhost";
    int DSPort = 211;
    // Kept for its design-time meaning; the service starts with its server.
    bool Active = false;
    TDSHTTPServiceAuthenticationManager* AuthenticationManager = nullptr;
    // Applied to tunnelled connections.
    TTransportFilterCollection Filters;
    std::string PortSetting;

    // How long a waiting tunnel request is held when nothing is to be sent.
    std::chrono::milliseconds PollWait{10000};
    // A tunnel whose call is running but which has not polled for this long
    // is taken for a dropped client and closed.
    std::chrono::milliseconds IdleTimeout{30000};
    // A tunnel with no call and no request for this long is closed too.
    std::chrono::milliseconds SessionTimeout{600000};
    std::size_t MaxHeaderBytes = 8 * 1024;

    // The request header in which a REST caller presents its client identity.
    static constexpr const char* IdentityHeader = "X-Client-Identity";

    void Start() override;
    void Stop() override;
    int BoundPort() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace platform
