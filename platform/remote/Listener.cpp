/*
 * Opens a listening socket, turning any failure into an EDSServerError that names the kind, the
 * port and, when set, the setting that chooses it; also builds hex tokens from four random-device
 * draws of eight zero-padded digits each.
 */
#include "platform/remote/Listener.h"

#include "platform/remote/DSServer.h"

#include <cstdio>
#include <random>

namespace platform::detail {

void Listen(boost::asio::ip::tcp::acceptor& acceptor, const std::string& address, int port, const char* kind,
            const std::string& portSetting)
{
    using boost::asio::ip::tcp;
    try {
        const tcp::endpoint endpoint(boost::asio::ip::make_address(address), static_cast<unsigned short>(port));
        acceptor.open(endpoint.protocol());
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen();
    } catch (const boost::system::system_error& error) {
        boost::system::error_code ignored;
        // Closed so a failed open, bind or listen leaves no half-opened acceptor; its own error is
        // ignored so that the first failure is the one reported.
        acceptor.close(ignored);
        std::string message = std::string("Cannot listen on ") + kind + " port " + std::to_string(port) + ": " +
                              error.code().message();
        if (!portSetting.empty())
            message += ". Choose another port with the setting " + portSetting + ".";
        throw EDSServerError(message);
    }
}

std::string RandomHex128()
{
    std::random_device entropy;
    std::string text;
    char digits[9];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(entropy()));
        text += digits;
    }
    return text;
}

}  // namespace platform::detail
